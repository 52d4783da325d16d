#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/gtk/hotkeys.h"
#include "shell/gtk/portal_shortcuts.h"
#include "shell/gtk/window_shortcuts.h"

namespace tressio::shell::page_scripts {
extern const std::string_view global_shortcut;
}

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

class ChosenHotkeyService final : public HotkeyService {
public:
    explicit ChosenHotkeyService(std::vector<Accelerator> accelerators) : m_accelerators(std::move(accelerators)) {}

    std::string_view name() const override { return "global_shortcut"; }
    Status initialize(Application& app) override;
    std::string_view page_script() const override { return page_scripts::global_shortcut; }
    // Page script gets no access to shortcuts; the permission check refuses calls before they get here.
    Dispatch handle(Application&, const CommandCall&, Responder&) override { return Dispatch::not_handled; }
    void set_handler(ShortcutHandler handler) override { m_handler = std::move(handler); }
    void set_names(std::vector<ShortcutName> names) override { m_names = std::move(names); }
    void set_reach_handler(ShortcutReachHandler handler) override { m_on_reach = std::move(handler); }

private:
    ShortcutSink sink();
    void report(ShortcutReach reach, const std::string& reason) const;
    std::vector<PortalShortcut> portal_shortcuts() const;
    Status start(std::unique_ptr<ShortcutBackend> backend);

    std::vector<Accelerator> m_accelerators;
    std::vector<ShortcutName> m_names;
    ShortcutHandler m_handler;
    ShortcutReachHandler m_on_reach;
    Application* m_app = nullptr;
    std::unique_ptr<ShortcutBackend> m_backend;
    std::unique_ptr<ShortcutBackend> m_window_keys;
};

Status ChosenHotkeyService::initialize(Application& app) {
    if (m_backend)
        return {};
    m_app = &app;
    if (!is_wayland_session())
        return start(make_x11_shortcuts(m_accelerators, sink()));

    auto portal = make_portal_shortcuts(
        app.configuration().identifier, portal_shortcuts(), sink(),
        [this](ShortcutReach reach, std::string_view reason) { report(reach, std::string(reason)); });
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
    m_window_keys = make_window_shortcuts(m_accelerators, sink());
    if (Status started = m_window_keys->start(); !started)
        return started;
    report(ShortcutReach::focused_window, portal.error().text + "; X11 key grabs through XWayland instead");
    return {};
}

Status ChosenHotkeyService::start(std::unique_ptr<ShortcutBackend> backend) {
    if (Status started = backend->start(); !started)
        return started;
    m_backend = std::move(backend);
    return {};
}

ShortcutSink ChosenHotkeyService::sink() {
    return [this](const Accelerator& accelerator, ShortcutState state) {
        if (m_handler && m_app)
            m_handler(*m_app, accelerator, state);
    };
}

void ChosenHotkeyService::report(ShortcutReach reach, const std::string& reason) const {
    if (m_on_reach)
        m_on_reach(reach, reason);
}

// Without names the accelerator text stands in for both the id and the description.
std::vector<PortalShortcut> ChosenHotkeyService::portal_shortcuts() const {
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

Result<std::unique_ptr<HotkeyService>> make_hotkey_service(const std::vector<std::string>& accelerators) {
    std::vector<Accelerator> parsed;
    parsed.reserve(accelerators.size());
    for (const auto& text : accelerators) {
        auto accelerator = parse_accelerator(text);
        if (!accelerator)
            return accelerator.error();
        parsed.push_back(std::move(accelerator.value()));
    }
    return std::unique_ptr<HotkeyService>(std::make_unique<ChosenHotkeyService>(std::move(parsed)));
}

}  // namespace tressio::shell::gtk
