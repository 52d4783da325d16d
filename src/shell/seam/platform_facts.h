#pragma once

// Facts about the system the program runs on, each derived in one place for the program, its
// log and the back end. Each platform has its own definitions, in the folder CMake picks for
// it (src/shell/linux/ on Linux).

#include <optional>
#include <string>
#include <string_view>

#include "shell/base/accelerator.h"

namespace tressio::shell {

// The user's home directory: HOME when set and not empty, else the user database.
std::optional<std::string> home_directory();

// The system temporary directory: TMPDIR when set (even empty), else the per-user temporary
// directory the system reports, else "/tmp". The log lies there.
std::string temp_directory();

// The per-user application data directory for `identifier` (on Linux $XDG_DATA_HOME/<id>, else
// <home>/.local/share/<id>); none without a home directory.
std::optional<std::string> app_data_directory(std::string_view identifier);

// The running program's own file; none when the system does not say.
std::optional<std::string> executable_path();

// The modifier of the platform's own shortcuts, which "CmdOrCtrl" stands for: Control on
// Linux, Command on macOS.
Accelerator::Modifier primary_modifier();

}  // namespace tressio::shell
