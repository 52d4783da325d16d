/*
 * Names the files this run depends on, takes their identities on disk, and calls a given check
 * when they may have changed. The watch listens to the folders of those files, since a replaced
 * file arrives as a new entry in its folder, and restarts a short countdown at each change. A
 * repeating timer and one-off requests lead to the same check, all from GLib's main loop. The
 * watch itself compares nothing: that is left to the check.
 */
#include "shell/gtk/running_files.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "shell/gtk/guard.h"

namespace tressio::shell::gtk {

namespace {

// Debian's engine keeps the programs it starts in a folder named after its API beside the library.
constexpr const char* engine_programs_dir = "webkit2gtk-4.1";
constexpr const char* engine_programs[] = {"WebKitWebProcess", "WebKitNetworkProcess"};
// A package manager writes a package's files one after another, and the engine's two
// libraries come in two packages: the files are looked at once the folders have been quiet.
constexpr guint quiet_seconds = 3;
constexpr guint check_every_seconds = 60;

// The file the dynamic linker loaded `symbol` from, by the name it was asked for.
std::string library_of(const void* symbol) {
    Dl_info info{};
    if (!dladdr(symbol, &info) || !info.dli_fname)
        return {};
    return info.dli_fname;
}

std::string folder_of(const std::string& path) {
    GCharPtr folder(g_path_get_dirname(path.c_str()));
    return folder.get();
}

}  // namespace

std::vector<std::string> running_file_paths(const std::string& program, const std::string& extension_module,
                                            const std::string& image_decoder) {
    std::vector<std::string> paths;
    for (const std::string& path : {program, extension_module, image_decoder}) {
        if (!path.empty())
            paths.push_back(path);
    }
    // Any function exported by each library would do: it is not called, its address only tells
    // dladdr which library to look up.
    const std::string engine = library_of(reinterpret_cast<const void*>(&webkit_get_major_version));
    const std::string script_engine = library_of(reinterpret_cast<const void*>(&jsc_get_major_version));
    for (const std::string& library : {engine, script_engine}) {
        if (!library.empty())
            paths.push_back(library);
    }
    if (!engine.empty()) {
        for (const char* name : engine_programs) {
            // Another build of the engine may keep them elsewhere: only what is there is watched,
            // or the files would never be whole.
            GCharPtr path(g_build_filename(folder_of(engine).c_str(), engine_programs_dir, name, nullptr));
            if (g_file_test(path.get(), G_FILE_TEST_EXISTS))
                paths.emplace_back(path.get());
        }
    }
    return paths;
}

RunningFiles identify(const std::vector<std::string>& paths) {
    RunningFiles files;
    for (const std::string& path : paths) {
        // A file that stat cannot reach keeps an empty identity but still gets its entry, so the
        // result matches paths in number and order.
        RunningFile file{path, std::nullopt};
        struct stat info{};
        if (::stat(path.c_str(), &info) == 0) {
            // A replacement usually brings a new inode, a rewrite in place a new time. The seconds
            // are widened before they are multiplied: 5 s and 20 ns make 5,000,000,020, more than
            // 32 bits hold.
            file.identity = FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                                         static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                                             info.st_mtim.tv_nsec};
        }
        files.push_back(std::move(file));
    }
    return files;
}

RunningFilesWatch::RunningFilesWatch(const std::vector<std::string>& paths, std::function<void()> check)
    : m_check(std::move(check)) {
    std::vector<std::string> folders;
    for (const std::string& path : paths) {
        // A library's name may link into another folder; both are watched.
        std::error_code error;
        // Gives an empty path on failure, which the loop skips; the folder of the name as given is
        // still watched.
        const std::string resolved = std::filesystem::canonical(path, error).string();
        for (const std::string& each : {path, resolved}) {
            if (!each.empty() && std::find(folders.begin(), folders.end(), folder_of(each)) == folders.end())
                folders.push_back(folder_of(each));
        }
    }
    for (const std::string& folder : folders) {
        auto file = RefPtr<GFile>::adopt(g_file_new_for_path(folder.c_str()));
        auto monitor = RefPtr<GFileMonitor>::adopt(
            g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr));
        // A folder that cannot be watched is passed over; the repeating timer still covers its
        // files.
        if (!monitor)
            continue;
        g_signal_connect(monitor.get(), "changed", G_CALLBACK(on_folder_changed), this);
        m_monitors.push_back(std::move(monitor));
    }
    m_every_minute.reset(g_timeout_add_seconds(check_every_seconds, +[](gpointer self) -> gboolean {
        static_cast<RunningFilesWatch*>(self)->run_check();
        return G_SOURCE_CONTINUE;
    }, this));
}

RunningFilesWatch::~RunningFilesWatch() {
    for (const auto& monitor : m_monitors) {
        g_signal_handlers_disconnect_by_data(monitor.get(), this);
        g_file_monitor_cancel(monitor.get());
    }
}

void RunningFilesWatch::on_folder_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self) {
    // Each event starts the three seconds anew, whatever kind it is: changes at 0, 2 and 4 seconds
    // give one check at about 7.
    static_cast<RunningFilesWatch*>(self)->m_quiet.reset(g_timeout_add_seconds(quiet_seconds, +[](gpointer data) -> gboolean {
        auto* watch = static_cast<RunningFilesWatch*>(data);
        watch->m_quiet.forget();
        watch->run_check();
        return G_SOURCE_REMOVE;
    }, self));
}

void RunningFilesWatch::check_after(std::chrono::seconds delay) {
    // Negative delays count as zero, and even then the check runs from the main loop, not within
    // this call. A new request replaces one still waiting.
    m_later.reset(g_timeout_add_seconds(static_cast<guint>(std::max<std::int64_t>(delay.count(), 0)),
                                        +[](gpointer self) -> gboolean {
                                            auto* watch = static_cast<RunningFilesWatch*>(self);
                                            // Forgotten before the check runs: the check may call
                                            // check_after, and its new timer must not be wiped
                                            // from m_later afterwards.
                                            watch->m_later.forget();
                                            watch->run_check();
                                            return G_SOURCE_REMOVE;
                                        },
                                        this));
}

void RunningFilesWatch::run_check() {
    guarded([this] { m_check(); });
}

}  // namespace tressio::shell::gtk
