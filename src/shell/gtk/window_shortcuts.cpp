#include "shell/gtk/window_shortcuts.h"

#include <gtk/gtk.h>

#include <utility>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/guard.h"
#include "shell/gtk/key_match.h"

namespace tressio::shell::gtk {

namespace {

class WindowShortcuts final : public ShortcutSource {
public:
    WindowShortcuts(std::vector<Accelerator> accelerators, ShortcutInputSink sink)
        : m_accelerators(std::move(accelerators)), m_sink(std::move(sink)) {}
    WindowShortcuts(const WindowShortcuts&) = delete;
    WindowShortcuts& operator=(const WindowShortcuts&) = delete;

    ~WindowShortcuts() override {
        for (const auto& [signal, hook] : m_hooks)
            g_signal_remove_emission_hook(signal, hook);
    }

    Status start() override {
        for (const char* name : {"key-press-event", "key-release-event"}) {
            const guint signal = g_signal_lookup(name, GTK_TYPE_WIDGET);
            m_hooks.emplace_back(signal, g_signal_add_emission_hook(signal, 0, &WindowShortcuts::on_key, this, nullptr));
        }
        return {};
    }

private:
    // Every key event reaches a toplevel window first, which passes it on to the widget with the
    // focus: the window's emission is the one to act on.
    static gboolean on_key(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
        if (count < 2 || !GTK_IS_WINDOW(g_value_get_object(&values[0])))
            return TRUE;
        const auto* event = static_cast<const GdkEventKey*>(g_value_get_boxed(&values[1]));
        if (!event || event->is_modifier)
            return TRUE;
        auto* self = static_cast<WindowShortcuts*>(data);
        // The time stamp of the focus request is that of the event GTK is handling now.
        guarded([&] {
            if (event->type == GDK_KEY_PRESS) {
                for (const Accelerator& accelerator : self->m_accelerators) {
                    if (key_event_matches(accelerator, *event))
                        return self->m_sink(ShortcutInput{accelerator, ShortcutState::pressed, 0, {}});
                }
                return;
            }
            // Matched by key alone: the modifiers may have been let go before the key. Only
            // the shortcut that was pressed counts (ShortcutPresses).
            for (const Accelerator& accelerator : self->m_accelerators) {
                if (key_matches(accelerator, *event))
                    self->m_sink(ShortcutInput{accelerator, ShortcutState::released, 0, {}});
            }
        });
        return TRUE;  // stays hooked
    }

    std::vector<Accelerator> m_accelerators;
    ShortcutInputSink m_sink;
    std::vector<std::pair<guint, gulong>> m_hooks;
};

}  // namespace

std::unique_ptr<ShortcutSource> make_window_shortcuts(std::vector<Accelerator> accelerators, ShortcutInputSink sink) {
    return std::make_unique<WindowShortcuts>(std::move(accelerators), std::move(sink));
}

}  // namespace tressio::shell::gtk
