#pragma once

#include <map>
#include <memory>
#include <string>

#include "shell/services/ports.h"

namespace tressio::shell::gtk {

// Tray icons that pages make: one Ayatana AppIndicator each, beside the program's own. The
// icon files written for them are deleted when no icon shows them any more, and at exit.
class GtkTrays final : public services::TrayPort {
public:
    // `identifier` is the program's: page-made items are named after it and their handle.
    explicit GtkTrays(std::string identifier);
    ~GtkTrays() override;

    void set_activation_handler(services::TrayActivationHandler handler) override { m_handler = std::move(handler); }
    Status update(std::int64_t tray, const services::TrayDescription& description) override;
    void remove(std::int64_t tray) override;

private:
    class Item;
    void icon_file_used(const std::string& path);
    // Deletes the file once no tray icon shows it.
    void icon_file_unused(const std::string& path);

    std::string m_identifier;
    services::TrayActivationHandler m_handler;
    std::map<std::int64_t, std::unique_ptr<Item>> m_items;
    std::map<std::string, int> m_icon_file_users;  // icon files written, by how many icons show each
};

}  // namespace tressio::shell::gtk
