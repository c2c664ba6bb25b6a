// The filter's cost: indexing a page-cached log with filters of each kind beside indexing it
// without one, on all cores; and going to a date on the whole list (by halving, the first
// time with the look at the list's time order it needs, and after).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_logs.h"
#include "log/filter.h"
#include "log/logindex.h"
#include "log/openlog.h"
#include "log/recordfind.h"

namespace {

// Filters the index checks by table and range alone, and ones whose words it looks at.
struct FilterKind {
    const char* name;
    const char* words;
};
constexpr FilterKind FILTERS[] = {
    {"none", ""},
    {"types", "in"},
    {"time", "since:1990 until:2030"},
    {"mask", "2:*"},
    {"words", "2:* bytes>1k !dur<10"},
};

LogFilter filterOf(const char* words) {
    LogFilter filter;
    FilterError error;
    parseFilter(words, 0, filter, error);
    return filter;
}

void indexFiltered(benchmark::State& state, const BenchLog& log, const FilterKind& kind) {
    OpenLog opened;
    opened.filter = filterOf(kind.words);
    for (auto _ : state) {
        state.PauseTiming();
        releaseRecordIndex(opened);
        state.ResumeTiming();
        FILE* stream = std::fopen(log.path.c_str(), "rb");
        buildRecordIndex(opened, stream);
        std::fclose(stream);
        benchmark::DoNotOptimize(opened.recordCount);
    }
    state.counters["shown"] = opened.recordCount;
    state.SetBytesProcessed(state.iterations() * log.bytes);
    releaseRecordIndex(opened);
}

// From the list's first record to a moment in its middle; cold: the list's time order is
// not known yet, as at the first g after an indexing.
void goToDate(benchmark::State& state, const BenchLog& log, bool cold) {
    OpenLog opened;
    opened.logStream = std::fopen(log.path.c_str(), "rb");
    if (opened.logStream == nullptr) return state.SkipWithError("log not readable");
    indexOpenLog(opened);
    if (opened.recordCount == 0) return state.SkipWithError("empty log");
    LogRecord first{};
    LogRecord last{};
    readLogRecordsAt(opened, opened.recordIndex[0], &first, 1);
    readLogRecordsAt(opened, opened.recordIndex[opened.recordCount - 1], &last, 1);
    const int64_t middle = (int64_t{recordTime(first)} + recordTime(last)) / 2;
    for (auto _ : state) {
        if (cold) opened.timeOrder = TimeOrder::Unknown;
        benchmark::DoNotOptimize(firstShownAtOrAfter(opened, middle, {}));
    }
    releaseOpenLog(opened);
}

}  // namespace

int main(int argc, char** argv) {
    for (const BenchLog& log : benchLogs()) {
        if (log.label == "100000") continue;
        for (const FilterKind& kind : FILTERS) {
            benchmark::RegisterBenchmark(("Index/" + log.label + "/" + kind.name).c_str(),
                                         indexFiltered, log, kind)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        for (bool cold : {true, false}) {
            benchmark::RegisterBenchmark(
                ("GoTo/" + log.label + (cold ? "/first" : "/again")).c_str(), goToDate, log, cold)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
