/*
 * Turns menu entries into GTK widgets, either as a bar kept for a window label or as a popup
 * placed at the pointer. Both kinds share one activation callback, which carries out the entry's
 * built-in action on the window and then passes the entry to the handler. Windows are looked up by
 * label at each use, so no window pointer is kept between calls.
 */
#include "shell/gtk/page_menus.h"

#include "shell/gtk/guard.h"

namespace tressio::shell::gtk {

namespace {

// Null means the action has no WebKit editing command; the callback below then runs nothing in the
// page.
const char* editing_command(MenuAction action) {
    switch (action) {
        case MenuAction::undo:
            return WEBKIT_EDITING_COMMAND_UNDO;
        case MenuAction::redo:
            return WEBKIT_EDITING_COMMAND_REDO;
        case MenuAction::cut:
            return WEBKIT_EDITING_COMMAND_CUT;
        case MenuAction::copy:
            return WEBKIT_EDITING_COMMAND_COPY;
        case MenuAction::paste:
            return WEBKIT_EDITING_COMMAND_PASTE;
        case MenuAction::select_all:
            return WEBKIT_EDITING_COMMAND_SELECT_ALL;
        case MenuAction::none:
        case MenuAction::close_window:
            break;
    }
    return nullptr;
}

}  // namespace

MenuWidgets::Activated GtkMenus::on_activated(std::string window_label, std::int64_t menu) {
    // The callback holds the label and not the window, because the window may be gone by the time
    // an entry is chosen. It also holds this object, which has to outlive the menus.
    return [this, window_label = std::move(window_label), menu](const MenuEntry& entry) {
        guarded([&] {
            if (WebWindow* window = m_find_window(window_label)) {
                if (entry.action == MenuAction::close_window)
                    window->request_close();
                else if (const char* command = editing_command(entry.action))
                    window->run_editing_command(command);
            }
            // The handler hears of the entry even when it has no built-in action or its window was
            // not found.
            if (m_handler)
                m_handler(services::MenuActivation{window_label, menu, entry.id});
        });
    };
}

Status GtkMenus::set_window_menu(std::string_view window_label, std::int64_t menu,
                                 const std::vector<MenuEntry>& entries) {
    WebWindow* window = m_find_window(window_label);
    if (!window || !window->gtk_window())
        return Error{"window not found: " + std::string(window_label)};
    Bar bar{RefPtr<GtkAccelGroup>::adopt(gtk_accel_group_new()), nullptr};
    // The accelerator group has to exist before the widgets, which are built with it.
    bar.widgets = std::make_unique<MenuWidgets>(MenuWidgets::Shape::bar, entries,
                                                on_activated(std::string(window_label), menu), bar.accelerators.get());
    // This has to come before the new bar is set: removal sets the window's bar to null and would
    // otherwise take the new one off.
    remove_window_menu(window_label);
    gtk_window_add_accel_group(window->gtk_window(), bar.accelerators.get());
    window->set_menu_bar(bar.widgets->widget());
    m_bars.insert_or_assign(std::string(window_label), std::move(bar));
    return {};
}

void GtkMenus::remove_window_menu(std::string_view window_label) {
    const auto found = m_bars.find(window_label);
    if (found == m_bars.end())
        return;
    // With the window gone there is nothing to detach from, and only the stored bar is dropped.
    if (WebWindow* window = m_find_window(window_label); window && window->gtk_window()) {
        window->set_menu_bar(nullptr);
        gtk_window_remove_accel_group(window->gtk_window(), found->second.accelerators.get());
    }
    m_bars.erase(found);
}

Status GtkMenus::popup(std::string_view window_label, std::int64_t menu,
                       const std::vector<MenuEntry>& entries) {
    WebWindow* window = m_find_window(window_label);
    // An unrealized window has no GdkWindow, which the placement below depends on.
    if (!window || !window->gtk_window() || !gtk_widget_get_realized(GTK_WIDGET(window->gtk_window())))
        return Error{"the window is not shown: " + std::string(window_label)};
    auto widgets =
        std::make_unique<MenuWidgets>(MenuWidgets::Shape::menu, entries, on_activated(std::string(window_label), menu));
    GtkMenu* shown = GTK_MENU(widgets->widget());
    gtk_menu_attach_to_widget(shown, GTK_WIDGET(window->gtk_window()), nullptr);
    // A call from page script carries no input event to place the menu by: where the pointer is now.
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window->gtk_window()));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
    // Without a pointer device the menu opens at the window's top left corner. With the pointer at
    // (40, 25) in the window, the rectangle becomes 1 by 1 at that point.
    GdkRectangle at{0, 0, 1, 1};
    if (pointer)
        gdk_window_get_device_position(surface, pointer, &at.x, &at.y, nullptr);
    gtk_menu_popup_at_rect(shown, surface, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    // The menu shown before closes as it goes.
    m_popups.insert_or_assign(std::string(window_label), std::move(widgets));
    return {};
}

}  // namespace tressio::shell::gtk
