#include "shell/gtk/page_trays.h"

#include <libayatana-appindicator/app-indicator.h>

#include "shell/gtk/guard.h"
#include "shell/gtk/menu_widgets.h"
#include "shell/gtk/tray_icon_file.h"

namespace tressio::shell::gtk {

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
        if (description.icon) {
            auto directory = description.icon_directory ? description.icon_directory : private_icon_directory();
            if (directory)
                icon = write_icon(*description.icon, *directory);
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
            app_indicator_set_icon_theme_path(m_indicator.get(), icon->theme_path.c_str());
        }
        // The status item has no tooltip of its own: the icon's description is what hosts read out.
        app_indicator_set_icon_full(m_indicator.get(), icon_name, description.tooltip.c_str());
        app_indicator_set_title(m_indicator.get(), description.title.c_str());
        app_indicator_set_label(m_indicator.get(), description.title.c_str(), description.title.c_str());

        auto menu =
            std::make_unique<MenuWidgets>(MenuWidgets::Shape::menu, description.menu_entries, std::move(on_activated));
        app_indicator_set_menu(m_indicator.get(), GTK_MENU(menu->widget()));
        m_menu = std::move(menu);
        app_indicator_set_status(m_indicator.get(),
                                 description.visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
        return {};
    }

private:
    RefPtr<AppIndicator> m_indicator;
    std::unique_ptr<MenuWidgets> m_menu;
};

GtkTrays::GtkTrays(std::string identifier) : m_identifier(std::move(identifier)) {}

GtkTrays::~GtkTrays() = default;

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
    Status status = item->update(m_identifier + "-page-tray-" + std::to_string(tray), description, on_activated);
    if (!status && made)
        m_items.erase(tray);
    return status;
}

void GtkTrays::remove(std::int64_t tray) {
    m_items.erase(tray);
}

}  // namespace tressio::shell::gtk
