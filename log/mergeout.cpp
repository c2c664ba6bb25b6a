// Pipe mode's merged list: every log read and indexed as for its own list, merged, and the
// lines written in runs of records gathered from the logs in the merged order.
#include "log/mergeout.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "log/listline.h"
#include "log/logindex.h"
#include "log/merge.h"
#include "log/openlog.h"

namespace {

constexpr size_t OUTPUT_BLOCK = 1 << 20;  // written when this much has gathered

struct Lines {
    FILE* stream;
    const OutputCharset* charset;
    std::string text;
    LocalDay day = NO_LOCAL_DAY;
    bool failed = false;
    int error = 0;
};

void flushLines(Lines& out) {
    if (!out.failed && !out.text.empty()) {
        if (std::fwrite(out.text.data(), 1, out.text.size(), out.stream) != out.text.size() ||
            std::fflush(out.stream) != 0) {
            out.failed = true;
            out.error = errno;
        }
    }
    out.text.clear();
}

bool putLines(void* context, const LogRecord* records, const unsigned char*, int count) {
    Lines& out = *static_cast<Lines*>(context);
    char line[LIST_LINE_SIZE];
    for (int k = 0; k < count; ++k) {
        char* end = putListLine(line, records[k].bytes, out.day, false);
        while (end > line && end[-1] == ' ') --end;
        out.charset->text(line, static_cast<size_t>(end - line), out.text);
        out.text.push_back('\n');
    }
    if (out.text.size() >= OUTPUT_BLOCK) flushLines(out);
    return !out.failed;
}

}  // namespace

void forEachMergedRun(const MergedLog& merged,
                      bool (*take)(void* context, const LogRecord* records,
                                   const unsigned char* logs, int count),
                      void* context) {
    std::vector<LogRecord> records(MERGED_RUN);
    std::vector<unsigned char> logs(MERGED_RUN);
    for (int first = 0; first < merged.recordCount; first += MERGED_RUN) {
        // A log cut shorter meanwhile gives fewer: what is no longer there isn't taken.
        int got = readMergedRecords(merged, first, MERGED_RUN, records.data(), logs.data());
        if (!take(context, records.data(), logs.data(), got) || got < MERGED_RUN) return;
    }
}

ListsEnd printMergedLists(const LogOrigin* logs, int count, FILE* out, FILE* notes,
                          const OutputCharset& charset, const ListChoice& choice,
                          const ScanControl& control) {
    const bool filtered = choice.filter != nullptr && choice.filter->active;
    bool noMemory = false;
    std::vector<std::unique_ptr<OpenLog>> open;
    std::vector<std::unique_ptr<PipeCopy>> copies;
    std::vector<OpenLog*> merging;
    for (int i = 0; i < count && i < MAX_MERGED_LOGS; ++i) {
        open.push_back(std::make_unique<OpenLog>());
        copies.push_back(std::make_unique<PipeCopy>());
        OpenLog& log = *open.back();
        log.showAll = choice.showAll;
        if (filtered) log.filter = *choice.filter;
        if (!readListedLog(log, logs[i], *copies.back(), notes, charset, control, noMemory)) {
            continue;
        }
        merging.push_back(&log);
    }
    MergedLog merged;
    if (control.progress != nullptr) restartProgress(*control.progress);
    if (mergeLogs(merged, merging.data(), static_cast<int>(merging.size()),
                  {nullptr, nullptr, nullptr, control.progress}) == MergeEnd::NoMemory) {
        std::fprintf(notes, "Not enough memory to merge the logs!\n");
        noMemory = true;
    }
    Lines lines{out, &charset, {}};
    lines.text.reserve(OUTPUT_BLOCK + 4 * LIST_LINE_SIZE);
    forEachMergedRun(merged, putLines, &lines);
    flushLines(lines);
    const bool matched = merged.recordCount > 0;
    releaseMergedLog(merged);
    for (auto& log : open) releaseOpenLog(*log);
    for (auto& copy : copies) releasePipeCopy(*copy);
    if (lines.failed && lines.error != EPIPE) {
        std::fprintf(notes, "vlgview: can't write the list: %s\n", std::strerror(lines.error));
        return ListsEnd::WriteFailed;
    }
    if (noMemory) return ListsEnd::NoMemory;
    return filtered && !matched ? ListsEnd::NothingMatched : ListsEnd::Printed;
}
