#pragma once

// Downloads as a browser tab makes them, with nothing lost: each goes to the user's Downloads
// folder under a name of its own, never over a file already there, and the user hears where it
// went (or why it failed) in a desktop notification that opens the file or its folder.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/base/result.h"
#include "shell/services/desktop_port.h"
#include "shell/services/notification_port.h"
#include "shell/seam/shell.h"

namespace tressio::shell {

// A download the engine began: a link or an answer to be saved, or a file a page made.
struct DownloadOffer {
    std::uint64_t id = 0;
    std::string suggested_name;  // the server's or the page's name for it, as given
};

struct DownloadEnd {
    std::uint64_t id = 0;
    bool finished = false;
    std::string error;  // why it failed, when it did not finish
};

// What opens a saved file for the user.
class FileOpener {
public:
    virtual ~FileOpener() = default;
    // The desktop's program for the file.
    virtual void open_file(const std::string& path) = 0;
    // The file manager, with the file selected in its folder.
    virtual void show_in_folder(const std::string& path) = 0;
};

class Downloads {
public:
    using NoticesFactory = std::function<std::unique_ptr<services::NotificationPort>()>;
    // The desktop's notifications, reached at the first download; `identifier` names the program
    // to them.
    Downloads(NoticesFactory notices, services::DesktopPort& desktop, FileOpener& opener, std::string app_name,
              std::string identifier, DownloadReportHandler report);
    ~Downloads();
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

    // The file the download is to be written to, made for it now; or why there is none, which
    // ends the download as failed.
    Result<std::string> destination(const DownloadOffer& offer);
    // The download is still running `elapsed_seconds` after it began.
    void progress(std::uint64_t id, double elapsed_seconds);
    void ended(const DownloadEnd& end);
    // Whether a download is still being written.
    bool running() const { return !m_running.empty(); }

private:
    struct Running {
        std::string path;
        bool announced = false;
    };
    void notify(const std::string& title, const std::string& body, const std::string& path, bool with_actions);
    void on_action(std::uint32_t notice, const std::string& action);

    NoticesFactory m_make_notices;
    std::unique_ptr<services::NotificationPort> m_notices;
    services::DesktopPort& m_desktop;
    FileOpener& m_opener;
    std::string m_app_name;
    std::string m_identifier;
    DownloadReportHandler m_report;
    std::map<std::uint64_t, Running> m_running;
    // The saved file each shown notification offers to open, by the server's id; bounded.
    std::map<std::uint32_t, std::string> m_offered;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace tressio::shell
