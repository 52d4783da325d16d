#include "app/os_error.h"

#include <system_error>

namespace tressio::app {

std::string os_error_text(int error_number) {
    // The system's own description of the code, safe on any thread.
    return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace tressio::app
