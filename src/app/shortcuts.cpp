#include "app/shortcuts.h"

#include <array>
#include <optional>
#include <utility>

#include "app/configuration.h"
#include "app/log.h"
#include "app/main_window.h"
#include "app/page_recovery.h"
#include "shell/seam/platform_facts.h"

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
           std::string(bundle_identifier) + " <" + ids + ">» (README, «X11 and Wayland»)";
}

// The table's shortcuts, parsed once: a press looks its route up here.
const std::array<std::optional<shell::Accelerator>, shortcut_table.size()>& parsed_shortcuts() {
    static const auto parsed = [] {
        std::array<std::optional<shell::Accelerator>, shortcut_table.size()> accelerators;
        for (std::size_t i = 0; i < shortcut_table.size(); ++i) {
            if (auto accelerator = shell::parse_accelerator(shortcut_table[i].accelerator, shell::primary_modifier()))
                accelerators[i] = std::move(*accelerator);
        }
        return accelerators;
    }();
    return parsed;
}

std::optional<std::string_view> route_for(const shell::Accelerator& shortcut) {
    const auto& parsed = parsed_shortcuts();
    for (std::size_t i = 0; i < shortcut_table.size(); ++i) {
        if (parsed[i] == shortcut)
            return shortcut_table[i].route;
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

PanelReturn::PanelReturn(std::span<const std::string_view> panel_urls)
    : m_panel_urls(panel_urls), m_address(panel_urls.empty() ? std::string_view() : panel_urls.front()) {}

void PanelReturn::on_window_event(shell::Window& window, const shell::WindowEvent& event) {
    if (event.kind != shell::WindowEvent::Kind::page_replaced || window.label() != main_window_label)
        return;
    if (std::optional<std::string_view> panel = panel_address_of(window.url(), m_panel_urls))
        m_address = *panel;
}

std::string navigation_script(std::string_view route) {
    // Routes are fixed paths without quotes or backslashes: no escaping needed. Only a
    // function counts: a page may hold anything else under that name.
    return "typeof window.velmoNavigate === 'function' ? (window.velmoNavigate('" + std::string(route) +
           "'), true) : false";
}

namespace {

// Brings the main window forward and opens the section. The panel and the launch page open it
// themselves. Any other page (a site the panel linked to, the engine's error page) has no way
// back to the panel: the window goes there. A page whose script fails, cannot run or does not
// answer in time (stuck in a script of its own) counts as one without the function.
void open_section(shell::Application& app, std::optional<std::string_view> route, const shell::Activation& activation,
                  const PanelReturn& panel) {
    if (!route)
        return;
    shell::Window* window = app.get_window(main_window_label);
    if (!window)
        return;
    bring_forward(*window, activation);
    std::string section = std::string(panel.address()) + std::string(*route);
    (void)window->evaluate_script_with_answer(
        navigation_script(*route), page_answer_wait, [&app, section = std::move(section)](Result<std::string> answer) {
            if (answer && *answer == "true")
                return;
            if (shell::Window* main = app.get_window(main_window_label))
                (void)main->navigate(section);
        });
}

}  // namespace

void on_shortcut(shell::Application& app, const shell::Accelerator& shortcut, shell::ShortcutState state,
                 const shell::Activation& activation, const PanelReturn& panel) {
    if (state != shell::ShortcutState::pressed)
        return;
    open_section(app, route_for(shortcut), activation, panel);
}

void on_section_action(shell::Application& app, std::string_view id, const shell::Activation& activation,
                       const PanelReturn& panel) {
    open_section(app, route_for(id), activation, panel);
}

}  // namespace tressio::app
