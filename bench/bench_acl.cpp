/*
 * Times is_call_allowed against the single grant that main_window_grant builds from a production
 * and a development address. Each capture supplies an operation name, a window label, a page URL
 * with its origin and the expected answer. check asks once before the timed loop and gives up on a
 * mismatch, so a wrong decision yields an error instead of a timing.
 */
#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "app/permissions.h"
#include "shell/host/acl.h"

namespace {

using tressio::shell::Grant;

const std::vector<Grant>& dev_grants() {
    // Built on the first call, which check makes before its loop, so building the grant is not
    // part of the timing.
    static const std::vector<Grant> grants{
        tressio::app::main_window_grant("https://app.velmo.pro", "http://localhost:5210")};
    return grants;
}

void check(benchmark::State& state, std::string_view name, std::string_view label, std::string_view url,
           std::string_view origin, bool expected) {
    const std::vector<Grant>& grants = dev_grants();
    const tressio::shell::CallingDocument page{url, origin};
    if (tressio::shell::is_call_allowed(grants, name, label, page) != expected) {
        state.SkipWithError("unexpected answer");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(tressio::shell::is_call_allowed(grants, name, label, page));
    }
}

// Names early and late in the grant's list, from each kind of page.
BENCHMARK_CAPTURE(check, launch_page_load_snapshot, "load_snapshot", "main", "tressio://localhost/index.html",
                  "tressio://localhost", true);
BENCHMARK_CAPTURE(check, panel_save_snapshot, "save_snapshot", "main",
                  "https://app.velmo.pro/calendar/day?date=2024-05-01#top", "https://app.velmo.pro", true);
BENCHMARK_CAPTURE(check, panel_notification_list_channels, "notification.list_channels", "main",
                  "https://app.velmo.pro/calendar/day?date=2024-05-01#top", "https://app.velmo.pro", true);
BENCHMARK_CAPTURE(check, dev_panel_window_show, "window.show", "main", "http://localhost:5210/cash",
                  "http://localhost:5210", true);
// The URL lies at a granted address, but the origin is the opaque "null" of a sandboxed document,
// so a matching URL alone must not be enough.
BENCHMARK_CAPTURE(check, refused_sandboxed_panel, "save_snapshot", "main", "https://app.velmo.pro/calendar", "null",
                  false);
// Refusals: by name (the whole list is searched), by origin, by window.
BENCHMARK_CAPTURE(check, refused_window_close, "window.close", "main", "https://app.velmo.pro/calendar",
                  "https://app.velmo.pro", false);
// Everything before the "@" is user info and the host is other.test; comparing only the start of
// the text would take this for the panel.
BENCHMARK_CAPTURE(check, refused_other_origin, "save_snapshot", "main", "https://app.velmo.pro@other.test/calendar",
                  "https://other.test", false);
// The grant's window pattern is "main", so the same call from the same page is refused under
// another label.
BENCHMARK_CAPTURE(check, refused_window_label, "save_snapshot", "settings", "https://app.velmo.pro/calendar",
                  "https://app.velmo.pro", false);

}  // namespace
