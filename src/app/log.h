#pragma once

#include <string>
#include <string_view>

namespace tressio::app {

// Appends "[unix S]  MESSAGE\n" to the diagnostic log. Never fails, safe from any thread.
void log_line(std::string_view message);

// The log file's path at this moment.
std::string log_path();

}  // namespace tressio::app
