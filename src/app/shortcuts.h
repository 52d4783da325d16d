#pragma once

#include <array>
#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/seam/shell.h"

namespace tressio::app {

struct ShortcutRoute {
    std::string_view accelerator;
    std::string_view route;
    // What a desktop that binds the shortcut for us (and may let the user pick other
    // keys) knows it by; the id must stay the same from release to release.
    std::string_view id;
    std::string_view description;
};

// Registration and matching both go through this table, in this order.
inline constexpr std::array<ShortcutRoute, 5> shortcut_table{{
    {"CmdOrCtrl+N", "/calendar/new", "new-appointment", "Новая запись"},
    {"CmdOrCtrl+F", "/clients", "clients", "Клиенты"},
    {"CmdOrCtrl+1", "/calendar", "calendar", "Календарь"},
    {"CmdOrCtrl+2", "/cash", "cash", "Касса"},
    {"CmdOrCtrl+T", "/calendar/today", "today", "Сегодня"},
}};

std::vector<std::string> shortcut_texts();
std::vector<shell::ShortcutName> shortcut_names();
// The same sections as the desktop's actions (the desktop file's, `gapplication action`).
std::vector<std::string> section_action_ids();

// Logs, once, that the shortcuts do not reach every application, and why.
void on_shortcut_reach(shell::ShortcutReach reach, std::string_view reason);

// Where the shortcuts send the window when the page shown cannot open a section itself
// (another site, an error page): the panel the main window showed last, else the first of
// `panel_urls`, the production address.
class PanelReturn {
public:
    explicit PanelReturn(std::span<const std::string_view> panel_urls);
    // Remembers the panel each time the main window shows one of its pages.
    void on_window_event(shell::Window& window, const shell::WindowEvent& event);
    std::string_view address() const { return m_address; }

private:
    std::span<const std::string_view> m_panel_urls;
    std::string_view m_address;
};

// How long a shortcut waits for the page to say it opened the section before loading the
// section itself: the page's own navigation answers at once unless the page is stuck.
inline constexpr std::chrono::milliseconds page_answer_wait{2000};

// The script that asks the page to open `route`; its value is true when the page could.
std::string navigation_script(std::string_view route);

// On a press: brings the main window forward and opens the shortcut's section, through the
// page when it knows how, else by loading the section at the panel's address.
void on_shortcut(shell::Application& app, const shell::Accelerator& shortcut, shell::ShortcutState state,
                 const shell::Activation& activation, const PanelReturn& panel);

// A section's action does what its shortcut does.
void on_section_action(shell::Application& app, std::string_view id, const shell::Activation& activation,
                       const PanelReturn& panel);

}  // namespace tressio::app
