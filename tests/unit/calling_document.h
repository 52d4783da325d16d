#pragma once

#include <string>
#include <string_view>

#include "shell/base/url.h"
#include "shell/host/acl.h"

namespace tressio::test {

// A document at `url` with the security origin a browser gives it: scheme and host in
// lower case, the port unless it is the scheme's default, "null" without a host.
class DocumentAt {
public:
    explicit DocumentAt(std::string_view url) : m_url(url), m_origin(origin_of(url)) {}
    DocumentAt(std::string_view url, std::string_view origin) : m_url(url), m_origin(origin) {}
    operator shell::CallingDocument() const { return {m_url, m_origin}; }

private:
    static std::string origin_of(std::string_view url) {
        const Result<shell::Url> parsed = shell::parse_url(url);
        if (!parsed || !parsed->has_authority)
            return "null";
        std::string origin = parsed->scheme + "://" + parsed->host;
        if (parsed->port && parsed->port != shell::default_port(parsed->scheme))
            origin += ":" + std::to_string(*parsed->port);
        return origin;
    }

    std::string m_url;
    std::string m_origin;
};

}  // namespace tressio::test
