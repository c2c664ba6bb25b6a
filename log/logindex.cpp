// Building the index of shown records and making it the viewer's: one 32-bit scan offset
// per shown record, the highlighted record found again in it, and the test seams.
#include "log/logindex.h"

#include <sys/stat.h>

#include <algorithm>

#include "log/indexscan.h"
#include "log/mappedblock.h"

IndexSeams indexSeams;

namespace {

// The remembered offset found again in the finished index: the first entry at or past it,
// or the one before when it lies inside that one's scan range; the last entry when the
// remembered record lies behind every shown one. Used up either way (also on an empty
// list), so that it can't act on a later indexing of another file.
int32_t refind(OpenLog& log) {
    uint32_t remembered = log.rememberedOffset;
    if (remembered == NO_REMEMBERED_OFFSET) return NO_REFOUND_INDEX;
    log.rememberedOffset = NO_REMEMBERED_OFFSET;
    int count = log.recordCount;
    if (count == 0) return NO_REFOUND_INDEX;
    const uint32_t* first = log.recordIndex;
    const uint32_t* found = std::lower_bound(first, first + count, remembered);
    int32_t at = static_cast<int32_t>(found - first);
    if (at == count) return count - 1;
    if (*found == remembered) return at;
    return at > 0 ? at - 1 : 0;
}

IndexResult indexSource(OpenLog& log, ScanSource source, uint64_t from,
                        const ScanControl& control) {
    releaseRecordIndex(log);
    if (source.size != NO_END && source.size > from) expectWork(control, source.size - from);
    Entries index;
    ScanOutcome outcome =
        scanFrom(index, source, {log.showAll, indexSeams.offsetLimit, &log.filter}, {from, from}, control);
    return installIndex(log, index, outcome, source);
}

// The reach of a scan over source that ended as outcome says.
IndexReach reachOf(const ScanSource& source, const ScanOutcome& outcome) {
    IndexReach reach;
    struct stat info;
    bool whole = outcome.end == WalkEnd::DataEnd || outcome.end == WalkEnd::OffsetLimit;
    if (!source.regularFile || !whole || fstat(source.descriptor, &info) != 0) return reach;
    reach.regularFile = true;
    reach.atLimit = outcome.end == WalkEnd::OffsetLimit;
    reach.device = static_cast<uint64_t>(info.st_dev);
    reach.inode = static_cast<uint64_t>(info.st_ino);
    reach.size = static_cast<uint64_t>(info.st_size);
    reach.position = outcome.position;
    reach.scanOffset = outcome.scanOffset;
    return reach;
}

}  // namespace

// The scan's entries become the log's index, which has none.
IndexResult installIndex(OpenLog& log, Entries& index, const ScanOutcome& outcome,
                         const ScanSource& source) {
    log.reach = reachOf(source, outcome);
    if (outcome.end == WalkEnd::NoMemory) {
        releaseEntries(index);
        log.rememberedOffset = NO_REMEMBERED_OFFSET;
        return {IndexEnd::NoMemory, NO_REFOUND_INDEX};
    }
    // The slack beyond the last growth step goes back.
    size_t kept = (index.count + INDEX_GROWTH - 1) / INDEX_GROWTH * INDEX_GROWTH;
    if (kept == 0) {
        releaseEntries(index);
    } else if (kept < index.capacity) {
        void* shrunk =
            resizeBlock(index.data, index.capacity * sizeof(uint32_t), kept * sizeof(uint32_t));
        if (shrunk != nullptr) {
            index.data = static_cast<uint32_t*>(shrunk);
            index.capacity = kept;
        }
    }
    log.recordIndex = index.data;
    log.recordCount = static_cast<int>(index.count);
    log.timeOrder = TimeOrder::Unknown;
    log.recordIndexCapacity = index.capacity;
    index = Entries{};
    IndexResult result{IndexEnd::Complete, refind(log)};
    if (outcome.end == WalkEnd::Stopped) result.end = IndexEnd::Stopped;
    if (outcome.end == WalkEnd::OffsetLimit) result.end = IndexEnd::OffsetLimit;
    return result;
}

