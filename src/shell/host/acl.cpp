#include "shell/host/acl.h"

#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "shell/base/url.h"
#include "shell/seam/origin.h"

namespace tressio::shell {

namespace {

// fnmatch wants NUL-terminated text; labels and address parts almost always fit
// on the stack, so a check normally touches no heap.
class CString {
public:
    explicit CString(std::string_view text) {
        if (text.size() < m_inline.size()) {
            std::memcpy(m_inline.data(), text.data(), text.size());
            m_inline[text.size()] = '\0';
            m_data = m_inline.data();
        } else {
            m_heap.assign(text);
            m_data = m_heap.c_str();
        }
    }
    CString(const CString&) = delete;
    CString& operator=(const CString&) = delete;

    const char* c_str() const { return m_data; }

private:
    std::array<char, 256> m_inline{};
    std::string m_heap;
    const char* m_data = nullptr;
};

bool glob_matches(std::string_view pattern, std::string_view text) {
    if (pattern == "*")
        return true;
    // Without wildcards or escapes a glob matches only itself; this also spares
    // fnmatch's multibyte conversion, which a UTF-8 locale turns on.
    if (pattern.find_first_of("*?[\\") == std::string_view::npos)
        return pattern == text;
    // A NUL would cut the C string short and let "main\0x" pass as "main".
    constexpr char nul = '\0';
    if (pattern.find(nul) != std::string_view::npos || text.find(nul) != std::string_view::npos) {
        return false;
    }
    return fnmatch(CString(pattern).c_str(), CString(text).c_str(), 0) == 0;
}

// A missing or empty path, or "/", covers every path; a missing query or fragment
// covers every query or fragment.
bool matches_remote_pattern(std::string_view pattern_text, const UrlView& page) {
    const Result<UrlView> parsed = parse_url_view(pattern_text);
    if (!parsed || !same_origin(parsed.value(), page))
        return false;
    const UrlView& pattern = parsed.value();
    const std::string_view path = pattern.path.empty() || pattern.path == "/" ? "*" : pattern.path;
    return glob_matches(path, page.path) && glob_matches(pattern.query.value_or("*"), page.query.value_or("")) &&
           glob_matches(pattern.fragment.value_or("*"), page.fragment.value_or(""));
}

// `origin` as a browser serialises it ("scheme://host" or "scheme://host:port", no path),
// naming the same origin as the address. "null" and anything else is no origin of it.
bool is_origin_of(std::string_view origin, const UrlView& page) {
    const Result<UrlView> parsed = parse_url_view(origin);
    return parsed && parsed->has_authority && parsed->userinfo.empty() && parsed->path.empty() && !parsed->query &&
           !parsed->fragment && same_origin(parsed.value(), page);
}

bool in_context(const PageContext& context, const UrlView& page, bool page_is_local) {
    if (page_is_local)
        return context.kind == PageContext::Kind::local;
    return context.kind == PageContext::Kind::remote && matches_remote_pattern(context.url_pattern, page);
}

}  // namespace

bool is_call_allowed(std::span<const Grant> grants, std::string_view name, std::string_view window_label,
                     const CallingDocument& document) {
    const auto names_call = [&](const Grant& grant) {
        const auto& allowed = grant.allowed;
        return std::find(allowed.begin(), allowed.end(), name) != allowed.end() &&
               glob_matches(grant.window_pattern, window_label);
    };
    // Most refusals are decided by name alone, before the address is read.
    const auto first = std::find_if(grants.begin(), grants.end(), names_call);
    if (first == grants.end())
        return false;

    const Result<UrlView> page = parse_url_view(document.url);
    if (!page || !is_origin_of(document.origin, page.value()))
        return false;  // an unreadable address, or a sandboxed document, belongs to no context
    const bool local = is_app_origin(page.value());
    const auto covers_page = [&](const Grant& grant) {
        return std::any_of(grant.contexts.begin(), grant.contexts.end(),
                           [&](const PageContext& context) { return in_context(context, page.value(), local); });
    };
    return covers_page(*first) || std::any_of(std::next(first), grants.end(), [&](const Grant& grant) {
               return names_call(grant) && covers_page(grant);
           });
}

bool is_app_origin(const UrlView& page) {
    return page.has_authority && ascii_iequals(page.scheme, app_scheme) && ascii_iequals(page.host, app_host) &&
           page.userinfo.empty() && !page.port;
}

bool is_granted_page(std::span<const Grant> grants, std::string_view url) {
    const Result<UrlView> page = parse_url_view(url);
    if (!page)
        return false;
    const bool local = is_app_origin(page.value());
    return std::any_of(grants.begin(), grants.end(), [&](const Grant& grant) {
        return std::any_of(grant.contexts.begin(), grant.contexts.end(),
                           [&](const PageContext& context) { return in_context(context, page.value(), local); });
    });
}

std::vector<std::string> granted_origins(std::span<const Grant> grants) {
    std::vector<std::string> origins;
    const auto add = [&](std::string origin) {
        if (std::find(origins.begin(), origins.end(), origin) == origins.end())
            origins.push_back(std::move(origin));
    };
    for (const Grant& grant : grants) {
        for (const PageContext& context : grant.contexts) {
            if (context.kind == PageContext::Kind::local) {
                add(std::string(app_origin));
                continue;
            }
            const Result<Url> pattern = parse_url(context.url_pattern);
            if (!pattern || !pattern->has_authority)
                continue;
            std::string origin = pattern->scheme + "://" + pattern->host;
            if (pattern->port && pattern->port != default_port(pattern->scheme))
                origin += ":" + std::to_string(*pattern->port);
            add(std::move(origin));
        }
    }
    return origins;
}

std::string refusal_text(std::string_view name) {
    return "Command " + std::string(name) + " not allowed by ACL";
}

}  // namespace tressio::shell
