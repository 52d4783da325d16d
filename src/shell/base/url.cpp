/*
 * Splits an absolute URL into views of its text, checking scheme and authority on the way.
 * parse_into cuts off the scheme, then the fragment, then the query, and hands what lies between
 * "//" and the next '/' to parse_authority. The small predicates above them each judge one piece
 * of the grammar. parse_url_view wraps this in a Result, and parse_url copies the views into owned
 * strings. A failure travels up as a constant text and becomes an Error only at the end.
 */
#include "shell/base/url.h"

#include <algorithm>

namespace tressio::shell {

namespace {

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_unreserved(char c) {
    return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool is_sub_delim(char c) {
    constexpr std::string_view sub_delims = "!$&'()*+,;=";
    return sub_delims.find(c) != std::string_view::npos;
}
char to_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower_copy(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), to_lower);
    return out;
}

Error invalid(std::string_view text, std::string_view why) {
    return Error{"invalid address \"" + std::string(text) + "\": " + std::string(why)};
}

// Characters of `text` pass `allowed`, and every '%' starts a two-digit escape.
template <typename Allowed>
bool is_encoded_run(std::string_view text, Allowed allowed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // Two characters must follow the '%': in "%4" i + 2 equals the size, so the run is
            // refused before anything past the end is read.
            if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2]))
                return false;
            i += 2;
        } else if (!allowed(text[i])) {
            return false;
        }
    }
    return true;
}

bool is_scheme(std::string_view text) {
    if (text.empty() || !is_alpha(text.front()))
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; });
}

// A decimal octet without leading zeros, 0 to 255.
bool is_dec_octet(std::string_view text) {
    // The limit of three digits also keeps the sum below at 999 or less.
    if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), is_digit)) {
        return false;
    }
    if (text.size() > 1 && text.front() == '0')
        return false;
    int value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    return value <= 255;
}

bool is_ipv4(std::string_view text) {
    for (int octet = 0; octet < 4; ++octet) {
        const std::size_t dot = text.find('.');
        const bool last = octet == 3;
        // A dot must follow the first three octets and must not follow the fourth: "1.2.3" fails
        // at its third octet, "1.2.3.4.5" at its fourth.
        if (last != (dot == std::string_view::npos))
            return false;
        if (!is_dec_octet(text.substr(0, dot)))
            return false;
        text = last ? std::string_view{} : text.substr(dot + 1);
    }
    return true;
}

// One side of an IPv6 address around "::": groups of 1 to 4 hex digits separated
// by ':', the last of which may be a dotted IPv4 address (worth two groups).
bool count_ipv6_groups(std::string_view text, bool ipv4_tail_allowed, int& groups) {
    groups = 0;
    // An empty side counts as zero groups, which is what lets "::" and "::1" through.
    if (text.empty())
        return true;
    while (true) {
        const std::size_t colon = text.find(':');
        const std::string_view piece = text.substr(0, colon);
        // Only the last piece, with no colon after it, may be an IPv4 address.
        if (colon == std::string_view::npos && ipv4_tail_allowed && piece.find('.') != std::string_view::npos) {
            groups += 2;
            return is_ipv4(piece);
        }
        // The test for an empty piece refuses a stray colon, as in "1:2:".
        if (piece.empty() || piece.size() > 4 || !std::all_of(piece.begin(), piece.end(), is_hex)) {
            return false;
        }
        ++groups;
        if (colon == std::string_view::npos)
            return true;
        text = text.substr(colon + 1);
    }
}

bool is_ipv6(std::string_view text) {
    const std::size_t gap = text.find("::");
    int head = 0;
    int tail = 0;
    if (gap == std::string_view::npos) {
        // Without "::" all eight groups have to be written out.
        return count_ipv6_groups(text, true, head) && head == 8;
    }
    const std::string_view after = text.substr(gap + 2);
    if (after.find("::") != std::string_view::npos)
        return false;
    return count_ipv6_groups(text.substr(0, gap), false, head) && count_ipv6_groups(after, true, tail) &&
           head + tail <= 7;
}

// "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
bool is_ipv_future(std::string_view text) {
    if (text.size() < 4 || to_lower(text.front()) != 'v')
        return false;
    const std::size_t dot = text.find('.');
    // A dot at index 1 would leave no version digit after the 'v', and a dot at the end nothing
    // behind it.
    if (dot == std::string_view::npos || dot < 2 || dot + 1 == text.size())
        return false;
    const std::string_view version = text.substr(1, dot - 1);
    const std::string_view rest = text.substr(dot + 1);
    return std::all_of(version.begin(), version.end(), is_hex) && std::all_of(rest.begin(), rest.end(), [](char c) {
               return is_unreserved(c) || is_sub_delim(c) || c == ':';
           });
}

// Expects the brackets to be there, as parse_authority cuts them: "[::1]" is checked as "::1".
bool is_ip_literal(std::string_view bracketed) {
    const std::string_view inner = bracketed.substr(1, bracketed.size() - 2);
    return is_ipv6(inner) || is_ipv_future(inner);
}

// An empty name passes; parse_authority decides by the scheme whether a host may be missing.
bool is_reg_name(std::string_view text) {
    return is_encoded_run(text, [](char c) { return is_unreserved(c) || is_sub_delim(c); });
}

