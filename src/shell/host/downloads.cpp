/*
 * Follows a download from offer to end: a file is claimed and recorded under the download's id, a
 * long run is announced once, and the end drops the record, removes a failed file, tells the user
 * and reports to the program. The running map carries the path between these calls, so progress
 * does nothing for an id without a claimed destination. A second map ties a shown notification to
 * its saved file, for the click or button press that may follow.
 */
#include "shell/host/downloads.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "shell/base/download_names.h"

namespace tressio::shell {

namespace {

// A download still running after this long is told as begun: the user then knows that
// something is on its way, and a quick export is told only once, when it is saved.
constexpr double long_download_seconds = 3.0;
// Entries stay after a click, so a notification can be used again; this cap keeps the map from
// growing throughout the run.
constexpr std::size_t max_offered_files = 64;

constexpr const char* open_action = "open";
constexpr const char* show_action = "show";

std::string file_name_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder and the ones above it, as the user's own (the umask decides the rest).
Status make_folder(const std::string& path) {
    // Starting at 1 skips the root slash. For "/a/b/c" the parts are "/a", "/a/b" and, once no
    // slash is left, the whole path, after which the loop returns. EEXIST is the usual answer for
    // the upper folders.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return Error{std::strerror(errno)};
        if (slash == std::string::npos)
            return {};
    }
}

}  // namespace

Downloads::Downloads(NoticesFactory notices, services::DesktopPort& desktop, FileOpener& opener,
                     std::string app_name, std::string identifier, DownloadReportHandler report)
    : m_make_notices(std::move(notices)),
      m_desktop(desktop),
      m_opener(opener),
      m_app_name(std::move(app_name)),
      m_identifier(std::move(identifier)),
      m_report(std::move(report)) {}

// The callback given to show shares this flag and tests it before touching a member, so an answer
// that comes after destruction does nothing.
Downloads::~Downloads() {
    *m_alive = false;
}

Result<std::string> Downloads::destination(const DownloadOffer& offer) {
    std::optional<std::string> folder = m_desktop.base_directory(services::BaseDirectory::downloads, m_identifier);
    if (!folder) {
        const std::optional<std::string> home = m_desktop.base_directory(services::BaseDirectory::home, m_identifier);
        if (!home)
            return Error{"нет папки для загрузок"};
        folder = *home + "/Downloads";
    }
    if (Status made = make_folder(*folder); !made)
        return Error{"не удалось создать папку " + *folder + ": " + made.error().text};
    Result<std::string> path = claim_free_file(*folder, safe_file_name(offer.suggested_name));
    if (!path)
        return Error{"не удалось записать в папку " + *folder + ": " + path.error().text};
    // Recorded only once the file is claimed: a download refused above does not count as running,
    // and its end finds no path to remove.
    m_running[offer.id] = Running{*path};
    return path;
}

void Downloads::progress(std::uint64_t id, double elapsed_seconds) {
    auto running = m_running.find(id);
    // Exactly 3.0 seconds already counts as long; the announced flag keeps later progress calls
    // silent.
    if (running == m_running.end() || running->second.announced || elapsed_seconds < long_download_seconds)
        return;
    running->second.announced = true;
    notify("Загрузка началась", file_name_of(running->second.path), running->second.path, false);
}

void Downloads::ended(const DownloadEnd& end) {
    auto running = m_running.find(end.id);
    // Copied, because erasing the record destroys its string, while the unlink, the notification
    // and the report below still need the path.
    const std::string path = running == m_running.end() ? std::string() : running->second.path;
    if (running != m_running.end())
        m_running.erase(running);
    // What a failed download wrote is not the file; its name was made for it, so nobody else's goes.
    if (!end.finished && !path.empty())
        ::unlink(path.c_str());
    if (end.finished) {
        notify("Файл загружен", file_name_of(path), path, true);
    } else {
        // Without a claimed file there is no name to show, so a general word takes its place.
        const std::string name = path.empty() ? std::string("файл") : file_name_of(path);
        notify("Не удалось загрузить файл", name + ": " + end.error, path, false);
    }
    if (m_report)
        m_report(DownloadReport{path, end.finished ? std::string() : end.error});
}

void Downloads::notify(const std::string& title, const std::string& body, const std::string& path,
                       bool with_actions) {
    services::NotificationRequest request;
    request.app_name = m_app_name;
    request.desktop_entry = m_identifier;
    request.icon = m_identifier;
    request.title = title;
    request.body = body;
    if (with_actions)
        request.actions = {{open_action, "Открыть"}, {show_action, "Показать в папке"}};
    // The port is made at the first notification and kept. Its handlers are set before anything is
    // shown, so no click can come without one.
    if (!m_notices) {
        m_notices = m_make_notices();
        services::NotificationEvents events;
        events.action_invoked = [this](std::uint32_t notice, const std::string& action) { on_action(notice, action); };
        // A click on the notification itself acts as its open button.
        events.clicked = [this](std::uint32_t notice, const Activation&) { on_action(notice, open_action); };
        m_notices->set_events(std::move(events));
    }
    // The path is captured by value, as the answer may come after this method returned. Only
    // notices with actions are remembered, so clicks on the others find no file.
    m_notices->show(request, [this, alive = m_alive, path, with_actions](Result<std::uint32_t> shown) {
        if (!*alive || !shown || !with_actions)
            return;
        // The map is ordered by id, so the lowest id goes. At 64 entries one leaves before the new
        // one enters, and a click on the dropped notification then does nothing.
        if (m_offered.size() >= max_offered_files)
            m_offered.erase(m_offered.begin());
        m_offered[*shown] = path;
    });
}

void Downloads::on_action(std::uint32_t notice, const std::string& action) {
    const auto offered = m_offered.find(notice);
    if (offered == m_offered.end())
        return;
    if (action == open_action)
        m_opener.open_file(offered->second);
    else if (action == show_action)
        m_opener.show_in_folder(offered->second);
}

}  // namespace tressio::shell
