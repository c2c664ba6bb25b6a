// Shown records found by a predicate or by time: chunks of the list read straight from the
// log's bytes on the workers, nearest chunk first, as the search does with text.
#include "log/recordfind.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "log/logindex.h"
#include "log/logsource.h"
#include "log/openlog.h"
#include "log/shownwalk.h"
#include "log/workers.h"

namespace {

// Records are counted here in list entries, not bytes: 20000 entries make three chunks, the last
// one 3616 long.
constexpr int CHUNK_RECORDS = 8192;
constexpr size_t BLOCK_BYTES = SHOWN_BLOCK_BYTES;
static_assert(BLOCK_BYTES <= WORKER_SCRATCH_LIMIT);
// All ones compares greater than a stored match, so the first match wins the comparison without a
// special case.
constexpr uint64_t NO_MATCH = ~uint64_t{0};

// ---- the nearest record a filter lets through ---------------------------------------

struct Finding {
    const OpenLog* log;
    const LogFilter* wanted;
    int first;      // the list index looked at first
    int direction;  // +1 or -1
    int total;      // records to look at
    // The nearest match yet: its chunk in the high half, its index in the low half.
    std::atomic<uint64_t> best{NO_MATCH};
};

// Looks through one chunk for its match nearest to finding.first. Chunk numbers count distance
// from there, not list position, so a lower number is nearer in either direction.
void findInChunk(void* context, int, int chunk, uint8_t* block, const std::atomic<bool>& stop) {
    Finding& finding = *static_cast<Finding*>(context);
    auto nearerFound = [&] {
        // Before there is a match the high half is 0xFFFFFFFF, which is below no chunk number, so
        // no chunk is given up too early.
        return (finding.best.load(std::memory_order_relaxed) >> 32) < static_cast<uint64_t>(chunk);
    };
    if (nearerFound()) return;
    int near = chunk * CHUNK_RECORDS;
    int far = std::min(finding.total, near + CHUNK_RECORDS);
    // Backward, the range is mirrored around first but still read upward. With first 9999, chunk 0
    // covers [1808, 10000) and chunk 1 covers [0, 1808).
    int low = finding.direction > 0 ? finding.first + near : finding.first + 1 - far;
    int high = finding.direction > 0 ? finding.first + far : finding.first + 1 - near;
    int found = -1;
    int seen = 0;
    visitShown(*finding.log, low, high, block, stop, [&](int index, const uint8_t* record) {
        // Looked at once in 1024 records, so that a chunk already beaten ends early without
        // loading the shared value for each record.
        if ((++seen & 1023) == 0 && nearerFound()) return false;
        if (!filterHolds(*finding.wanted, record)) return true;
        found = index;
        return finding.direction < 0;  // backward, the last one in the chunk is the nearest
    });
    if (found < 0) return;
    uint64_t match = static_cast<uint64_t>(chunk) << 32 | static_cast<uint32_t>(found);
    uint64_t best = finding.best.load();
    // A failed exchange reloads best, so the loop ends as soon as another worker has stored a
    // nearer match. Without it a farther chunk finishing late could overwrite a nearer one.
    while (match < best && !finding.best.compare_exchange_weak(best, match)) {
    }
}

// ---- time order ---------------------------------------------------------------------

struct ChunkTimes {
    uint32_t first = 0;
    uint32_t last = 0;
    bool ordered = true;
    bool any = false;
};

// Each chunk writes the element with its own number, so the workers need no lock. The vector must
// have its full size before they start.
struct TimeOrdering {
    const OpenLog* log;
    std::vector<ChunkTimes> chunks;
};

void orderChunk(void* context, int, int chunk, uint8_t* block, const std::atomic<bool>& stop) {
    TimeOrdering& ordering = *static_cast<TimeOrdering*>(context);
    ChunkTimes& times = ordering.chunks[static_cast<size_t>(chunk)];
    int low = chunk * CHUNK_RECORDS;
    int high = std::min(ordering.log->recordCount, low + CHUNK_RECORDS);
    visitShown(*ordering.log, low, high, block, stop, [&](int, const uint8_t* record) {
        uint32_t time = loadLe32(record + FIELD_TIME);
        if (!times.any) times.first = time;
        // Equal times count as ordered. The first break ends the walk, since the answer for the
        // whole list is then settled.
        if (times.any && time < times.last) times.ordered = false;
        times.any = true;
        times.last = time;
        return times.ordered;
    });
}

// The index entry is a scan offset, so the read steps over hidden records until it has decoded the
// shown one.
uint32_t timeOfShown(const OpenLog& log, int n) {
    LogRecord record{};
    readLogRecordsAt(log, log.recordIndex[n], &record, 1);
    return recordTime(record);
}

}  // namespace

int findShownRecord(const OpenLog& log, const LogFilter& wanted, int from, int direction,
                    const ScanControl& control) {
    // Since from itself is left out, -1 with direction +1 starts at record 0, and recordCount with
    // direction -1 starts at the last record.
    const int first = from + direction;
    if (first < 0 || first >= log.recordCount || log.recordIndex == nullptr) {
        return RECORD_NOT_FOUND;
    }
    Finding finding;
    finding.log = &log;
    finding.wanted = &wanted;
    finding.first = first;
    finding.direction = direction;
    finding.total = direction > 0 ? log.recordCount - first : first + 1;
    const ChunkWork work{(finding.total + CHUNK_RECORDS - 1) / CHUNK_RECORDS, BLOCK_BYTES,
                         findInChunk, &finding};
    if (!runChunks(work, control)) return RECORD_SEARCH_STOPPED;
    uint64_t best = finding.best.load();
    // The cast to 32 bits drops the chunk number and leaves the list index.
    return best == NO_MATCH ? RECORD_NOT_FOUND : static_cast<int>(static_cast<uint32_t>(best));
}

