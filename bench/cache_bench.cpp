// List lines: listLine walking the list forward (window refills included) and
// jumping to random lines, over a page-cached log with all records shown.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/bench_logs.h"
#include "log/logindex.h"
#include "log/openlog.h"
#include "log/recordcache.h"

namespace {

// The list as the opened shows it: the log indexed, its cache empty.
OpenLog opened;

// Every run shares the one global log, so the log of the run before is released first. False when
// the file can't be opened, the cache can't be allocated or no record is shown; a true result
// therefore promises a count of at least 1, which the callers wrap at or divide by.
bool openLog(const BenchLog& log, bool all) {
    releaseOpenLog(opened);
    opened.logStream = std::fopen(log.path.c_str(), "rb");
    if (opened.logStream == nullptr || !allocateRecordCache(opened.recordCache)) return false;
    // Set before indexing, since the index holds only the records this choice shows.
    opened.showAll = all;
    buildRecordIndex(opened, opened.logStream);
    emptyRecordCache(opened.recordCache);
    return opened.recordCount > 0;
}

void walkForward(benchmark::State& state, const BenchLog& log, bool all) {
    if (!openLog(log, all)) return state.SkipWithError("log not readable");
    const int count = opened.recordCount;
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(listLine(opened, n));
        // Past the last line the walk starts over: with 3 lines n goes 0, 1, 2, 0, so the run may
        // be longer than the log.
        if (++n == count) n = 0;
    }
    state.SetItemsProcessed(state.iterations());
    releaseOpenLog(opened);
}

void jumpAtRandom(benchmark::State& state, const BenchLog& log, bool all) {
    if (!openLog(log, all)) return state.SkipWithError("log not readable");
    // The fixed seed gives the same sequence of lines in each run over the same list. They are
    // drawn ahead, which keeps the generator's cost out of the timed loop.
    std::mt19937 generator(1);
    std::vector<int> lines(1 << 16);
    for (int& line : lines) line = static_cast<int>(generator() % opened.recordCount);
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(listLine(opened, lines[k]));
        // The mask wraps the index only because the size is a power of two: 65535 + 1 = 65536, and
        // 65536 & 65535 = 0.
        k = (k + 1) & (lines.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
    releaseOpenLog(opened);
}

}  // namespace

int main(int argc, char** argv) {
    for (const BenchLog& log : benchLogs()) {
        if (log.label != "1000000") continue;
        for (int all = 0; all <= 1; ++all) {
            const char* filter = all ? "all" : "sessions";
            // Registering only stores the function with its own copy of the arguments; the runs
            // start in RunSpecifiedBenchmarks, after this loop's logs are gone.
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
