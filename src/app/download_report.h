#pragma once

#include "shell/seam/shell.h"

namespace tressio::app {

// Logs where a download was saved, or why it was not.
void report_download(const shell::DownloadReport& report);

}  // namespace tressio::app
