#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace tressio::app {

struct ShortcutRoute {
    std::string_view accelerator;
    std::string_view route;
};

// Registration and matching both go through this table, in this order.
inline constexpr std::array<ShortcutRoute, 5> shortcut_table{{
    {"CmdOrCtrl+N", "/calendar/new"},
    {"CmdOrCtrl+F", "/clients"},
    {"CmdOrCtrl+1", "/calendar"},
    {"CmdOrCtrl+2", "/cash"},
    {"CmdOrCtrl+T", "/calendar/today"},
}};

std::vector<std::string> shortcut_texts();

// The script that asks the page to open `route`, when the page can.
std::string navigation_script(std::string_view route);

// On a press: brings the main window forward and opens the shortcut's section.
void on_shortcut(shell::Application& app, const shell::Accelerator& shortcut, shell::ShortcutState state);

}  // namespace tressio::app
