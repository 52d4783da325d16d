#include "shell/gtk/global_shortcuts.h"

#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/gtk/portal_shortcuts.h"
#include "shell/gtk/window_shortcuts.h"
#include "shell/gtk/x11_key_grabs.h"
#include "shell/host/shortcut_presses.h"

namespace tressio::shell::gtk {

namespace {

// Also true for a program run through XWayland on a Wayland desktop: there, too, key
// grabs see keys only while one of its windows has the focus.
bool is_wayland_session() {
    const char* wayland_display = g_getenv("WAYLAND_DISPLAY");
    if (wayland_display && *wayland_display)
        return true;
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_WAYLAND_DISPLAY(display);
}

// The shortcuts as held through the way chosen for this session.
class ChosenShortcuts final : public HeldShortcuts {
public:
    ChosenShortcuts(std::vector<Accelerator> accelerators, std::vector<ShortcutName> names, ShortcutSink sink,
                    ShortcutReachHandler on_reach)
        : m_accelerators(std::move(accelerators)),
          m_names(std::move(names)),
          m_sink(std::move(sink)),
          m_on_reach(std::move(on_reach)) {}

    Status take(const std::string& app_id);

private:
    ShortcutInputSink sink();
    void report(ShortcutReach reach, const std::string& reason) const;
    std::vector<PortalShortcut> portal_shortcuts() const;
    Status start(std::unique_ptr<ShortcutSource> backend);
    Status start_window_keys();

    std::vector<Accelerator> m_accelerators;
    std::vector<ShortcutName> m_names;
    ShortcutSink m_sink;
    ShortcutReachHandler m_on_reach;
    ShortcutPresses m_presses;
    std::unique_ptr<ShortcutSource> m_backend;
    std::unique_ptr<ShortcutSource> m_window_keys;
};

Status ChosenShortcuts::take(const std::string& app_id) {
    if (!is_wayland_session())
        return start(make_x11_shortcuts(m_accelerators, sink()));

    // A portal that ends the session or binds none of them still leaves the keys pressed in
    // the program's own windows.
    auto portal = make_portal_shortcuts(
        app_id, portal_shortcuts(), sink(), [this](ShortcutReach reach, std::string_view reason) {
            if (reach == ShortcutReach::nowhere && start_window_keys())
                return report(ShortcutReach::focused_window,
                              std::string(reason) + "; keys of the program's own windows instead");
            report(reach, std::string(reason));
        });
    if (portal)
        return start(std::move(*portal));
    if (!x_display_reachable()) {
        report(ShortcutReach::nowhere, portal.error().text + "; no X display either");
        return {};
    }
    // A shortcut another X client holds still fails the start, as on X11.
    if (Status started = start(make_x11_shortcuts(m_accelerators, sink())); !started)
        return started;
    // The grabs see keys only while an X11 window has the focus; a Wayland window of the
    // program sees its own.
    if (Status started = start_window_keys(); !started)
        return started;
    report(ShortcutReach::focused_window, portal.error().text + "; X11 key grabs through XWayland instead");
    return {};
}

Status ChosenShortcuts::start(std::unique_ptr<ShortcutSource> backend) {
    if (Status started = backend->start(); !started)
        return started;
    m_backend = std::move(backend);
    return {};
}

Status ChosenShortcuts::start_window_keys() {
    if (m_window_keys)
        return {};
    auto window_keys = make_window_shortcuts(m_accelerators, sink());
    if (Status started = window_keys->start(); !started)
        return started;
    m_window_keys = std::move(window_keys);
    return {};
}

// Every source's presses go through the one press rule; a press that counts carries its
// user time and activation token to the focus request it leads to.
ShortcutInputSink ChosenShortcuts::sink() {
    return [this](const ShortcutInput& input) {
        if (!m_presses.counts(input.accelerator, input.state) || !m_sink)
            return;
        m_sink(input.accelerator, input.state, Activation{input.user_time, input.activation_token});
    };
}

void ChosenShortcuts::report(ShortcutReach reach, const std::string& reason) const {
    if (m_on_reach)
        m_on_reach(reach, reason);
}

// Without names the accelerator text stands in for both the id and the description.
std::vector<PortalShortcut> ChosenShortcuts::portal_shortcuts() const {
    std::vector<PortalShortcut> shortcuts;
    for (std::size_t i = 0; i < m_accelerators.size(); ++i) {
        const Accelerator& accelerator = m_accelerators[i];
        if (i < m_names.size())
            shortcuts.push_back({accelerator, m_names[i].id, m_names[i].description});
        else
            shortcuts.push_back({accelerator, to_string(accelerator), to_string(accelerator)});
    }
    return shortcuts;
}

}  // namespace

Result<std::unique_ptr<HeldShortcuts>> take_global_shortcuts(const std::string& app_id,
                                                             const std::vector<Accelerator>& accelerators,
                                                             const std::vector<ShortcutName>& names,
                                                             ShortcutSink sink, ShortcutReachHandler on_reach) {
    auto held = std::make_unique<ChosenShortcuts>(accelerators, names, std::move(sink), std::move(on_reach));
    if (Status taken = held->take(app_id); !taken)
        return taken.error();
    return std::unique_ptr<HeldShortcuts>(std::move(held));
}

}  // namespace tressio::shell::gtk
