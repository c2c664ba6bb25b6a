// List lines: getListLine walking the list forward (window refills included) and
// jumping to random lines, over a page-cached log with all records shown.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/bench_logs.h"
#include "viewer/logindex.h"
#include "viewer/recordcache.h"

namespace {

bool openLog(const BenchLog& log, int all) {
    resetLogIndex();
    logStream = std::fopen(log.path.c_str(), "rb");
    if (logStream == nullptr || !allocateRecordCache()) return false;
    showAll = all;
    buildRecordIndex(logStream);
    emptyRecordCache();
    return recordCount > 0;
}

void closeLog() {
    std::fclose(logStream);
    logStream = nullptr;
    releaseRecordCache();
    resetLogIndex();
}

void walkForward(benchmark::State& state, const BenchLog& log, int all) {
    if (!openLog(log, all)) return state.SkipWithError("log not readable");
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(getListLine(n));
        if (++n == recordCount) n = 0;
    }
    state.SetItemsProcessed(state.iterations());
    closeLog();
}

void jumpAtRandom(benchmark::State& state, const BenchLog& log, int all) {
    if (!openLog(log, all)) return state.SkipWithError("log not readable");
    std::mt19937 generator(1);
    std::vector<int> lines(1 << 16);
    for (int& line : lines) line = static_cast<int>(generator() % recordCount);
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(getListLine(lines[k]));
        k = (k + 1) & (lines.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
    closeLog();
}

}  // namespace

int main(int argc, char** argv) {
    for (const BenchLog& log : benchLogs()) {
        if (log.label != "1000000") continue;
        for (int all = 0; all <= 1; ++all) {
            const char* filter = all ? "all" : "sessions";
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
