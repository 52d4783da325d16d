#pragma once

#include <span>
#include <string>
#include <string_view>

#include "shell/config.h"

namespace tressio::shell {

// The document that made a bridge call, as it was when the bridge was installed in it:
// its address and its serialised security origin ("null" when opaque, e.g. sandboxed).
struct CallingDocument {
    std::string_view url;
    std::string_view origin;
};

// Whether a bridge call named `name`, made by `document` in the window labelled
// `window_label`, is granted by any of `grants`. A document whose origin is opaque, or is
// not the origin of its address, belongs to no context.
bool is_call_allowed(std::span<const Grant> grants, std::string_view name, std::string_view window_label,
                     const CallingDocument& document);

// The rejection text of a refused call: "Command NAME not allowed by ACL".
std::string refusal_text(std::string_view name);

}  // namespace tressio::shell
