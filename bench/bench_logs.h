// Where the benchmarks find their logs: bench/run writes them with mklog into the
// folder named by VLG_BENCH_LOGS, as records-<count>.vlg.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct BenchLog {
    std::string path;
    std::string label;  // "100000" ...
    long long bytes;
};

inline std::vector<BenchLog> benchLogs() {
    std::vector<BenchLog> logs;
    const char* dir = std::getenv("VLG_BENCH_LOGS");
    if (dir == nullptr) {
        std::fprintf(stderr, "VLG_BENCH_LOGS is not set: run bench/run\n");
        return logs;
    }
    for (const char* count : {"100000", "1000000", "10000000", "50000000"}) {
        std::string path = std::string(dir) + "/records-" + count + ".vlg";
        struct stat info;
        if (stat(path.c_str(), &info) == 0) logs.push_back({path, count, info.st_size});
    }
    return logs;
}
