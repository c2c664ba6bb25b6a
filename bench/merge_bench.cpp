// Packed logs and the merged list: unpacking a gzip and an xz log into memory (beside zcat
// and xzcat, timed by bench/run), and ten logs of a million records indexed one by one,
// beside the same ten indexed and merged into one list.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "log/logindex.h"
#include "log/merge.h"
#include "log/openlog.h"
#include "log/packed.h"

namespace {

constexpr int MERGED_LOGS = 10;

// Without the variable the name is looked up in the current directory, and a file missing there
// shows up later as a failed unpack or index.
std::string benchFile(const char* name) {
    const char* dir = std::getenv("VLG_BENCH_LOGS");
    return std::string(dir != nullptr ? dir : ".") + "/" + name;
}

// One copy serves all iterations and is released once, after the loop.
void unpack(benchmark::State& state, const std::string& path) {
    PipeCopy copy;
    for (auto _ : state) {
        UnpackEnd end = unpackLog(path.c_str(), NOT_A_MEMBER, nullptr, copy, wholeLogLimit(), {});
        if (end != UnpackEnd::Ended) state.SkipWithError("the packed log did not unpack");
        benchmark::DoNotOptimize(copy.size);
    }
    // The rate counts unpacked bytes, the size of the last copy, not the size of the packed file.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(copy.size));
    releasePipeCopy(copy);
}

// The ten logs opened, each as the viewer opens a regular file.
struct TenLogs {
    // The pointers lead into this object's own array, in the form mergeLogs takes. Don't copy a
    // TenLogs: the copy would point at the first one's logs, and both destructors would release
    // the same streams.
    OpenLog logs[MERGED_LOGS];
    OpenLog* pointers[MERGED_LOGS];
    TenLogs() {
        for (int i = 0; i < MERGED_LOGS; ++i) {
            // Files are numbered from 1: i = 0 opens merge-1.vlg and i = 9 opens merge-10.vlg. A
            // failed open is kept as a null stream, for index() to report.
            std::string path = benchFile(("merge-" + std::to_string(i + 1) + ".vlg").c_str());
            logs[i].logStream = std::fopen(path.c_str(), "rb");
            pointers[i] = &logs[i];
        }
    }
    ~TenLogs() {
        for (OpenLog& log : logs) releaseOpenLog(log);
    }
    // Indexes the logs in order and stops at the first one that has no stream or doesn't complete,
    // leaving those after it as they were. It is called once per iteration, over the streams the
    // constructor opened.
    bool index() {
        for (OpenLog& log : logs) {
            if (log.logStream == nullptr || indexOpenLog(log).end != IndexEnd::Complete) {
                return false;
            }
        }
        return true;
    }
};

// The baseline for indexAndMergeTen: the difference between their times is what merging adds.
void indexTen(benchmark::State& state) {
    TenLogs ten;
    for (auto _ : state) {
        if (!ten.index()) state.SkipWithError("the ten logs are not there");
    }
}

void indexAndMergeTen(benchmark::State& state) {
    TenLogs ten;
    MergedLog merged;
    for (auto _ : state) {
        if (!ten.index()) state.SkipWithError("the ten logs are not there");
        // The same merged list is filled again in each iteration, and only the last one is
        // released, while the ten logs are still open.
        mergeLogs(merged, ten.pointers, MERGED_LOGS);
        benchmark::DoNotOptimize(merged.recordCount);
    }
    state.counters["merged"] = merged.recordCount;
    // Counts the merged list's own two arrays, averaged over its records; the ten logs' indexes
    // are not in it.
    state.counters["bytes_per_record"] =
        static_cast<double>(merged.sourcesBytes + merged.marksBytes) / merged.recordCount;
    releaseMergedLog(merged);
}

}  // namespace

int main(int argc, char** argv) {
    // The path is worked out here, at registration. Wall time is used because the library's
    // default, the main thread's CPU time, would miss work done on other threads.
    benchmark::RegisterBenchmark("Unpack/gz", unpack, benchFile("packed.vlg.gz"))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Unpack/xz", unpack, benchFile("packed.vlg.xz"))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Merge/index", indexTen)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Merge/merge", indexAndMergeTen)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
