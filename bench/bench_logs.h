// Where the benchmarks find their logs: bench/run writes them with mklog into the
// folder named by VLG_BENCH_LOGS, as records-<count>.vlg; and the copy of one whose sessions
// are with a thousand peers, as a real node's are.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "log/logformat.h"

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

inline constexpr uint32_t PEER_COUNT = 1000;

// The log at path with each session's address replaced by one of PEER_COUNT, picked by a
// hash of the address, written beside it once; its path, or "" when it can't be written.
inline std::string peersLogOf(const std::string& path) {
    std::string peers = path.substr(0, path.rfind('.')) + "-peers.vlg";
    if (FILE* done = std::fopen(peers.c_str(), "rb")) {
        std::fclose(done);
        return peers;
    }
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return "";
    std::vector<uint8_t> bytes;
    uint8_t block[1 << 16];
    for (size_t got; (got = std::fread(block, 1, sizeof block, in)) > 0;) {
        bytes.insert(bytes.end(), block, block + got);
    }
    std::fclose(in);
    for (size_t at = 0; bytes.size() - at >= RECORD_HEADER_SIZE;) {
        uint8_t* record = bytes.data() + at;
        size_t length = RECORD_LENGTHS[record[FIELD_TYPE]];
        if (bytes.size() - at < length) break;
        if (isSessionType(record[FIELD_TYPE])) {
            uint64_t address = 0;
            std::memcpy(&address, record + FIELD_ZONE, 8);
            auto peer = static_cast<uint32_t>((address * 0x9E3779B97F4A7C15ull) >> 32) % PEER_COUNT;
            storeLe16(record + FIELD_ZONE, 2);
            storeLe16(record + FIELD_NET, static_cast<uint16_t>(5000 + peer / 100));
            storeLe16(record + FIELD_NODE, static_cast<uint16_t>(peer % 100 / 4));
            storeLe16(record + FIELD_POINT, static_cast<uint16_t>(peer % 4));
        }
        at += length;
    }
    FILE* out = std::fopen(peers.c_str(), "wb");
    if (out == nullptr) return "";
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written) return "";
    return peers;
}
