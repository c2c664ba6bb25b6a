// The pieces the index's scans share: where a scan reads, the entries it writes, the walk
// over records and the scan of a whole log, on one thread or in chunks on many.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "log/filter.h"
#include "log/logindex.h"

constexpr size_t SCAN_BLOCK = 256 * 1024;  // a scan's positional reads
constexpr auto QUESTION_INTERVAL = std::chrono::milliseconds(20);
constexpr uint64_t NO_END = ~uint64_t{0};

// What the test seams set (logindex.cpp).
struct IndexSeams {
    uint64_t offsetLimit = MAX_INDEX_OFFSET;
    int threads = 0;
    uint64_t chunkBytes = 0;
    int blockDelayMs = 0;
};
extern IndexSeams indexSeams;
extern std::atomic<uint64_t> indexReadBytes;  // what indexBytesRead tells

// ---- where a scan reads ---------------------------------------------------------------

struct ScanSource {
    const uint8_t* memory;  // the whole log in memory, or null
    int descriptor;         // else positional reads on it, or -1
    FILE* stream;           // else seeks and reads on it, from one thread only
    uint64_t size;          // nothing at or past it is read
    bool regularFile;       // the descriptor's file may have grown when the scan ends
};

// Reads from the source (not in memory) for a scan; the bytes are counted for the test seam
// indexBytesRead.
size_t readSource(const ScanSource& source, uint64_t offset, uint8_t* into, size_t length);

// The bytes a walk sees: the log itself when it is in memory, else a block read into the
// walker's buffer.
struct Window {
    const ScanSource* source;
    uint8_t* buffer;  // blockSize bytes, when the source is not in memory
    size_t blockSize;
    const uint8_t* data;  // the source's bytes from base on
    uint64_t base;
    size_t length;
};

Window windowOn(const ScanSource& source, uint8_t* buffer, size_t blockSize);
// Makes bytes [position, position + need) available, reading want bytes (at least need,
// at most blockSize) from position on when it must read; false when the source ends first.
bool cover(Window& window, uint64_t position, size_t need, size_t want);

// A stream's bytes as a scan source: its regular file through the descriptor, else the
// stream itself.
ScanSource sourceOfStream(FILE* stream);

// ---- walking records ------------------------------------------------------------------

// Entries in a mapped block of capacity entries, or a slice of one that can't grow.
struct Entries {
    uint32_t* data = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    bool slice = false;
};

bool growEntries(Entries& entries, size_t least);
void releaseEntries(Entries& entries);

enum class WalkEnd { Reached, DataEnd, OffsetLimit, Stopped, NoMemory };

struct Walk {
    Entries entries;
    uint64_t position = 0;    // where the next record begins
    uint64_t scanOffset = 0;  // where reading for the next shown record begins
    WalkEnd end = WalkEnd::Reached;
};

struct ScanRules {
    bool showAll;
    uint64_t limit;                     // the highest offset a record may begin at
    const LogFilter* filter = nullptr;  // the filter's words, or null for none
};

// Asked once per block of a walk whether to go on.
struct BlockCheck {
    const std::atomic<bool>* stop;  // set when the control said stop, or null
    const std::atomic<bool>* halt;  // the control's own stop flag, for every thread, or null
    const ScanControl* control;     // asked on this thread, or null
    int delayMs;
    std::chrono::steady_clock::time_point lastQuestion;
    WorkProgress* progress = nullptr;  // where the bytes walked are counted, or null
};

bool goOn(BlockCheck& check);

// Walks records from walk.position on, counting the shown ones and, with STORE, writing
// their scan offsets to the entries, until a record would begin at or past stopAt (which
// a walk from a record boundary meets exactly), the bytes end, a record begins past the
// offset limit, the check says stop, or the entries are full and can't grow.
template <bool STORE>
void walkRecords(Window& window, Walk& walk, uint64_t stopAt, const ScanRules& rules,
                 BlockCheck& check);
extern template void walkRecords<true>(Window&, Walk&, uint64_t, const ScanRules&, BlockCheck&);

// ---- the scan of a whole log ----------------------------------------------------------

struct ScanStart {
    uint64_t position;
    uint64_t scanOffset;
};

struct ScanOutcome {
    WalkEnd end;
    uint64_t position;
    uint64_t scanOffset;
};

// The calling thread walks everything, appending to index.
ScanOutcome scanSerially(Entries& index, const ScanSource& source, const ScanRules& rules,
                         ScanStart from, const ScanControl& control);
// The scan from `from` on, and then once more over what was appended while it ran.
ScanOutcome scanFrom(Entries& index, ScanSource source, const ScanRules& rules, ScanStart from,
                     const ScanControl& control);

// The scan's entries over source become the log's index, which has none, and the log's
// reach is what the scan read (logindex.cpp).
IndexResult installIndex(OpenLog& log, Entries& index, const ScanOutcome& outcome,
                         const ScanSource& source);
