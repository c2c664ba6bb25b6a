// Search: the viewer's backward search for a text no line holds, over every record of a
// page-cached log of 1,000,000 and of 10,000,000 records, on the memory console, for texts
// of each kind the search treats apart (SEARCH_TEXTS), on all cores and on one. With
// --dump-lines LOG OUT it writes every list line of LOG (all records) to OUT instead, one
// per line, so that bench/run can time grep over the very text the search reads. Summary:
// the summary key's summing of every record of the same logs, and of a copy of each whose
// sessions are with a thousand peers only, as a real node's are.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_logs.h"
#include "input/keys.h"
#include "log/logindex.h"
#include "log/recordcache.h"
#include "log/workers.h"
#include "platform/memory.h"
#include "viewer/search.h"
#include "viewer/session.h"
#include "viewer/summary.h"
#include "viewer/viewerstate.h"

namespace {

// The log as the viewer shows it with all records: indexed, cache empty, current file 0.
bool openAll(const char* path) {
    resetViewer();
    setWorkerThreads(0);
    ViewerState& viewer = viewerState();
    viewer.fileTable.fileCount = 1;
    viewer.log.logStream = std::fopen(path, "rb");
    if (viewer.log.logStream == nullptr || !allocateRecordCache(viewer.log.recordCache))
        return false;
    viewer.log.showAll = true;
    buildRecordIndex(viewer.log, viewer.log.logStream);
    emptyRecordCache(viewer.log.recordCache);
    return viewer.log.recordCount > 0;
}

int dumpLines(const char* log, const char* out) {
    if (!openAll(log)) {
        std::fprintf(stderr, "search_bench: can't read %s\n", log);
        return 1;
    }
    FILE* text = std::fopen(out, "wb");
    if (text == nullptr) {
        std::fprintf(stderr, "search_bench: can't write %s\n", out);
        return 1;
    }
    ViewerState& viewer = viewerState();
    for (int n = 0; n < viewer.log.recordCount; ++n) {
        const char* line = listLine(viewer.log, n);
        std::fwrite(line, 1, std::strlen(line), text);
        std::fputc('\n', text);
    }
    std::fclose(text);
    resetViewer();
    return 0;
}

// Texts no line of the benchmark logs holds, one of each kind the search treats apart: a
// byte no line has; letters, found only in the type cells; an address; a time, in the
// date, duration and address cells; a number between blanks, in the byte sums; a column
// separator, across the four cells from the duration on; five of them, across all six
// cells, every line made whole (the most the search can have to make).
constexpr const char* SEARCH_TEXTS[] = {
    "zz", "xx", "9:9999/9999", "12:34:567", " 99999999 ", "0 \xB3 0", "\xB3\xB3\xB3\xB3\xB3"};

std::string textName(const char* text) {
    std::string name;
    for (const char* p = text; *p != '\0'; ++p) {
        char c = *p;
        name += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : '_';
    }
    return name;
}

KeyCode answerAtOnce() {
    return KEY_ESC;
}

// From the newest record back to the first, to "String not found!". The keyboard stays
// empty, so nothing interrupts the search; the message box reads its key from a hook
// that answers at once.
void searchAll(benchmark::State& state, const BenchLog& log, const char* text, int workers) {
    platform::memoryInit(25, 80, false);
    if (!openAll(log.path.c_str())) return state.SkipWithError("log not readable");
    getKeyHook = answerAtOnce;  // after the reset, which points it at the keyboard
    setWorkerThreads(workers);
    ViewerState& viewer = viewerState();
    for (auto _ : state) {
        viewer.fileTable.slots[0].currentIndex = viewer.log.recordCount - 1;
        std::strcpy(viewer.searchText, text);
        viewer.searchDirection = -1;
        runSearch(viewer);
        benchmark::DoNotOptimize(viewer.fileTable.slots[0].currentIndex);
    }
    state.SetItemsProcessed(state.iterations() * viewer.log.recordCount);
    setWorkerThreads(0);
    resetViewer();
}

constexpr uint32_t PEER_COUNT = 1000;

// The log at path with each session's address replaced by one of PEER_COUNT, picked by a
// hash of the address, written beside it once; its path, or "" when it can't be written.
std::string peersLogOf(const std::string& path) {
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

// The summary key's summing: every record of the log, for the whole log (with its distinct
// addresses) or for the address of a session, on all cores or on one; with peers, of the
// log's copy with PEER_COUNT peers.
void sumAll(benchmark::State& state, const BenchLog& log, bool wholeLog, bool peers, int workers) {
    const std::string path = peers ? peersLogOf(log.path) : log.path;
    if (path.empty()) return state.SkipWithError("peers log not writable");
    if (!openAll(path.c_str())) return state.SkipWithError("log not readable");
    setWorkerThreads(workers);
    ViewerState& viewer = viewerState();
    listLine(viewer.log, viewer.log.recordCount / 2);
    for (int n = viewer.log.recordCount / 2; !isSessionType(recordType(viewer.log.currentRecord));
         ++n) {
        listLine(viewer.log, n);
    }
    const TrafficSummary start =
        wholeLog ? startLogSummary() : startNodeSummary(viewer.log.currentRecord);
    for (auto _ : state) {
        TrafficSummary summary = start;
        if (sumCurrentLog(viewer, summary) != WorkEnd::Done) return state.SkipWithError("interrupted");
        benchmark::DoNotOptimize(summary.incoming);
    }
    state.SetItemsProcessed(state.iterations() * viewer.log.recordCount);
    setWorkerThreads(0);
    resetViewer();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--dump-lines") == 0) return dumpLines(argv[2], argv[3]);
    for (const BenchLog& log : benchLogs()) {
        if (log.label != "1000000" && log.label != "10000000") continue;
        for (const char* text : SEARCH_TEXTS) {
            for (int workers : {0, 1}) {
                std::string name =
                    "Search/" + log.label + "/" + textName(text) + (workers == 1 ? "/1" : "");
                benchmark::RegisterBenchmark(name.c_str(), searchAll, log, text, workers)
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(1.0)
                    ->UseRealTime();
            }
        }
    }
    for (const BenchLog& log : benchLogs()) {
        if (log.label != "1000000" && log.label != "10000000") continue;
        for (const char* what : {"log", "node", "peers"}) {
            for (int workers : {0, 1}) {
                std::string name = "Summary/" + log.label + "/" + what + (workers == 1 ? "/1" : "");
                bool wholeLog = std::strcmp(what, "node") != 0;
                bool peers = std::strcmp(what, "peers") == 0;
                benchmark::RegisterBenchmark(name.c_str(), sumAll, log, wholeLog, peers, workers)
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(1.0)
                    ->UseRealTime();
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
