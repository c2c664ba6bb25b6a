// The scan of a log for the index: positional reads in large blocks, records walked in
// place, on the calling thread or, for a large log, in chunks on all cores (indexcrew.cpp).
#include "log/indexscan.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <thread>

#include "log/indexcrew.h"
#include "log/mappedblock.h"
#include "log/workers.h"

namespace {

constexpr size_t SLOW_SCAN_BLOCK = 4 * 1024;  // a scan's blocks under the delay seam
constexpr uint64_t PARALLEL_FROM = 4 << 20;   // smaller scans stay on the calling thread
constexpr uint64_t BYTES_PER_THREAD = 2 << 20;
constexpr uint64_t CHUNKS_PER_THREAD = 4;  // so that a slow thread holds up little
constexpr uint64_t SMALLEST_CHUNK = 256 * 1024;
constexpr size_t HUGE_INDEX_BYTES = 4 << 20;

// 1 for the session types, 0 for the others.
constexpr std::array<uint8_t, 256> SESSION_TYPES = [] {
    std::array<uint8_t, 256> flags{};
    flags[RECORD_INBOUND] = 1;
    flags[RECORD_OUTBOUND] = 1;
    return flags;
}();

}  // namespace

std::atomic<uint64_t> indexReadBytes{0};

size_t readSource(const ScanSource& source, uint64_t offset, uint8_t* into, size_t length) {
    if (offset >= source.size) return 0;
    if (length > source.size - offset) length = static_cast<size_t>(source.size - offset);
    size_t got = source.descriptor >= 0 ? readFileAt(source.descriptor, offset, into, length)
                                        : readStreamAt(source.stream, offset, into, length);
    indexReadBytes.fetch_add(got, std::memory_order_relaxed);
    return got;
}

Window windowOn(const ScanSource& source, uint8_t* buffer, size_t blockSize) {
    if (source.memory != nullptr) {
        return {&source, nullptr, blockSize, source.memory, 0, static_cast<size_t>(source.size)};
    }
    return {&source, buffer, blockSize, buffer, 0, 0};
}

// Makes bytes [position, position + need) available, reading want bytes (at least need,
// at most blockSize) from position on when it must read; false when the source ends first.
bool cover(Window& window, uint64_t position, size_t need, size_t want) {
    if (position >= window.base && position + need <= window.base + window.length) return true;
    if (window.source->memory != nullptr) return false;
    window.base = position;
    window.length = readSource(*window.source, position, window.buffer, want);
    return window.length >= need;
}

bool growEntries(Entries& entries, size_t least) {
    if (entries.slice) return false;
    size_t wanted = entries.capacity < INDEX_GROWTH ? INDEX_GROWTH : entries.capacity * 2;
    if (wanted < least) wanted = (least + INDEX_GROWTH - 1) / INDEX_GROWTH * INDEX_GROWTH;
    void* grown =
        resizeBlock(entries.data, entries.capacity * sizeof(uint32_t), wanted * sizeof(uint32_t));
    if (grown == nullptr) return false;
    // A large index is faulted in 2 MiB at a time: per 4 KiB page, the faults would cost
    // more than the scan.
    if (wanted * sizeof(uint32_t) >= HUGE_INDEX_BYTES)
        adviseHugePages(grown, wanted * sizeof(uint32_t));
    entries.data = static_cast<uint32_t*>(grown);
    entries.capacity = wanted;
    return true;
}

void releaseEntries(Entries& entries) {
    unmapBlock(entries.data, entries.capacity * sizeof(uint32_t));
    entries = Entries{};
}

bool goOn(BlockCheck& check) {
    if (check.stop != nullptr && check.stop->load(std::memory_order_relaxed)) return false;
    if (check.halt != nullptr && check.halt->load(std::memory_order_relaxed)) return false;
    if (check.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(check.delayMs));
    if (check.control == nullptr || check.control->keepScanning == nullptr) return true;
    auto now = std::chrono::steady_clock::now();
    if (check.delayMs == 0 && now - check.lastQuestion < QUESTION_INTERVAL) return true;
    check.lastQuestion = now;
    return check.control->keepScanning(check.control->context);
}

