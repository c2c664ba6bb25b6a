// List lines: getListLine walking the list forward (window refills included) and
// jumping to random lines, over a page-cached log with all records shown.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/bench_logs.h"
#include "viewer/logindex.h"
#include "viewer/recordcache.h"
#include "viewer/session.h"
#include "viewer/viewerstate.h"

namespace {

// The list as the viewer shows it: the session's state, indexed, its cache empty.
bool openLog(const BenchLog& log, bool all) {
    resetViewer();
    ViewerState& viewer = viewerState();
    viewer.logStream = std::fopen(log.path.c_str(), "rb");
    if (viewer.logStream == nullptr || !allocateRecordCache(viewer.recordCache)) return false;
    // The filter has to be set before the index is built, since recordCount depends on it.
    viewer.showAll = all;
    buildRecordIndex(viewer, viewer.logStream);
    emptyRecordCache(viewer.recordCache);
    return viewer.recordCount > 0;
}

void walkForward(benchmark::State& state, const BenchLog& log, bool all) {
    if (!openLog(log, all)) return state.SkipWithError("log not readable");
    const int count = viewerState().recordCount;
    int n = 0;
    for (auto _ : state) {
        // One line per iteration, wrapping at the end: with 3 records the lines asked for are 0,
        // 1, 2, 0.
        benchmark::DoNotOptimize(getListLine(n));
        if (++n == count) n = 0;
    }
    state.SetItemsProcessed(state.iterations());
    resetViewer();
}

void jumpAtRandom(benchmark::State& state, const BenchLog& log, bool all) {
    if (!openLog(log, all)) return state.SkipWithError("log not readable");
    // The fixed seed gives each run the same jumps, and drawing them before the loop keeps the
    // generator out of the timing.
    std::mt19937 generator(1);
    std::vector<int> lines(1 << 16);
    for (int& line : lines) line = static_cast<int>(generator() % viewerState().recordCount);
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(getListLine(lines[k]));
        // The mask wraps only because the size is a power of two: 65535 + 1 = 65536, and 65536 &
        // 65535 = 0.
        k = (k + 1) & (lines.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
    resetViewer();
}

}  // namespace

int main(int argc, char** argv) {
    for (const BenchLog& log : benchLogs()) {
        if (log.label != "1000000") continue;
        for (int all = 0; all <= 1; ++all) {
            const char* filter = all ? "all" : "sessions";
            // Registering copies log and all, which the benchmarks need: they run after this loop,
            // when the vector from benchLogs is gone.
            benchmark::RegisterBenchmark(("Forward/" + log.label + "/" + filter).c_str(),
                                         walkForward, log, all);
            benchmark::RegisterBenchmark(("Random/" + log.label + "/" + filter).c_str(),
                                         jumpAtRandom, log, all);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
