// The scan of a large log in chunks that threads walk at once. A chunk may begin inside a
// record, and a log carries no marker between records, so a chunk's records are found by
// walking from each of the LOG_RECORD_SIZE offsets at its start: one of them is a record
// boundary (no record is longer), and where all the walks have met, the true walk has
// passed too. The chunk is walked from there; the chunk before walks up to that point.
// Where the walks don't meet soon enough, the chunk before walks through it instead.
// The scan is done when every chunk is, whoever walked it: a thread that starts late finds
// nothing left, and a chunk whose walker has stopped going on (its thread put off on a busy
// machine) is walked once more by a thread with nothing else to do, the first to finish
// giving the chunk its entries. Threads with nothing to do wait for an event, never spin.
#include "log/indexcrew.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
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
constexpr size_t PAGE_BYTES = 4096;
static_assert(CREW_BLOCK >= MEETING_WINDOW + LOG_RECORD_SIZE,
              "a meeting is looked for in one read");
// Below this many bytes of entries, a chunk's pages in the reserve wait for the reserve's
// unmapping: a few MiB held a moment longer cost less than a madvise per chunk, each of
// which interrupts every member on its way.
constexpr size_t GIVE_BACK_FROM = 8 << 20;
// A chunk is walked a stretch at a time, its progress told after each: a walk that has told
// none for STALL_TIME (some twenty stretches on an idle machine) has stopped going on, and
// is walked again by a thread with nothing else to do. Such threads look every STALL_LOOK.
constexpr uint64_t WALK_STRETCH = 128 * 1024;
constexpr auto STALL_TIME = std::chrono::milliseconds(1);
constexpr auto STALL_LOOK = std::chrono::microseconds(250);

int64_t nowTicks() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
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
constexpr int UNSETTLED = -1;
constexpr int STOPPED = 2;  // settled as stopped, by whichever thread saw the stop

// One walk of a chunk: the first taker's, or a second one when the first had stopped going
// on.
struct ChunkWalk {
    bool walked = false;  // its records were walked (chunk 0, or its walks met)
    Walk walk;            // its entries, in its part of the crew's reserve
};

struct Chunk {
    uint64_t start = 0;  // the byte the chunk begins at; it ends where the next one begins
    std::atomic<uint64_t> meeting{MEETING_UNKNOWN};  // where its records begin
    std::atomic<int> walks{0};            // walks begun on it: the first, at most one more
    std::atomic<int> settled{UNSETTLED};  // the walk whose entries it takes, once one is done
    std::atomic<int64_t> progress{0};     // when its first walk last told how far it is
    ChunkWalk walked[2];
    uint64_t firstEntry = 0;  // its first entry, once the chunks before it are known
    size_t destination = 0;   // where its entries go in the index
};

struct Crew;

// One member of the crew: its stack (for the threads made) and its read buffer, in one
// block with the others'. Member 0 is the calling thread.
struct CrewMember {
    Crew* crew;
    size_t number;
    uint8_t* stack;
    uint8_t* buffer;  // null when the log is in memory
    pthread_t thread;
    bool made;
};

