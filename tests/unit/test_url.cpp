/*
 * Tests how an address is split into parts, which texts are refused, and when two addresses share
 * an origin. One table pairs accepted addresses with their expected parts and another lists
 * malformed ones; both go through parse_url, which lower-cases scheme and host. parse_url_view
 * keeps the case as written, so same_origin, which is given views, has to disregard case itself.
 * The splitting comes first in importance: a host read from the wrong part would make a foreign
 * address pass for the panel's.
 */
#include "shell/base/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tressio::shell {
namespace {

// The views point into string literals, which live as long as the program, so a table at namespace
// scope may hold them.
struct Parsed {
    std::string_view input;
    std::string_view scheme;
    bool has_authority;
    std::string_view userinfo;
    std::string_view host;
    // The effective port: the written one, or else the scheme's default, such as 443 for https. It
    // is nullopt when there is neither, as for tressio and file.
    std::optional<std::uint16_t> port;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

// Keeps the rows short; nullopt converts to each of the optional types above.
constexpr auto none = std::nullopt;

const Parsed parsed_cases[] = {
    // Scheme and host are lower-cased; default ports are made explicit.
    {"https://app.velmo.pro", "https", true, "", "app.velmo.pro", 443, "", none, none},
    {"HTTPS://App.Velmo.PRO/Calendar?Day=1#Top", "https", true, "", "app.velmo.pro", 443, "/Calendar", "Day=1", "Top"},
    {"http://localhost:5210/", "http", true, "", "localhost", 5210, "/", none, none},
    {"http://127.0.0.1:47810/panel.html", "http", true, "", "127.0.0.1", 47810, "/panel.html", none, none},
    {"http://h:80", "http", true, "", "h", 80, "", none, none},
    {"https://h:8443/", "https", true, "", "h", 8443, "/", none, none},
    {"https://h:0443/", "https", true, "", "h", 443, "/", none, none},
    {"ws://h/socket", "ws", true, "", "h", 80, "/socket", none, none},
    {"wss://h", "wss", true, "", "h", 443, "", none, none},
    {"http://h:/", "http", true, "", "h", 80, "/", none, none},
    {"tressio://localhost/index.html", "tressio", true, "", "localhost", none, "/index.html", none, none},
    // The userinfo ends at the last '@': what precedes it is not the host.
    {"https://app.velmo.pro@other.test/", "https", true, "app.velmo.pro", "other.test", 443, "/", none, none},
    {"https://a@b@other.test", "https", true, "a@b", "other.test", 443, "", none, none},
    {"https://user:pw@app.velmo.pro:443/x", "https", true, "user:pw", "app.velmo.pro", 443, "/x", none, none},
    {"https://app.velmo.pro.other.test/", "https", true, "", "app.velmo.pro.other.test", 443, "/", none, none},
    {"https://other.test/app.velmo.pro", "https", true, "", "other.test", 443, "/app.velmo.pro", none, none},
    {"https://other.test?@app.velmo.pro/", "https", true, "", "other.test", 443, "", "@app.velmo.pro/", none},
    {"https://other.test#@app.velmo.pro/", "https", true, "", "other.test", 443, "", none, "@app.velmo.pro/"},
    // IP literals keep their brackets.
    {"http://[::1]:5210/", "http", true, "", "[::1]", 5210, "/", none, none},
    {"http://[2001:DB8::7]/", "http", true, "", "[2001:db8::7]", 80, "/", none, none},
    {"http://[::ffff:192.0.2.1]/", "http", true, "", "[::ffff:192.0.2.1]", 80, "/", none, none},
    {"http://[1:2:3:4:5:6:7:8]/", "http", true, "", "[1:2:3:4:5:6:7:8]", 80, "/", none, none},
    {"http://[1:2:3:4:5:6:7::]/", "http", true, "", "[1:2:3:4:5:6:7::]", 80, "/", none, none},
    {"http://[::]/", "http", true, "", "[::]", 80, "/", none, none},
    {"http://[v1.fe:x]/", "http", true, "", "[v1.fe:x]", 80, "/", none, none},
    // Present-but-empty differs from missing; only the first '?' and '#' split.
    {"https://h/?", "https", true, "", "h", 443, "/", "", none},
    {"https://h/#", "https", true, "", "h", 443, "/", none, ""},
    {"https://h/a?b?c#d#e", "https", true, "", "h", 443, "/a", "b?c", "d#e"},
    // Browsers leave these unescaped in a query or fragment.
    {"https://h/?q={a}|b^`\\#x{y}", "https", true, "", "h", 443, "/", "q={a}|b^`\\", "x{y}"},
    {"https://h/%D0%B0", "https", true, "", "h", 443, "/%D0%B0", none, none},
    // Schemes without an authority.
    {"about:blank", "about", false, "", "", none, "blank", none, none},
    {"data:text/html,<p>hi</p>", "data", false, "", "", none, "text/html,<p>hi</p>", none, none},
    {"blob:https://app.velmo.pro/1f2e", "blob", false, "", "", none, "https://app.velmo.pro/1f2e", none, none},
    {"javascript:alert(1)", "javascript", false, "", "", none, "alert(1)", none, none},
    {"mailto:desk@salon.test", "mailto", false, "", "", none, "desk@salon.test", none, none},
    {"file:///tmp/index.html", "file", true, "", "", none, "/tmp/index.html", none, none},
};

TEST(ParseUrl, SplitsIntoParts) {
    for (const Parsed& want : parsed_cases) {
        // Adds the address to the message of any check that fails in this round.
        SCOPED_TRACE(want.input);
        const Result<Url> url = parse_url(want.input);
        // Stops at a refused address, because the parts can be read only from a successful result.
        ASSERT_TRUE(url.ok()) << url.error().text;
        EXPECT_EQ(url->scheme, want.scheme);
        EXPECT_EQ(url->has_authority, want.has_authority);
        EXPECT_EQ(url->userinfo, want.userinfo);
        EXPECT_EQ(url->host, want.host);
        EXPECT_EQ(url->port, want.port);
        EXPECT_EQ(url->path, want.path);
        EXPECT_EQ(url->query, want.query);
        EXPECT_EQ(url->fragment, want.fragment);
    }
}

// The IP literal rows follow from eight groups: nine are too many, seven are too few without "::",
// and after eight there is nothing left for "::" to replace, though 1:2:3:4:5:6:7:: is accepted
// above. "::" may occur once. A group has at most four hex digits, so 12345 is refused, and a
// dotted tail needs four numbers up to 255 without leading zeros.
TEST(ParseUrl, RefusesMalformedAddresses) {
    // The row with a zero byte states its length, 34, because a view made from the literal alone
    // would end at that byte and hold a valid address. A percent sign needs two hex digits, which
    // %zz, %4 and %G0 lack. Port 65536 is one above the largest 16-bit number; the row of twenty
    // nines must not wrap round to a small port. Signs and spaces are no part of a port either.
    const std::string_view malformed[] = {
        "",
        "app.velmo.pro",
        "/index.html",
        "//app.velmo.pro/",
        ":foo",
        "1http://h/",
        "ht_tp://h/",
        "ht tp://h/",
        "https://app velmo.pro/",
        "https://app.velmo.pro/a b",
        "https://app.velmo.pro\t/",
        std::string_view("https://app.velmo.pro\0.other.test/", 34),
        "https://\xd0\xb0pp.velmo.pro/",  // Cyrillic look-alike letter
        "https://h\\@app.velmo.pro/",
        "https://h<x>/",
        "https://h%zz/",
        "https://h%4/",
        "https://us%G0er@h/",
        "https://",
        "https:///path",
        "http://:80/",
        "https://user@/",
        "https://h:65536/",
        "https://h:99999999999999999999/",
        "https://h:-1/",
        "https://h:+1/",
        "https://h:http/",
        "https://h:80:90/",
        "https://h: 80/",
        "https://[::1/",
        "https://[::1]x/",
        "https://[::1]:x/",
        "https://::1/",
        "https://[]/",
        "https://[1:2:3:4:5:6:7:8:9]/",
        "https://[1:2:3:4:5:6:7]/",
        "https://[1:2:3:4:5:6:7:8::]/",
        "https://[1::2::3]/",
        "https://[1:::2]/",
        "https://[:1]/",
        "https://[1:]/",
        "https://[::g]/",
        "https://[12345::]/",
        "https://[1.2.3.4]/",
        "https://[::256.1.1.1]/",
        "https://[::1.2.3]/",
        "https://[::01.2.3.4]/",
        "https://[::1%25eth0]/",
        "https://[v.x]/",
        "https://[vz.x]/",
    };
    for (std::string_view text : malformed) {
        // PrintToString escapes bytes that do not print, so the tab and the zero byte can be seen
        // in the message.
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        const Result<Url> url = parse_url(text);
        // The message is evaluated only when the expectation fails, that is, when the text was
        // accepted and a host exists to be read.
        EXPECT_FALSE(url.ok()) << "host " << url->host;
    }
}

TEST(ParseUrl, ViewKeepsTheWrittenCase) {
    const Result<UrlView> url = parse_url_view("HTTPS://App.Velmo.PRO/X");
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->scheme, "HTTPS");
    EXPECT_EQ(url->host, "App.Velmo.PRO");
    // The port is filled in although the scheme is written HTTPS, so the default is looked up
    // without regard to case.
    EXPECT_EQ(url->port, 443);
    EXPECT_EQ(url->path, "/X");
}

TEST(SameOrigin, ComparesSchemeHostAndPort) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool same;
    };
    const Case cases[] = {
        {"https://app.velmo.pro", "https://app.velmo.pro/any/path?q#f", true},
        {"https://app.velmo.pro", "https://APP.Velmo.pro:443/", true},
        {"https://app.velmo.pro", "https://user@app.velmo.pro/", true},
        {"http://localhost:5210", "http://localhost:5210/", true},
        {"http://[::1]/", "http://[::1]:80/", true},
        {"https://app.velmo.pro", "http://app.velmo.pro", false},
        {"https://app.velmo.pro", "https://app.velmo.pro:8443", false},
        {"https://app.velmo.pro", "wss://app.velmo.pro", false},
        {"http://localhost:5210", "http://localhost:5211", false},
        {"http://localhost:5210", "http://localhost", false},
        {"http://localhost:5210", "http://127.0.0.1:5210", false},
        {"https://app.velmo.pro", "https://app.velmo.pro.", false},
        {"https://app.velmo.pro", "https://app.velmo.pro@other.test", false},
        {"https://app.velmo.pro", "blob:https://app.velmo.pro/1f2e", false},
        {"about:blank", "about:blank", false},
        {"data:text/plain,x", "data:text/plain,x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
        const Result<UrlView> a = parse_url_view(c.a);
        const Result<UrlView> b = parse_url_view(c.b);
        // Both have to parse, so a false result comes from the comparison and not from a refused
        // address.
        ASSERT_TRUE(a.ok() && b.ok());
        EXPECT_EQ(same_origin(a.value(), b.value()), c.same);
        // Asked in both directions, because the answer must not depend on the order of the
        // arguments.
        EXPECT_EQ(same_origin(b.value(), a.value()), c.same);
    }
}

}  // namespace
}  // namespace tressio::shell
