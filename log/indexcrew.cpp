// The scan of a large log in chunks that threads walk at once. A chunk may begin inside a
// record, and a log carries no marker between records, so a chunk's records are found by
// walking from each of the LOG_RECORD_SIZE offsets at its start: one of them is a record
// boundary (no record is longer), and where all the walks have met, the true walk has
// passed too. The chunk is walked from there; the chunk before walks up to that point.
// Where the walks don't meet soon enough, the chunk before walks through it instead.
#include "log/indexcrew.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "log/mappedblock.h"

namespace {

constexpr uint64_t MEETING_WINDOW = MEETING_BYTES;  // the walks at a chunk's start meet in it
// A member's positional reads, a meeting's bytes in one: smaller than the serial scan's,
// since every member's buffer is faulted in and given back on the way to the first screen,
// and fresh pages cost more than the reads they save.
constexpr size_t CREW_BLOCK = 48 * 1024;
// A walking thread's stack: its deepest call holds the meeting's marks (4 KiB); the
// sanitizers' frames need more.
constexpr size_t CREW_STACK_SIZE = 1 << 20;
constexpr auto SPIN_TIME = std::chrono::milliseconds(2);
constexpr size_t PAGE_BYTES = 4096;
static_assert(CREW_BLOCK >= MEETING_WINDOW + LOG_RECORD_SIZE,
              "a meeting is looked for in one read");
// Below this many bytes of entries, a chunk's pages in the reserve wait for the reserve's
// unmapping: a few MiB held a moment longer cost less than a madvise per chunk, each of
// which interrupts every member on its way.
constexpr size_t GIVE_BACK_FROM = 8 << 20;

// Crew memory kept for later on this thread (keepCrewMemoryForLater): a scan and the
// second one over what was appended meanwhile, a stack and a reserve each.
struct KeptBlock {
    void* block;
    size_t bytes;
};
thread_local bool keepingForLater = false;
thread_local std::array<KeptBlock, 4> keptBlocks{};
thread_local size_t keptCount = 0;

void giveBackLater(void* block, size_t bytes) {
    if (block == nullptr) return;
    if (!keepingForLater || keptCount == keptBlocks.size()) {
        unmapBlock(block, bytes);
        return;
    }
    keptBlocks[keptCount++] = {block, bytes};
}

}  // namespace

// Walk 0 marks where it passes; each other walk goes until it steps on a mark, and from
// there follows walk 0. The last of those steps is where all have met.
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

namespace {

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
    bool givesBack = false;     // the copied chunks' pages in the reserve are given back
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
    crew.givesBack = total * sizeof(uint32_t) >= GIVE_BACK_FROM;
    index.count += total;
    return outcome;
}

// Each member copies the next placed chunk not yet taken into the index, and of a large
// index gives back the pages its entries held in the reserve.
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
        if (whole > 0 && crew.givesBack) madvise(entries.data, whole, MADV_DONTNEED);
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
    Window window = windowOn(*crew.source, member.buffer, CREW_BLOCK);
    const bool asks = member.number == 0;
    BlockCheck check{&crew.stop,
                     crew.control->stop,
                     asks ? crew.control : nullptr,
                     indexSeams.blockDelayMs,
                     std::chrono::steady_clock::now(),
                     crew.control->progress};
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

// The calling thread and threads made for the scan walk the chunks. The threads' stacks
// and buffers are mapped in one block before the first one starts: mapping memory while
// other threads run holds them up.
// False when their memory can't be had.
bool runCrew(Crew& crew, int members) {
    const bool buffered = crew.source->memory == nullptr;
    const size_t perMember = CREW_STACK_SIZE + (buffered ? CREW_BLOCK : 0);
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
    giveBackLater(block, blockBytes);
    return true;
}

}  // namespace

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
    giveBackLater(crew.reserve, reserveBytes);
    // Where the reserve can't be had (a limit on the address space), one thread walks,
    // growing the index as it goes.
    if (!ran) return scanSerially(index, source, rules, from, control);
    return crew.outcome;
}

void keepCrewMemoryForLater(bool later) {
    keepingForLater = later;
}

void giveBackCrewMemory() {
    for (size_t k = 0; k < keptCount; ++k) unmapBlock(keptBlocks[k].block, keptBlocks[k].bytes);
    keptCount = 0;
}
