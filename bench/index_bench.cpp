// Indexing speed and memory: the whole scan of a page-cached log with either filter (on
// all cores, as the opened does it), beside a plain read of the same file, and the memory
// the index keeps per record.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstring>
#include <vector>

#include "bench/bench_logs.h"
#include "log/logindex.h"
#include "log/openlog.h"
#include "log/recordcache.h"

namespace {

void indexLog(benchmark::State& state, const BenchLog& log, bool all) {
    OpenLog opened;
    long long scanned = 0;
    for (auto _ : state) {
        // Freeing the index of the run before is not part of this one's scan.
        state.PauseTiming();
        releaseRecordIndex(opened);
        state.ResumeTiming();
        FILE* stream = std::fopen(log.path.c_str(), "rb");
        opened.showAll = all;
        buildRecordIndex(opened, stream);
        std::fclose(stream);
        benchmark::DoNotOptimize(opened.recordCount);
    }
    // Records in the file, whatever the filter shows.
    FILE* stream = std::fopen(log.path.c_str(), "rb");
    opened.showAll = true;
    buildRecordIndex(opened, stream);
    scanned = opened.recordCount;
    std::fclose(stream);
    opened.showAll = all;
    stream = std::fopen(log.path.c_str(), "rb");
    buildRecordIndex(opened, stream);
    std::fclose(stream);
    state.counters["shown"] = opened.recordCount;
    state.SetBytesProcessed(state.iterations() * log.bytes);
    state.SetItemsProcessed(state.iterations() * scanned);
    releaseRecordIndex(opened);
}

// What any reader of the file pays: the same file in 128 KiB reads.
void readLog(benchmark::State& state, const BenchLog& log) {
    std::vector<char> buffer(128 * 1024);
    for (auto _ : state) {
        FILE* stream = std::fopen(log.path.c_str(), "rb");
        while (std::fread(buffer.data(), 1, buffer.size(), stream) == buffer.size()) {
        }
        std::fclose(stream);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * log.bytes);
}

long statusKilobytes(const char* field) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    long value = 0;
    size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, field, length) == 0) value = std::atol(line + length);
    }
    std::fclose(status);
    return value;
}

// Run alone in its process (bench/run filters it), so that the peak is this one's. The
// index lives in memory mapped for it: resident memory, not the heap, says what it costs.
void indexMemory(benchmark::State& state, const BenchLog& log, bool all) {
    OpenLog opened;
    long residentBefore = statusKilobytes("VmRSS:");
    long peakBefore = statusKilobytes("VmHWM:");
    for (auto _ : state) {
        FILE* stream = std::fopen(log.path.c_str(), "rb");
        opened.showAll = all;
        buildRecordIndex(opened, stream);
        std::fclose(stream);
    }
    long residentAfter = statusKilobytes("VmRSS:");
    long peakAfter = statusKilobytes("VmHWM:");
    double shown = opened.recordCount > 0 ? opened.recordCount : 1;
    state.counters["shown"] = opened.recordCount;
    state.counters["resident_per_record"] = (residentAfter - residentBefore) * 1024.0 / shown;
    state.counters["peak_per_record"] = (peakAfter - peakBefore) * 1024.0 / shown;
    releaseRecordIndex(opened);
    size_t heapBefore = mallinfo2().uordblks + mallinfo2().hblkhd;
    allocateRecordCache(opened.recordCache);
    state.counters["cache_bytes"] =
        static_cast<double>(mallinfo2().uordblks + mallinfo2().hblkhd - heapBefore);
    releaseRecordCache(opened.recordCache);
}

}  // namespace

int main(int argc, char** argv) {
    for (const BenchLog& log : benchLogs()) {
        for (int all = 0; all <= 1; ++all) {
            const char* filter = all ? "all" : "sessions";
            benchmark::RegisterBenchmark(("Index/" + log.label + "/" + filter).c_str(), indexLog,
                                         log, all)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("Memory/" + log.label + "/" + filter).c_str(),
                                         indexMemory, log, all)
                ->Iterations(1);
        }
        benchmark::RegisterBenchmark(("Read/" + log.label).c_str(), readLog, log)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
