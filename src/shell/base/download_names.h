#pragma once

// Where a download is saved: under the name the server or the page gave it, made safe, and
// never over a file that is already there.

#include <string>
#include <string_view>

#include "shell/base/result.h"

namespace tressio::shell {

// `suggested` as a file name of the folder itself: no path separators, control characters, or
// leading dots (a hidden file) and blanks; at most 255 bytes, the extension kept; "download"
// when nothing is left.
std::string safe_file_name(std::string_view suggested);

// "report.csv" as the n-th name tried: "report.csv", "report (1).csv", "report (2).csv"...
std::string numbered_file_name(std::string_view name, unsigned n);

// Creates an empty file in `directory` under the first numbered name of `name` that is free,
// never opening one that exists; returns its path. Creating it is what reserves the name.
Result<std::string> claim_free_file(const std::string& directory, std::string_view name);

}  // namespace tressio::shell
