#pragma once

// What a browser tab does for the page beside showing it: its keys (reload, history, zoom,
// print) and a zoom that is kept from one start to the next. Salons come to the window from a
// browser tab, and whatever the panel could do there it can do here. The back end reports the
// keys and buttons it sees as actions; what an action does is decided here.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/base/accelerator.h"
#include "shell/seam/shell.h"

namespace tressio::shell {

enum class TabAction { reload, reload_bypassing_cache, back, forward, zoom_in, zoom_out, zoom_reset, print };

struct TabKey {
    Accelerator accelerator;
    TabAction action;
};

// The keys, parsed once. None of them is one of the program's own shortcuts.
std::span<const TabKey> tab_keys();

// The zoom level one step in or out from `level` (a browser's steps, 30% to 300%), or 1.
double zoom_after(double level, TabAction action);

// The page zoom, kept in a small file of its own so that it survives a restart.
class ZoomStore {
public:
    // Without a file (no data directory) the zoom is kept for this run only.
    explicit ZoomStore(std::optional<std::string> file);
    double level() const { return m_level; }
    // Keeps `level`; a failed write leaves the file as it was.
    void set(double level);

private:
    std::optional<std::string> m_file;
    double m_level = 1.0;
};

// Carries out `action` on the window's page. Back never leads from the panel to the program's
// launch page: that step of the history is not the panel's.
void perform_tab_action(Window& window, TabAction action, ZoomStore& zoom);

}  // namespace tressio::shell
