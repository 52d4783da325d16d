/*
 * Writes one log line per download report: an empty error means success, and a failure names the
 * path if known.
 */
#include "app/download_report.h"

#include "app/log.h"

namespace tressio::app {

void report_download(const shell::DownloadReport& report) {
    if (report.error.empty())
        log_line("файл загружен: " + report.path);
    else
        log_line("не удалось загрузить файл: " + (report.path.empty() ? std::string() : report.path + ": ") + report.error);
}

}  // namespace tressio::app
