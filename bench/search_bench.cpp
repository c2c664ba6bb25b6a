// Search: the viewer's backward search over every record of a page-cached log of 1, 10 and
// 50 million records, on the memory console, for texts of each kind the search treats apart
// (SEARCH_TEXTS, all found nowhere) and for an address found only at the far end, on all
// the cores the process may use, on its first two and on its first one. With --dump-lines
// LOG OUT it writes every list line of LOG (all records) to OUT instead, one per line, so
// that bench/run can time grep and rg over the very text the search reads; with
// --first-address LOG it prints the address found at the far end. Summary: the summary
// key's summing of every record of the 1 and 10 million record logs, and of a copy of each
// whose sessions are with a thousand peers only, as a real node's are.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_logs.h"
#include "input/keys.h"
#include "log/listline.h"
#include "log/logindex.h"
#include "log/recordcache.h"
#include "log/searchengine.h"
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

// Texts of each kind the search treats apart: a byte no line has; a time no cell can show
// (an address has one colon, a date or a duration no three digits in a row); and texts no
// line of the benchmark logs holds though their cells' shapes could: a date, an address, a
// byte sum, and two cells across a separator. bench/run times grep and rg with the same.
constexpr const char* SEARCH_TEXTS[] = {"zz",          "12:34:567",  "apr 31",
                                        "9:9999/9999", " 99999999 ", "0 \xB3 0"};

// An address between blanks that only one session near the log's start has, lower-cased:
// searched for backward from the last record, it is found at the far end. The first of the
// log's first sessions whose address no later line holds; "" when none of them is.
std::string firstAddressOf(const char* path) {
    if (!openAll(path)) return "";
    ViewerState& viewer = viewerState();
    OpenLog& log = viewer.log;
    std::string text;
    for (int n = 0, tries = 0; n < log.recordCount && tries < 100 && text.empty(); ++n) {
        listLine(log, n);
        if (!isSessionType(recordType(log.currentRecord))) continue;
        char address[ADDRESS_TEXT_SIZE];
        formatRecordAddress(log.currentRecord, address);
        std::string candidate(1, ' ');
        candidate.append(address).push_back(' ');
        if (findInList(log, candidate.c_str(), log.recordCount, -1, {}) == n) text = candidate;
        ++tries;
    }
    resetViewer();
    return text;
}

std::string textName(const char* text) {
    std::string name;
    for (const char* p = text; *p != '\0'; ++p) {
        char c = *p;
        name += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : '_';
    }
    return name;
}

// Stands for firstAddressOf the log, worked out when the benchmark runs: "far" in its name.
constexpr const char* FAR_TEXT = "\x01";

KeyCode answerAtOnce() {
    return KEY_ESC;
}

// Keeps the calling thread, and the workers it starts, to its first cores allowed (all of
// them for 0); false when they can't be had.
bool useCores(int cores) {
    static cpu_set_t allowed = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof set, &set);
        return set;
    }();
    cpu_set_t set = allowed;
    if (cores > 0) {
        CPU_ZERO(&set);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &set), ++taken;
        }
        if (CPU_COUNT(&set) < cores) return false;
    }
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

// From the newest record back to the first, to "String not found!" (or to the first session,
// for its address). The keyboard stays empty, so nothing interrupts the search; the message
// box reads its key from a hook that answers at once. The workers are as many as the cores
// the process may use: all of them, or the first one or two.
void searchAll(benchmark::State& state, const BenchLog& log, std::string text, int cores) {
    if (text == FAR_TEXT) text = firstAddressOf(log.path.c_str());
    if (text.empty()) return state.SkipWithError("no address found at the far end only");
    platform::memoryInit(25, 80, false);
    if (!openAll(log.path.c_str())) return state.SkipWithError("log not readable");
    if (!useCores(cores)) return state.SkipWithError("not that many cores");
    getKeyHook = answerAtOnce;  // after the reset, which points it at the keyboard
    ViewerState& viewer = viewerState();
    for (auto _ : state) {
        viewer.fileTable.slots[0].currentIndex = viewer.log.recordCount - 1;
        std::strcpy(viewer.searchText, text.c_str());
        viewer.searchDirection = -1;
        runSearch(viewer);
        benchmark::DoNotOptimize(viewer.fileTable.slots[0].currentIndex);
    }
    state.counters["found"] = viewer.fileTable.slots[0].currentIndex;
    state.SetItemsProcessed(state.iterations() * viewer.log.recordCount);
    useCores(0);
    resetViewer();
}

// The summary key's summing: every record of the log, for the whole log (with its distinct
// addresses) or for the address of a session, on all cores or on one; with peers, of the
// log's copy with PEER_COUNT peers.
void sumAll(benchmark::State& state, const BenchLog& log, bool wholeLog, bool peers, int cores) {
    const std::string path = peers ? peersLogOf(log.path) : log.path;
    if (path.empty()) return state.SkipWithError("peers log not writable");
    if (!openAll(path.c_str())) return state.SkipWithError("log not readable");
    if (!useCores(cores)) return state.SkipWithError("not that many cores");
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
    useCores(0);
    resetViewer();
}

// The texts searched for: SEARCH_TEXTS, an address found at the far end (FAR_TEXT), and
// those of
// VLG_SEARCH_TEXTS, one per line, where it is set.
std::vector<std::string> searchTexts() {
    std::vector<std::string> texts(std::begin(SEARCH_TEXTS), std::end(SEARCH_TEXTS));
    texts.push_back(FAR_TEXT);
    if (const char* more = std::getenv("VLG_SEARCH_TEXTS")) {
        for (const char* line = more; *line != '\0';) {
            const char* end = std::strchr(line, '\n');
            if (end == nullptr) end = line + std::strlen(line);
            if (end > line) texts.emplace_back(line, end);
            line = *end == '\0' ? end : end + 1;
        }
    }
    return texts;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--dump-lines") == 0) return dumpLines(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "--first-address") == 0) {
        std::printf("%s\n", firstAddressOf(argv[2]).c_str());
        return 0;
    }
    for (const BenchLog& log : benchLogs()) {
        if (log.label == "100000") continue;
        for (const std::string& text : searchTexts()) {
            for (int cores : {0, 2, 1}) {
                std::string name = "Search/" + log.label + "/" +
                                   (text == FAR_TEXT ? "far" : textName(text.c_str()));
                if (cores > 0) name += std::string(1, '/') + char('0' + cores);
                benchmark::RegisterBenchmark(name.c_str(), searchAll, log, text, cores)
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(1.0)
                    ->UseRealTime();
            }
        }
    }
    for (const BenchLog& log : benchLogs()) {
        if (log.label != "1000000" && log.label != "10000000") continue;
        for (const char* what : {"log", "node", "peers"}) {
            for (int cores : {0, 1}) {
                std::string name = "Summary/" + log.label + "/" + what + (cores == 1 ? "/1" : "");
                bool wholeLog = std::strcmp(what, "node") != 0;
                bool peers = std::strcmp(what, "peers") == 0;
                benchmark::RegisterBenchmark(name.c_str(), sumAll, log, wholeLog, peers, cores)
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
