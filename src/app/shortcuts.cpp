#include "app/shortcuts.h"

#include <optional>

#include "app/configuration.h"
#include "app/log.h"
#include "app/main_window.h"

namespace tressio::app {

namespace {

std::optional<std::string_view> route_for(const shell::Accelerator& shortcut) {
    for (const ShortcutRoute& row : shortcut_table) {
        auto parsed = shell::parse_accelerator(row.accelerator);
        if (parsed && *parsed == shortcut)
            return row.route;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> shortcut_texts() {
    std::vector<std::string> texts;
    for (const ShortcutRoute& row : shortcut_table)
        texts.emplace_back(row.accelerator);
    return texts;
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
            log_line("горячие клавиши работают, только пока окно в фокусе: " + std::string(reason));
            return;
        case shell::ShortcutReach::nowhere:
            log_line("глобальные горячие клавиши недоступны: " + std::string(reason));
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
    std::optional<std::string_view> route = route_for(shortcut);
    if (!route)
        return;
    shell::Window* window = app.get_window(main_window_label);
    if (!window)
        return;
    bring_forward(*window);
    (void)window->evaluate_script(navigation_script(*route));
}

}  // namespace tressio::app
