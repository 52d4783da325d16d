/*
 * Decides whether and when a run moves onto replaced files, and carries its window across as text.
 * is_upgrade compares lists of file identities, and restart_moment then weighs what the user would
 * lose. The state goes out through encode_restart_state and comes back through
 * decode_restart_state, whose result feeds restored_window and restored_url. A separate one-line
 * marker names the restarting process, and judge_restart_marker reads it for a starting one.
 * Nothing here keeps state between calls, and text that does not parse gives none or a stale
 * verdict.
 */
#include "shell/host/upgrade_restart.h"

#include <algorithm>
#include <charconv>

#include "shell/base/json.h"

namespace tressio::shell {

namespace {

// The restarted process reads back only what this program wrote: a state of another build
// (another layout) is no state at all.
constexpr int state_version = 1;

// A file without an identity is written without the key, so that files_from gives back an equal
// list.
Json files_json(const RunningFiles& files) {
    Json list = Json::array();
    for (const RunningFile& file : files) {
        Json entry{{"path", file.path}};
        if (file.identity)
            entry["identity"] = {file.identity->device, file.identity->inode, file.identity->modified_ns};
        list.push_back(std::move(entry));
    }
    return list;
}

// One bad entry refuses the whole list: a shortened one would never equal the files on disk, and
// is_upgrade could then ask for the same restart again.
std::optional<RunningFiles> files_from(const Json& list) {
    if (!list.is_array())
        return std::nullopt;
    RunningFiles files;
    for (const Json& entry : list) {
        if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string())
            return std::nullopt;
        RunningFile file{entry["path"].get<std::string>(), std::nullopt};
        if (entry.contains("identity")) {
            const Json& identity = entry["identity"];
            // Device, inode, time, in the order files_json writes them; only the time may be
            // negative.
            if (!identity.is_array() || identity.size() != 3 || !identity[0].is_number_unsigned() ||
                !identity[1].is_number_unsigned() || !identity[2].is_number_integer())
                return std::nullopt;
            file.identity = FileIdentity{identity[0].get<std::uint64_t>(), identity[1].get<std::uint64_t>(),
                                         identity[2].get<std::int64_t>()};
        }
        files.push_back(std::move(file));
    }
    return files;
}

std::optional<int> int_at(const Json& object, const char* name) {
    if (!object.contains(name) || !object[name].is_number_integer())
        return std::nullopt;
    return object[name].get<int>();
}

// Missing or not a boolean reads as false, so a state without "shown" comes back hidden despite
// the struct's default.
bool flag_at(const Json& object, const char* name) {
    return object.contains(name) && object[name].is_boolean() && object[name].get<bool>();
}

}  // namespace

// The lists compare element by element, so all three must name the files in the same order. A file
// without an identity in `now` puts the answer off until it is back.
bool is_upgrade(const RunningFiles& started, const RunningFiles& now, const RunningFiles& restarted_for) {
    const bool complete = std::all_of(now.begin(), now.end(), [](const RunningFile& file) { return file.identity; });
    return complete && now != started && now != restarted_for;
}

// A running download outweighs every other fact. Otherwise only a shown window with no web process
// starting has to wait: with 300 seconds needed, 299 is later and 300 is now.
RestartMoment restart_moment(const RestartFacts& facts) {
    if (facts.download_running)
        return RestartMoment::later;
    if (facts.web_process_starting || !facts.window_shown || facts.since_input >= facts.idle_needed)
        return RestartMoment::now;
    return RestartMoment::later;
}

std::string encode_restart_state(const RestartState& state) {
    Json json{{"version", state_version},
              {"shown", state.shown},
              {"focused", state.focused},
              {"maximized", state.maximized},
              {"url", state.url},
              {"restarted_for", files_json(state.restarted_for)}};
    if (state.position) {
        json["x"] = state.position->x;
        json["y"] = state.position->y;
    }
    if (state.size) {
        json["width"] = state.size->width;
        json["height"] = state.size->height;
    }
    return to_json_text(json);
}

std::optional<RestartState> decode_restart_state(std::string_view text) {
    auto json = parse_json(text);
    // A missing version is an empty optional, which equals no number, so it is refused like a
    // wrong one.
    if (!json || !json->is_object() || int_at(*json, "version") != state_version)
        return std::nullopt;
    RestartState state;
    state.shown = flag_at(*json, "shown");
    state.focused = flag_at(*json, "focused");
    state.maximized = flag_at(*json, "maximized");
    if (json->contains("url") && (*json)["url"].is_string())
        state.url = (*json)["url"].get<std::string>();
    // A missing list counts as empty, but a malformed one refuses the whole state.
    const std::optional<RunningFiles> files = files_from(json->value("restarted_for", Json::array()));
    if (!files)
        return std::nullopt;
    state.restarted_for = *files;
    // Half a pair is dropped and the rest of the state kept. Negative coordinates are accepted,
    // unlike sizes, which must be above zero.
    const std::optional<int> x = int_at(*json, "x"), y = int_at(*json, "y");
    if (x && y)
        state.position = Point{*x, *y};
    const std::optional<int> width = int_at(*json, "width"), height = int_at(*json, "height");
    if (width && height && *width > 0 && *height > 0)
        state.size = Size{*width, *height};
    return state;
}

WindowConfig restored_window(WindowConfig config, const RestartState& state) {
    config.visible = state.shown;
    config.focus = state.shown && state.focused;
    config.maximized = state.maximized;
    if (state.position) {
        config.position = state.position;
        config.centered = false;
    }
    // A maximized window keeps the configured inner size instead of taking the recorded one.
    if (state.size && !state.maximized)
        config.inner_size = *state.size;
    return config;
}

std::string restored_url(const RestartState& state, const std::string& fallback) {
    // Compared case-sensitively from the start; an empty address, about: or data: gives the
    // fallback.
    for (std::string_view scheme : {"https://", "http://", "tressio://"}) {
        if (state.url.starts_with(scheme))
            return state.url;
    }
    return fallback;
}

std::string encode_restart_marker(const RestartMarker& marker) {
    return std::to_string(marker.pid) + " " + marker.bus_name + "\n";
}

std::optional<RestartMarker> decode_restart_marker(std::string_view text) {
    // The newline is written last, so its absence shows a cut text: "4242 :1.4" would otherwise
    // pass for a whole name.
    if (!text.ends_with('\n'))
        return std::nullopt;
    text.remove_suffix(1);
    const auto space = text.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    RestartMarker marker;
    // The number must end exactly at the space: "42x :1.42" stops at the x and is refused below.
    const auto [end, error] = std::from_chars(text.data(), text.data() + space, marker.pid);
    marker.bus_name = std::string(text.substr(space + 1));
    // A unique connection name: ":1.42".
    if (error != std::errc{} || end != text.data() + space || marker.pid <= 0 || !marker.bus_name.starts_with(':') ||
        marker.bus_name.find_first_of(" \n") != std::string::npos)
        return std::nullopt;
    return marker;
}

MarkerVerdict judge_restart_marker(const std::optional<std::string>& text, std::int64_t own_pid,
                                   const std::function<bool(std::int64_t pid)>& writer_is_this_program) {
    if (!text)
        return MarkerVerdict::none;
    const std::optional<RestartMarker> marker = decode_restart_marker(*text);
    if (!marker)
        return MarkerVerdict::stale;
    // Asked before the callback, which would also find this very process alive and make the
    // restarted run wait for itself.
    if (marker->pid == own_pid)
        return MarkerVerdict::ours;
    return writer_is_this_program(marker->pid) ? MarkerVerdict::restarting : MarkerVerdict::stale;
}

}  // namespace tressio::shell
