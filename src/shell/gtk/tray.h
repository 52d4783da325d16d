#pragma once

#include <memory>

#include "shell/shell.h"

namespace tressio::shell::gtk {

// The tray item and its menu, alive for as long as this object is.
class Tray {
public:
    virtual ~Tray() = default;
};

Result<std::unique_ptr<Tray>> create_tray(Application& app, TrayItem item);

}  // namespace tressio::shell::gtk
