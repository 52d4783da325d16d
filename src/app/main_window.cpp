/*
 * Ties the main window to the tray. setup_app builds a two-entry menu, and the ids it gives the
 * entries are the strings on_tray_menu_event compares. Closing the window only hides it, and both
 * "open" and another start of the program go through on_activation to bring it forward.
 */
#include "app/main_window.h"

#include "app/configuration.h"
#include "app/log.h"

namespace tressio::app {

void bring_forward(shell::Window& window, const shell::Activation& activation) {
    (void)window.show();
    (void)window.set_focus(activation);
}

Status setup_app(shell::Application& app) {
    auto open = shell::make_menu_item("open", "Открыть Трессио", true, std::nullopt);
    if (!open)
        return open.error();
    auto quit = shell::make_menu_item("quit", "Выйти", true, std::nullopt);
    if (!quit)
        return quit.error();

    shell::TrayItem tray;
    // The first failure ends the setup with its error, so the success line below is logged only
    // when the tray exists.
    if (Status appended = tray.menu.append(std::move(*open)); !appended)
        return appended;
    if (Status appended = tray.menu.append(std::move(*quit)); !appended)
        return appended;
    tray.menu_on_left_click = true;
    tray.on_menu_event = on_tray_menu_event;
    tray.icon = app.default_window_icon();

    // The tray item is moved away here, so its menu, handler and icon must all be set before.
    if (Status created = app.create_tray_item(std::move(tray)); !created)
        return created;
    log_line("окно и трей созданы");
    return {};
}

void on_tray_menu_event(shell::Application& app, const shell::MenuEvent& event) {
    if (event.id == "open") {
        // A menu click over D-Bus hands on nothing of its own.
        on_activation(app, {});
    } else if (event.id == "quit") {
        // As a browser closing a tab: a page holding unsaved work may ask the user first.
        app.exit_when_pages_let_go(0);
    }
}

void on_activation(shell::Application& app, const shell::Activation& activation) {
    // With no window under that label the activation is silently dropped.
    if (shell::Window* window = app.get_window(main_window_label))
        bring_forward(*window, activation);
}

void on_window_event(shell::Window& window, shell::WindowEvent& event) {
    if (event.kind != shell::WindowEvent::Kind::close_requested)
        return;
    (void)window.hide();
    // Hiding alone does not stop the close; without this the request would go on after the handler
    // returns.
    event.prevent_close();
}

}  // namespace tressio::app
