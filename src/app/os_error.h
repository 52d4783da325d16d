#pragma once

#include <string>

namespace tressio::app {

// "DESCRIPTION (os error N)" for an errno value.
std::string os_error_text(int error_number);

}  // namespace tressio::app