// Walks records from walk.position on, counting the shown ones and, with STORE, writing
// their scan offsets to the entries, until a record would begin at or past stopAt (which
// a walk from a record boundary meets exactly), the bytes end, a record begins past the
// offset limit, the check says stop, or the entries are full and can't grow.
namespace {

// The bytes walked since reportedAt, counted in the check's progress.
inline void countWalked(BlockCheck& check, uint64_t position, uint64_t& reportedAt) {
    if (check.progress != nullptr && position > reportedAt) {
        check.progress->done.fetch_add(position - reportedAt, std::memory_order_relaxed);
    }
    reportedAt = position;
}

// The walk, with a filter (FILTERED) or without; with a filter, WORDS when it has words or
// masks to look at beyond its types and its range of times.
template <bool STORE, bool FILTERED, bool WORDS>
void walkShown(Window& window, Walk& walk, uint64_t stopAt, const ScanRules& rules,
               BlockCheck& check) {
    const uint64_t fastEnd = std::min(stopAt, rules.limit + 1);
    const uint32_t showAllFlag = rules.showAll ? 1 : 0;
    // With a filter: the types it lets through among those shown, its range of times as an
    // offset and a width (one unsigned comparison), and whether words are left to look at.
    std::array<uint8_t, 256> shownTypes{};
    uint64_t since = 0;
    uint64_t width = 0;
    bool words = false;
    bool masksOnly = false;
    bool quickMasks = false;
    if constexpr (FILTERED) {
        const LogFilter& filter = *rules.filter;
        for (size_t type = 0; type < 256; ++type) {
            shownTypes[type] =
                static_cast<uint8_t>((SESSION_TYPES[type] | showAllFlag) & filter.types[type]);
        }
        since = static_cast<uint64_t>(filter.since);
        width =
            filter.until > filter.since ? static_cast<uint64_t>(filter.until - filter.since) : 0;
        words = filter.wordCount > 0;
        masksOnly = filter.masksOnly;
        quickMasks = filter.quickMasks > 0;
    }
    const size_t blockSize = window.blockSize;
    Entries& entries = walk.entries;
    uint64_t position = walk.position;
    uint64_t scanOffset = walk.scanOffset;
    uint64_t nextCheck = position + blockSize;
    uint64_t reportedAt = position;
    for (;;) {
        // Fast path, over the whole records in the window that begin before fastEnd and
        // the next check, while the entries have room: no branch on the record's type.
        if (position >= window.base && position < fastEnd) {
            size_t head = static_cast<size_t>(position - window.base);
            size_t headEnd =
                window.length >= LOG_RECORD_SIZE ? window.length - LOG_RECORD_SIZE + 1 : 0;
            uint64_t before = std::min(fastEnd, nextCheck) - window.base;
            if (before < headEnd) headEnd = static_cast<size_t>(before);
            const uint8_t* data = window.data;
            const uint64_t base = window.base;
            uint32_t* out = entries.data;
            size_t count = entries.count;
            const size_t capacity = STORE ? entries.capacity : ~size_t{0};
            while (head < headEnd && count < capacity) {
                uint8_t type = data[head + FIELD_TYPE];
                uint32_t shown = SESSION_TYPES[type] | showAllFlag;
                if constexpr (FILTERED) {
                    const uint8_t* record = data + head;
                    shown = shownTypes[type] & (loadLe32(record + FIELD_TIME) - since < width);
                    // Without words the step stays this short: a test of them here, even
                    // one never taken, would cost a filter of types and times a fifth.
                    if constexpr (WORDS) {
                        if (quickMasks) {
                            shown &= anyQuickMaskMatches(*rules.filter, record);
                            if (!masksOnly && shown != 0) {
                                shown = filterChecksHold(*rules.filter, record);
                            }
                        } else if (words && shown != 0) {
                            shown = filterWordsHold(*rules.filter, record);
                        }
                    }
                }
                if (STORE) out[count] = static_cast<uint32_t>(scanOffset);  // kept when shown
                count += shown;
                head += RECORD_LENGTHS[type];
                // scanOffset = the position behind it when shown, with a mask: sessions and
                // other records mix at random, so a branch here would be mispredicted.
                scanOffset += (base + head - scanOffset) & (0 - static_cast<uint64_t>(shown));
            }
            entries.count = count;
            position = base + head;
        }

        if (position >= nextCheck) {
            nextCheck = position + blockSize;
            countWalked(check, position, reportedAt);
            if (!goOn(check)) {
                walk.end = WalkEnd::Stopped;
                break;
            }
        }
        // One record with every check: at the end of the window, when the entries are
        // full, near the offset limit and at stopAt.
        if (position >= stopAt) {
            walk.end = WalkEnd::Reached;
            break;
        }
        if (position > rules.limit) {
            // Nothing from here on is read: an entry couldn't reach it.
            walk.end = cover(window, position, 1, 1) ? WalkEnd::OffsetLimit : WalkEnd::DataEnd;
            break;
        }
        if (!cover(window, position, RECORD_HEADER_SIZE, blockSize)) {
            walk.end = WalkEnd::DataEnd;
            break;
        }
        uint8_t type = window.data[position - window.base + FIELD_TYPE];
        size_t length = RECORD_LENGTHS[type];
        if (!cover(window, position, length, blockSize)) {
            walk.end = WalkEnd::DataEnd;  // a record cut short ends the log
            break;
        }
        if (FILTERED
                ? !recordShown(rules.showAll, rules.filter, window.data + (position - window.base))
                : !rules.showAll && !isSessionType(type)) {
            position += length;
            continue;
        }
        if (STORE && entries.count == entries.capacity &&
            !growEntries(entries, entries.count + 1)) {
            walk.end = WalkEnd::NoMemory;
            break;
        }
        if (STORE) entries.data[entries.count] = static_cast<uint32_t>(scanOffset);
        ++entries.count;
        position += length;
        scanOffset = position;
    }
    countWalked(check, position, reportedAt);
    walk.position = position;
    walk.scanOffset = scanOffset;
}

}  // namespace

