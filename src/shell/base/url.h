#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/base/result.h"

namespace tressio::shell {

// An absolute URL (RFC 3986) as views into the text it was parsed from, which must
// outlive it. Parsing it allocates nothing, so the permission check can read the
// calling page's address on every bridge call.
struct UrlView {
    std::string_view scheme;  // as written: compare with ascii_iequals
    bool has_authority = false;
    std::string_view userinfo;          // before the last '@' of the authority
    std::string_view host;              // as written: compare with ascii_iequals; IPv6 keeps its brackets
    std::optional<std::uint16_t> port;  // the written port, else the scheme's default
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

// The same URL owning its parts, scheme and host in lower case.
struct Url {
    std::string scheme;
    bool has_authority = false;
    std::string userinfo;
    std::string host;
    std::optional<std::uint16_t> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// Scheme and authority are checked strictly, since they decide where a page comes
// from. Path, query and fragment are taken as browsers write them (which leaves
// characters such as '{' or '|' unescaped in a query); only spaces, control and
// non-ASCII bytes are refused anywhere. Relative references are refused.
Result<UrlView> parse_url_view(std::string_view text);
Result<Url> parse_url(std::string_view text);

// 80 for http and ws, 443 for https and wss; no default for other schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Same scheme, host and port (default ports count as written). URLs without an
// authority (about:, data:, javascript:, blob:...) have no origin to share.
bool same_origin(const UrlView& a, const UrlView& b);

bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace tressio::shell
