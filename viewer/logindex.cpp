// Reading log records and building the index of shown records. The scans and the cache
// refills read the log in large blocks and decode records in place; the result is the
// same as reading record by record from the stream.
//
// A large log is cut into chunks that threads walk at once. A chunk may begin inside a
// record, and a log carries no marker between records, so a chunk's records are found by
// walking from each of the LOG_RECORD_SIZE offsets at its start: one of them is a record
// boundary (no record is longer), and where all the walks have met, the true walk has
// passed too. The chunk is walked from there; the chunk before walks up to that point.
// Where the walks don't meet soon enough, the chunk before walks through it instead.
#include "viewer/logindex.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "viewer/mappedblock.h"
#include "viewer/viewerstate.h"

namespace {

constexpr size_t BLOCK_SIZE = 128 * 1024;       // the stream reader's block
constexpr size_t SCAN_BLOCK = 256 * 1024;       // a scan's positional reads
constexpr size_t SLOW_SCAN_BLOCK = 4 * 1024;    // a scan's blocks under the delay seam
constexpr uint64_t MEETING_WINDOW = 64 * 1024;  // the walks at a chunk's start meet in it
constexpr uint64_t PARALLEL_FROM = 4 << 20;     // smaller scans stay on the calling thread
constexpr uint64_t BYTES_PER_THREAD = 2 << 20;
constexpr uint64_t CHUNKS_PER_THREAD = 4;  // so that a slow thread holds up little
constexpr uint64_t SMALLEST_CHUNK = 256 * 1024;
constexpr auto QUESTION_INTERVAL = std::chrono::milliseconds(20);
constexpr uint64_t NO_END = ~uint64_t{0};
// A walking thread's stack: its deepest call holds the meeting's marks (8 KiB); the
// sanitizers' frames need more.
constexpr size_t CREW_STACK_SIZE = 1 << 20;
constexpr auto SPIN_TIME = std::chrono::milliseconds(2);
constexpr size_t PAGE_BYTES = 4096;
constexpr size_t HUGE_INDEX_BYTES = 4 << 20;
static_assert(SCAN_BLOCK >= MEETING_WINDOW + LOG_RECORD_SIZE,
              "a meeting is looked for in one read");

uint64_t offsetLimit = MAX_INDEX_OFFSET;
int seamThreads = 0;
uint64_t seamChunkBytes = 0;
int blockDelayMs = 0;

// 1 for the session types, 0 for the others.
constexpr std::array<uint8_t, 256> SESSION_TYPES = [] {
    std::array<uint8_t, 256> flags{};
    flags[RECORD_INBOUND] = 1;
    flags[RECORD_OUTBOUND] = 1;
    return flags;
}();

// ---- record reads from a stream or from the open log -----------------------------------

// A window on a source read from front to back: bytes [head, tail) of buffer are the
// source's next bytes.
struct BlockReader {
    size_t (*fill)(void* source, uint8_t* into, size_t length);  // the source's next bytes
    void* source;
    uint8_t* buffer;
    size_t size;  // of buffer
    size_t head;
    size_t tail;
    bool atEnd;  // the source gave a short read: nothing more will come
};

// Makes at least need bytes available at head, reading at least want bytes when it has
// to read; false when the source ends first.
[[gnu::noinline]] bool refillBytes(BlockReader& reader, size_t need, size_t want) {
    size_t have = reader.tail - reader.head;
    if (reader.atEnd) return false;
    if (reader.head != 0) {
        std::memmove(reader.buffer, reader.buffer + reader.head, have);
        reader.head = 0;
        reader.tail = have;
    }
    while (have < need) {
        size_t request = need - have > want ? need - have : want;
        size_t room = reader.size - reader.tail;
        if (request > room) request = room;
        size_t got = reader.fill(reader.source, reader.buffer + reader.tail, request);
        reader.tail += got;
        have += got;
        if (got < request) {
            reader.atEnd = true;  // the end, or a read error
            break;
        }
    }
    return have >= need;
}

inline bool ensureBytes(BlockReader& reader, size_t need, size_t want) {
    return reader.tail - reader.head >= need || refillBytes(reader, need, want);
}

// Decodes up to n shown records from the reader; consumed receives the bytes up to the
// end of the last one.
int decodeRecords(BlockReader& reader, LogRecord* records, int n, bool showAll,
                  uint64_t& consumed) {
    uint64_t position = 0;
    consumed = 0;
    int count = 0;
    while (count < n) {
        size_t want = static_cast<size_t>(n - count) * LOG_RECORD_SIZE;
        if (!ensureBytes(reader, RECORD_HEADER_SIZE, want)) break;
        size_t length = RECORD_LENGTHS[reader.buffer[reader.head + FIELD_TYPE]];
        if (!ensureBytes(reader, length, want)) break;
        const uint8_t* bytes = reader.buffer + reader.head;
        reader.head += length;
        position += length;
        if (!showAll && !isSessionType(bytes[FIELD_TYPE])) continue;
        decodeRecord(bytes, length, records[count]);
        ++count;
        consumed = position;
    }
    return count;
}

std::array<uint8_t, BLOCK_SIZE> blockBuffer;

size_t fillFromStream(void* stream, uint8_t* into, size_t length) {
    return std::fread(into, 1, length, static_cast<FILE*>(stream));
}

// The open log read on from an offset.
struct LogCursor {
    const ViewerState* viewer;
    uint64_t offset;
};

size_t fillFromLog(void* cursor, uint8_t* into, size_t length) {
    LogCursor& at = *static_cast<LogCursor*>(cursor);
    size_t got = readLogBytes(*at.viewer, at.offset, into, length);
    at.offset += got;
    return got;
}

// ---- where a scan reads ---------------------------------------------------------------

struct ScanSource {
    const uint8_t* memory;  // the whole log in memory, or null
    int descriptor;         // else positional reads on it, or -1
    FILE* stream;           // else seeks and reads on it, from one thread only
    uint64_t size;          // nothing at or past it is read
    bool regularFile;       // the descriptor's file may have grown when the scan ends
};

size_t readSource(const ScanSource& source, uint64_t offset, uint8_t* into, size_t length) {
    if (offset >= source.size) return 0;
    if (length > source.size - offset) length = static_cast<size_t>(source.size - offset);
    if (source.descriptor >= 0) return readFileAt(source.descriptor, offset, into, length);
    return readStreamAt(source.stream, offset, into, length);
}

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

// ---- walking records ------------------------------------------------------------------

// Entries in a mapped block of capacity entries, or a slice of one that can't grow.
struct Entries {
    uint32_t* data = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    bool slice = false;
};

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

enum class WalkEnd { Reached, DataEnd, OffsetLimit, Stopped, NoMemory };

struct Walk {
    Entries entries;
    uint64_t position = 0;    // where the next record begins
    uint64_t scanOffset = 0;  // where reading for the next shown record begins
    WalkEnd end = WalkEnd::Reached;
};

struct ScanRules {
    bool showAll;
    uint64_t limit;  // the highest offset a record may begin at
};

// Asked once per block of a walk whether to go on.
struct BlockCheck {
    const std::atomic<bool>* stop;  // set when the control said stop, or null
    const std::atomic<bool>* halt;  // the control's own stop flag, for every thread, or null
    const ScanControl* control;     // asked on this thread, or null
    int delayMs;
    std::chrono::steady_clock::time_point lastQuestion;
};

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

// Where the walks from each of the LOG_RECORD_SIZE offsets from `from` on all meet, when
// they meet before `until` and within MEETING_WINDOW: a record boundary, whatever
// record `from` falls into. Walk 0 marks where it passes; each other walk goes until it
// steps on a mark, and from there follows walk 0. The last of those steps is where all
// have met.
bool findMeeting(Window& window, uint64_t from, uint64_t until, uint64_t& meeting) {
    uint64_t end = std::min(from + MEETING_WINDOW, until);
    if (end < from + LOG_RECORD_SIZE) return false;
    size_t span = static_cast<size_t>(end - from) + LOG_RECORD_SIZE - 1;
    cover(window, from, span, span);
    if (window.base > from || window.base + window.length <= from) return false;
    const uint8_t* bytes = window.data + (from - window.base);
    size_t available = static_cast<size_t>(window.base + window.length - from);
    size_t stretch = static_cast<size_t>(end - from);
    // The length of the record at p (relative to from), or 0 when it isn't all there.
    auto lengthAt = [&](size_t p) -> size_t {
        if (p + RECORD_HEADER_SIZE > available) return 0;
        size_t length = RECORD_LENGTHS[bytes[p + FIELD_TYPE]];
        return p + length <= available ? length : 0;
    };
    std::bitset<MEETING_WINDOW> passed;
    for (size_t p = 0; p < stretch;) {
        passed.set(p);
        size_t length = lengthAt(p);
        if (length == 0) break;
        p += length;
    }
    size_t last = 0;
    for (size_t start = 1; start < LOG_RECORD_SIZE; ++start) {
        size_t p = start;
        while (!passed.test(p)) {
            size_t length = lengthAt(p);
            if (length == 0) return false;
            p += length;
            if (p >= stretch) return false;
        }
        if (p > last) last = p;
    }
    meeting = from + last;
    return true;
}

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
                         ScanStart from, const ScanControl& control) {
    size_t blockSize = blockDelayMs > 0 ? SLOW_SCAN_BLOCK : SCAN_BLOCK;
    uint8_t* buffer = nullptr;
    if (source.memory == nullptr) {
        buffer = static_cast<uint8_t*>(mapBlock(blockSize));
        if (buffer == nullptr) return {WalkEnd::NoMemory, from.position, from.scanOffset};
    }
    Window window = windowOn(source, buffer, blockSize);
    BlockCheck check{nullptr, control.stop, &control, blockDelayMs,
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

constexpr uint64_t MEETING_UNKNOWN = ~uint64_t{0};
constexpr uint64_t NO_MEETING = ~uint64_t{1};

struct Chunk {
    uint64_t start = 0;  // the byte the chunk begins at; it ends where the next one begins
    std::atomic<uint64_t> meeting{MEETING_UNKNOWN};  // where its records begin
    bool walked = false;      // its records were walked (chunk 0, or its walks met)
    Walk walk;                // its entries, in its part of the crew's reserve
    uint64_t firstEntry = 0;  // its first entry, once the chunks before it are known
    size_t destination = 0;   // where its entries go in the index
};

// The chunks of one scan and the threads that walk them. Each thread takes the next chunk
// not yet taken and writes its entries into the chunk's part of a reserve mapped for the
// most entries its bytes could hold (untouched, a part costs no memory). When all are
// walked, the calling thread places the chunks in the index, and the threads copy them
// there. Nothing is mapped or unmapped while the threads walk: with threads running on
// other cores, that would interrupt them all.
struct Crew {
    const ScanSource* source;
    ScanRules rules;
    ScanStart from;
    const ScanControl* control;  // asked by the calling thread
    Entries* target;             // the index the chunks are placed behind
    std::vector<Chunk> chunks;
    uint64_t end;  // where the last chunk ends
    uint32_t* reserve = nullptr;
    size_t entriesPerChunk = 0;
    std::atomic<int> nextChunk{0};
    std::atomic<int> nextPlaced{0};
    std::atomic<bool> stop{false};
    std::atomic<int> walking{0};      // members still walking
    std::atomic<bool> placed{false};  // the last member to finish walking placed the chunks
    ScanOutcome outcome{WalkEnd::NoMemory, 0, 0};  // what the placing found
    uint32_t* index = nullptr;  // where the entries go; null when they are dropped
    int lastChunk = -1;         // the last chunk whose entries go into the index
};

// Where chunk c's records begin: worked out by the first thread that needs it, the same
// for every thread after.
uint64_t meetingOf(Crew& crew, Window& window, size_t c) {
    Chunk& chunk = crew.chunks[c];
    uint64_t known = chunk.meeting.load(std::memory_order_acquire);
    if (known != MEETING_UNKNOWN) return known;
    uint64_t until = c + 1 < crew.chunks.size() ? crew.chunks[c + 1].start : crew.end;
    uint64_t found = 0;
    uint64_t meeting = findMeeting(window, chunk.start, until, found) ? found : NO_MEETING;
    if (chunk.meeting.compare_exchange_strong(known, meeting, std::memory_order_acq_rel)) {
        return meeting;
    }
    return known;
}

void walkChunks(Crew& crew, Window& window, BlockCheck& check) {
    const size_t count = crew.chunks.size();
    for (;;) {
        size_t c = static_cast<size_t>(crew.nextChunk.fetch_add(1));
        if (c >= count) break;
        Chunk& chunk = crew.chunks[c];
        Walk& walk = chunk.walk;
        if (!goOn(check)) crew.stop = true;
        if (crew.stop) {
            // Not begun: the index ends before this chunk.
            chunk.walked = true;
            walk.end = WalkEnd::Stopped;
            continue;
        }
        if (c == 0) {
            walk.position = crew.from.position;
            walk.scanOffset = crew.from.scanOffset;
        } else {
            uint64_t meeting = meetingOf(crew, window, c);
            if (meeting == NO_MEETING) continue;  // the chunk before walks through it
            // Its first entry's scan offset depends on the chunks before: set later.
            walk.position = meeting;
            walk.scanOffset = meeting;
        }
        // It walks to the next chunk whose walks meet, using the parts of those between.
        size_t next = c + 1;
        while (next < count && meetingOf(crew, window, next) == NO_MEETING) ++next;
        uint64_t stopAt = next < count ? crew.chunks[next].meeting.load() : NO_END;
        walk.entries = {crew.reserve + c * crew.entriesPerChunk, 0,
                        (next - c) * crew.entriesPerChunk, true};
        chunk.walked = true;
        walkRecords<true>(window, walk, stopAt, crew.rules, check);
        if (walk.end == WalkEnd::Stopped) crew.stop = true;
    }
}

// Places the walked chunks in order, up to the first whose walk ended early, behind what
// the target index holds, and grows it for them.
ScanOutcome placeChunks(Crew& crew) {
    Entries& index = *crew.target;
    ScanOutcome outcome{WalkEnd::DataEnd, crew.from.position, crew.from.scanOffset};
    size_t total = 0;
    uint64_t carry = crew.from.scanOffset;
    for (size_t c = 0; c < crew.chunks.size(); ++c) {
        Chunk& chunk = crew.chunks[c];
        // A chunk whose walks don't meet is walked by the one before.
        if (!chunk.walked) continue;
        const Walk& walk = chunk.walk;
        chunk.destination = index.count + total;
        chunk.firstEntry = carry;
        total += walk.entries.count;
        if (walk.entries.count > 0) carry = walk.scanOffset;
        crew.lastChunk = static_cast<int>(c);
        outcome = {walk.end, walk.position, carry};
        if (walk.end != WalkEnd::Reached) break;
    }
    if (total == 0 || outcome.end == WalkEnd::NoMemory) return outcome;
    if (index.count + total > index.capacity && !growEntries(index, index.count + total)) {
        outcome.end = WalkEnd::NoMemory;
        return outcome;
    }
    crew.index = index.data;
    index.count += total;
    return outcome;
}

// Each member copies the next placed chunk not yet taken into the index, and gives back
// the pages its entries held in the reserve.
void copyChunks(Crew& crew) {
    for (;;) {
        int c = crew.nextPlaced.fetch_add(1);
        if (c > crew.lastChunk || crew.index == nullptr) break;
        const Chunk& chunk = crew.chunks[static_cast<size_t>(c)];
        const Entries& entries = chunk.walk.entries;
        if (!chunk.walked || entries.count == 0) continue;
        uint32_t* to = crew.index + chunk.destination;
        std::memcpy(to, entries.data, entries.count * sizeof(uint32_t));
        to[0] = static_cast<uint32_t>(chunk.firstEntry);
        // Here, by the threads at once: the calling thread alone would take longer.
        size_t whole = (entries.count + 1) * sizeof(uint32_t) / PAGE_BYTES * PAGE_BYTES;
        if (whole > 0) madvise(entries.data, whole, MADV_DONTNEED);
    }
}

// One member of the crew: its stack (for the threads made) and its read buffer, in one
// block with the others'. Member 0 is the calling thread.
struct CrewMember {
    Crew* crew;
    std::vector<CrewMember>* members;
    size_t number;
    uint8_t* stack;
    uint8_t* buffer;  // null when the log is in memory
    pthread_t thread;
    bool made;
};

// Members in a tree: member k makes members 2k + 1 and 2k + 2 before it walks, so that
// the making is not held up by the members already walking on a busy machine.
size_t membersBelow(size_t k, size_t count) {
    size_t total = 0;
    for (size_t low = k, high = k; low < count; low = 2 * low + 1, high = 2 * high + 2) {
        total += std::min(high, count - 1) - low + 1;
    }
    return total;
}

void* runCrewMember(void* argument);

void makeCrewMember(std::vector<CrewMember>& members, size_t k) {
    if (k >= members.size()) return;
    CrewMember& member = members[k];
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
        member.made = pthread_attr_setstack(&attributes, member.stack, CREW_STACK_SIZE) == 0 &&
                      pthread_create(&member.thread, &attributes, runCrewMember, &member) == 0;
        pthread_attr_destroy(&attributes);
    }
    // Fewer members do the same work.
    if (!member.made) member.crew->walking -= static_cast<int>(membersBelow(k, members.size()));
}

// Until the chunks are placed. The members mostly finish within a few blocks of each
// other, and a thread that sleeps can take a millisecond to run again, so it spins first.
// The calling thread keeps asking its control meanwhile.
void awaitPlacing(Crew& crew, BlockCheck* asking) {
    auto spinUntil = std::chrono::steady_clock::now() + SPIN_TIME;
    while (!crew.placed.load()) {
        if (asking != nullptr) {
            if (!goOn(*asking)) crew.stop = true;
            if (std::chrono::steady_clock::now() > spinUntil) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else {
                std::this_thread::yield();
            }
        } else if (std::chrono::steady_clock::now() > spinUntil) {
            crew.placed.wait(false);
        } else {
            std::this_thread::yield();
        }
    }
}

void crewWork(CrewMember& member) {
    Crew& crew = *member.crew;
    makeCrewMember(*member.members, 2 * member.number + 1);
    makeCrewMember(*member.members, 2 * member.number + 2);
    Window window = windowOn(*crew.source, member.buffer, SCAN_BLOCK);
    const bool asks = member.number == 0;
    BlockCheck check{&crew.stop, crew.control->stop, asks ? crew.control : nullptr, blockDelayMs,
                     std::chrono::steady_clock::now()};
    walkChunks(crew, window, check);
    if (crew.walking.fetch_sub(1) == 1) {
        crew.outcome = placeChunks(crew);
        crew.placed = true;
        crew.placed.notify_all();
    } else {
        awaitPlacing(crew, asks ? &check : nullptr);
    }
    copyChunks(crew);
}

void* runCrewMember(void* argument) {
    crewWork(*static_cast<CrewMember*>(argument));
    return nullptr;
}

int threadsToUse() {
    if (seamThreads > 0) return seamThreads;
    unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

// The calling thread and threads made for the scan walk the chunks. The threads' stacks
// and buffers are mapped in one block before the first one starts: mapping memory while
// other threads run holds them up.
// False when their memory can't be had.
bool runCrew(Crew& crew, int members) {
    const bool buffered = crew.source->memory == nullptr;
    const size_t perMember = CREW_STACK_SIZE + (buffered ? SCAN_BLOCK : 0);
    const size_t blockBytes = perMember * static_cast<size_t>(members);
    uint8_t* block = static_cast<uint8_t*>(mapBlock(blockBytes));
    if (block == nullptr) return false;
    std::vector<CrewMember> crewMembers(static_cast<size_t>(members));
    for (size_t k = 0; k < crewMembers.size(); ++k) {
        uint8_t* own = block + perMember * k;
        crewMembers[k] = {
            &crew,       &crewMembers, k, own, buffered ? own + CREW_STACK_SIZE : nullptr,
            pthread_t{}, k == 0};
    }
    crew.walking = members;
    crewWork(crewMembers[0]);
    for (size_t k = 1; k < crewMembers.size(); ++k) {
        if (crewMembers[k].made) pthread_join(crewMembers[k].thread, nullptr);
    }
    unmapBlock(block, blockBytes);
    return true;
}

ScanOutcome scanInChunks(Entries& index, const ScanSource& source, const ScanRules& rules,
                         ScanStart from, const ScanControl& control, uint64_t end, int threads,
                         uint64_t chunkBytes) {
    Crew crew;
    crew.source = &source;
    crew.rules = rules;
    crew.from = from;
    crew.end = end;
    size_t count = static_cast<size_t>((end - from.position + chunkBytes - 1) / chunkBytes);
    crew.chunks = std::vector<Chunk>(count);
    for (size_t c = 0; c < count; ++c) crew.chunks[c].start = from.position + c * chunkBytes;
    if (threads > static_cast<int>(count)) threads = static_cast<int>(count);
    // A chunk's walk may run on past its end to where the next one's walks meet, and one
    // entry is written ahead of the count.
    // Whole pages each, so that a chunk's pages can be given back on their own.
    const size_t pageEntries = PAGE_BYTES / sizeof(uint32_t);
    size_t most = static_cast<size_t>((chunkBytes + MEETING_WINDOW) / RECORD_HEADER_SIZE) + 2;
    crew.entriesPerChunk = (most + pageEntries - 1) / pageEntries * pageEntries;
    size_t reserveBytes = crew.entriesPerChunk * count * sizeof(uint32_t);
    crew.reserve = static_cast<uint32_t*>(mapBlock(reserveBytes));
    crew.control = &control;
    crew.target = &index;
    bool ran = crew.reserve != nullptr && runCrew(crew, threads);
    unmapBlock(crew.reserve, reserveBytes);
    // Where the reserve can't be had (a limit on the address space), one thread walks,
    // growing the index as it goes.
    if (!ran) return scanSerially(index, source, rules, from, control);
    return crew.outcome;
}

ScanOutcome scanLog(Entries& index, const ScanSource& source, const ScanRules& rules,
                    ScanStart from, const ScanControl& control) {
    // Chunks hold record starts up to the offset limit; the last chunk's walk reads on.
    uint64_t end = std::min(source.size, rules.limit + 1);
    uint64_t bytes = end > from.position ? end - from.position : 0;
    bool positional = source.memory != nullptr || source.descriptor >= 0;
    uint64_t chunkBytes = seamChunkBytes;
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

// The remembered offset found again in the finished index: the first entry at or past it,
// or the one before when it lies inside that one's scan range; the last entry when the
// remembered record lies behind every shown one. Used up either way (also on an empty
// list), so that it can't act on a later indexing of another file.
int32_t refind(ViewerState& viewer) {
    uint32_t remembered = viewer.rememberedOffset;
    if (remembered == NO_REMEMBERED_OFFSET) return NO_REFOUND_INDEX;
    viewer.rememberedOffset = NO_REMEMBERED_OFFSET;
    int count = viewer.recordCount;
    if (count == 0) return NO_REFOUND_INDEX;
    const uint32_t* first = viewer.recordIndex;
    const uint32_t* found = std::lower_bound(first, first + count, remembered);
    int32_t at = static_cast<int32_t>(found - first);
    if (at == count) return count - 1;
    if (*found == remembered) return at;
    return at > 0 ? at - 1 : 0;
}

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

// The scan's entries become the viewer's index, which has none.
IndexResult installIndex(ViewerState& viewer, Entries& index, const ScanOutcome& outcome) {
    if (outcome.end == WalkEnd::NoMemory) {
        releaseEntries(index);
        viewer.rememberedOffset = NO_REMEMBERED_OFFSET;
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
    viewer.recordIndex = index.data;
    viewer.recordCount = static_cast<int>(index.count);
    viewer.recordIndexCapacity = index.capacity;
    index = Entries{};
    IndexResult result{IndexEnd::Complete, refind(viewer)};
    if (outcome.end == WalkEnd::Stopped) result.end = IndexEnd::Stopped;
    if (outcome.end == WalkEnd::OffsetLimit) result.end = IndexEnd::OffsetLimit;
    return result;
}

IndexResult indexSource(ViewerState& viewer, ScanSource source, uint64_t from,
                        const ScanControl& control) {
    releaseRecordIndex(viewer);
    Entries index;
    ScanOutcome outcome = scanFrom(index, source, {viewer.showAll, offsetLimit}, from, control);
    return installIndex(viewer, index, outcome);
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

// ---- an index built ahead --------------------------------------------------------------

// One scan of the open log on a thread of its own, begun before the index is needed and
// taken over by the calling thread when it is. Nothing of the viewer's is touched by the
// thread: it has the log's descriptor and the rules, and leaves its entries here.
struct Ahead {
    bool running = false;  // the calling thread's: begun, not yet taken over or cancelled
    pthread_t thread{};
    ScanSource source{};
    ScanRules rules{};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;  // under mutex: the scan is over
    Entries index;      // the thread's until it is joined
    ScanOutcome outcome{WalkEnd::NoMemory, 0, 0};
};
Ahead ahead;

void* scanAhead(void*) {
    ScanControl control{nullptr, nullptr, &ahead.stop};
    ScanOutcome outcome = scanFrom(ahead.index, ahead.source, ahead.rules, 0, control);
    std::lock_guard lock(ahead.mutex);
    ahead.outcome = outcome;
    ahead.done = true;
    ahead.ended.notify_all();
    return nullptr;
}

// The thread is ended and joined; its entries stay for the caller.
void joinAhead() {
    pthread_join(ahead.thread, nullptr);
    ahead.running = false;
    ahead.done = false;
    ahead.stop = false;
}

}  // namespace

bool readLogRecord(LogRecord& record, FILE* stream, bool showAll) {
    std::memset(record.bytes, 0, LOG_RECORD_SIZE);
    for (;;) {
        if (std::fread(record.bytes, 1, RECORD_HEADER_SIZE, stream) != RECORD_HEADER_SIZE) {
            return false;
        }
        uint8_t type = recordType(record);
        size_t body = recordBodySize(type);
        if (body != 0) {
            size_t field = recordBodyField(type);
            if (std::fread(record.bytes + field, 1, body, stream) != body) return false;
        }
        if (isSessionType(type) || showAll) return true;
    }
}

int readLogRecords(FILE* stream, LogRecord* records, int n, bool showAll) {
    if (n <= 0) return 0;
    off_t start = ftello(stream);
    if (start < 0) {
        // A stream without a position can't be put back after a block read.
        int count = 0;
        while (count < n && readLogRecord(records[count], stream, showAll)) ++count;
        return count;
    }
    BlockReader reader{fillFromStream, stream, blockBuffer.data(), blockBuffer.size(), 0, 0, false};
    uint64_t consumed = 0;
    int count = decodeRecords(reader, records, n, showAll, consumed);
    fseeko(stream, start + static_cast<off_t>(consumed), SEEK_SET);
    return count;
}

int readLogRecordsAt(const ViewerState& viewer, uint64_t offset, LogRecord* records, int n,
                     bool showAll) {
    if (n <= 0) return 0;
    // On the stack: readers on other threads may refill at the same time.
    std::array<uint8_t, 64 * 1024> buffer;
    LogCursor cursor{&viewer, offset};
    BlockReader reader{fillFromLog, &cursor, buffer.data(), buffer.size(), 0, 0, false};
    uint64_t consumed = 0;
    return decodeRecords(reader, records, n, showAll, consumed);
}

IndexResult indexOpenLog(ViewerState& viewer, const ScanControl& control) {
    if (viewer.logBytes != nullptr) {
        ScanSource source{viewer.logBytes, -1, nullptr, viewer.logSize, false};
        return indexSource(viewer, source, 0, control);
    }
    if (viewer.logStream == nullptr) {
        releaseRecordIndex(viewer);
        viewer.rememberedOffset = NO_REMEMBERED_OFFSET;
        return {IndexEnd::Complete, NO_REFOUND_INDEX};
    }
    return indexSource(viewer, sourceOfStream(viewer.logStream), 0, control);
}

int32_t buildRecordIndex(ViewerState& viewer, FILE* stream) {
    off_t start = ftello(stream);
    uint64_t from = start > 0 ? static_cast<uint64_t>(start) : 0;
    return indexSource(viewer, sourceOfStream(stream), from, {}).refound;
}

bool startIndexAhead(ViewerState& viewer) {
    if (ahead.running || viewer.logStream == nullptr || viewer.logBytes != nullptr) return false;
    ScanSource source = sourceOfStream(viewer.logStream);
    if (!source.regularFile) return false;
    releaseRecordIndex(viewer);
    ahead.source = source;
    ahead.rules = {viewer.showAll, offsetLimit};
    ahead.index = Entries{};
    if (pthread_create(&ahead.thread, nullptr, scanAhead, nullptr) != 0) return false;
    ahead.running = true;
    return true;
}

bool indexAheadRunning() {
    return ahead.running;
}

IndexResult finishIndexAhead(ViewerState& viewer, const ScanControl& control) {
    // As often as a scan on this thread would ask.
    const auto interval =
        blockDelayMs > 0 ? std::chrono::milliseconds(blockDelayMs) : QUESTION_INTERVAL;
    std::unique_lock lock(ahead.mutex);
    while (!ahead.ended.wait_for(lock, interval, [] { return ahead.done; })) {
        // Asked without the lock: the question may take its time (it reads keys).
        lock.unlock();
        bool goOn = control.keepScanning == nullptr || control.keepScanning(control.context);
        lock.lock();
        if (!goOn) {
            ahead.stop = true;
            ahead.ended.wait(lock, [] { return ahead.done; });
        }
    }
    lock.unlock();
    joinAhead();
    releaseRecordIndex(viewer);
    return installIndex(viewer, ahead.index, ahead.outcome);
}

void cancelIndexAhead() {
    if (!ahead.running) return;
    ahead.stop = true;
    joinAhead();
    releaseEntries(ahead.index);
}

void releaseRecordIndex(ViewerState& viewer) {
    unmapBlock(viewer.recordIndex, viewer.recordIndexCapacity * sizeof(uint32_t));
    viewer.recordIndex = nullptr;
    viewer.recordCount = 0;
    viewer.recordIndexCapacity = 0;
}

void setIndexOffsetLimit(uint64_t limit) {
    // Never above MAX_INDEX_OFFSET: an entry must not read as NO_REMEMBERED_OFFSET.
    offsetLimit = limit < MAX_INDEX_OFFSET ? limit : MAX_INDEX_OFFSET;
}

uint64_t indexOffsetLimit() {
    return offsetLimit;
}

void setIndexParallelism(int threads, uint64_t chunkBytes) {
    seamThreads = threads;
    seamChunkBytes = chunkBytes;
}

void setIndexBlockDelay(int ms) {
    blockDelayMs = ms;
}
