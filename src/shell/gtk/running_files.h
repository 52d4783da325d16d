#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ptr.h"
#include "shell/host/upgrade_restart.h"

namespace tressio::shell::gtk {

// The files this run is made of, found at start: the program, its web extension and image
// decoder, and the web engine's libraries and the programs it starts for pages and for the
// network (in the engine's own libexec folder beside its library).
std::vector<std::string> running_file_paths(const std::string& program, const std::string& extension_module,
                                            const std::string& image_decoder);

// Each file's identity on disk now (through links: a library's name links to its version).
RunningFiles identify(const std::vector<std::string>& paths);

// Hears of changes in the folders of the running files (a package manager writing them) and
// calls `check` once the folders have been quiet a moment, at most once a minute
// otherwise, and when asked to.
class RunningFilesWatch {
public:
    RunningFilesWatch(const std::vector<std::string>& paths, std::function<void()> check);
    ~RunningFilesWatch();
    RunningFilesWatch(const RunningFilesWatch&) = delete;
    RunningFilesWatch& operator=(const RunningFilesWatch&) = delete;

    void check_after(std::chrono::seconds delay);

private:
    static void on_folder_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self);
    void run_check();

    std::function<void()> m_check;
    std::vector<RefPtr<GFileMonitor>> m_monitors;
    SourceId m_quiet;
    SourceId m_later;
    SourceId m_every_minute;
};

}  // namespace tressio::shell::gtk
