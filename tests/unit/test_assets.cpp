/*
 * Checks what is compiled into the program: the table of compressed assets that shell::serve_asset
 * unpacks by path, and the values app::make_configuration hands to the shell. The tests that read
 * an asset go through served(), which folds the two-layered result of serve_asset into one
 * optional, so they assert presence before touching type or body. The page is also compared with
 * its source in the build directory, and that comparison is skipped when the source cannot be
 * found. The damaged-stream test builds tables of its own, while the configuration test ties the
 * configuration back to the same generated table.
 */
#include "shell/host/assets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/configuration.h"
#include "app/generated.h"
#include "scratch.h"

namespace tressio::test {
namespace {

namespace fs = std::filesystem;
using app::generated::assets;

// The build directory: TRESSIO_BUILD_DIR, else the parent of this binary's directory
// (the binary is <build>/tests/unit-tests).
fs::path build_dir() {
    // The variable wins over the guess, so a binary that was moved out of its build tree can still
    // find the page.
    if (const char* dir = std::getenv("TRESSIO_BUILD_DIR"))
        return dir;
    // With an error code the call does not throw where /proc is missing; the failure turns into an
    // empty path below.
    std::error_code error;
    fs::path binary = fs::read_symlink("/proc/self/exe", error);
    // Two steps up: /b/tests/unit-tests gives /b/tests, then /b. After an error the path is empty,
    // so the caller looks for ui/index.html relative to the working directory.
    return error ? fs::path() : binary.parent_path().parent_path();
}

// The outer layer is empty when the table has no such path, the inner one holds an error when the
// stream cannot be unpacked. An unknown path is returned silently, an unpacking error is also
// recorded as a test failure; both come back as nullopt, so callers must assert before
// dereferencing.
std::optional<shell::ServedAsset> served(std::span<const shell::Asset> table, std::string_view path) {
    auto asset = shell::serve_asset(table, path);
    if (!asset)
        return std::nullopt;
    EXPECT_TRUE(*asset) << path << ": " << (*asset ? "" : asset->error().text);
    return *asset ? std::optional(asset->value()) : std::nullopt;
}

TEST(Assets, TableHoldsThePageAndTheLogo) {
    std::vector<std::string_view> paths;
    for (const shell::Asset& asset : assets)
        paths.push_back(asset.path);
    // The order of the table is left open, but an additional or missing entry fails.
    EXPECT_THAT(paths, testing::UnorderedElementsAre("/index.html", "/logo.svg"));
}

TEST(Assets, IndexIsTheConfiguredLaunchPageByteForByte) {
    auto page = served(assets, "/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->content_type, "text/html");
    // Stands before the possible skip, so the content is checked a little even without a build
    // directory.
    EXPECT_THAT(page->body, testing::HasSubstr("velmoNavigate"));

    const fs::path source = build_dir() / "ui/index.html";
    if (!fs::exists(source))
        GTEST_SKIP() << "no configured page at " << source << " (set TRESSIO_BUILD_DIR)";
    EXPECT_EQ(page->body, read_file(source));
}

TEST(Assets, LogoIsAnSvgImage) {
    auto logo = served(assets, "/logo.svg");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->content_type, "image/svg+xml");
    // An SVG file may start with its root element or with an XML declaration. Only the first 40
    // bytes are printed on failure.
    EXPECT_TRUE(logo->body.starts_with("<svg") || logo->body.starts_with("<?xml")) << logo->body.substr(0, 40);
}

TEST(Assets, UnknownPathsAreNotServed) {
    // Lookup is by the exact path: "/" has no default page, case counts, and neither a query, a
    // trailing slash nor a doubled slash is stripped.
    for (std::string_view path : {"", "/", "index.html", "/INDEX.HTML", "/index.html/", "/index.html?x=1",
                                  "//index.html", "/ui/index.html", "/favicon.ico"})
        EXPECT_FALSE(shell::serve_asset(assets, path)) << path;
}

TEST(Assets, DamagedStreamIsAnError) {
    const shell::Asset* page = nullptr;
    for (const shell::Asset& asset : assets) {
        if (asset.path == "/index.html")
            page = &asset;
    }
    ASSERT_NE(page, nullptr);
    const std::span<const std::uint8_t> whole = page->compressed;
    // The half is rounded down, so a stream of 1001 bytes keeps its first 500.
    const std::vector<std::uint8_t> streams[] = {
        {},                                                      // no stream at all
        std::vector<std::uint8_t>(64, 0xff),                     // not Brotli
        {whole.begin(), whole.begin() + std::ssize(whole) / 2},  // cut short
    };
    for (const std::vector<std::uint8_t>& stream : streams) {
        const shell::Asset table[] = {{"/index.html", "text/html", stream}};
        auto asset = shell::serve_asset(table, "/index.html");
        // The path is in the table, so the outer layer must be filled; the damage may show only in
        // the inner one.
        ASSERT_TRUE(asset);
        EXPECT_FALSE(*asset) << stream.size() << " bytes";
    }
}

TEST(Configuration, CompiledInValues) {
    const shell::Configuration config = app::make_configuration();
    EXPECT_EQ(config.identifier, "ru.tressio.desktop");
    EXPECT_EQ(config.package.product_name, "Трессио");
    EXPECT_EQ(config.package.version.major, 0u);
    EXPECT_EQ(config.package.version.minor, 1u);
    EXPECT_EQ(config.package.version.patch, 0u);
    EXPECT_EQ(config.package.authors, "");
    EXPECT_EQ(config.package.description, "Велмо.Про — десктопное приложение (Windows/macOS)");
    EXPECT_EQ(config.package.package_name, "velmo-desktop");

    // Has to stop the test on a mismatch, because windows[0] is read next.
    ASSERT_EQ(config.windows.size(), 1u);
    const shell::WindowConfig& window = config.windows[0];
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "Трессио");
    EXPECT_EQ(window.inner_size.width, 1280);
    EXPECT_EQ(window.inner_size.height, 860);
    ASSERT_TRUE(window.min_inner_size);
    EXPECT_EQ(window.min_inner_size->width, 980);
    EXPECT_EQ(window.min_inner_size->height, 640);
    EXPECT_FALSE(window.max_inner_size);
    EXPECT_FALSE(window.centered);
    EXPECT_TRUE(window.resizable && window.maximizable && window.minimizable && window.closable);
    EXPECT_TRUE(window.visible && window.focus && window.decorations && window.scripts_enabled);
    EXPECT_FALSE(window.fullscreen || window.maximized || window.always_on_top || window.incognito);
    EXPECT_EQ(window.theme, shell::Theme::follow_system);

    // Same address and same length: the configuration refers to the generated table itself, not to
    // a copy.
    EXPECT_EQ(config.assets.data(), assets.data());
    EXPECT_EQ(config.assets.size(), assets.size());

    ASSERT_TRUE(config.default_window_icon);
    EXPECT_EQ(config.default_window_icon->width, 32);
    EXPECT_EQ(config.default_window_icon->height, 32);
    // 32 × 32 pixels of four bytes each make 4096.
    EXPECT_EQ(config.default_window_icon->rgba.size(), 4096u);
    EXPECT_EQ(app::generated::window_icon_rgba.size(), 4096u);
    // A zero-filled array would pass the size checks above, so at least one byte must differ from
    // zero.
    EXPECT_TRUE(std::ranges::any_of(app::generated::window_icon_rgba, [](std::uint8_t byte) { return byte != 0; }))
        << "the icon is blank";

    ASSERT_EQ(config.grants.size(), 1u);
    EXPECT_EQ(config.grants[0].window_pattern, "main");
}

}  // namespace
}  // namespace tressio::test
