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

size_t readSource(const ScanSource& source, uint64_t offset, uint8_t* into, size_t length) {
    if (offset >= source.size) return 0;
    if (length > source.size - offset) length = static_cast<size_t>(source.size - offset);
    if (source.descriptor >= 0) return readFileAt(source.descriptor, offset, into, length);
    return readStreamAt(source.stream, offset, into, length);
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
template <bool STORE>
void walkRecords(Window& window, Walk& walk, uint64_t stopAt, const ScanRules& rules,
                 BlockCheck& check) {
    const uint64_t fastEnd = std::min(stopAt, rules.limit + 1);
    const uint32_t showAllFlag = rules.showAll ? 1 : 0;
    const size_t blockSize = window.blockSize;
    Entries& entries = walk.entries;
    uint64_t position = walk.position;
    uint64_t scanOffset = walk.scanOffset;
    uint64_t nextCheck = position + blockSize;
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
        if (!rules.showAll && !isSessionType(type)) {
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
    walk.position = position;
    walk.scanOffset = scanOffset;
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
                     std::chrono::steady_clock::now()};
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
ScanOutcome scanFrom(Entries& index, ScanSource source, const ScanRules& rules, uint64_t from,
                     const ScanControl& control) {
    ScanOutcome outcome = scanLog(index, source, rules, {from, from}, control);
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
