/*
 * Shows page-made tray icons through app indicators, one item for each tray handle, and passes
 * their menu choices to the handler with that handle. An update changes an existing item in place
 * and makes a missing one. Items report the icon file they show, and the class counts the users of
 * each path so that a file shared by several trays is deleted only with its last user.
 */
#include "shell/gtk/page_trays.h"

#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>

#include "shell/gtk/guard.h"
#include "shell/gtk/menu_widgets.h"
#include "shell/gtk/tray_icon_file.h"

namespace tressio::shell::gtk {

// Holds what one tray needs while it is shown. An update that fails on an existing indicator
// returns before touching it, so the tray keeps its earlier icon and menu.
class GtkTrays::Item {
public:
    ~Item() {
        // The indicator exports the menu over D-Bus; take it down before the menu goes.
        m_indicator = {};
        m_menu.reset();
    }

    Status update(const std::string& id, const services::TrayDescription& description,
                  MenuWidgets::Activated on_activated) {
        if (description.icon_directory) {
            if (Status usable = check_icon_directory(*description.icon_directory); !usable)
                return usable;
        }
        std::optional<TrayIconFile> icon;
        // Having no directory and failing to write both leave the icon empty, and end in the same
        // error.
        if (description.icon) {
            auto directory = description.icon_directory ? description.icon_directory : private_icon_directory();
            if (directory)
                // Apart from the program's own icon file, which stays when a page's goes.
                icon = write_icon(*description.icon, *directory, "page-tray-");
            if (!icon)
                return Error{"the tray icon cannot be written as an image file"};
        }
        const char* icon_name = icon ? icon->name.c_str() : "";
        if (!m_indicator) {
            m_indicator = RefPtr<AppIndicator>::adopt(
                app_indicator_new_with_path(id.c_str(), icon_name, APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                            icon ? icon->theme_path.c_str() : nullptr));
            if (!m_indicator)
                return Error{"could not create the tray icon"};
        } else if (icon) {
            // A new indicator got its theme path when it was made; a later icon may lie in another
            // directory.
            app_indicator_set_icon_theme_path(m_indicator.get(), icon->theme_path.c_str());
        }
        // The status item has no tooltip of its own: the icon's description is what hosts read out.
        app_indicator_set_icon_full(m_indicator.get(), icon_name, description.tooltip.c_str());
        app_indicator_set_title(m_indicator.get(), description.title.c_str());
        app_indicator_set_label(m_indicator.get(), description.title.c_str(), description.title.c_str());

        auto menu =
            std::make_unique<MenuWidgets>(MenuWidgets::Shape::menu, description.menu_entries, std::move(on_activated));
        // The indicator takes the new menu before the assignment below destroys the old one.
        app_indicator_set_menu(m_indicator.get(), GTK_MENU(menu->widget()));
        m_menu = std::move(menu);
        app_indicator_set_status(m_indicator.get(),
                                 description.visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
        // The indicator wants a directory and a bare name, deletion wants the whole path:
        // "/tmp/icons" and "a" give "/tmp/icons/a.png".
        m_icon_file = icon ? icon->theme_path + "/" + icon->name + ".png" : std::string();
        return {};
    }

    // The file the tray host reads the icon from; empty without an icon.
    const std::string& icon_file() const { return m_icon_file; }

private:
    RefPtr<AppIndicator> m_indicator;
    std::unique_ptr<MenuWidgets> m_menu;
    std::string m_icon_file;
};

GtkTrays::GtkTrays(std::string identifier) : m_identifier(std::move(identifier)) {}

GtkTrays::~GtkTrays() {
    // Going through remove() lowers the file counts too, so the icon files are deleted along with
    // the items.
    while (!m_items.empty())
        remove(m_items.begin()->first);
}

void GtkTrays::icon_file_used(const std::string& path) {
    if (!path.empty())
        ++m_icon_file_users[path];
}

void GtkTrays::icon_file_unused(const std::string& path) {
    const auto found = m_icon_file_users.find(path);
    // An empty path is never counted, so it ends here. With two trays on one file, the first
    // release lowers the count from 2 to 1 and returns; the second reaches 0 and goes on to
    // delete.
    if (found == m_icon_file_users.end() || --found->second > 0)
        return;
    // The path must not refer to the key erased here, as it is used afterwards; both callers pass
    // a string of their own.
    m_icon_file_users.erase(found);
    (void)g_unlink(path.c_str());
}

Status GtkTrays::update(std::int64_t tray, const services::TrayDescription& description) {
    auto& item = m_items[tray];
    const bool made = !item;
    if (made)
        item = std::make_unique<Item>();
    auto on_activated = [this, tray](const services::MenuEntry& entry) {
        guarded([&] {
            if (m_handler)
                m_handler(tray, entry.id);
        });
    };
    // A copy, because the update overwrites the string that icon_file() refers to.
    const std::string previous_icon = item->icon_file();
    Status status = item->update(m_identifier + "-page-tray-" + std::to_string(tray), description, on_activated);
    // A new tray that failed leaves no entry behind. The reference to it dangles after the erase,
    // so the next condition tests the status first.
    if (!status && made)
        m_items.erase(tray);
    // A tray updated again with the same file stays counted once.
    if (status && item->icon_file() != previous_icon) {
        // Icon files written for a page's tray go as soon as no tray shows them any more.
        icon_file_used(item->icon_file());
        icon_file_unused(previous_icon);
    }
    return status;
}

void GtkTrays::remove(std::int64_t tray) {
    const auto found = m_items.find(tray);
    if (found == m_items.end())
        return;
    // Copied before the item that owns the string is erased; the file goes only after its
    // indicator.
    const std::string icon = found->second->icon_file();
    m_items.erase(found);
    icon_file_unused(icon);
}

}  // namespace tressio::shell::gtk
