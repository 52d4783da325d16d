// How the page's path arithmetic scales: resolving many parts should cost time in
// proportion to their number (a page controls how many it sends).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "shell/services/paths.h"

namespace {

void BM_ResolvePaths(benchmark::State& state) {
    const std::vector<std::string> parts(static_cast<std::size_t>(state.range(0)), "a");
    for (auto _ : state)
        benchmark::DoNotOptimize(tressio::shell::services::resolve_paths(parts, "/work"));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ResolvePaths)->RangeMultiplier(10)->Range(1'000, 100'000)->Arg(300'000)->Complexity();

}  // namespace