template <bool STORE>
void walkRecords(Window& window, Walk& walk, uint64_t stopAt, const ScanRules& rules,
                 BlockCheck& check) {
    const LogFilter* filter = rules.filter;
    if (filter == nullptr || !filter->active) {
        walkShown<STORE, false, false>(window, walk, stopAt, rules, check);
    } else if (filter->wordCount > 0 || filter->quickMasks > 0) {
        walkShown<STORE, true, true>(window, walk, stopAt, rules, check);
    } else {
        walkShown<STORE, true, false>(window, walk, stopAt, rules, check);
    }
}

template void walkRecords<true>(Window&, Walk&, uint64_t, const ScanRules&, BlockCheck&);

// The calling thread walks everything, appending to index.
ScanOutcome scanSerially(Entries& index, const ScanSource& source, const ScanRules& rules,
                         ScanStart from, const ScanControl& control) {
    size_t blockSize = indexSeams.blockDelayMs > 0 ? SLOW_SCAN_BLOCK : SCAN_BLOCK;
    uint8_t* buffer = nullptr;
    if (source.memory == nullptr) {
        buffer = static_cast<uint8_t*>(mapBlock(blockSize));
        if (buffer == nullptr) return {WalkEnd::NoMemory, from.position, from.scanOffset};
    }
    Window window = windowOn(source, buffer, blockSize);
    BlockCheck check{nullptr, control.stop, &control, indexSeams.blockDelayMs,
                     std::chrono::steady_clock::now(), control.progress};
    Walk walk;
    walk.entries = index;
    walk.position = from.position;
    walk.scanOffset = from.scanOffset;
    walkRecords<true>(window, walk, NO_END, rules, check);
    index = walk.entries;
    unmapBlock(buffer, blockSize);
    return {walk.end, walk.position, walk.scanOffset};
}

namespace {

int threadsToUse() {
    return indexSeams.threads > 0 ? indexSeams.threads : usableCores();
}

ScanOutcome scanLog(Entries& index, const ScanSource& source, const ScanRules& rules,
                    ScanStart from, const ScanControl& control) {
    // Chunks hold record starts up to the offset limit; the last chunk's walk reads on.
    uint64_t end = std::min(source.size, rules.limit + 1);
    uint64_t bytes = end > from.position ? end - from.position : 0;
    bool positional = source.memory != nullptr || source.descriptor >= 0;
    uint64_t chunkBytes = indexSeams.chunkBytes;
    int threads = 1;
    if (positional && (chunkBytes > 0 || bytes >= PARALLEL_FROM)) {
        threads = threadsToUse();
        if (chunkBytes == 0) {
            uint64_t useful = std::max<uint64_t>(1, bytes / BYTES_PER_THREAD);
            if (useful < static_cast<uint64_t>(threads)) threads = static_cast<int>(useful);
            chunkBytes = std::max(SMALLEST_CHUNK, bytes / (threads * CHUNKS_PER_THREAD) + 1);
        }
    }
    if (threads > 1 && bytes > chunkBytes) {
        return scanInChunks(index, source, rules, from, control, end, threads, chunkBytes);
    }
    return scanSerially(index, source, rules, from, control);
}

}  // namespace

// The scan from `from` on, and then once more over what was appended while it ran.
ScanOutcome scanFrom(Entries& index, ScanSource source, const ScanRules& rules, ScanStart from,
                     const ScanControl& control) {
    ScanOutcome outcome = scanLog(index, source, rules, from, control);
    struct stat info;
    if (outcome.end == WalkEnd::DataEnd && source.regularFile &&
        fstat(source.descriptor, &info) == 0 && static_cast<uint64_t>(info.st_size) > source.size) {
        source.size = static_cast<uint64_t>(info.st_size);
        outcome = scanLog(index, source, rules, {outcome.position, outcome.scanOffset}, control);
    }
    return outcome;
}

// A stream's bytes as a scan source: its regular file through the descriptor, else the
// stream itself.
ScanSource sourceOfStream(FILE* stream) {
    ScanSource source{nullptr, -1, stream, NO_END, false};
    int descriptor = fileno(stream);
    struct stat info;
    if (descriptor >= 0 && fstat(descriptor, &info) == 0) {
        if (S_ISREG(info.st_mode)) {
            source.descriptor = descriptor;
            source.size = static_cast<uint64_t>(info.st_size);
            source.regularFile = true;
        } else {
            source.size = 0;  // no log: a directory, a device
        }
    }
    return source;
}
