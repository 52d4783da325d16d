#pragma once

#include <memory>

#include "shell/seam/shell.h"

namespace tressio::shell::services {

// The page-side interface of the global shortcuts. Page script gets no access to them: the
// permission check refuses its calls before they get here.
std::unique_ptr<Service> make_global_shortcut_service();

}  // namespace tressio::shell::services