// The chunks of one scan and the threads that walk them. Each thread takes the next chunk
// not yet taken and writes its entries into the chunk's part of a reserve mapped for the
// most entries its bytes could hold (untouched, a part costs no memory); a second walk of a
// chunk writes into one of the parts behind the chunks'. When every chunk is settled, the
// thread that settled the last places the chunks in the index, and the threads copy them
// there. Nothing is mapped or unmapped while the threads walk: with threads running on
// other cores, that would interrupt them all. Made on the heap: its threads may still be
// going when the scan's caller has its index (keepCrewMemoryForLater).
struct Crew {
    ScanSource source;  // its own: a thread may read on once the caller's is gone
    ScanRules rules;
    ScanStart from;
    const ScanControl* control;  // asked by the calling thread
    Entries* target;             // the index the chunks are placed behind
    std::vector<Chunk> chunks;
    uint64_t end;  // where the last chunk ends
    uint32_t* reserve = nullptr;
    size_t reserveBytes = 0;
    size_t entriesPerChunk = 0;
    int secondWalks = 0;  // parts of the reserve for second walks
    std::atomic<int> secondWalksTaken{0};
    std::atomic<int> nextChunk{0};
    std::atomic<int> chunksSettled{0};
    std::atomic<int> nextPlaced{0};
    std::atomic<int> copiesLeft{-1};  // chunks still to be copied into the index, once placed
    std::atomic<bool> stop{false};
    std::atomic<bool> placed{false};               // the chunks are placed and may be copied
    std::mutex lock;                               // for waiting on changed
    std::condition_variable changed;               // placed, or the copies done
    ScanOutcome outcome{WalkEnd::NoMemory, 0, 0};  // what the placing found
    uint32_t* index = nullptr;  // where the entries go; null when they are dropped
    int lastChunk = -1;         // the last chunk whose entries go into the index
    bool givesBack = false;     // the copied chunks' pages in the reserve are given back
    std::vector<CrewMember> members;
    uint8_t* block = nullptr;  // the members' stacks and buffers
    size_t blockBytes = 0;
    bool ownsDescriptor = false;  // source.descriptor is the crew's own, closed at its end
};

// The walk that settled chunk, once one has.
const ChunkWalk& settledWalk(const Chunk& chunk) {
    static const ChunkWalk STOPPED_WALK{true, {Entries{}, 0, 0, WalkEnd::Stopped}};
    const int which = chunk.settled.load(std::memory_order_acquire);
    return which == STOPPED ? STOPPED_WALK : chunk.walked[which];
}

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

// Wakes the threads waiting on the crew, once what they wait for is set.
void tellCrew(Crew& crew) {
    { std::lock_guard<std::mutex> guard(crew.lock); }
    crew.changed.notify_all();
}

