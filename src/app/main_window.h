#pragma once

#include "shell/seam/shell.h"

namespace tressio::app {

// Shows the main window, then gives it the focus with what the user's input handed on;
// errors are ignored.
void bring_forward(shell::Window& window, const shell::Activation& activation);

// Creates the tray item with its "open" / "quit" menu, then logs that window and tray exist.
Status setup_app(shell::Application& app);

void on_tray_menu_event(shell::Application& app, const shell::MenuEvent& event);

// Another start of the program handed over to this one: the main window comes forward, as
// with "open" in the tray menu.
void on_activation(shell::Application& app, const shell::Activation& activation);

// A close request hides the window instead: the program stays in the tray.
void on_window_event(shell::Window& window, shell::WindowEvent& event);

}  // namespace tressio::app
