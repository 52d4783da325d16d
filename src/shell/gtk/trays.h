#pragma once

#include <gio/gio.h>

#include <map>
#include <memory>
#include <string>

#include "shell/gtk/gobject_ptr.h"
#include "shell/services/tray_port.h"

namespace tressio::shell::gtk {

// Status items through Ayatana AppIndicator (StatusNotifierItem over D-Bus, an XEmbed icon
// where the desktop has no such host): the program's own, named after the program, and those
// pages make, named after it and their handle. The icon files written for a page's items are
// deleted when no item shows them any more, and at exit.
class GtkTrays final : public services::TrayPort {
public:
    explicit GtkTrays(std::string identifier);
    ~GtkTrays() override;
    GtkTrays(const GtkTrays&) = delete;
    GtkTrays& operator=(const GtkTrays&) = delete;

    void set_activation_handler(services::TrayActivationHandler handler) override { m_handler = std::move(handler); }
    Status update(std::int64_t tray, const services::TrayDescription& description) override;
    void remove(std::int64_t tray) override;

private:
    class Item;
    void icon_file_used(const std::string& path);
    // Deletes the file once no tray icon shows it.
    void icon_file_unused(const std::string& path);

    std::string m_identifier;
    // The bus the items are exported on; none without a session bus.
    RefPtr<GDBusConnection> m_session_bus;
    services::TrayActivationHandler m_handler;
    std::map<std::int64_t, std::unique_ptr<Item>> m_items;
    std::map<std::string, int> m_icon_file_users;  // icon files written, by how many icons show each
};

}  // namespace tressio::shell::gtk
