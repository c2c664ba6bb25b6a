// The merged view beside the session: the column that names each record's log, the
// highlighted record carried across a new merge, and the watch over every log it shows.
#include "viewer/mergeview.h"

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "log/logindex.h"
#include "log/merge.h"
#include "log/recordfind.h"
#include "screen/text.h"
#include "viewer/viewerstate.h"

namespace {

// Keeps two tables outside ViewerState, both indexed by log number: the cut names that
// nameLogColumns fills and putLogColumn reads, and the file states that watchMergedLogs fills and
// mergedLogsChanged compares. Each filler has to run again when the set of logs changes, since the
// readers take whatever the tables hold. The highlight crosses a new merge as a log number and a
// record offset: highlightedMergedRecord takes it from the old list, highlightMergedRecord turns
// it into an index of the new one.
constexpr size_t NAME_CELLS = LOG_COLUMN_SIZE - 3;  // "│ " before, " " behind
std::array<std::array<char, NAME_CELLS>, MAX_LOG_FILES> columnNames;

// One look at a log. A missing file is a state of its own, so a log that vanishes or comes back
// counts as a change.
struct Seen {
    bool exists;
    int64_t size;
    // In nanoseconds, so that a rewrite to the same size within one second can still show.
    int64_t changed;
};
std::array<Seen, MAX_LOG_FILES> seenLogs;
int watchedLogs = 0;
std::chrono::steady_clock::time_point lastLook;
constexpr auto LOOK_INTERVAL = std::chrono::milliseconds(250);

Seen lookAt(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) return {false, 0, 0};
    return {true, static_cast<int64_t>(info.st_size),
            int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
}

}  // namespace

void nameLogColumns(const ViewerState& viewer) {
    for (int i = 0; i < viewer.fileTable.fileCount; ++i) {
        const char* name = viewer.fileTable.slots[i].name;
        // The part after the last separator: the file's own name, or the member's.
        const char* part = name;
        for (const char* p = name; *p != '\0'; ++p) {
            // A colon separates only in an archive member: there "a.zip:b.log" gives "b.log",
            // while a plain file "a:b.log" keeps its whole name.
            if (*p == '/' || (*p == ':' && isArchiveMember(viewer.fileTable.slots[i]))) {
                part = p + 1;
            }
        }
        char shown[FILE_NAME_SIZE];
        size_t length = nameForScreen(part, std::strlen(part), shown);
        auto& cells = columnNames[static_cast<size_t>(i)];
        // Blanks first, because a name shorter than NAME_CELLS overwrites only its own length; a
        // longer one loses its end.
        cells.fill(' ');
        std::memcpy(cells.data(), shown, length < NAME_CELLS ? length : NAME_CELLS);
    }
}

// Writes exactly 2 + 14 + 1 = 17 bytes and no terminator. A log number outside the table gets a
// blank name, so the width stays the same.
char* putLogColumn(char* out, const ViewerState& viewer, int log) {
    std::memcpy(out, "\xB3 ", 2);
    const bool known = log >= 0 && log < viewer.fileTable.fileCount;
    if (known) {
        std::memcpy(out + 2, columnNames[static_cast<size_t>(log)].data(), NAME_CELLS);
    } else {
        std::memset(out + 2, ' ', NAME_CELLS);
    }
    out[2 + NAME_CELLS] = ' ';
    return out + LOG_COLUMN_SIZE;
}

ShownLogs shownLogs(const ViewerState& viewer) {
    ShownLogs shown{{}, 0};
    if (!viewer.merged) {
        shown.logs[shown.count++] = &viewer.log;
        return shown;
    }
    for (int i = 0; i < viewer.merge.logCount; ++i) {
        shown.logs[shown.count++] = viewer.merge.logs[i];
    }
    return shown;
}

int putViewName(const ViewerState& viewer, char* out) {
    if (viewer.merged) {
        return std::snprintf(out, FILE_NAME_SIZE, "Merged: %d logs", viewer.fileTable.fileCount);
    }
    const char* bytes = viewer.fileTable.slots[viewer.currentFile].name;
    // The screen's form is never longer than the bytes.
    const size_t length = nameForScreen(bytes, std::strlen(bytes), out);
    out[length] = '\0';
    return static_cast<int>(length);
}

void closeMergedLogs(ViewerState& viewer) {
    for (OpenLog& log : viewer.mergedLogs) {
        closeOpenLog(log);
        releaseRecordIndex(log);
    }
    releaseMergedList(viewer.merge);
}

// Goes from list index to log and entry, then to the record's offset. Call it while the old merged
// list and its logs are still open.
MergedRecord highlightedMergedRecord(ViewerState& viewer) {
    const int n = viewer.mergedSlot.currentIndex;
    if (!viewer.merged || n < 0 || n >= viewer.merge.recordCount) return {0, -1};
    const MergedPlace place = mergedPlace(viewer.merge, n);
    return {place.log, shownRecordOffset(*viewer.merge.logs[place.log], place.entry)};
}

int mergedViewLog(ViewerState& viewer) {
    const int n = viewer.mergedSlot.currentIndex;
    if (!viewer.merged || viewer.merge.recordCount == 0) return viewer.currentFile;
    // An index outside the list is clamped: of 10 records, -1 reads source 0 and 12 reads source
    // 9. The empty list has returned above, so there is a source to read.
    return viewer.merge.sources[n < 0                           ? 0
                                : n >= viewer.merge.recordCount ? viewer.merge.recordCount - 1
                                                                : n];
}

void highlightMergedRecord(ViewerState& viewer, const MergedRecord& record) {
    FileSlot& slot = viewer.mergedSlot;
    const int count = viewer.merge.recordCount;
    // Offset -1 means no record was highlighted, and the slot's index then stays as it is.
    if (record.offset < 0 || record.log >= viewer.merge.logCount) return;
    const OpenLog& log = *viewer.merge.logs[record.log];
    const int entry = shownRecordFrom(log, record.offset);
    const int64_t found = entry < 0 ? -1 : shownRecordOffset(log, entry);
    int place = MERGED_NOT_FOUND;
    // Shown there, or a record after it is: else the list's last record.
    if (entry >= 0 && found >= record.offset)
        place = mergedIndexOf(viewer.merge, record.log, entry);
    slot.currentIndex = place >= 0 ? place : count - 1;
    // On an empty list count - 1 is -1, which becomes 0.
    if (slot.currentIndex < 0) slot.currentIndex = 0;
}

// Sets the baseline: a change made before this call is not reported later.
void watchMergedLogs(const ViewerState& viewer) {
    watchedLogs = viewer.fileTable.fileCount;
    for (int i = 0; i < watchedLogs; ++i) {
        seenLogs[static_cast<size_t>(i)] = lookAt(viewer.origins.logs[i].path);
    }
    lastLook = std::chrono::steady_clock::now();
}

KeyCode mergedLogsChanged() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastLook < LOOK_INTERVAL) return 0;
    lastLook = now;
    const ViewerState& viewer = viewerState();
    bool changed = false;
    for (int i = 0; i < watchedLogs; ++i) {
        Seen seen = lookAt(viewer.origins.logs[i].path);
        Seen& before = seenLogs[static_cast<size_t>(i)];
        // No early exit: every log's state is renewed, so changes in several logs at one look give
        // a single KEY_LOG_CHANGED. A log that shrinks counts too.
        changed = changed || seen.exists != before.exists || seen.size != before.size ||
                  seen.changed != before.changed;
        before = seen;
    }
    return changed ? KEY_LOG_CHANGED : 0;
}
