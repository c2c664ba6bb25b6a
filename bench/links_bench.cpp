// Links: the links key, from the key to the table on the screen of the memory console, over
// every session of a page-cached log of 1,000,000 and of 10,000,000 records: the log's copy
// whose sessions are with a thousand peers, and the log as mklog writes it, where nearly every
// session is with an address of its own; on all cores and on one. Sort: the whole table of
// each sorted again by another column, on all cores.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench/bench_logs.h"
#include "input/keys.h"
#include "log/links.h"
#include "log/logindex.h"
#include "log/recordcache.h"
#include "log/workers.h"
#include "platform/memory.h"
#include "viewer/links.h"
#include "viewer/session.h"
#include "viewer/viewerstate.h"

namespace {

using Clock = std::chrono::steady_clock;

// The log as the viewer shows it at first: sessions only, indexed, cache empty, file 0.
bool openLogOf(const std::string& path) {
    resetViewer();
    setWorkerThreads(0);
    ViewerState& viewer = viewerState();
    viewer.fileTable.fileCount = 1;
    std::snprintf(viewer.fileTable.slots[0].name, sizeof viewer.fileTable.slots[0].name, "%s",
                  path.c_str());
    viewer.log.logStream = std::fopen(path.c_str(), "rb");
    if (viewer.log.logStream == nullptr || !allocateRecordCache(viewer.log.recordCache))
        return false;
    buildRecordIndex(viewer.log, viewer.log.logStream);
    emptyRecordCache(viewer.log.recordCache);
    return viewer.log.recordCount > 0;
}

// The table is on the screen when it first asks for a key: that moment is taken, and Esc
// closes it.
Clock::time_point shownAt;
bool shown = false;

KeyCode closeWhenShown() {
    if (!shown) {
        shownAt = Clock::now();
        shown = true;
    }
    return KEY_ESC;
}

std::string pathOf(const BenchLog& log, bool peers) {
    return peers ? peersLogOf(log.path) : log.path;
}

void linksKey(benchmark::State& state, const BenchLog& log, bool peers, int workers) {
    platform::memoryInit(25, 80, false);
    const std::string path = pathOf(log, peers);
    if (path.empty()) return state.SkipWithError("peers log not writable");
    if (!openLogOf(path)) return state.SkipWithError("log not readable");
    getKeyHook = closeWhenShown;  // after the reset, which points it at the keyboard
    setWorkerThreads(workers);
    ViewerState& viewer = viewerState();
    for (auto _ : state) {
        shown = false;
        const Clock::time_point start = Clock::now();
        showLinks(viewer);
        if (!shown) return state.SkipWithError("no table shown");
        state.SetIterationTime(std::chrono::duration<double>(shownAt - start).count());
    }
    LinkTable table;
    if (buildLinkTable(viewer.log, {}, table, {}) == LinksEnd::Done) {
        state.counters["links"] = static_cast<double>(table.count);
    }
    releaseLinkTable(table);
    state.SetItemsProcessed(state.iterations() * viewer.log.recordCount);
    setWorkerThreads(0);
    resetViewer();
}

// The table sorted by sent, then by received, and so on: each sorting has to move the rows.
void sortAgain(benchmark::State& state, const BenchLog& log, bool peers) {
    const std::string path = pathOf(log, peers);
    if (path.empty() || !openLogOf(path)) return state.SkipWithError("log not readable");
    LinkTable table;
    if (buildLinkTable(viewerState().log, {}, table, {}) != LinksEnd::Done) {
        return state.SkipWithError("no table");
    }
    bool bySent = true;
    for (auto _ : state) {
        const LinkColumn column = bySent ? LinkColumn::Sent : LinkColumn::Received;
        if (sortLinkTable(table, {column, true}, {}) != LinksEnd::Done) {
            return state.SkipWithError("not sorted");
        }
        bySent = !bySent;
    }
    state.counters["links"] = static_cast<double>(table.count);
    releaseLinkTable(table);
    resetViewer();
}

}  // namespace

int main(int argc, char** argv) {
    for (const BenchLog& log : benchLogs()) {
        if (log.label != "1000000" && log.label != "10000000") continue;
        for (const char* what : {"peers", "distinct"}) {
            const bool peers = std::strcmp(what, "peers") == 0;
            for (int workers : {0, 1}) {
                std::string name = "Links/" + log.label + "/" + what + (workers == 1 ? "/1" : "");
                benchmark::RegisterBenchmark(name.c_str(), linksKey, log, peers, workers)
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(1.0)
                    ->UseManualTime();
            }
            std::string name = "Sort/" + log.label + "/" + what;
            benchmark::RegisterBenchmark(name.c_str(), sortAgain, log, peers)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0)
                ->UseRealTime();
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
