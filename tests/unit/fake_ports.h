/*
 * Stands in for the back ends of the page services, with no display or desktop needed. Image and
 * notification requests are refused through their callback, and desktop questions get fixed
 * replies. The menu and tray fakes keep the latest state by window label or tray number, where a
 * test can read it after a call, and they hold the activation handler so that a test can call it
 * as if the user had picked an item.
 */
#pragma once

// Ports of the page-script services that record what they are given, for unit tests.

#include <map>
#include <string>
#include <vector>

#include "shell/services/desktop_port.h"
#include "shell/services/image_codec.h"
#include "shell/services/menu_port.h"
#include "shell/services/notification_port.h"
#include "shell/services/tray_port.h"

namespace tressio::test {

class NoImages final : public shell::services::ImageCodec {
public:
    void decode(std::vector<std::uint8_t>, std::int64_t, Decoded done) override { done(Error{"no decoder here"}); }
    void load(const std::string&, std::int64_t, Decoded done) override { done(Error{"no decoder here"}); }
};

class FixedDesktop final : public shell::services::DesktopPort {
public:
    // Both arguments are ignored: whichever directory is asked for, the reply is the same path.
    std::optional<std::string> base_directory(shell::services::BaseDirectory, std::string_view) override {
        return "/home/salon";
    }
    std::string shell_version() override { return "WebKitGTK 2.50.0"; }
    std::optional<std::string> bundle_type() override { return std::nullopt; }
};

class NoNotificationServer final : public shell::services::NotificationPort {
public:
    void set_events(shell::services::NotificationEvents) override {}
    // The callback runs before show returns, so a caller must be ready for its answer at once.
    void show(const shell::services::NotificationRequest&, Shown shown) override { shown(Error{"no server here"}); }
    void close(std::uint32_t) override {}
};

class FakeMenus final : public shell::services::MenuPort {
public:
    void set_activation_handler(shell::services::MenuActivationHandler handler) override {
        activate = std::move(handler);
    }
    Status set_window_menu(std::string_view label, std::int64_t menu,
                           const std::vector<shell::MenuEntry>& entries) override {
        // A second call for the same label replaces the first. The entries are copied, so they can
        // be read after the caller's vector is gone.
        bars[std::string(label)] = {menu, entries};
        return {};
    }
    void remove_window_menu(std::string_view label) override { bars.erase(std::string(label)); }
    Status popup(std::string_view, std::int64_t, const std::vector<shell::MenuEntry>&) override { return {}; }

    shell::services::MenuActivationHandler activate;
    std::map<std::string, std::pair<std::int64_t, std::vector<shell::MenuEntry>>> bars;
};

class FakeTrays final : public shell::services::TrayPort {
public:
    void set_activation_handler(shell::services::TrayActivationHandler handler) override {
        activate = std::move(handler);
    }
    Status update(std::int64_t tray, const shell::services::TrayDescription& description) override {
        // This path lets a test provoke a failed update. It returns before the map is written, so
        // the tray keeps the description it had.
        if (description.icon_directory == "/refused")
            return Error{"refused directory"};
        shown[tray] = description;
        return {};
    }
    void remove(std::int64_t tray) override { shown.erase(tray); }

    shell::services::TrayActivationHandler activate;
    std::map<std::int64_t, shell::services::TrayDescription> shown;
};

}  // namespace tressio::test
