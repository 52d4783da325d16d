#include "app/shortcuts.h"

#include <optional>

#include "app/configuration.h"
#include "app/log.h"
#include "app/main_window.h"

namespace tressio::app {

namespace {

// Where the desktop offers no global shortcuts to programs, its own keyboard settings can run
// the sections' actions: the log says how.
std::string section_keys_hint() {
    std::string ids;
    for (const ShortcutRoute& row : shortcut_table)
        ids += (ids.empty() ? "" : "|") + std::string(row.id);
    return "; клавиши для разделов можно назначить в настройках клавиатуры рабочего стола командами "
           "«gapplication action " +
           std::string(bundle_identifier) + " <" + ids + ">» (README, «X11 и Wayland»)";
}

std::optional<std::string_view> route_for(const shell::Accelerator& shortcut) {
    for (const ShortcutRoute& row : shortcut_table) {
        auto parsed = shell::parse_accelerator(row.accelerator);
        if (parsed && *parsed == shortcut)
            return row.route;
    }
    return std::nullopt;
}

std::optional<std::string_view> route_for(std::string_view id) {
    for (const ShortcutRoute& row : shortcut_table) {
        if (row.id == id)
            return row.route;
    }
    return std::nullopt;
}

void open_section(shell::Application& app, std::optional<std::string_view> route) {
    if (!route)
        return;
    shell::Window* window = app.get_window(main_window_label);
    if (!window)
        return;
    bring_forward(*window);
    (void)window->evaluate_script(navigation_script(*route));
}

}  // namespace

std::vector<std::string> shortcut_texts() {
    std::vector<std::string> texts;
    for (const ShortcutRoute& row : shortcut_table)
        texts.emplace_back(row.accelerator);
    return texts;
}

std::vector<std::string> section_action_ids() {
    std::vector<std::string> ids;
    for (const ShortcutRoute& row : shortcut_table)
        ids.emplace_back(row.id);
    return ids;
}

std::vector<shell::ShortcutName> shortcut_names() {
    std::vector<shell::ShortcutName> names;
    for (const ShortcutRoute& row : shortcut_table)
        names.push_back({std::string(row.id), std::string(row.description)});
    return names;
}

void on_shortcut_reach(shell::ShortcutReach reach, std::string_view reason) {
    switch (reach) {
        case shell::ShortcutReach::everywhere:
            return;
        case shell::ShortcutReach::focused_window:
            log_line("горячие клавиши работают, только пока окно в фокусе: " + std::string(reason) +
                     section_keys_hint());
            return;
        case shell::ShortcutReach::nowhere:
            log_line("глобальные горячие клавиши недоступны: " + std::string(reason) + section_keys_hint());
            return;
    }
}

std::string navigation_script(std::string_view route) {
    // Routes are fixed paths without quotes or backslashes: no escaping needed.
    return "window.velmoNavigate && window.velmoNavigate('" + std::string(route) + "')";
}

void on_shortcut(shell::Application& app, const shell::Accelerator& shortcut, shell::ShortcutState state) {
    if (state != shell::ShortcutState::pressed)
        return;
    open_section(app, route_for(shortcut));
}

void on_section_action(shell::Application& app, std::string_view id) {
    open_section(app, route_for(id));
}

}  // namespace tressio::app
