// The links table, built on the workers in one run of three steps: each worker gathers the
// sessions of its chunks per address in a small table that stays in its cache, and spills
// them into buckets of addresses when it fills; once every chunk is read, each bucket is
// merged on its own into its links, whose sort keys it writes; then the keys are sorted by
// sampling them into ranges that are sorted apart.
#include "log/links.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "log/addresscount.h"
#include "log/chunkwalk.h"
#include "log/listline.h"
#include "log/logsource.h"
#include "log/mappedblock.h"
#include "log/openlog.h"
#include "log/workers.h"

namespace {

// Index entries per chunk of the log, and the log's bytes read at once, as the summary has
// them: the chunks share out evenly, and a block stays in the core's cache.
constexpr int CHUNK_ENTRIES = 8192;
constexpr size_t BLOCK_BYTES = 64 * 1024;
// Records are read from offsets the index can hold.
constexpr uint64_t OFFSET_LIMIT = uint64_t{1} << 32;
constexpr uint64_t POINT_BITS = 0xFFFF000000000000ull;  // the point, in the record's layout

bool memoryRefused = false;  // test seam: no memory for a table

// Blocks this large are faulted in 2 MiB at a time: per 4 KiB page, the faults of a table of
// millions of links cost more than all the rest of its building.
constexpr size_t HUGE_BLOCK_BYTES = 8 << 20;

// A block for the table, or null when there is no memory for it.
void* mapTableBlock(size_t bytes) {
    void* block = memoryRefused ? nullptr : mapBlock(bytes);
    if (block != nullptr && bytes >= HUGE_BLOCK_BYTES) adviseHugePages(block, bytes);
    return block;
}

// One session, as a link of one session keeps it: less than half a row. In a log where
// nearly every address calls once, the links are nearly all of this kind.
struct LinkEntry {
    uint64_t address;
    uint32_t time;
    uint32_t offset;
    uint32_t duration;  // DURATION_UNKNOWN_LIMIT for every unknown one
    uint16_t incoming;  // 1 for In, 0 for Out
    uint16_t log;       // the number of the log it lies in
    std::array<uint32_t, BYTE_COUNT_KINDS> counts;
};
static_assert(sizeof(LinkEntry) == 48);

// A link in the table: a row, or an entry (the lowest bit set). Both lie where the pass
// left them, in the table's slabs.
using LinkRef = uintptr_t;
static_assert(alignof(LinkRow) >= 2 && alignof(LinkEntry) >= 2);
inline bool isEntry(LinkRef ref) {
    return (ref & 1) != 0;
}
inline const LinkEntry& entryOf(LinkRef ref) {
    return *reinterpret_cast<const LinkEntry*>(ref & ~LinkRef{1});
}
inline LinkRow& rowOf(LinkRef ref) {
    return *reinterpret_cast<LinkRow*>(ref);
}
inline LinkRef refOf(const LinkEntry* entry) {
    return reinterpret_cast<LinkRef>(entry) | 1;
}
inline LinkRef refOf(const LinkRow* row) {
    return reinterpret_cast<LinkRef>(row);
}

LinkRow rowOfEntry(const LinkEntry& e) {
    LinkRow row{};
    row.address = e.address;
    row.incoming = e.incoming;
    row.outgoing = 1 - e.incoming;
    uint64_t total = 0;
    for (size_t i = 0; i < BYTE_COUNT_KINDS; ++i) {
        row.bytes[i] = e.counts[i];
        total += e.counts[i];
    }
    if (e.duration < DURATION_UNKNOWN_LIMIT) {
        row.knownSeconds = e.duration;
        row.knownBytes = total;
        row.speedBytes = e.duration != 0 ? total : 0;
    } else {
        row.unknownDurations = 1;
    }
    row.firstTime = row.lastTime = e.time;
    row.lastOffset = e.offset;
    row.lastLog = e.log;
    return row;
}

inline LinkRow rowAt(LinkRef ref) {
    return isEntry(ref) ? rowOfEntry(entryOf(ref)) : rowOf(ref);
}

// Adds a row of the same address, from anywhere in the logs: sums, and the latest session,
// of two at the same time the one in the later log, or later in the same log.
void mergeRow(LinkRow& into, const LinkRow& from) {
    into.incoming += from.incoming;
    into.outgoing += from.outgoing;
    into.knownSeconds += from.knownSeconds;
    into.knownBytes += from.knownBytes;
    into.speedBytes += from.speedBytes;
    for (size_t i = 0; i < BYTE_COUNT_KINDS; ++i) into.bytes[i] += from.bytes[i];
    into.unknownDurations += from.unknownDurations;
    into.firstTime = std::min(into.firstTime, from.firstTime);
    if (from.lastTime > into.lastTime ||
        (from.lastTime == into.lastTime &&
         (from.lastLog > into.lastLog ||
          (from.lastLog == into.lastLog && from.lastOffset > into.lastOffset)))) {
        into.lastTime = from.lastTime;
        into.lastOffset = from.lastOffset;
        into.lastLog = from.lastLog;
    }
}

// ---- where spilled sessions go ---------------------------------------------------------------

// A worker's rows while it reads: open addressing over CACHE_SLOTS rows, spilled whole when
// CACHE_FILL of them are taken. A node's thousand peers stay in it from start to end. It lies
// in the worker's scratch behind the log's block, pages that stay with the worker from run to
// run: fresh ones would cost more in faults than the whole pass over a log of such a node.
constexpr int CACHE_BITS = 12;
constexpr size_t CACHE_SLOTS = size_t{1} << CACHE_BITS;
constexpr size_t CACHE_FILL = CACHE_SLOTS / 4 * 3;
static_assert(BLOCK_BYTES + CACHE_SLOTS * sizeof(LinkRow) <= WORKER_SCRATCH_LIMIT &&
              BLOCK_BYTES % alignof(LinkRow) == 0);
// A cache that filled with links of fewer sessions each than this is of no use for the next
// DIRECT_SESSIONS sessions: they go to the buckets straight away, as entries.
constexpr size_t USEFUL_SESSIONS_PER_LINK = 2;
constexpr uint32_t DIRECT_SESSIONS = 1 << 16;

// Spilled links go to the bucket that the top bits of their address's hash pick, in blocks
// linked per bucket and worker, entries and rows apart: equal addresses meet in one bucket,
// merged apart from the others.
constexpr int BUCKET_BITS = 8;
constexpr size_t BUCKETS = size_t{1} << BUCKET_BITS;
constexpr size_t SPILL_BLOCK_BYTES = 4096;
template <typename Item>
struct SpillBlock {
    static constexpr uint32_t CAPACITY = (SPILL_BLOCK_BYTES - 16) / sizeof(Item);
    SpillBlock* previous;  // the bucket's block before, or null
    uint32_t used;
    Item items[CAPACITY];
};
using EntryBlock = SpillBlock<LinkEntry>;
using RowBlock = SpillBlock<LinkRow>;
static_assert(sizeof(EntryBlock) <= SPILL_BLOCK_BYTES && sizeof(RowBlock) <= SPILL_BLOCK_BYTES);
// Blocks, and the rows of links merged from several pieces, are cut from slabs mapped for
// the table: small ones at first, for few links; then ones large enough to be faulted in huge
// pages.
constexpr size_t FIRST_SLAB_BYTES = 256 << 10;
constexpr size_t SLAB_BYTES = 16 << 20;
static_assert(SLAB_BYTES >= HUGE_BLOCK_BYTES && FIRST_SLAB_BYTES >= SPILL_BLOCK_BYTES);

inline uint64_t hashOf(uint64_t address) {
    return address * ADDRESS_HASH_FACTOR;
}
inline size_t bucketOf(uint64_t address) {
    return static_cast<size_t>(hashOf(address) >> (64 - BUCKET_BITS));
}

// A bucket's pieces from one worker.
template <typename Item>
struct SpillChain {
    SpillBlock<Item>* newest = nullptr;
    uint32_t count = 0;
};

struct alignas(64) LinkWorker {
    LinkRow* cache = nullptr;                  // CACHE_SLOTS rows; a free one has no session
    std::array<uint16_t, CACHE_FILL> taken{};  // the slots in use, in the order taken
    size_t takenCount = 0;
    uint64_t cachedSessions = 0;  // since the cache was last empty
    uint32_t directLeft = 0;      // sessions still to go straight to the buckets
    std::array<SpillChain<LinkEntry>, BUCKETS> entries{};
    std::array<SpillChain<LinkRow>, BUCKETS> rows{};
    uint8_t* slab = nullptr;  // what is left of the slab in use
    uint8_t* slabEnd = nullptr;
    std::vector<std::pair<void*, size_t>> slabs;
    bool lost = false;  // a block found no memory: the table can't be whole
    uint32_t newestTime = 0;
    uint16_t log = 0;  // the number of the log being read
};

// Memory of its own for one worker: a spill block or a row.
void* take(LinkWorker& w, size_t bytes) {
    if (static_cast<size_t>(w.slabEnd - w.slab) < bytes) {
        // Each slab as large as all before it: a node's peers take a few small ones, a log
        // of millions of links large ones.
        size_t size = FIRST_SLAB_BYTES;
        for (const auto& [slab, slabBytes] : w.slabs) size = std::min(SLAB_BYTES, size + slabBytes);
        void* slab = mapTableBlock(size);
        if (slab == nullptr) {
            w.lost = true;
            return nullptr;
        }
        w.slabs.emplace_back(slab, size);
        w.slab = static_cast<uint8_t*>(slab);
        w.slabEnd = w.slab + size;
    }
    void* taken = w.slab;
    w.slab += bytes;
    return taken;
}

template <typename Item>
void spill(LinkWorker& w, SpillChain<Item>& chain, const Item& item) {
    SpillBlock<Item>* block = chain.newest;
    if (block == nullptr || block->used == SpillBlock<Item>::CAPACITY) {
        auto* fresh = static_cast<SpillBlock<Item>*>(take(w, SPILL_BLOCK_BYTES));
        if (fresh == nullptr) return;
        fresh->previous = block;
        fresh->used = 0;
        chain.newest = block = fresh;
    }
    block->items[block->used++] = item;
    ++chain.count;
}

// ---- gathering the sessions --------------------------------------------------------------

LinkEntry entryOfSession(const uint8_t* record, uint64_t address, uint32_t offset, uint16_t log) {
    LinkEntry e;
    e.address = address;
    e.time = loadLe32(record + FIELD_TIME);
    e.offset = offset;
    e.duration = std::min(loadLe32(record + FIELD_DURATION), DURATION_UNKNOWN_LIMIT);
    e.incoming = record[FIELD_TYPE] == RECORD_INBOUND;
    e.log = log;
    for (size_t i = 0; i < BYTE_COUNT_KINDS; ++i) {
        e.counts[i] = loadLe32(record + FIELD_NETMAIL_SENT + 4 * i);
    }
    return e;
}

// Every link of the worker's cache goes to its bucket, as an entry when it is one session;
// the cache is then free.
void spillCache(LinkWorker& w) {
    for (size_t k = 0; k < w.takenCount; ++k) {
        LinkRow& row = w.cache[w.taken[k]];
        const size_t bucket = bucketOf(row.address);
        if (linkSessions(row) == 1) {
            LinkEntry e{row.address,
                        row.lastTime,
                        row.lastOffset,
                        row.unknownDurations != 0 ? DURATION_UNKNOWN_LIMIT
                                                  : static_cast<uint32_t>(row.knownSeconds),
                        static_cast<uint16_t>(row.incoming),
                        static_cast<uint16_t>(row.lastLog),
                        {}};
            for (size_t i = 0; i < BYTE_COUNT_KINDS; ++i) {
                e.counts[i] = static_cast<uint32_t>(row.bytes[i]);
            }
            spill(w, w.entries[bucket], e);
        } else {
            spill(w, w.rows[bucket], row);
        }
        row.incoming = row.outgoing = 0;
    }
    w.takenCount = 0;
    w.cachedSessions = 0;
}

// record is a whole session, at offset in log number log.
[[gnu::always_inline]] inline void addSession(LinkRow& row, const uint8_t* record, uint32_t offset,
                                              uint16_t log) {
    const uint32_t time = loadLe32(record + FIELD_TIME);
    row.firstTime = std::min(row.firstTime, time);
    // The worker meets the sessions in the order of the logs, and of each log: a later one
    // of the same time is the last.
    if (time >= row.lastTime) {
        row.lastTime = time;
        row.lastOffset = offset;
        row.lastLog = log;
    }
    const bool in = record[FIELD_TYPE] == RECORD_INBOUND;
    row.incoming += in;
    row.outgoing += !in;
    uint64_t total = 0;
    for (size_t i = 0; i < BYTE_COUNT_KINDS; ++i) {
        const uint32_t count = loadLe32(record + FIELD_NETMAIL_SENT + 4 * i);
        row.bytes[i] += count;
        total += count;
    }
    const uint32_t duration = loadLe32(record + FIELD_DURATION);
    if (duration < DURATION_UNKNOWN_LIMIT) {
        row.knownSeconds += duration;
        row.knownBytes += total;
        row.speedBytes += duration != 0 ? total : 0;
    } else {
        ++row.unknownDurations;
    }
}

template <bool FOLD>
[[gnu::always_inline]] inline void gatherSession(LinkWorker& w, const uint8_t* record,
                                                 uint32_t offset) {
    uint64_t address;
    std::memcpy(&address, record + FIELD_ZONE, sizeof address);
    if (FOLD) address &= ~POINT_BITS;
    if (w.directLeft != 0) {
        --w.directLeft;
        spill(w, w.entries[bucketOf(address)], entryOfSession(record, address, offset, w.log));
        return;
    }
    ++w.cachedSessions;
    size_t slot = static_cast<size_t>(hashOf(address) >> (64 - CACHE_BITS));
    for (;;) {
        LinkRow& row = w.cache[slot];
        const bool free = (row.incoming | row.outgoing) == 0;
        if (!free && row.address == address) {
            addSession(row, record, offset, w.log);
            return;
        }
        if (free) {
            row = LinkRow{};
            row.address = address;
            row.firstTime = ~uint32_t{0};
            addSession(row, record, offset, w.log);
            w.taken[w.takenCount++] = static_cast<uint16_t>(slot);
            if (w.takenCount == CACHE_FILL) {
                if (w.cachedSessions < USEFUL_SESSIONS_PER_LINK * CACHE_FILL) {
                    w.directLeft = DIRECT_SESSIONS;
                }
                spillCache(w);
            }
            return;
        }
        slot = (slot + 1) & (CACHE_SLOTS - 1);
    }
}

// The records in bytes[0, size), which lie from offset base in the log; returns the bytes
// taken (a record cut at the end is left for the next block).
template <bool FILTERED, bool FOLD>
size_t gatherRecords(LinkWorker& w, const uint8_t* bytes, size_t size, uint64_t base,
                     const LogFilter* filter) {
    size_t at = 0;
    uint32_t newest = w.newestTime;
    while (size - at >= RECORD_HEADER_SIZE) {
        const uint8_t* record = bytes + at;
        const uint8_t type = record[FIELD_TYPE];
        const size_t length = RECORD_LENGTHS[type];
        if (size - at < length) break;
        newest = std::max(newest, loadLe32(record + FIELD_TIME));
        if (isSessionType(type) && (!FILTERED || filterHolds(*filter, record))) {
            gatherSession<FOLD>(w, record, static_cast<uint32_t>(base + at));
        }
        at += length;
    }
    w.newestTime = newest;
    return at;
}

// A link's place in a sort: what it is sorted by, then its address (ties in address order),
// compared as one 128-bit number.
struct SortKey {
    uint64_t primary;
    uint64_t address;
    LinkRef link;
};

// One pass on the workers, in chunks taken in this order: logChunks that gather a chunk of
// the logs each (numbered through them); then, once every one of those is done, one per
// worker that spills that worker's cache; then, once the caches are spilled and the last
// spill has readied the keys' place, mergeChunks that merge bucketsPerChunk buckets each, in
// the scratch where the caches were. A pass of one chunk is all done in one, on the calling
// thread.
struct LinkPass {
    ChunkSplit split;
    bool fold = false;
    LinkOrder order;
    uint32_t newestTime = 0;  // of all the logs, once they are read
    int logChunks = 0;
    int mergeChunks = 0;
    size_t bucketsPerChunk = BUCKETS;
    std::vector<LinkWorker> workers;
    std::atomic<int> gathered{0};
    std::atomic<int> spilled{0};
    std::atomic<bool> mergeReady{false};
    // Each bucket's keys begin at keyStart and take merged of the places up to the next
    // bucket's start.
    SortKey* keys = nullptr;
    size_t keyCapacity = 0;
    std::array<size_t, BUCKETS> keyStart{};
    std::array<size_t, BUCKETS> merged{};
    std::atomic<bool> mergeLost{false};
};

size_t gatherBlock(const LinkPass& pass, const LogFilter* filter, LinkWorker& w,
                   const uint8_t* bytes, size_t size, uint64_t base) {
    if (filter != nullptr) {
        return pass.fold ? gatherRecords<true, true>(w, bytes, size, base, filter)
                         : gatherRecords<true, false>(w, bytes, size, base, filter);
    }
    return pass.fold ? gatherRecords<false, true>(w, bytes, size, base, nullptr)
                     : gatherRecords<false, false>(w, bytes, size, base, nullptr);
}

// A chunk runs, in its log, from index entry k * CHUNK_ENTRIES for the log's chunk k (the
// start of the file for the first) to the next chunk's first entry; the log's last one to the
// end of the file.
void gatherChunk(const LinkPass& pass, LinkWorker& w, int chunk, uint8_t* block,
                 const std::atomic<bool>& stop) {
    const ChunkPlace place = chunkPlace(pass.split, chunk);
    const OpenLog& log = *pass.split.logs[static_cast<size_t>(place.log)];
    const LogFilter* filter = log.filter.active ? &log.filter : nullptr;
    w.log = static_cast<uint16_t>(place.log);
    const int64_t first = int64_t{place.chunk} * CHUNK_ENTRIES;
    const int64_t next = first + CHUNK_ENTRIES;
    uint64_t offset = place.chunk == 0 ? 0 : log.recordIndex[first];
    const uint64_t end = next < log.recordCount ? log.recordIndex[next] : OFFSET_LIMIT;
    size_t kept = 0;  // a record cut at the block's end, moved to its start
    while (offset < end && !w.lost && !stop.load(std::memory_order_relaxed)) {
        size_t want = BLOCK_BYTES - kept;
        if (end - offset < want) want = static_cast<size_t>(end - offset);
        const size_t got = readLogBytes(log, offset, block + kept, want);
        const uint64_t base = offset - kept;
        offset += got;
        const size_t size = kept + got;
        const size_t used = gatherBlock(pass, filter, w, block, size, base);
        kept = size - used;
        std::memmove(block, block + used, kept);
        if (got < want) break;  // the end of the log; a record cut there is not counted
    }
}

// The cache in the worker's scratch, free, before its first chunk of the log.
void prepareCache(LinkWorker& w, uint8_t* scratch) {
    w.cache = reinterpret_cast<LinkRow*>(scratch + BLOCK_BYTES);
    for (size_t slot = 0; slot < CACHE_SLOTS; ++slot) {
        w.cache[slot].incoming = w.cache[slot].outgoing = 0;
    }
}

// ---- merging the buckets -----------------------------------------------------------------

inline unsigned __int128 wideKey(const SortKey& key) {
    return static_cast<unsigned __int128>(key.primary) << 64 | key.address;
}
struct KeyBefore {
    bool operator()(const SortKey& a, const SortKey& b) const { return wideKey(a) < wideKey(b); }
};

// The address as one number whose order is the addresses' order: zone, net, node, point.
inline uint64_t addressNumber(uint64_t address) {
    return address << 48 | (address << 16 & 0x0000FFFF00000000ull) |
           (address >> 16 & 0x00000000FFFF0000ull) | address >> 48;
}

uint64_t columnValue(const LinkRow& row, LinkColumn column, uint32_t newestTime) {
    switch (column) {
        case LinkColumn::Address:
            return addressNumber(row.address);
        case LinkColumn::Sessions:
            return linkSessions(row);
        case LinkColumn::In:
            return row.incoming;
        case LinkColumn::Out:
            return row.outgoing;
        case LinkColumn::Time:
            return row.knownSeconds;
        case LinkColumn::Sent:
            return linkSent(row);
        case LinkColumn::Received:
            return linkReceived(row);
        case LinkColumn::Bytes:
            return linkSent(row) + linkReceived(row);
        case LinkColumn::Cps: {
            uint64_t cps = 0;
            return linkSpeed(row, cps) ? cps + 1 : 0;  // none: below every speed
        }
        case LinkColumn::Last:
            return row.lastTime;
        case LinkColumn::Days:
            return (std::max(newestTime, row.lastTime) - row.lastTime) / 86400;
    }
    return 0;
}

// What an entry shows in a column: a link of one session.
uint64_t entryValue(const LinkEntry& e, LinkColumn column, uint32_t newestTime) {
    const uint64_t sent = uint64_t{e.counts[0]} + e.counts[2] + e.counts[4];
    const uint64_t received = uint64_t{e.counts[1]} + e.counts[3] + e.counts[5];
    const bool known = e.duration < DURATION_UNKNOWN_LIMIT;
    switch (column) {
        case LinkColumn::Address:
            return addressNumber(e.address);
        case LinkColumn::Sessions:
            return 1;
        case LinkColumn::In:
            return e.incoming;
        case LinkColumn::Out:
            return 1 - e.incoming;
        case LinkColumn::Time:
            return known ? e.duration : 0;
        case LinkColumn::Sent:
            return sent;
        case LinkColumn::Received:
            return received;
        case LinkColumn::Bytes:
            return sent + received;
        case LinkColumn::Cps:
            if (!known || e.duration == 0) return 0;
            return (sent + received + e.duration / 2) / e.duration + 1;
        case LinkColumn::Last:
            return e.time;
        case LinkColumn::Days:
            return (std::max(newestTime, e.time) - e.time) / 86400;
    }
    return 0;
}

inline SortKey sortKeyOf(LinkRef link, LinkOrder order, uint32_t newestTime) {
    uint64_t value;
    uint64_t address;
    if (isEntry(link)) {
        const LinkEntry& entry = entryOf(link);
        value = entryValue(entry, order.column, newestTime);
        address = entry.address;
    } else {
        const LinkRow& row = rowOf(link);
        value = columnValue(row, order.column, newestTime);
        address = row.address;
    }
    return {order.descending ? ~value : value, addressNumber(address), link};
}

// A slot of a bucket's merge table: the address, and the place of its link's key among the
// bucket's keys (0 when free, else one more than it), marked when pieces were added to the
// link after its key was written.
struct MergeSlot {
    uint64_t address;
    uint32_t place;
    uint32_t added;
};
constexpr size_t SCRATCH_MERGE_SLOTS = WORKER_SCRATCH_LIMIT / sizeof(MergeSlot);

// The last of the spills readies the merging: where each bucket's keys go (as many places as
// the bucket has pieces, the most it can have links), in one block for all.
void prepareMerge(LinkPass& pass) {
    size_t place = 0;
    for (size_t bucket = 0; bucket < BUCKETS; ++bucket) {
        pass.keyStart[bucket] = place;
        for (const LinkWorker& w : pass.workers) {
            place += w.entries[bucket].count + w.rows[bucket].count;
        }
    }
    pass.keyCapacity = place;
    pass.keys = static_cast<SortKey*>(mapTableBlock(place * sizeof(SortKey)));
    if (pass.keys == nullptr) pass.mergeLost.store(true);
}

// A worker's merge table for a bucket too large for its scratch.
struct MergeTable {
    std::unique_ptr<MergeSlot[]> slots;
    size_t size = 0;
};

// Merges the pieces of a bucket: the first piece of each address stays where it lies, and
// the next ones are added into it (into a new row, where the first is an entry); each link's
// key is written. False without memory.
bool mergeBucket(LinkPass& pass, size_t bucket, LinkWorker& own, MergeTable& big,
                 uint8_t* scratch) {
    size_t pieces = 0;
    for (const LinkWorker& w : pass.workers) {
        pieces += w.entries[bucket].count + w.rows[bucket].count;
    }
    if (pieces == 0) return true;
    // At most three quarters full: the probes stay short.
    const size_t slots = std::bit_ceil(std::max<size_t>(16, pieces + pieces / 3 + 1));
    MergeSlot* table = reinterpret_cast<MergeSlot*>(scratch);
    if (slots > SCRATCH_MERGE_SLOTS) {
        if (big.size < slots) {
            big.slots.reset(new (std::nothrow) MergeSlot[slots]);
            big.size = big.slots == nullptr ? 0 : slots;
        }
        if (big.slots == nullptr) return false;
        table = big.slots.get();
    }
    std::fill_n(table, slots, MergeSlot{0, 0, 0});
    const int bits = std::countr_zero(slots);
    const size_t mask = slots - 1;
    SortKey* keys = pass.keys + pass.keyStart[bucket];
    size_t count = 0;
    // The slot of an address, by the bits below the bucket's, which all its addresses share.
    auto slotOf = [&](uint64_t address) -> MergeSlot& {
        size_t slot = static_cast<size_t>((hashOf(address) << BUCKET_BITS) >> (64 - bits));
        while (table[slot].place != 0 && table[slot].address != address) slot = (slot + 1) & mask;
        return table[slot];
    };
    // A piece of an address met for the first time is its link, and its key is written at
    // once: the piece is at hand. A piece of one met before is added into the link's row (a new
    // one, where the link so far is an entry), whose key is written again at the end.
    auto rowToAddInto = [&](MergeSlot& slot) -> LinkRow* {
        slot.added = 1;
        LinkRef& link = keys[slot.place - 1].link;
        if (!isEntry(link)) return &rowOf(link);
        auto* row = static_cast<LinkRow*>(take(own, sizeof(LinkRow)));
        if (row == nullptr) return nullptr;
        *row = rowOfEntry(entryOf(link));
        link = refOf(row);
        return row;
    };
    auto firstPiece = [&](MergeSlot& slot, uint64_t address, LinkRef link) {
        keys[count] = sortKeyOf(link, pass.order, pass.newestTime);
        slot = {address, static_cast<uint32_t>(++count), 0};
    };
    for (LinkWorker& w : pass.workers) {
        for (RowBlock* block = w.rows[bucket].newest; block != nullptr; block = block->previous) {
            for (uint32_t i = 0; i < block->used; ++i) {
                LinkRow& piece = block->items[i];
                MergeSlot& slot = slotOf(piece.address);
                if (slot.place == 0) {
                    firstPiece(slot, piece.address, refOf(&piece));
                } else if (LinkRow* row = rowToAddInto(slot)) {
                    mergeRow(*row, piece);
                } else {
                    return false;
                }
            }
        }
        for (EntryBlock* block = w.entries[bucket].newest; block != nullptr;
             block = block->previous) {
            for (uint32_t i = 0; i < block->used; ++i) {
                const LinkEntry& piece = block->items[i];
                MergeSlot& slot = slotOf(piece.address);
                if (slot.place == 0) {
                    firstPiece(slot, piece.address, refOf(&piece));
                } else if (LinkRow* row = rowToAddInto(slot)) {
                    mergeRow(*row, rowOfEntry(piece));
                } else {
                    return false;
                }
            }
        }
    }
    for (size_t slot = 0; slot < slots; ++slot) {
        if (table[slot].added != 0) {
            SortKey& key = keys[table[slot].place - 1];
            key = sortKeyOf(key.link, pass.order, pass.newestTime);
        }
    }
    pass.merged[bucket] = count;
    return true;
}

// Waits until count reaches target, or the work is to stop (false).
template <typename T>
bool waitFor(const std::atomic<T>& value, T target, const std::atomic<bool>& stop) {
    while (value.load(std::memory_order_acquire) != target) {
        if (stop.load(std::memory_order_relaxed)) return false;
        std::this_thread::yield();
    }
    return true;
}

void mergeChunk(LinkPass& pass, int worker, int chunk, uint8_t* scratch, MergeTable& big,
                const std::atomic<bool>& stop) {
    if (pass.mergeLost.load(std::memory_order_relaxed)) return;
    LinkWorker& own = pass.workers[static_cast<size_t>(worker)];
    const size_t first = static_cast<size_t>(chunk) * pass.bucketsPerChunk;
    const size_t end = std::min(BUCKETS, first + pass.bucketsPerChunk);
    for (size_t bucket = first; bucket < end && !stop.load(std::memory_order_relaxed); ++bucket) {
        if (!mergeBucket(pass, bucket, own, big, scratch)) {
            pass.mergeLost.store(true);
            return;
        }
    }
}

struct PassRun {
    LinkPass* pass;
    std::vector<MergeTable>* bigTables;  // by worker
};

void newestOfAll(LinkPass& pass) {
    for (const LinkWorker& w : pass.workers) {
        pass.newestTime = std::max(pass.newestTime, w.newestTime);
    }
}

void passChunk(void* context, int worker, int chunk, uint8_t* scratch,
               const std::atomic<bool>& stop) {
    PassRun& run = *static_cast<PassRun*>(context);
    LinkPass& pass = *run.pass;
    MergeTable& big = (*run.bigTables)[static_cast<size_t>(worker)];
    LinkWorker& own = pass.workers[static_cast<size_t>(worker)];
    if (chunk < pass.logChunks) {
        if (own.cache == nullptr) prepareCache(own, scratch);
        gatherChunk(pass, own, chunk, scratch, stop);
        if (pass.logChunks == 1) {
            spillCache(own);
            newestOfAll(pass);
            prepareMerge(pass);
            for (int merge = 0; merge < pass.mergeChunks; ++merge) {
                mergeChunk(pass, worker, merge, scratch, big, stop);
            }
            return;
        }
        pass.gathered.fetch_add(1, std::memory_order_release);
        return;
    }
    const int workers = static_cast<int>(pass.workers.size());
    chunk -= pass.logChunks;
    if (chunk < workers) {
        if (!waitFor(pass.gathered, pass.logChunks, stop)) return;
        LinkWorker& cached = pass.workers[static_cast<size_t>(chunk)];
        if (cached.cache != nullptr) spillCache(cached);
        if (pass.spilled.fetch_add(1, std::memory_order_acq_rel) + 1 == workers) {
            newestOfAll(pass);
            prepareMerge(pass);
            pass.mergeReady.store(true, std::memory_order_release);
        }
        return;
    }
    if (!waitFor(pass.mergeReady, true, stop)) return;
    mergeChunk(pass, worker, chunk - workers, scratch, big, stop);
}

// ---- sorting -----------------------------------------------------------------------------

// Keys sorted at once on the calling thread, up to this many; more are sorted on the workers.
constexpr size_t SERIAL_SORT_KEYS = size_t{1} << 15;
constexpr size_t KEYS_PER_RANGE = 4096;  // about, in each range sorted apart: in a core's cache
constexpr size_t SAMPLES_PER_RANGE = 8;
constexpr size_t MAX_RANGES = size_t{1} << 14;
constexpr size_t KEYS_PER_CHUNK = size_t{1} << 16;
// A range sorted by the bytes of its keys' primaries, a pass for each byte that differs
// among them, and then each run of equal primaries by address: most ranges' keys share their
// high bytes.
constexpr size_t RADIX_KEYS = 64;  // fewer are sorted by comparing
constexpr size_t RADIX_SPARE_KEYS = WORKER_SCRATCH_LIMIT / sizeof(SortKey);

// Keys that lie together, and where they stand among all the keys sorted.
struct KeySpan {
    const SortKey* keys;
    size_t count;
    size_t first;
};

// Where count keys are sorted: count keys and a range number for each. The table keeps two,
// its order and the room for the next sorting, which becomes its order once it is done.
struct SortSpace {
    SortKey* sorted;
    uint16_t* rangeOf;
};

size_t sortSpaceBytes(size_t count) {
    return count * (sizeof(SortKey) + sizeof(uint16_t));
}

// The room for the next sorting, mapped when it is first needed.
bool spareSpace(LinkTable& table, SortSpace& space) {
    if (table.spare == nullptr) {
        table.spare = mapTableBlock(sortSpaceBytes(table.count));
        if (table.spare == nullptr) return false;
    }
    space.sorted = static_cast<SortKey*>(table.spare);
    space.rangeOf = reinterpret_cast<uint16_t*>(space.sorted + table.count);
    return true;
}

// One sorting of keys on the workers: the keys are told apart into ranges by splitters taken
// from a sample, moved range by range into sorted, each range is sorted on its own, and the
// links are then written in their order.
struct KeySort {
    std::vector<KeySpan> chunks;  // at most KEYS_PER_CHUNK keys each
    size_t count = 0;
    SortSpace space{};
    size_t ranges = 0;  // a power of two
    std::vector<SortKey> splitters;
    std::unique_ptr<uint32_t[]> places;  // per chunk, per range: a count, then a place
    std::vector<size_t> rangeStart;      // ranges + 1
    size_t rangesPerChunk = 1;
};

void classifyChunk(void* context, int, int chunk, uint8_t*, const std::atomic<bool>&) {
    KeySort& sort = *static_cast<KeySort*>(context);
    const KeySpan& span = sort.chunks[static_cast<size_t>(chunk)];
    uint32_t* counts = sort.places.get() + static_cast<size_t>(chunk) * sort.ranges;
    const SortKey* splitters = sort.splitters.data();
    uint16_t* rangeOf = sort.space.rangeOf + span.first;
    for (size_t i = 0; i < span.count; ++i) {
        // The splitters before the key, found without a branch to mispredict.
        const unsigned __int128 key = wideKey(span.keys[i]);
        size_t range = 0;
        for (size_t step = sort.ranges / 2; step > 0; step /= 2) {
            range += wideKey(splitters[range + step - 1]) < key ? step : 0;
        }
        rangeOf[i] = static_cast<uint16_t>(range);
        ++counts[range];
    }
}

void scatterChunk(void* context, int, int chunk, uint8_t*, const std::atomic<bool>&) {
    KeySort& sort = *static_cast<KeySort*>(context);
    const KeySpan& span = sort.chunks[static_cast<size_t>(chunk)];
    uint32_t* places = sort.places.get() + static_cast<size_t>(chunk) * sort.ranges;
    const uint16_t* rangeOf = sort.space.rangeOf + span.first;
    SortKey* sorted = sort.space.sorted;
    for (size_t i = 0; i < span.count; ++i) sorted[places[rangeOf[i]]++] = span.keys[i];
}

// Sorts keys[0, count) by one of their two numbers (stably: keys equal in it stay in their
// order), a pass over them for each byte of it that differs among them, with spare room for
// as many; few are sorted by comparing.
template <uint64_t SortKey::*NUMBER>
void sortByBytes(SortKey* keys, size_t count, SortKey* spare) {
    uint64_t differ = 0;
    for (size_t i = 1; i < count; ++i) differ |= keys[i].*NUMBER ^ keys[0].*NUMBER;
    SortKey* from = keys;
    SortKey* to = spare;
    for (int shift = 0; shift < 64; shift += 8) {
        if ((differ >> shift & 0xFF) == 0) continue;
        std::array<uint32_t, 256> places{};
        for (size_t i = 0; i < count; ++i) ++places[from[i].*NUMBER >> shift & 0xFF];
        uint32_t place = 0;
        for (uint32_t& slot : places) {
            const uint32_t there = slot;
            slot = place;
            place += there;
        }
        for (size_t i = 0; i < count; ++i) to[places[from[i].*NUMBER >> shift & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != keys) std::copy(from, from + count, keys);
}

// Sorts keys[0, count) with spare room for as many (or none): by their primaries, then each
// run of equal primaries by address.
void sortRange(SortKey* keys, size_t count, SortKey* spare) {
    if (count < RADIX_KEYS || spare == nullptr) {
        std::sort(keys, keys + count, KeyBefore{});
        return;
    }
    sortByBytes<&SortKey::primary>(keys, count, spare);
    for (size_t run = 0; run < count;) {
        size_t end = run + 1;
        while (end < count && keys[end].primary == keys[run].primary) ++end;
        if (end - run >= RADIX_KEYS) {
            sortByBytes<&SortKey::address>(keys + run, end - run, spare);
        } else if (end - run > 1) {
            std::sort(keys + run, keys + end, KeyBefore{});
        }
        run = end;
    }
}

void sortRanges(void* context, int, int chunk, uint8_t* scratch, const std::atomic<bool>& stop) {
    KeySort& sort = *static_cast<KeySort*>(context);
    const size_t first = static_cast<size_t>(chunk) * sort.rangesPerChunk;
    const size_t end = std::min(sort.ranges, first + sort.rangesPerChunk);
    for (size_t range = first; range < end && !stop.load(std::memory_order_relaxed); ++range) {
        const size_t keys = sort.rangeStart[range + 1] - sort.rangeStart[range];
        sortRange(sort.space.sorted + sort.rangeStart[range], keys,
                  keys <= RADIX_SPARE_KEYS ? reinterpret_cast<SortKey*>(scratch) : nullptr);
    }
}

int chunksOf(size_t count, size_t each) {
    return static_cast<int>((count + each - 1) / each);
}

// The key at position at among all of spans (in the order of their first).
const SortKey& keyAt(const std::vector<KeySpan>& spans, size_t at) {
    auto span = std::upper_bound(spans.begin(), spans.end(), at,
                                 [](size_t place, const KeySpan& s) { return place < s.first; });
    --span;
    return span->keys[at - span->first];
}

// Sorts the keys of spans (count in all, which KeyBefore tells apart, all of them) into space.
LinksEnd sortKeys(const std::vector<KeySpan>& spans, size_t count, SortSpace space,
                  const ScanControl& control) {
    if (count <= SERIAL_SORT_KEYS) {
        for (const KeySpan& span : spans) {
            std::copy(span.keys, span.keys + span.count, space.sorted + span.first);
        }
        std::sort(space.sorted, space.sorted + count, KeyBefore{});
        return LinksEnd::Done;
    }
    KeySort sort;
    sort.count = count;
    sort.space = space;
    for (const KeySpan& span : spans) {
        for (size_t at = 0; at < span.count; at += KEYS_PER_CHUNK) {
            sort.chunks.push_back(
                {span.keys + at, std::min(KEYS_PER_CHUNK, span.count - at), span.first + at});
        }
    }
    sort.ranges = std::clamp(std::bit_ceil(count / KEYS_PER_RANGE), size_t{2}, MAX_RANGES);
    sort.places.reset(new (std::nothrow) uint32_t[sort.chunks.size() * sort.ranges]());
    if (sort.places == nullptr) return LinksEnd::NoMemory;
    // Splitters from keys spread evenly over all: the links lie in the order of their
    // addresses' hashes, or in another column's order, and either spreads them.
    std::vector<SortKey> sample(sort.ranges * SAMPLES_PER_RANGE);
    for (size_t i = 0; i < sample.size(); ++i) sample[i] = keyAt(spans, i * count / sample.size());
    std::sort(sample.begin(), sample.end(), KeyBefore{});
    sort.splitters.resize(sort.ranges - 1);
    for (size_t s = 0; s + 1 < sort.ranges; ++s) {
        sort.splitters[s] = sample[(s + 1) * SAMPLES_PER_RANGE];
    }
    const int chunks = static_cast<int>(sort.chunks.size());
    if (!runChunks({chunks, 0, classifyChunk, &sort}, control)) return LinksEnd::Stopped;
    // Each range's keys, chunk by chunk, from where the range begins.
    sort.rangeStart.assign(sort.ranges + 1, 0);
    size_t place = 0;
    for (size_t range = 0; range < sort.ranges; ++range) {
        sort.rangeStart[range] = place;
        for (size_t chunk = 0; chunk < sort.chunks.size(); ++chunk) {
            uint32_t& slot = sort.places[chunk * sort.ranges + range];
            const uint32_t keysThere = slot;
            slot = static_cast<uint32_t>(place);
            place += keysThere;
        }
    }
    sort.rangeStart[sort.ranges] = place;
    if (!runChunks({chunks, 0, scatterChunk, &sort}, control)) return LinksEnd::Stopped;
    sort.rangesPerChunk = std::max<size_t>(1, sort.ranges / 256);
    const ChunkWork sorting{chunksOf(sort.ranges, sort.rangesPerChunk), WORKER_SCRATCH_LIMIT,
                            sortRanges, &sort};
    return runChunks(sorting, control) ? LinksEnd::Done : LinksEnd::Stopped;
}

// The keys of a table's links made again for another order, each in its place: the links
// lie in the order of the blocks they were merged in, and are read in it.
struct NewKeys {
    SortKey* keys;
    size_t count;
    LinkOrder order;
    uint32_t newestTime;
};

void newKeysChunk(void* context, int, int chunk, uint8_t*, const std::atomic<bool>&) {
    NewKeys& job = *static_cast<NewKeys*>(context);
    const size_t first = static_cast<size_t>(chunk) * KEYS_PER_CHUNK;
    const size_t end = std::min(job.count, first + KEYS_PER_CHUNK);
    for (size_t i = first; i < end; ++i) {
        job.keys[i] = sortKeyOf(job.keys[i].link, job.order, job.newestTime);
    }
}

// The merged links' keys, bucket by bucket, moved together (the buckets' places were as
// many as their pieces) and sorted into the table's order.
LinksEnd sortMerged(const LinkPass& pass, LinkTable& table, const ScanControl& control) {
    size_t count = 0;
    for (size_t bucket = 0; bucket < BUCKETS; ++bucket) {
        std::memmove(pass.keys + count, pass.keys + pass.keyStart[bucket],
                     pass.merged[bucket] * sizeof(SortKey));
        count += pass.merged[bucket];
    }
    table.count = count;
    if (count == 0) return LinksEnd::Done;
    SortSpace space{};
    if (!spareSpace(table, space)) return LinksEnd::NoMemory;
    const LinksEnd end = sortKeys({{pass.keys, count, 0}}, count, space, control);
    if (end == LinksEnd::Done) std::swap(table.order, table.spare);
    return end;
}

}  // namespace

LinksEnd buildLinkTable(const OpenLog& log, const LinkOptions& options, LinkTable& table,
                        const ScanControl& control) {
    const OpenLog* const logs[] = {&log};
    return buildLinkTable(logs, 1, options, table, control);
}

LinksEnd buildLinkTable(const OpenLog* const* logs, int count, const LinkOptions& options,
                        LinkTable& table, const ScanControl& control) {
    table = LinkTable{};
    table.pointsFolded = options.foldPoints;
    table.sortedBy = options.order;
    if (count <= 0) return LinksEnd::Done;
    LinkPass pass;
    pass.split = splitLogsEvery(logs, count, CHUNK_ENTRIES);
    const int logChunks = pass.split.chunks;
    pass.fold = options.foldPoints;
    pass.order = options.order;
    pass.logChunks = logChunks;
    // Four chunks of buckets for each of the log: short ones, which share out evenly.
    pass.bucketsPerChunk =
        (BUCKETS + 4 * static_cast<size_t>(logChunks) - 1) / (4 * static_cast<size_t>(logChunks));
    pass.mergeChunks = chunksOf(BUCKETS, pass.bucketsPerChunk);
    // One worker for a log of one chunk; else every worker that a run of any size gets, each
    // with a chunk that spills its cache, so that the run gets just as many.
    const int workers = logChunks == 1 ? 1 : workerCountFor(1 << 20);
    pass.workers.resize(static_cast<size_t>(workers));
    std::vector<MergeTable> bigTables(static_cast<size_t>(workers));
    PassRun run{&pass, &bigTables};
    const int chunks = logChunks == 1 ? 1 : logChunks + workers + pass.mergeChunks;
    LinksEnd end = runChunks({chunks, WORKER_SCRATCH_LIMIT, passChunk, &run}, control)
                       ? LinksEnd::Done
                       : LinksEnd::Stopped;
    bigTables.clear();
    for (const LinkWorker& w : pass.workers) {
        if (w.lost) end = LinksEnd::NoMemory;
    }
    if (pass.mergeLost.load()) end = LinksEnd::NoMemory;
    table.newestTime = pass.newestTime;
    // The keys' block stays with the table, for its next sorting.
    table.keys = pass.keys;
    table.keyCapacity = pass.keyCapacity;
    if (end == LinksEnd::Done) end = sortMerged(pass, table, control);
    // The links' slabs become the table's.
    for (LinkWorker& w : pass.workers) {
        table.slabs.insert(table.slabs.end(), w.slabs.begin(), w.slabs.end());
        w.slabs.clear();
    }
    if (end != LinksEnd::Done) {
        const bool folded = table.pointsFolded;
        releaseLinkTable(table);
        table.pointsFolded = folded;
    }
    return end;
}

LinksEnd sortLinkTable(LinkTable& table, LinkOrder order, const ScanControl& control) {
    if (table.count == 0) {
        table.sortedBy = order;
        return LinksEnd::Done;
    }
    const size_t count = table.count;
    SortSpace space{};
    if (table.keys == nullptr || !spareSpace(table, space)) return LinksEnd::NoMemory;
    auto* keys = static_cast<SortKey*>(table.keys);
    NewKeys job{keys, count, order, table.newestTime};
    if (!runChunks({chunksOf(count, KEYS_PER_CHUNK), 0, newKeysChunk, &job}, control)) {
        return LinksEnd::Stopped;
    }
    const LinksEnd end = sortKeys({{keys, count, 0}}, count, space, control);
    if (end != LinksEnd::Done) return end;
    std::swap(table.order, table.spare);
    table.sortedBy = order;
    return LinksEnd::Done;
}

void releaseLinkTable(LinkTable& table) {
    unmapBlock(table.order, sortSpaceBytes(table.count));
    unmapBlock(table.spare, sortSpaceBytes(table.count));
    unmapBlock(table.keys, table.keyCapacity * sizeof(SortKey));
    for (auto& [slab, bytes] : table.slabs) unmapBlock(slab, bytes);
    table = LinkTable{};
}

LinkRow linkRowAt(const LinkTable& table, size_t n) {
    return rowAt(static_cast<const SortKey*>(table.order)[n].link);
}

bool linkSpeed(const LinkRow& row, uint64_t& cps) {
    if (row.knownSeconds == 0) return false;
    cps = (row.speedBytes + row.knownSeconds / 2) / row.knownSeconds;
    return true;
}

uint32_t linkDays(const LinkTable& table, const LinkRow& row) {
    return static_cast<uint32_t>(columnValue(row, LinkColumn::Days, table.newestTime));
}

int formatLinkAddress(const LinkRow& row, char* out) {
    LogRecord session{};
    session.bytes[FIELD_TYPE] = RECORD_OUTBOUND;
    std::memcpy(session.bytes + FIELD_ZONE, &row.address, sizeof row.address);
    return formatRecordAddress(session, out);
}

size_t readLinkDomain(const OpenLog& log, const LinkRow& row, char* domain) {
    uint8_t bytes[DOMAIN_SIZE] = {};
    if (readLogBytes(log, uint64_t{row.lastOffset} + FIELD_DOMAIN, bytes, DOMAIN_SIZE) !=
        DOMAIN_SIZE) {
        return 0;
    }
    size_t length = 0;
    while (length < DOMAIN_SIZE && bytes[length] != 0) ++length;
    std::memcpy(domain, bytes, DOMAIN_SIZE);
    return length;
}

TrafficSummary linkSummary(const LinkRow& row, const char* domain, size_t domainLength) {
    LogRecord subject{};
    subject.bytes[FIELD_TYPE] = RECORD_OUTBOUND;
    std::memcpy(subject.bytes + FIELD_ZONE, &row.address, sizeof row.address);
    std::memcpy(subject.bytes + FIELD_DOMAIN, domain, std::min(domainLength, DOMAIN_SIZE));
    storeLe32(subject.bytes + FIELD_TIME, row.lastTime);
    TrafficSummary summary = startNodeSummary(subject);
    summary.incoming = row.incoming;
    summary.outgoing = row.outgoing;
    summary.knownSeconds = row.knownSeconds;
    summary.unknownDurations = row.unknownDurations;
    summary.knownBytes = row.knownBytes;
    summary.bytes = row.bytes;
    summary.firstTime = row.firstTime;
    summary.lastTime = row.lastTime;
    return summary;
}

void refuseLinkMemory(bool refused) {
    memoryRefused = refused;
}

bool parseLinkOrder(const char* text, LinkOrder& order) {
    struct Name {
        const char* name;
        LinkColumn column;
    };
    static constexpr Name NAMES[] = {
        {"address", LinkColumn::Address},
        {"sess", LinkColumn::Sessions},
        {"in", LinkColumn::In},
        {"out", LinkColumn::Out},
        {"time", LinkColumn::Time},
        {"sent", LinkColumn::Sent},
        {"received", LinkColumn::Received},
        {"bytes", LinkColumn::Bytes},
        {"cps", LinkColumn::Cps},
        {"last", LinkColumn::Last},
        {"days", LinkColumn::Days},
    };
    const bool ascending = text[0] == '-';
    const char* name = text + (ascending ? 1 : 0);
    for (const Name& known : NAMES) {
        if (std::strcmp(name, known.name) == 0) {
            order = {known.column, !ascending};
            return true;
        }
    }
    return false;
}