bool shownInTimeOrder(OpenLog& log, const ScanControl& control, bool& ordered) {
    // The kept answer belongs to the present index; nothing here sets it back to Unknown, so
    // whoever changes the list has to.
    if (log.timeOrder != TimeOrder::Unknown) {
        ordered = log.timeOrder == TimeOrder::Ordered;
        return true;
    }
    const int count = log.recordIndex == nullptr ? 0 : log.recordCount;
    TimeOrdering ordering{&log, {}};
    ordering.chunks.resize(static_cast<size_t>((count + CHUNK_RECORDS - 1) / CHUNK_RECORDS));
    const ChunkWork work{static_cast<int>(ordering.chunks.size()), BLOCK_BYTES, orderChunk,
                         &ordering};
    // timeOrder stays Unknown after a stop, so the next call works it out again.
    if (!runChunks(work, control)) return false;
    ordered = true;
    const ChunkTimes* before = nullptr;
    for (const ChunkTimes& times : ordering.chunks) {
        if (!times.any) continue;
        // Each chunk knows only its own order, so the seams are compared here: a chunk ending at
        // time 500 followed by one starting at 400 makes the list disordered.
        if (!times.ordered || (before != nullptr && times.first < before->last)) ordered = false;
        before = &times;
    }
    log.timeOrder = ordered ? TimeOrder::Ordered : TimeOrder::Disordered;
    return true;
}

int firstShownAtOrAfter(OpenLog& log, int64_t moment, const ScanControl& control) {
    int found = firstShownFrom(log, moment, control);
    // With an index but no records this gives 0 - 1, which is RECORD_NOT_FOUND; a stopped search
    // is passed on as it is.
    return found == RECORD_NOT_FOUND && log.recordIndex != nullptr ? log.recordCount - 1 : found;
}

int firstShownFrom(OpenLog& log, int64_t moment, const ScanControl& control) {
    const int count = log.recordIndex == nullptr ? 0 : log.recordCount;
    if (count == 0) return RECORD_NOT_FOUND;
    bool ordered = false;
    if (!shownInTimeOrder(log, control, ordered)) return RECORD_SEARCH_STOPPED;
    if (ordered) {
        int low = 0;
        int high = count;  // the answer lies in [low, high]; high: none is
        while (low < high) {
            int middle = low + (high - low) / 2;
            // Moving high onto a match keeps the first of equal times. For times 10, 20, 20, 30
            // and moment 20 the middles are 2, 1 and 0, and the result is 1.
            if (timeOfShown(log, middle) >= moment) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        return low < count ? low : RECORD_NOT_FOUND;
    }
    // Halving would go wrong where times go back, so a filter that takes every type from moment on
    // is run forward from before the first record.
    LogFilter since;
    since.types.fill(1);
    since.active = true;
    since.since = moment;
    return findShownRecord(log, since, -1, 1, control);
}

int64_t shownRecordOffset(const OpenLog& log, int n) {
    if (n < 0 || n >= log.recordCount || log.recordIndex == nullptr) return -1;
    // The record lies behind its scan offset, before the next entry's.
    uint8_t block[4096];
    const LogFilter* filter = log.filter.active ? &log.filter : nullptr;
    uint64_t position = log.recordIndex[n];  // of the record at the block's start
    // After each round read is position plus the bytes kept, so position stays the log offset of
    // the record at the block's start.
    uint64_t read = position;
    size_t kept = 0;
    for (;;) {
        size_t got = readLogBytes(log, read, block + kept, sizeof block - kept);
        if (got == 0) return -1;
        read += got;
        size_t size = kept + got;
        size_t at = 0;
        while (size - at >= RECORD_HEADER_SIZE) {
            const uint8_t* record = block + at;
            size_t length = RECORD_LENGTHS[record[FIELD_TYPE]];
            if (size - at < length) break;
            if (recordShown(log.showAll, filter, record)) return static_cast<int64_t>(position);
            at += length;
            position += length;
        }
        kept = size - at;
        // A record cut off by the block's end is moved to the front, and the next read completes
        // it there.
        std::memmove(block, block + at, kept);
    }
}

int shownRecordFrom(const OpenLog& log, int64_t recordOffset) {
    const int count = log.recordIndex == nullptr ? 0 : log.recordCount;
    if (count == 0) return RECORD_NOT_FOUND;
    const uint32_t* first = log.recordIndex;
    // The first entry at or past the offset shows a record at or past it; the entry before
    // may too, when its record lies behind the offset within its scan range.
    int at = static_cast<int>(
        std::lower_bound(first, first + count, static_cast<uint64_t>(recordOffset),
                         [](uint32_t entry, uint64_t offset) { return entry < offset; }) -
        first);
    // With entries 100 and 200 and an offset of 150, the halving gives the entry at 200. If hidden
    // records push the first entry's own record to 160, that one is the answer.
    if (at > 0 && shownRecordOffset(log, at - 1) >= recordOffset) return at - 1;
    return at < count ? at : count - 1;
}
