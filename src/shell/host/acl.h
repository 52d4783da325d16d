#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/base/url.h"
#include "shell/seam/config.h"

namespace tressio::shell {

// The document that made a bridge call, as it was when the bridge was installed in it:
// its address and its serialised security origin ("null" when opaque, e.g. sandboxed), and
// the number the web extension gave it (0 for none), to which its events are sent.
struct CallingDocument {
    std::string_view url;
    std::string_view origin;
    std::uint64_t id = 0;
};

// Whether a bridge call named `name`, made by `document` in the window labelled
// `window_label`, is granted by any of `grants`. A document whose origin is opaque, or is
// not the origin of its address, belongs to no context.
bool is_call_allowed(std::span<const Grant> grants, std::string_view name, std::string_view window_label,
                     const CallingDocument& document);

// Whether an address is one of the program's own pages, served from its asset table.
bool is_app_origin(const UrlView& page);

// Whether the page at `url` lies in a context of any of `grants`: the program's own pages and
// the panel's.
bool is_granted_page(std::span<const Grant> grants, std::string_view url);

// The origins of those pages ("scheme://host[:port]"), the program's own first, each once.
std::vector<std::string> granted_origins(std::span<const Grant> grants);

// The rejection text of a refused call: "Command NAME not allowed by ACL".
std::string refusal_text(std::string_view name);

}  // namespace tressio::shell