// The userinfo ends at the authority's last '@', so it may hold earlier ones.
bool is_userinfo(std::string_view text) {
    return is_encoded_run(text, [](char c) { return is_unreserved(c) || is_sub_delim(c) || c == ':' || c == '@'; });
}

std::optional<std::uint16_t> parse_port(std::string_view digits) {
    if (digits.empty())
        return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        if (!is_digit(c))
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so value never exceeds 655359 and a long run of digits cannot
        // overflow it. Leading zeros are accepted: "0080" is 80.
        if (value > 65535)
            return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

bool needs_host(std::string_view scheme) {
    return default_port(scheme).has_value();
}

// The parsers below fill in `url` and hand back why the text is no URL, or null.
using Failure = const char*;

// Needs url.scheme to be set already, for the test for a missing host.
Failure parse_authority(std::string_view authority, UrlView& url) {
    std::string_view host_port = authority;
    // The last '@' is the divider: "a@b@c" has the user information "a@b" and the host "c".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        url.userinfo = authority.substr(0, at);
        host_port = authority.substr(at + 1);
        if (!is_userinfo(url.userinfo))
            return "bad user information";
    }

    std::string_view port_text;
    bool port_written = false;
    // A bracketed host holds colons of its own, so the port can only be looked for after the ']'.
    if (!host_port.empty() && host_port.front() == '[') {
        const std::size_t close = host_port.find(']');
        if (close == std::string_view::npos)
            return "unclosed IPv6 address";
        url.host = host_port.substr(0, close + 1);
        if (!is_ip_literal(url.host))
            return "bad IP address";
        const std::string_view after = host_port.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return "text after IPv6 address";
            port_text = after.substr(1);
            port_written = true;
        }
    } else {
        // The first colon ends the host. A second one lands in the port text, where parse_port
        // refuses it, so an IPv6 address without brackets does not pass.
        const std::size_t colon = host_port.find(':');
        url.host = host_port.substr(0, colon);
        if (colon != std::string_view::npos) {
            port_text = host_port.substr(colon + 1);
            port_written = true;
        }
        if (!is_reg_name(url.host))
            return "bad host";
    }
    if (url.host.empty() && needs_host(url.scheme))
        return "no host";

    // "host:" with nothing after the colon means the default port.
    if (port_written && !port_text.empty()) {
        // An empty result here means digits that do not form a port, since the case of no digits
        // was kept out above.
        url.port = parse_port(port_text);
        if (!url.port)
            return "bad port";
    }
    return nullptr;
}

Failure parse_into(std::string_view text, UrlView& url) {
    if (text.empty())
        return "empty";
    // Done once for the whole text, so the steps below meet only visible ASCII, also in the path,
    // query and fragment they do not check further.
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f)
            return "space, control or non-ASCII character";
    }

    const std::size_t colon = text.find(':');
    // A '/' is no scheme character, so a relative reference such as "a/b:c" is refused here.
    if (colon == std::string_view::npos || !is_scheme(text.substr(0, colon)))
        return "no scheme";
    url.scheme = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 1);

    // The fragment goes first because a '?' after '#' belongs to it: "x:p#a?b" has the fragment
    // "a?b" and no query.
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        // A '?' with nothing after it gives an empty query, which differs from having none.
        url.query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        url.has_authority = true;
        if (Failure failure = parse_authority(rest.substr(0, slash), url))
            return failure;
        url.path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    } else {
        url.path = rest;
    }
    // Fills in both a port that was not written and the empty one of "host:", so that same_origin
    // can simply compare ports.
    if (!url.port)
        url.port = default_port(url.scheme);
    return nullptr;
}

}  // namespace

bool ascii_iequals(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return to_lower(x) == to_lower(y); });
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    struct Known {
        std::string_view scheme;
        std::uint16_t port;
    };
    constexpr Known known[] = {{"https", 443}, {"http", 80}, {"wss", 443}, {"ws", 80}};
    for (const Known& entry : known) {
        if (ascii_iequals(scheme, entry.scheme))
            return entry.port;
    }
    return std::nullopt;
}

bool same_origin(const UrlView& a, const UrlView& b) {
    return a.has_authority && b.has_authority && ascii_iequals(a.scheme, b.scheme) && ascii_iequals(a.host, b.host) &&
           a.port == b.port;
}

// Filled in place: the permission check parses on every call, and copying the
// parts out of a local costs more than the parse itself.
Result<UrlView> parse_url_view(std::string_view text) {
    Result<UrlView> result{UrlView{}};
    // On failure the partly filled view is replaced by the Error, so a caller never sees it.
    if (Failure failure = parse_into(text, result.value()))
        result = invalid(text, failure);
    return result;
}

Result<Url> parse_url(std::string_view text) {
    Result<UrlView> view = parse_url_view(text);
    if (!view)
        return view.error();
    Url url;
    // Only scheme and host are lowered, as case does not matter there; the other parts keep their
    // spelling and their percent escapes.
    url.scheme = lower_copy(view->scheme);
    url.has_authority = view->has_authority;
    url.userinfo = std::string(view->userinfo);
    url.host = lower_copy(view->host);
    url.port = view->port;
    url.path = std::string(view->path);
    if (view->query)
        url.query = std::string(*view->query);
    if (view->fragment)
        url.fragment = std::string(*view->fragment);
    return url;
}

}  // namespace tressio::shell
