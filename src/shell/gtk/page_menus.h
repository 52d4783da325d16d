/*
 * Implements the menu port with GTK widgets, stored by window label: at most one bar and one popup
 * for each. A window's bar and its accelerators are kept together, since they are attached and
 * detached as a pair.
 */
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/gtk/menu_widgets.h"
#include "shell/gtk/web_window.h"
#include "shell/services/menu_port.h"

namespace tressio::shell::gtk {

// Menus that pages make: a GtkMenuBar above a window's web view, or a GtkMenu popped up at the pointer.
class GtkMenus final : public services::MenuPort {
public:
    using FindWindow = std::function<WebWindow*(std::string_view label)>;
    explicit GtkMenus(FindWindow find_window) : m_find_window(std::move(find_window)) {}

    void set_activation_handler(services::MenuActivationHandler handler) override { m_handler = std::move(handler); }
    Status set_window_menu(std::string_view window_label, std::int64_t menu,
                           const std::vector<MenuEntry>& entries) override;
    void remove_window_menu(std::string_view window_label) override;
    Status popup(std::string_view window_label, std::int64_t menu,
                 const std::vector<MenuEntry>& entries) override;

private:
    // Members are destroyed in reverse order, so the widgets go before the accelerator group they
    // were built with.
    struct Bar {
        RefPtr<GtkAccelGroup> accelerators;
        std::unique_ptr<MenuWidgets> widgets;
    };
    MenuWidgets::Activated on_activated(std::string window_label, std::int64_t menu);

    FindWindow m_find_window;
    services::MenuActivationHandler m_handler;
    // The transparent comparison lets a string_view label be looked up without making a string.
    std::map<std::string, Bar, std::less<>> m_bars;
    // A popup stays here after it is shown, until the next one for the same label replaces it.
    std::map<std::string, std::unique_ptr<MenuWidgets>, std::less<>> m_popups;
};

}  // namespace tressio::shell::gtk
