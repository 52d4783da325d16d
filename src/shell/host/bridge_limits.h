#pragma once

#include <cstddef>

// How much a bridge call may carry. The web extension holds back what is over a limit
// before it leaves the page's process, and the window's process checks every limit again
// (it never trusts the web process), after the caller and the name were found allowed.
// Plain constants: the extension includes this too.

namespace tressio::shell {

// A command or operation name; the longest real one is about 40 bytes.
inline constexpr std::size_t max_command_bytes = 128;

// The argument text as JSON, in UTF-8 bytes. The panel's largest call is `save_snapshot` of
// one day, tens of kilobytes even for a busy salon (one string, however long); the load test
// saves 10 MB days.
inline constexpr std::size_t max_argument_bytes = 32 * 1024 * 1024;

// Arrays and objects inside one another in the argument text, the outermost object counted.
inline constexpr std::size_t max_argument_depth = 128;

// Values in the argument text. Parsed, each costs the window's process up to about 100 bytes
// (an empty object): 32 MiB of them would take 1.2 GB and seconds, a million about 100 MB.
// The largest lists the services take are image bytes (`image.from_bytes`, `from_rgba`).
inline constexpr std::size_t max_argument_values = 1'000'000;

}  // namespace tressio::shell
