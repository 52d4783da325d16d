// The permission check: the caller's address and origin as a hostile page could make them.
// Input fields: address, origin, command name, window label.

#include <cstdlib>
#include <vector>

#include "app/permissions.h"
#include "fuzz_input.h"
#include "shell/base/url.h"
#include "shell/host/acl.h"

namespace {

using namespace tressio::shell;
using tressio::Result;

const std::vector<Grant>& grants() {
    static const std::vector<Grant> all{tressio::app::main_window_grant("https://app.velmo.pro", "http://localhost:5210")};
    return all;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The owning parse is the view parse with scheme and host in lower case.
void check_parsers_agree(std::string_view text) {
    const Result<UrlView> view = parse_url_view(text);
    const Result<Url> owned = parse_url(text);
    if (static_cast<bool>(view) != static_cast<bool>(owned))
        std::abort();
    if (!view)
        return;
    if (owned->scheme != lower(view->scheme) || owned->host != lower(view->host) || owned->path != view->path ||
        owned->port != view->port || owned->has_authority != view->has_authority || owned->userinfo != view->userinfo ||
        owned->query.has_value() != view->query.has_value() || owned->fragment.has_value() != view->fragment.has_value())
        std::abort();
}

bool is_granted_name(std::string_view name) {
    for (const Grant& grant : grants())
        for (std::string_view allowed : grant.allowed)
            if (allowed == name)
                return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tressio::fuzz::FuzzInput input(data, size);
    const std::string_view url = input.field();
    const std::string_view origin = input.field();
    const std::string_view name = input.field();
    const std::string_view label = input.rest();

    check_parsers_agree(url);
    check_parsers_agree(origin);
    const Result<UrlView> a = parse_url_view(url);
    const Result<UrlView> b = parse_url_view(origin);
    if (a && b && same_origin(a.value(), b.value()) != same_origin(b.value(), a.value()))
        std::abort();

    const CallingDocument document{url, origin};
    if (is_call_allowed(grants(), name, label, document)) {
        // Only a granted name, from a document with an origin of its own and a parsable address.
        if (!is_granted_name(name) || origin == "null" || !a)
            std::abort();
    }
    return 0;
}