// Places the settled chunks in order, up to the first whose walk ended early, behind what
// the target index holds, and grows it for them.
ScanOutcome placeChunks(Crew& crew) {
    Entries& index = *crew.target;
    ScanOutcome outcome{WalkEnd::DataEnd, crew.from.position, crew.from.scanOffset};
    size_t total = 0;
    uint64_t carry = crew.from.scanOffset;
    for (size_t c = 0; c < crew.chunks.size(); ++c) {
        Chunk& chunk = crew.chunks[c];
        const ChunkWalk& settled = settledWalk(chunk);
        // A chunk whose walks don't meet is walked by the one before.
        if (!settled.walked) continue;
        const Walk& walk = settled.walk;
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

// Gives chunk c the entries of its walk number `which` (or none: STOPPED, after a stop the
// index ends before it), unless it has been settled already; the thread that settles the
// last chunk places them all.
void settleChunk(Crew& crew, size_t c, int which) {
    int unsettled = UNSETTLED;
    if (!crew.chunks[c].settled.compare_exchange_strong(unsettled, which,
                                                        std::memory_order_acq_rel)) {
        return;
    }
    if (crew.chunksSettled.fetch_add(1, std::memory_order_acq_rel) + 1 !=
        static_cast<int>(crew.chunks.size())) {
        return;
    }
    crew.outcome = placeChunks(crew);
    crew.copiesLeft.store(crew.index == nullptr ? 0 : crew.lastChunk + 1);
    crew.stop = true;  // a walk still going is one that came second: it can end
    crew.placed.store(true, std::memory_order_release);
    tellCrew(crew);
}

// Walk number `which` of chunk c (0 the first, 1 a second one): from its records' start to
// the next chunk whose walks meet, using the parts of those between, a stretch at a time.
// It gives up as soon as another walk has settled the chunk.
void walkChunk(Crew& crew, Window& window, BlockCheck& check, size_t c, int which) {
    const size_t count = crew.chunks.size();
    Chunk& chunk = crew.chunks[c];
    ChunkWalk& mine = chunk.walked[which];
    if (crew.stop) {
        settleChunk(crew, c, STOPPED);
        return;
    }
    Walk& walk = mine.walk;
    if (c == 0) {
        walk.position = crew.from.position;
        walk.scanOffset = crew.from.scanOffset;
    } else {
        uint64_t meeting = meetingOf(crew, window, c);
        if (meeting == NO_MEETING) {  // the chunk before walks through it
            mine.walked = false;
            settleChunk(crew, c, which);
            return;
        }
        // Its first entry's scan offset depends on the chunks before: set later.
        walk.position = meeting;
        walk.scanOffset = meeting;
    }
    size_t next = c + 1;
    while (next < count && meetingOf(crew, window, next) == NO_MEETING) ++next;
    const uint64_t stopAt = next < count ? crew.chunks[next].meeting.load() : NO_END;
    if (which == 0) {
        walk.entries = {crew.reserve + c * crew.entriesPerChunk, 0,
                        (next - c) * crew.entriesPerChunk, true};
    } else {
        // A second walk has a chunk's part of its own; one that would run through the
        // chunks after is left to the first.
        int part = next == c + 1 ? crew.secondWalksTaken.fetch_add(1) : crew.secondWalks;
        if (part >= crew.secondWalks) return;
        walk.entries = {crew.reserve + (count + static_cast<size_t>(part)) * crew.entriesPerChunk,
                        0, crew.entriesPerChunk, true};
    }
    mine.walked = true;
    for (;;) {
        walkRecords<true>(window, walk, std::min(stopAt, walk.position + WALK_STRETCH), crew.rules,
                          check);
        if (walk.end != WalkEnd::Reached || walk.position >= stopAt) break;
        if (chunk.settled.load(std::memory_order_relaxed) != UNSETTLED) return;
        if (which == 0) chunk.progress.store(nowTicks(), std::memory_order_relaxed);
    }
    if (walk.end == WalkEnd::Stopped) crew.stop = true;
    settleChunk(crew, c, which);
}

// A chunk whose only walk has told no progress for STALL_TIME, taken for a second walk;
// the chunks' count when there is none.
size_t stalledChunk(Crew& crew) {
    const size_t count = crew.chunks.size();
    if (crew.secondWalksTaken.load(std::memory_order_relaxed) >= crew.secondWalks) return count;
    const int64_t before =
        nowTicks() -
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(STALL_TIME).count();
    for (size_t c = 0; c < count; ++c) {
        Chunk& chunk = crew.chunks[c];
        if (chunk.settled.load(std::memory_order_acquire) != UNSETTLED ||
            chunk.walks.load(std::memory_order_acquire) != 1 ||
            chunk.progress.load(std::memory_order_relaxed) > before) {
            continue;
        }
        int one = 1;
        if (chunk.walks.compare_exchange_strong(one, 2)) return c;
    }
    return count;
}

// Takes the chunks not yet taken, one at a time, then walks again those whose walks have
// stopped going on, until every chunk is settled; waits meanwhile, without spinning. After
// a stop every chunk not yet settled is settled as stopped, so that none waits for a walk
// that is put off. The calling thread (asks) keeps asking its control.
void walkChunks(Crew& crew, Window& window, BlockCheck& check, bool asks) {
    const size_t count = crew.chunks.size();
    for (;;) {
        size_t c = static_cast<size_t>(crew.nextChunk.fetch_add(1));
        if (c >= count) break;
        if (!goOn(check)) crew.stop = true;
        Chunk& chunk = crew.chunks[c];
        chunk.progress.store(nowTicks(), std::memory_order_relaxed);
        chunk.walks.store(1, std::memory_order_release);
        walkChunk(crew, window, check, c, 0);
    }
    while (!crew.placed.load(std::memory_order_acquire)) {
        if (asks && !crew.stop && !goOn(check)) crew.stop = true;
        if (crew.stop) {
            for (size_t c = 0; c < count; ++c) {
                settleChunk(crew, c, STOPPED);
            }
            continue;
        }
        size_t c = stalledChunk(crew);
        if (c < count) {
            walkChunk(crew, window, check, c, 1);
            continue;
        }
        std::unique_lock<std::mutex> guard(crew.lock);
        crew.changed.wait_for(guard, STALL_LOOK, [&] { return crew.placed.load(); });
    }
}

// Each member copies the next placed chunk not yet taken into the index, and of a large
// index gives back the pages its entries held in the reserve.
void copyChunks(Crew& crew) {
    for (;;) {
        int c = crew.nextPlaced.fetch_add(1);
        if (c > crew.lastChunk || crew.index == nullptr) break;
        const Chunk& chunk = crew.chunks[static_cast<size_t>(c)];
        const ChunkWalk& settled = settledWalk(chunk);
        const Entries& entries = settled.walk.entries;
        if (settled.walked && entries.count > 0) {
            uint32_t* to = crew.index + chunk.destination;
            std::memcpy(to, entries.data, entries.count * sizeof(uint32_t));
            to[0] = static_cast<uint32_t>(chunk.firstEntry);
            // Here, by the threads at once: the calling thread alone would take longer.
            size_t whole = (entries.count + 1) * sizeof(uint32_t) / PAGE_BYTES * PAGE_BYTES;
            if (whole > 0 && crew.givesBack) madvise(entries.data, whole, MADV_DONTNEED);
        }
        if (crew.copiesLeft.fetch_sub(1, std::memory_order_acq_rel) == 1) tellCrew(crew);
    }
}

void* runCrewMember(void* argument);

// The calling thread makes every other member before it walks: on a busy machine a new
// thread waits a while for a core, and one made by another new thread would wait twice.
// Where one can't be made, fewer do the same work: the scan waits for chunks, not members.
void makeCrewMember(Crew& crew, size_t k) {
    CrewMember& member = crew.members[k];
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
        member.made = pthread_attr_setstack(&attributes, member.stack, CREW_STACK_SIZE) == 0 &&
                      pthread_create(&member.thread, &attributes, runCrewMember, &member) == 0;
        pthread_attr_destroy(&attributes);
    }
}

void crewWork(CrewMember& member) {
    Crew& crew = *member.crew;
    if (member.number == 0) {
        for (size_t k = 1; k < crew.members.size(); ++k) makeCrewMember(crew, k);
    }
    Window window = windowOn(crew.source, member.buffer, CREW_BLOCK);
    const bool asks = member.number == 0;
    BlockCheck check{&crew.stop,
                     crew.control->stop,
                     asks ? crew.control : nullptr,
                     indexSeams.blockDelayMs,
                     std::chrono::steady_clock::now(),
                     crew.control->progress};
    walkChunks(crew, window, check, asks);
    copyChunks(crew);
}

void* runCrewMember(void* argument) {
    crewWork(*static_cast<CrewMember*>(argument));
    return nullptr;
}

// The crew's threads joined (all made by the calling thread), its memory given back.
void endCrew(Crew* crew) {
    for (size_t k = 1; k < crew->members.size(); ++k) {
        if (crew->members[k].made) pthread_join(crew->members[k].thread, nullptr);
    }
    unmapBlock(crew->block, crew->blockBytes);
    unmapBlock(crew->reserve, crew->reserveBytes);
    if (crew->ownsDescriptor) close(crew->source.descriptor);
    delete crew;
}

// Crews whose threads are joined only when this thread calls giveBackCrewMemory
// (keepCrewMemoryForLater): a scan, and the second one over what was appended meanwhile.
thread_local bool keepingForLater = false;
thread_local std::array<Crew*, 4> keptCrews{};
thread_local size_t keptCount = 0;

// The calling thread and threads made for the scan walk the chunks, until every chunk is
// in the index. The threads' stacks and buffers are mapped in one block before the first
// one starts: mapping memory while other threads run holds them up. False when their
// memory can't be had.
bool runCrew(Crew& crew, int members) {
    const bool buffered = crew.source.memory == nullptr;
    const size_t perMember = CREW_STACK_SIZE + (buffered ? CREW_BLOCK : 0);
    crew.blockBytes = perMember * static_cast<size_t>(members);
    crew.block = static_cast<uint8_t*>(mapBlock(crew.blockBytes));
    if (crew.block == nullptr) return false;
    crew.members.resize(static_cast<size_t>(members));
    for (size_t k = 0; k < crew.members.size(); ++k) {
        uint8_t* own = crew.block + perMember * k;
        crew.members[k] = {&crew,       k,     own, buffered ? own + CREW_STACK_SIZE : nullptr,
                           pthread_t{}, k == 0};
    }
    crewWork(crew.members[0]);
    // Every chunk copied: the index is whole, whatever the other threads are still doing.
    std::unique_lock<std::mutex> guard(crew.lock);
    crew.changed.wait(guard, [&] { return crew.copiesLeft.load() == 0; });
    return true;
}

}  // namespace

