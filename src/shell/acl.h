#pragma once

#include <span>
#include <string>
#include <string_view>

#include "shell/config.h"

namespace tressio::shell {

// Whether a bridge call named `name`, made from the page at `page_url` in the window
// labelled `window_label`, is granted by any of `grants`.
bool is_call_allowed(std::span<const Grant> grants, std::string_view name, std::string_view window_label,
                     std::string_view page_url);

// The rejection text of a refused call: "Command NAME not allowed by ACL".
std::string refusal_text(std::string_view name);

}  // namespace tressio::shell
