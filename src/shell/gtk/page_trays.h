#pragma once

#include <map>
#include <memory>
#include <string>

#include "shell/services/ports.h"

namespace tressio::shell::gtk {

// Tray icons that pages make: one Ayatana AppIndicator each, beside the program's own.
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
    std::string m_identifier;
    services::TrayActivationHandler m_handler;
    std::map<std::int64_t, std::unique_ptr<Item>> m_items;
};

}  // namespace tressio::shell::gtk
