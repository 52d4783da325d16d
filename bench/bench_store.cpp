// The day snapshot's save and load, the log line and the asset decode: the program's
// file and decode paths, measured on real files in a temporary directory.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/generated.h"
#include "app/log.h"
#include "app/snapshot_store.h"
#include "shell/host/assets.h"

namespace {

class TemporaryHome {
public:
    TemporaryHome() {
        static const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::string pattern = (base / "tressio-bench-XXXXXX").string();
        m_dir = ::mkdtemp(pattern.data());
        ::setenv("HOME", m_dir.c_str(), 1);
        ::setenv("TMPDIR", m_dir.c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
    }
    ~TemporaryHome() { std::filesystem::remove_all(m_dir); }

private:
    std::string m_dir;
};

// A day of about `size` bytes: as many appointment entries as fit.
std::string day_snapshot(std::size_t size) {
    std::string text = R"({"savedAt":"2025-03-12T09:05:00","day":"2025-03-12","items":[)";
    for (int i = 0; text.size() < size; ++i) {
        if (i)
            text += ',';
        text += R"({"time":"10:00","client":"Анна Смирнова )" + std::to_string(i) +
                R"(","service":"Стрижка и укладка","master":"Ольга","phone":"+7 900 000-00-01"})";
    }
    return text + "]}";
}

// A quiet day's snapshot is about 10 KB; a busy salon's week view about 1 MB.
void BM_SaveSnapshot(benchmark::State& state) {
    TemporaryHome home;
    const std::string text = day_snapshot(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        if (!tressio::app::save_snapshot("ru.tressio.desktop", text))
            state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SaveSnapshot)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_LoadSnapshot(benchmark::State& state) {
    TemporaryHome home;
    const std::string text = day_snapshot(static_cast<std::size_t>(state.range(0)));
    if (!tressio::app::save_snapshot("ru.tressio.desktop", text))
        state.SkipWithError("save failed");
    for (auto _ : state)
        benchmark::DoNotOptimize(tressio::app::load_snapshot("ru.tressio.desktop"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadSnapshot)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_LogLine(benchmark::State& state) {
    TemporaryHome home;
    for (auto _ : state)
        tressio::app::log_line("снимок не записан: No space left on device (os error 28)");
}
BENCHMARK(BM_LogLine)->Unit(benchmark::kMicrosecond);

void BM_DecodeLaunchPage(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(tressio::shell::serve_asset(tressio::app::generated::assets, "/index.html"));
}
BENCHMARK(BM_DecodeLaunchPage)->Unit(benchmark::kMicrosecond);

}  // namespace
