// Pipe mode's merged list: every log read and indexed as for its own list, merged, and the
// records gathered from the logs in the merged order printed in chunks on the workers.
#include "log/mergeout.h"

#include <memory>
#include <vector>

#include "log/logindex.h"
#include "log/merge.h"
#include "log/openlog.h"

namespace {

// The merged list in chunks of MERGED_RUN records, for the workers to print.
struct MergedChunks {
    const MergedLog* merged;
};

// Runs on the printing workers, each call with a scratch of its own chunk size: MERGED_RUN records
// first, then one byte per record for its log's number. The size given to RecordSource in
// printMergedLists must match this layout.
void readMergedChunk(void* context, int chunk, uint8_t* scratch, RecordVisit visit,
                     void* visitContext) {
    const MergedLog& merged = *static_cast<MergedChunks*>(context)->merged;
    auto* records = reinterpret_cast<LogRecord*>(scratch);
    uint8_t* logs = scratch + sizeof(LogRecord) * MERGED_RUN;
    // A log cut shorter meanwhile gives fewer: what is no longer there isn't taken.
    const int got = readMergedRecords(merged, chunk * MERGED_RUN, MERGED_RUN, records, logs);
    for (int k = 0; k < got; ++k) visit(visitContext, records[k], logs[k]);
}

}  // namespace

// Both buffers are filled anew for each run, so take must copy whatever it wants to keep. An empty
// list never calls take.
void forEachMergedRun(const MergedLog& merged,
                      bool (*take)(void* context, const LogRecord* records,
                                   const unsigned char* logs, int count),
                      void* context) {
    std::vector<LogRecord> records(MERGED_RUN);
    std::vector<unsigned char> logs(MERGED_RUN);
    for (int first = 0; first < merged.recordCount; first += MERGED_RUN) {
        // A log cut shorter meanwhile gives fewer: what is no longer there isn't taken.
        int got = readMergedRecords(merged, first, MERGED_RUN, records.data(), logs.data());
        // A short run is still handed over, then ends the loop: 10000 records come as 4096, 4096
        // and 1808.
        if (!take(context, records.data(), logs.data(), got) || got < MERGED_RUN) return;
    }
}

void readMergedInputs(const LogOrigin* logs, int count, bool showAll, const LogFilter* filter,
                      FILE* notes, const OutputCharset& charset, const ScanControl& control,
                      MergedInputs& inputs) {
    for (int i = 0; i < count && i < MAX_MERGED_LOGS; ++i) {
        // Held by pointer so that the log's address in inputs.logs stays valid while the vector
        // grows.
        inputs.open.push_back(std::make_unique<OpenLog>());
        inputs.copies.push_back(std::make_unique<PipeCopy>());
        OpenLog& log = *inputs.open.back();
        log.showAll = showAll;
        if (filter != nullptr && filter->active) log.filter = *filter;
        if (!readListedLog(log, logs[i], *inputs.copies.back(), notes, charset, control,
                           inputs.noMemory)) {
            // The failed log stays in open and copies, to be released with the rest, but gets no
            // number: if the second of three fails, the third becomes log 1.
            inputs.unreadable = true;
            continue;
        }
        inputs.logs.push_back(&log);
        // Added in step with logs, so a record's log number finds its name here. Only the pointer
        // is kept: the caller's name must outlive inputs.
        inputs.names.push_back(logs[i].name);
    }
}

void releaseMergedInputs(MergedInputs& inputs) {
    for (auto& log : inputs.open) releaseOpenLog(*log);
    for (auto& copy : inputs.copies) releasePipeCopy(*copy);
    inputs = MergedInputs{};
}

ListsOutcome printMergedLists(const LogOrigin* logs, int count, FILE* out, FILE* notes,
                              const OutputCharset& charset, const ListChoice& choice,
                              const ScanControl& control) {
    ListsOutcome outcome;
    MergedInputs inputs;
    readMergedInputs(logs, count, choice.showAll, choice.filter, notes, charset, control, inputs);
    outcome.unreadable = inputs.unreadable;
    outcome.noMemory = inputs.noMemory;
    MergedLog merged;
    if (control.progress != nullptr) restartProgress(*control.progress);
    // Only the progress is passed on to the merge. When memory runs out the merged list is empty,
    // so the printing below still runs, with no chunks.
    if (mergeLogs(merged, inputs.logs.data(), static_cast<int>(inputs.logs.size()),
                  {nullptr, nullptr, nullptr, control.progress}) == MergeEnd::NoMemory) {
        std::fprintf(notes, "Not enough memory to merge the logs!\n");
        outcome.noMemory = true;
    }
    MergedChunks chunks{&merged};
    // Rounded up so the last partial run gets a chunk: 10000 records give 14095 / 4096 = 3, and
    // none give 0.
    RecordSource source{(merged.recordCount + MERGED_RUN - 1) / MERGED_RUN,
                        (sizeof(LogRecord) + 1) * MERGED_RUN, readMergedChunk, &chunks};
    ListsOutcome printed =
        printRecords(source, inputs.names.data(), static_cast<int>(inputs.names.size()), out, notes,
                     charset, choice.format, control);
    outcome.matched = printed.matched;
    // Keeps a shortage met while reading or merging, even when the printing had memory enough.
    outcome.noMemory = outcome.noMemory || printed.noMemory;
    outcome.writeFailed = printed.writeFailed;
    // The merged list points at the logs in inputs, so it goes before them.
    releaseMergedLog(merged);
    releaseMergedInputs(inputs);
    return outcome;
}