IndexResult indexOpenLog(OpenLog& log, const ScanControl& control) {
    if (log.logBytes != nullptr) {
        ScanSource source{log.logBytes, -1, nullptr, log.logSize, false};
        return indexSource(log, source, 0, control);
    }
    if (log.logStream == nullptr) {
        releaseRecordIndex(log);
        log.rememberedOffset = NO_REMEMBERED_OFFSET;
        return {IndexEnd::Complete, NO_REFOUND_INDEX};
    }
    return indexSource(log, sourceOfStream(log.logStream), 0, control);
}

int32_t buildRecordIndex(OpenLog& log, FILE* stream) {
    off_t start = ftello(stream);
    uint64_t from = start > 0 ? static_cast<uint64_t>(start) : 0;
    return indexSource(log, sourceOfStream(stream), from, {}).refound;
}

LogChange classifyLogChange(const OpenLog& log, const char* name) {
    const IndexReach& reach = log.reach;
    struct stat named;
    struct stat opened;
    if (!reach.regularFile || log.logStream == nullptr || log.logBytes != nullptr ||
        stat(name, &named) != 0 || fstat(fileno(log.logStream), &opened) != 0) {
        return LogChange::Other;
    }
    // The name leads to the file open, which is no shorter than it was.
    if (static_cast<uint64_t>(named.st_dev) != reach.device ||
        static_cast<uint64_t>(named.st_ino) != reach.inode ||
        static_cast<uint64_t>(opened.st_dev) != reach.device ||
        static_cast<uint64_t>(opened.st_ino) != reach.inode ||
        static_cast<uint64_t>(opened.st_size) < reach.size) {
        return LogChange::Other;
    }
    return reach.atLimit ? LogChange::PastLimit : LogChange::Grown;
}

IndexResult indexAppended(OpenLog& log, const ScanControl& control) {
    const IndexReach reach = log.reach;
    ScanSource source = sourceOfStream(log.logStream);
    // The entries so far, taken over to be grown; the log holds none meanwhile.
    Entries index;
    index.data = log.recordIndex;
    index.count = static_cast<size_t>(log.recordCount);
    index.capacity = log.recordIndexCapacity;
    log.recordIndex = nullptr;
    log.recordCount = 0;
    log.recordIndexCapacity = 0;
    ScanOutcome outcome = scanFrom(index, source, {log.showAll, indexSeams.offsetLimit, &log.filter},
                                   {reach.position, reach.scanOffset}, control);
    return installIndex(log, index, outcome, source);
}

void releaseRecordIndex(OpenLog& log) {
    log.timeOrder = TimeOrder::Unknown;
    unmapBlock(log.recordIndex, log.recordIndexCapacity * sizeof(uint32_t));
    log.recordIndex = nullptr;
    log.recordCount = 0;
    log.recordIndexCapacity = 0;
    log.reach = IndexReach{};
}

void releaseOpenLog(OpenLog& log) {
    cancelIndexAhead(log);
    closeOpenLog(log);
    releaseRecordIndex(log);
    releaseRecordCache(log.recordCache);
    log = OpenLog{};
}

void setIndexOffsetLimit(uint64_t limit) {
    // Never above MAX_INDEX_OFFSET: an entry must not read as NO_REMEMBERED_OFFSET.
    indexSeams.offsetLimit = limit < MAX_INDEX_OFFSET ? limit : MAX_INDEX_OFFSET;
}

uint64_t indexOffsetLimit() {
    return indexSeams.offsetLimit;
}

size_t wholeLogLimit() {
    return static_cast<size_t>(indexSeams.offsetLimit) + LOG_RECORD_SIZE + 1;
}

void setIndexParallelism(int threads, uint64_t chunkBytes) {
    indexSeams.threads = threads;
    indexSeams.chunkBytes = chunkBytes;
}

void setIndexBlockDelay(int ms) {
    indexSeams.blockDelayMs = ms;
}

uint64_t indexBytesRead() {
    return indexReadBytes.load();
}

void resetIndexSeams() {
    indexSeams = IndexSeams{};
    indexReadBytes.store(0);
}