ScanOutcome scanInChunks(Entries& index, const ScanSource& source, const ScanRules& rules,
                         ScanStart from, const ScanControl& control, uint64_t end, int threads,
                         uint64_t chunkBytes) {
    auto* crew = new (std::nothrow) Crew;
    if (crew == nullptr) return scanSerially(index, source, rules, from, control);
    crew->source = source;
    // A crew whose threads may read on after the caller has its index reads a descriptor of
    // its own: the log's may be closed by then, and its number given to another file.
    if (keepingForLater && source.memory == nullptr && source.descriptor >= 0) {
        int own = fcntl(source.descriptor, F_DUPFD_CLOEXEC, 0);
        crew->ownsDescriptor = own >= 0;
        if (crew->ownsDescriptor) crew->source.descriptor = own;
    }
    crew->rules = rules;
    crew->from = from;
    crew->end = end;
    size_t count = static_cast<size_t>((end - from.position + chunkBytes - 1) / chunkBytes);
    crew->chunks = std::vector<Chunk>(count);
    for (size_t c = 0; c < count; ++c) crew->chunks[c].start = from.position + c * chunkBytes;
    if (threads > static_cast<int>(count)) threads = static_cast<int>(count);
    // A chunk's walk may run on past its end to where the next one's walks meet, and one
    // entry is written ahead of the count.
    // Whole pages each, so that a chunk's pages can be given back on their own.
    const size_t pageEntries = PAGE_BYTES / sizeof(uint32_t);
    size_t most = static_cast<size_t>((chunkBytes + MEETING_WINDOW) / RECORD_HEADER_SIZE) + 2;
    crew->entriesPerChunk = (most + pageEntries - 1) / pageEntries * pageEntries;
    // Behind the chunks' parts, one for a second walk by each thread.
    crew->secondWalks = threads;
    crew->reserveBytes =
        crew->entriesPerChunk * (count + static_cast<size_t>(threads)) * sizeof(uint32_t);
    crew->reserve = static_cast<uint32_t*>(mapBlock(crew->reserveBytes));
    crew->control = &control;
    crew->target = &index;
    const bool ran = crew->reserve != nullptr && runCrew(*crew, threads);
    const ScanOutcome outcome = crew->outcome;
    if (ran && crew->ownsDescriptor && keptCount < keptCrews.size()) {
        keptCrews[keptCount++] = crew;
    } else {
        endCrew(crew);
    }
    // Where the reserve can't be had (a limit on the address space), one thread walks,
    // growing the index as it goes.
    if (!ran) return scanSerially(index, source, rules, from, control);
    return outcome;
}

void keepCrewMemoryForLater(bool later) {
    keepingForLater = later;
}

void giveBackCrewMemory() {
    for (size_t k = 0; k < keptCount; ++k) endCrew(keptCrews[k]);
    keptCount = 0;
}
