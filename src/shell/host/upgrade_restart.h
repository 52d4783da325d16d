#pragma once

// Moving onto an upgrade of the files the program runs on (its own, its helpers', the web
// engine's): a package manager replaces them under the running program, and the next web
// process it starts would be of another version than the window's process. The program
// notices and restarts into the new files at a moment the user loses nothing. The decisions
// are here, platform-free; the back end finds and reads the files and starts the process again.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/seam/shell.h"

namespace tressio::shell {

// One version of a file on disk: an upgrade writes a new file and renames it over the old
// one, which gives another inode, and mostly another time of modification.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// A file the run is made of, with its identity; none while it is missing or unreadable.
struct RunningFile {
    std::string path;
    std::optional<FileIdentity> identity;
    bool operator==(const RunningFile&) const = default;
};
using RunningFiles = std::vector<RunningFile>;

// Whether the files on disk `now` are an upgrade of those the run `started` on: some file
// has another identity and none is missing (a package manager halfway through its work, or
// a removal, is no version to restart into). Never the files `restarted_for`, the ones an
// earlier restart already moved onto: a restart that finds the same files again stays.
bool is_upgrade(const RunningFiles& started, const RunningFiles& now, const RunningFiles& restarted_for);

// What decides whether now is a moment to restart that loses the user nothing.
struct RestartFacts {
    bool window_shown = false;
    std::chrono::seconds since_input{0};  // since the user last used a window
    std::chrono::seconds idle_needed{0};
    bool web_process_starting = false;  // one has to start anyway: better the new engine's
    bool download_running = false;
};

enum class RestartMoment { now, later };
RestartMoment restart_moment(const RestartFacts& facts);

// What the restarted process takes over from this one.
struct RestartState {
    bool shown = true;
    bool focused = false;
    bool maximized = false;
    // The main window's frame on the screen and the size of its content, in the desktop's
    // units (not physical pixels); none where the desktop does not tell.
    std::optional<Point> position;
    std::optional<Size> size;
    std::string url;  // the page the main window showed
    RunningFiles restarted_for;
};

std::string encode_restart_state(const RestartState& state);
// None for text that is not a state this program wrote.
std::optional<RestartState> decode_restart_state(std::string_view text);

// Left in the user's private runtime folder by a run that is about to restart, until the
// restarted run (the same process) owns the program's bus name again: a start meanwhile waits
// for the restarted run instead of taking its place.
struct RestartMarker {
    std::int64_t pid = 0;
    std::string bus_name;  // the restarting run's connection, which still holds the name a while
    bool operator==(const RestartMarker&) const = default;
};

std::string encode_restart_marker(const RestartMarker& marker);
std::optional<RestartMarker> decode_restart_marker(std::string_view text);

enum class MarkerVerdict {
    none,        // no restart under way
    ours,        // this process is the restarted run: it removes the marker once it holds the name
    restarting,  // another run is restarting: wait for it to hold the name again
    stale,       // the run that wrote it is gone (or it is no marker): removed, ignored
};
// `text` is the marker file's content (none without one); `writer_is_this_program` tells
// whether the process the marker names is alive and runs this program.
MarkerVerdict judge_restart_marker(const std::optional<std::string>& text, std::int64_t own_pid,
                                   const std::function<bool(std::int64_t pid)>& writer_is_this_program);

// What the main window opens as after a restart: `config` with the window as it was.
WindowConfig restored_window(WindowConfig config, const RestartState& state);

// The page to open after a restart: the one shown, when it was a page of the web (the panel)
// or the program's own; else `fallback`.
std::string restored_url(const RestartState& state, const std::string& fallback);

}  // namespace tressio::shell
