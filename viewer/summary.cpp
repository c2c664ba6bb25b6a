// Traffic summaries of one address or of the whole log, summed straight from the log's
// bytes in chunks on the workers, and their window in the style of the details window.
#include "viewer/summary.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "input/keys.h"
#include "screen/box.h"
#include "screen/region.h"
#include "screen/screen.h"
#include "viewer/listline.h"
#include "viewer/logsource.h"
#include "viewer/mappedblock.h"
#include "viewer/parallel.h"
#include "viewer/recordcache.h"
#include "viewer/viewerstate.h"
#include "widgets/popup.h"

namespace {

constexpr TextAttr WINDOW_ATTR = 0x31;
// Centred on a screen of 25 rows and 80 columns, like the other pop-ups; smaller screens
// get the box pulled onto them.
constexpr int LAYOUT_ROWS = 25;
constexpr int WINDOW_COLUMN = (80 - SUMMARY_WIDTH) / 2;
constexpr int INTERIOR_WIDTH = SUMMARY_WIDTH - 2;

// Index entries per chunk of the log: a few hundred kilobytes of it, so that the chunks
// share out evenly among the workers, whose count of the addresses waits for the last one.
constexpr int CHUNK_ENTRIES = 8192;
// Log bytes read at once: few enough to stay in the core's cache beside the blocks filled.
constexpr size_t BLOCK_BYTES = 64 * 1024;
static_assert(BLOCK_BYTES <= WORKER_SCRATCH_LIMIT);

// record holds a whole session in the file's layout, which is the LogRecord layout.
[[gnu::always_inline]] inline void addSession(TrafficSummary& s, const uint8_t* record) {
    uint32_t time = loadLe32(record + FIELD_TIME);
    s.firstTime = std::min(s.firstTime, time);  // started at the latest time, and the earliest
    s.lastTime = std::max(s.lastTime, time);
    // Without a branch: which type comes next is anyone's guess.
    const bool in = record[FIELD_TYPE] == RECORD_INBOUND;
    s.incoming += in;
    s.outgoing += !in;
    uint64_t total = 0;
    for (size_t i = 0; i < BYTE_COUNT_KINDS; ++i) {
        uint32_t count = loadLe32(record + FIELD_NETMAIL_SENT + 4 * i);
        s.bytes[i] += count;
        total += count;
    }
    uint32_t duration = loadLe32(record + FIELD_DURATION);
    if (duration < DURATION_UNKNOWN_LIMIT) {
        s.knownSeconds += duration;
        s.knownBytes += total;
    } else {
        ++s.unknownDurations;
    }
}

// addLogBytes, with gather(record) called for each session summed.
template <typename Gather>
size_t sumRecords(TrafficSummary& summary, const uint8_t* bytes, size_t size, Gather gather) {
    // The address as it lies in the record, compared as 8 bytes.
    const uint8_t* subjectAddress = summary.subject.bytes + FIELD_ZONE;
    size_t at = 0;
    while (size - at >= RECORD_HEADER_SIZE) {
        const uint8_t* record = bytes + at;
        uint8_t type = record[FIELD_TYPE];
        size_t length = RECORD_LENGTHS[type];
        if (size - at < length) break;
        if (!isSessionType(type)) {
            ++summary.otherRecords[type];
        } else if (summary.wholeLog || std::memcmp(record + FIELD_ZONE, subjectAddress, 8) == 0) {
            addSession(summary, record);
            gather(record);
        }
        at += length;
    }
    return at;
}

// ---- distinct addresses -------------------------------------------------------------
//
// A whole log's distinct session addresses are counted in two steps on the workers. While
// a worker sums its chunks, it hashes each session's address one to one into 64 bits and
// stores the hash in the bucket its top bits pick, in blocks linked per bucket; an address
// it met shortly before is not stored again. Equal addresses share a bucket: once every
// chunk is summed, each bucket is counted on its own over all the workers' blocks, in a
// table that stays in cache, and the buckets' counts add up. No large table is cleared,
// none is shared, and the workers never wait for each other while they sum.

// Fibonacci hashing: one to one on 64 bits, and the top bits, which pick the bucket and the
// slots in it, depend on every bit of the address.
constexpr uint64_t HASH_FACTOR = 0x9E3779B97F4A7C15ull;
constexpr int BUCKET_BITS = 8;
constexpr size_t BUCKETS = size_t{1} << BUCKET_BITS;
// A block is a link to its bucket's block before (slot 0), then hashes.
constexpr uint32_t BLOCK_SLOTS = 32;
constexpr size_t SLAB_BLOCKS = 64;  // taken from the pool at once
constexpr size_t SLAB_SLOTS = SLAB_BLOCKS * BLOCK_SLOTS;
constexpr int RECENT_BITS = 12;  // the last hash a worker met in each of 4096 slots
constexpr size_t SMALLEST_TABLE = 16;
constexpr size_t HUGE_POOL_BYTES = 4 << 20;
// Blocks counted between looks at the flag that stops the work: some 64 thousand hashes.
constexpr uint32_t BLOCKS_BETWEEN_STOP_LOOKS = 2048;

uint64_t addressHash(const uint8_t* record) {
    uint64_t address;  // zone, net, node and point as they lie in the record
    std::memcpy(&address, record + FIELD_ZONE, sizeof address);
    return address * HASH_FACTOR;
}

size_t bucketOf(uint64_t hash) {
    return static_cast<size_t>(hash >> (64 - BUCKET_BITS));
}

// A slot in a table of 2^bits slots, picked by the bits below the bucket's, which are the
// same for all the hashes of a bucket.
size_t slotOf(uint64_t hash, int bits) {
    return static_cast<size_t>((hash << BUCKET_BITS) >> (64 - bits));
}

// A free slot of a bucket's table holds a hash that can't be in the bucket: 0, the hash of
// 0:0/0.0, belongs to the first bucket, and all ones to the last.
uint64_t freeSlotMark(size_t bucket) {
    return bucket == 0 ? ~uint64_t{0} : 0;
}

// The blocks of one count, mapped before the workers start so that none of them allocates
// while the others run (unless the log holds more sessions than its size up to the last
// index entry let expect), in slabs handed out in turn, so that the pages written lie
// together. A large pool is faulted in 2 MiB at a time: per 4 KiB page, the faults would
// cost more than the summing.
struct HashPool {
    uint64_t* memory = nullptr;
    size_t bytes = 0;
    size_t slabs = 0;
    std::atomic<size_t> nextSlab{0};
    ~HashPool() { unmapBlock(memory, bytes); }
};

// A worker's scratch while it sums: the log's block, then its recent hashes. While it counts,
// the scratch is its table, large enough for a bucket of a log of some ten million sessions.
constexpr size_t RECENT_SLOTS = size_t{1} << RECENT_BITS;
constexpr size_t SCRATCH_TABLE_SLOTS = 36 * 1024;
constexpr size_t SUMMING_SCRATCH = std::max(BLOCK_BYTES + RECENT_SLOTS * sizeof(uint64_t),
                                            SCRATCH_TABLE_SLOTS * sizeof(uint64_t));
static_assert(SUMMING_SCRATCH <= WORKER_SCRATCH_LIMIT && BLOCK_BYTES % alignof(uint64_t) == 0);

// No bucket has a block yet: the first hash of each starts one. Set before the workers start,
// since every worker reads every gatherer's buckets while it counts.
constexpr std::array<uint32_t, BUCKETS> unstartedBuckets() {
    std::array<uint32_t, BUCKETS> used{};
    used.fill(BLOCK_SLOTS);
    return used;
}

// Where a walk of one worker's blocks of a bucket has come to.
struct BlockChain {
    const uint64_t* block;
    uint32_t used;  // the slots used in it
};

// Asks for every cache line of a block ahead of its use: to be read, or to be filled.
template <bool TO_FILL>
void prefetchBlock(const uint64_t* block) {
    for (uint32_t slot = 0; slot < BLOCK_SLOTS; slot += 64 / sizeof(uint64_t)) {
        __builtin_prefetch(block + slot, TO_FILL ? 1 : 0);
    }
}

// A worker's part of the count.
struct alignas(64) AddressGatherer {
    std::array<uint64_t*, BUCKETS> newest{};  // each bucket's newest block, or null
    std::array<uint32_t, BUCKETS> used = unstartedBuckets();  // the slots used in it
    std::array<uint32_t, BUCKETS> blocks{};   // the bucket's blocks
    uint64_t* recent = nullptr;  // RECENT_SLOTS; a hash met in its slot last is not stored
    uint64_t* slab = nullptr;    // the blocks left of the slab in use
    uint64_t* slabEnd = nullptr;
    std::vector<std::unique_ptr<uint64_t[]>> ownSlabs;  // once the pool is used up
    std::vector<BlockChain> chains;        // one per worker, while it counts a bucket
    std::unique_ptr<uint64_t[]> bigTable;  // for a bucket that outgrows the scratch
    size_t bigTableSlots = 0;
    bool lost = false;  // there was no memory for a hash or a table
};

// The worker's scratch holds SUMMING_SCRATCH bytes.
void prepareGatherer(AddressGatherer& gatherer, uint8_t* scratch) {
    gatherer.recent = reinterpret_cast<uint64_t*>(scratch + BLOCK_BYTES);
    // Each slot holds a hash that doesn't belong there, all ones the one where 0 does.
    std::fill_n(gatherer.recent, RECENT_SLOTS, 0);
    gatherer.recent[0] = ~uint64_t{0};
}

constexpr size_t HUGE_PAGE_BYTES = 2 << 20;
constexpr size_t SLABS_PER_HUGE_PAGE = HUGE_PAGE_BYTES / (SLAB_SLOTS * sizeof(uint64_t));

// The next slab of the pool, or pool.slabs when none is left. Slabs taken one after the other
// lie in different 2 MiB pages: the workers take theirs at the same moments, and a huge page
// that several of them fault at once is cleared by each of them.
size_t takeSlab(HashPool& pool) {
    const size_t pages = (pool.slabs + SLABS_PER_HUGE_PAGE - 1) / SLABS_PER_HUGE_PAGE;
    for (;;) {
        size_t turn = pool.nextSlab.fetch_add(1, std::memory_order_relaxed);
        if (turn >= pages * SLABS_PER_HUGE_PAGE) return pool.slabs;
        size_t slab = turn % pages * SLABS_PER_HUGE_PAGE + turn / pages;
        if (slab < pool.slabs) return slab;  // else in the last page, past the pool's end
    }
}

void startBlock(AddressGatherer& gatherer, HashPool& pool, size_t bucket) {
    if (gatherer.slab == gatherer.slabEnd) {
        size_t slab = takeSlab(pool);
        if (slab < pool.slabs) {
            gatherer.slab = pool.memory + slab * SLAB_SLOTS;
        } else {
            gatherer.ownSlabs.emplace_back(new (std::nothrow) uint64_t[SLAB_SLOTS]);
            gatherer.slab = gatherer.ownSlabs.back().get();
            if (gatherer.slab == nullptr) {
                gatherer.ownSlabs.pop_back();
                gatherer.lost = true;
                return;
            }
        }
        gatherer.slabEnd = gatherer.slab + SLAB_SLOTS;
    }
    uint64_t* block = gatherer.slab;
    gatherer.slab += BLOCK_SLOTS;
    block[0] = reinterpret_cast<uintptr_t>(gatherer.newest[bucket]);
    gatherer.newest[bucket] = block;
    prefetchBlock<true>(block);  // fresh memory: its lines are not in any cache
    gatherer.used[bucket] = 1;
    ++gatherer.blocks[bucket];
}

void gatherAddress(AddressGatherer& gatherer, HashPool& pool, const uint8_t* record) {
    const uint64_t hash = addressHash(record);
    uint64_t& recent = gatherer.recent[slotOf(hash, RECENT_BITS)];
    if (recent == hash) return;  // a node calls again and again
    recent = hash;
    const size_t bucket = bucketOf(hash);
    if (gatherer.used[bucket] == BLOCK_SLOTS) {
        startBlock(gatherer, pool, bucket);
        if (gatherer.lost) return;
    }
    gatherer.newest[bucket][gatherer.used[bucket]++] = hash;
}

// The hashes a gatherer stored in a bucket.
uint64_t hashesIn(const AddressGatherer& gatherer, size_t bucket) {
    uint32_t blocks = gatherer.blocks[bucket];
    if (blocks == 0) return 0;
    return uint64_t{blocks - 1} * (BLOCK_SLOTS - 1) + gatherer.used[bucket] - 1;
}

// A table for slots slots on the worker: its scratch, or a larger one of its own; null when
// there is no memory for that.
uint64_t* tableFor(AddressGatherer& gatherer, uint8_t* scratch, size_t slots) {
    if (slots <= SCRATCH_TABLE_SLOTS) return reinterpret_cast<uint64_t*>(scratch);
    if (gatherer.bigTableSlots < slots) {
        gatherer.bigTable.reset(new (std::nothrow) uint64_t[slots]);
        gatherer.bigTableSlots = gatherer.bigTable == nullptr ? 0 : slots;
    }
    return gatherer.bigTable.get();
}

// One summing of the viewer's log on the workers: chunks 0 to logChunks - 1 sum a chunk of
// the log each; for a whole log, the chunks after count a range of buckets each, once every
// chunk of the log is summed.
struct LogSumming {
    const ViewerState* viewer;
    int logChunks;
    std::vector<TrafficSummary> sums;  // one per worker, each started as the result
    // A whole log's addresses:
    std::vector<AddressGatherer> gatherers;  // one per worker
    HashPool pool;
    size_t bucketsPerChunk = BUCKETS;
    std::atomic<int> chunksSummed{0};
    std::array<uint64_t, BUCKETS> distinct{};  // by bucket, once counted
};

// The distinct hashes of a bucket over every worker's blocks, counted on worker; false when
// the work stopped first or there was no memory for the table.
bool countBucket(LogSumming& summing, size_t worker, uint8_t* scratch, size_t bucket,
                 const std::atomic<bool>& stop) {
    uint64_t hashes = 0;
    for (const AddressGatherer& gatherer : summing.gatherers) hashes += hashesIn(gatherer, bucket);
    if (hashes == 0) return true;
    // At most three quarters full: the probes stay short, and the table in cache.
    const size_t slots = std::bit_ceil(std::max<size_t>(SMALLEST_TABLE, hashes + hashes / 3 + 1));
    AddressGatherer& own = summing.gatherers[worker];
    uint64_t* table = tableFor(own, scratch, slots);
    if (table == nullptr) {
        own.lost = true;
        return false;
    }
    const uint64_t empty = freeSlotMark(bucket);
    std::fill_n(table, slots, empty);
    const int bits = std::countr_zero(slots);
    const size_t mask = slots - 1;
    uint64_t count = 0;
    uint32_t untilLook = BLOCKS_BETWEEN_STOP_LOOKS;
    // The workers' lists are walked side by side, a block of each in turn, each list's next
    // block fetched meanwhile: the blocks were written on other cores long before, and one
    // list walked alone would wait for each of them.
    BlockChain* chains = own.chains.data();
    size_t live = 0;
    for (const AddressGatherer& gatherer : summing.gatherers) {
        const uint64_t* newest = gatherer.newest[bucket];
        if (newest == nullptr) continue;
        prefetchBlock<false>(newest);
        chains[live++] = {newest, gatherer.used[bucket]};
    }
    while (live > 0) {
        for (size_t c = 0; c < live;) {
            BlockChain& chain = chains[c];
            const uint64_t* block = chain.block;
            for (uint32_t i = 1; i < chain.used; ++i) {
                const uint64_t hash = block[i];
                size_t slot = slotOf(hash, bits);
                while (table[slot] != empty && table[slot] != hash) slot = (slot + 1) & mask;
                if (table[slot] == empty) {
                    table[slot] = hash;
                    ++count;
                }
            }
            chain.block = reinterpret_cast<const uint64_t*>(block[0]);
            chain.used = BLOCK_SLOTS;  // all blocks but the newest are full
            if (chain.block == nullptr) {
                chain = chains[--live];
            } else {
                prefetchBlock<false>(chain.block);
                ++c;
            }
            if (--untilLook == 0) {
                if (stop.load(std::memory_order_relaxed)) return false;
                untilLook = BLOCKS_BETWEEN_STOP_LOOKS;
            }
        }
    }
    summing.distinct[bucket] = count;  // once: other workers write the buckets beside it
    return true;
}

// Chunk k runs from index entry k * CHUNK_ENTRIES (the start of the file for the first) to
// the next chunk's first entry; the last one to the end of the file.
void sumChunk(LogSumming& summing, size_t worker, int chunk, uint8_t* block,
              const std::atomic<bool>& stop) {
    const ViewerState& viewer = *summing.viewer;
    TrafficSummary& summary = summing.sums[worker];
    AddressGatherer* gatherer = summing.gatherers.empty() ? nullptr : &summing.gatherers[worker];
    const int64_t first = int64_t{chunk} * CHUNK_ENTRIES;
    const int64_t next = first + CHUNK_ENTRIES;
    uint64_t offset = chunk == 0 ? 0 : viewer.recordIndex[first];
    const uint64_t end = next < viewer.recordCount ? viewer.recordIndex[next] : ~uint64_t{0};
    size_t kept = 0;  // a record cut at the block's end, moved to its start
    while (offset < end && !stop.load(std::memory_order_relaxed)) {
        size_t want = BLOCK_BYTES - kept;
        if (end - offset < want) want = static_cast<size_t>(end - offset);
        size_t got = readLogBytes(viewer, offset, block + kept, want);
        offset += got;
        size_t size = kept + got;
        size_t used = gatherer == nullptr
                          ? addLogBytes(summary, block, size)
                          : sumRecords(summary, block, size, [&](const uint8_t* record) {
                                gatherAddress(*gatherer, summing.pool, record);
                            });
        kept = size - used;
        std::memmove(block, block + used, kept);
        if (got < want) break;  // the end of the log; a record cut there is not counted
    }
}

void sumOrCountChunk(void* context, int worker, int chunk, uint8_t* block,
                     const std::atomic<bool>& stop) {
    auto& summing = *static_cast<LogSumming*>(context);
    const auto self = static_cast<size_t>(worker);
    if (chunk < summing.logChunks) {
        if (!summing.gatherers.empty() && summing.gatherers[self].recent == nullptr) {
            prepareGatherer(summing.gatherers[self], block);
        }
        sumChunk(summing, self, chunk, block, stop);
        summing.chunksSummed.fetch_add(1, std::memory_order_release);
        return;
    }
    // Every chunk of the log has been taken; the last ones may still be summed.
    while (summing.chunksSummed.load(std::memory_order_acquire) < summing.logChunks) {
        if (stop.load(std::memory_order_relaxed)) return;
        std::this_thread::yield();
    }
    const size_t first = static_cast<size_t>(chunk - summing.logChunks) * summing.bucketsPerChunk;
    const size_t end = std::min(BUCKETS, first + summing.bucketsPerChunk);
    for (size_t bucket = first; bucket < end; ++bucket) {
        if (!countBucket(summing, self, block, bucket, stop)) return;
    }
}

// Maps the pool for workers gathering the addresses of a log whose index entries end near
// byte lastEntry: for as many hashes as sessions could fill the log up to there.
bool mapPool(HashPool& pool, size_t workers, uint64_t lastEntry) {
    const uint64_t hashes = lastEntry / LOG_RECORD_SIZE + 1;
    const size_t fullBlocks = hashes / (BLOCK_SLOTS - 1) + 1;
    // Besides, each worker may hold a block of each bucket and a slab only begun.
    pool.slabs = (fullBlocks + workers * (BUCKETS + SLAB_BLOCKS)) / SLAB_BLOCKS + 1;
    pool.bytes = pool.slabs * SLAB_SLOTS * sizeof(uint64_t);
    pool.memory = static_cast<uint64_t*>(mapBlock(pool.bytes));
    if (pool.memory == nullptr) return false;
    if (pool.bytes >= HUGE_POOL_BYTES) adviseHugePages(pool.memory, pool.bytes);
    return true;
}

// Appends one line; the caller never asks for more than SUMMARY_MAX_LINES.
[[gnu::format(printf, 2, 3)]] void addLine(SummaryText& text, const char* format, ...) {
    char* line = text.lines[text.count++].data();
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, SUMMARY_LINE_SIZE, format, args);
    va_end(args);
}

unsigned long long wide(uint64_t value) {
    return static_cast<unsigned long long>(value);
}

void addSessionsLine(SummaryText& text, const TrafficSummary& s) {
    addLine(text, "Sessions     : %llu (%llu in, %llu out)", wide(summarySessions(s)),
            wide(s.incoming), wide(s.outgoing));
}

void addTimeLine(SummaryText& text, const TrafficSummary& s) {
    char total[SUMMARY_LINE_SIZE];
    formatTotalTime(s.knownSeconds, total);
    if (s.unknownDurations == 0) {
        addLine(text, "Session time : %s", total);
    } else {
        addLine(text, "Session time : %s, %llu unknown", total, wide(s.unknownDurations));
    }
}

void addByteLines(SummaryText& text, const TrafficSummary& s) {
    const char* const kinds[] = {"Netmail", "Echomail", "Files"};
    addLine(text, "%-8s  %20s  %20s", "Bytes", "sent", "received");
    uint64_t sent = 0;
    uint64_t received = 0;
    for (size_t kind = 0; kind < 3; ++kind) {
        addLine(text, "%-8s  %20llu  %20llu", kinds[kind], wide(s.bytes[2 * kind]),
                wide(s.bytes[2 * kind + 1]));
        sent += s.bytes[2 * kind];
        received += s.bytes[2 * kind + 1];
    }
    addLine(text, "%-8s  %20llu  %20llu", "Total", wide(sent), wide(received));
}

bool timeZoneSet = false;

void addTimeOfLine(SummaryText& text, const char* label, bool any, uint32_t when) {
    if (!any) {
        addLine(text, "%s: none", label);
        return;
    }
    if (!timeZoneSet) {
        tzset();
        timeZoneSet = true;
    }
    time_t t = static_cast<time_t>(when);
    struct tm local = {};
    if (localtime_r(&t, &local) == nullptr) local = {};
    addLine(text, "%s: %04d-%02d-%02d %02d:%02d:%02d", label, local.tm_year + 1900,
            local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

void addFirstAndLastLines(SummaryText& text, const TrafficSummary& s) {
    bool any = summarySessions(s) != 0;
    addTimeOfLine(text, "First session", any, s.firstTime);
    addTimeOfLine(text, "Last session ", any, s.lastTime);
}

void addOtherRecordLines(SummaryText& text, const TrafficSummary& s) {
    uint64_t unknown = 0;
    for (int type = RECORD_EMPTY + 1; type < RECORD_VERSION; ++type)
        unknown += s.otherRecords[type];
    const uint8_t rows[3][3] = {{RECORD_ANSWER, RECORD_DIAL, RECORD_TERMINAL},
                                {RECORD_BBS, RECORD_EXTERNAL, RECORD_EMPTY},
                                {RECORD_VERSION, RECORD_ERROR, RECORD_EMPTY + 1}};
    for (const auto& row : rows) {
        uint64_t counts[3];
        for (int i = 0; i < 3; ++i) {
            // Any unknown type stands for all of them.
            bool isUnknown = row[i] > RECORD_EMPTY && row[i] < RECORD_VERSION;
            counts[i] = isUnknown ? unknown : s.otherRecords[row[i]];
        }
        addLine(text, "%s %10llu  %s %10llu  %s %10llu", recordTypeLabel(row[0]), wide(counts[0]),
                recordTypeLabel(row[1]), wide(counts[1]), recordTypeLabel(row[2]), wide(counts[2]));
    }
}

}  // namespace

TrafficSummary startNodeSummary(const LogRecord& session) {
    TrafficSummary s = startLogSummary();
    s.wholeLog = false;
    s.subject = session;
    return s;
}

TrafficSummary startLogSummary() {
    TrafficSummary s{};
    s.wholeLog = true;
    // Any session's time comes before and after these.
    s.firstTime = ~uint32_t{0};
    s.lastTime = 0;
    return s;
}

size_t addLogBytes(TrafficSummary& summary, const uint8_t* bytes, size_t size) {
    return sumRecords(summary, bytes, size, [](const uint8_t*) {});
}

void mergeTrafficSummary(TrafficSummary& into, const TrafficSummary& from) {
    into.firstTime = std::min(into.firstTime, from.firstTime);
    into.lastTime = std::max(into.lastTime, from.lastTime);
    into.incoming += from.incoming;
    into.outgoing += from.outgoing;
    into.knownSeconds += from.knownSeconds;
    into.unknownDurations += from.unknownDurations;
    into.knownBytes += from.knownBytes;
    for (size_t i = 0; i < BYTE_COUNT_KINDS; ++i) into.bytes[i] += from.bytes[i];
    for (size_t i = 0; i < into.otherRecords.size(); ++i) {
        into.otherRecords[i] += from.otherRecords[i];
    }
}

bool summarySpeed(const TrafficSummary& summary, uint64_t& cps) {
    if (summarySessions(summary) == summary.unknownDurations) return false;
    uint64_t divisor = summary.knownSeconds == 0 ? 1 : summary.knownSeconds;
    cps = (summary.knownBytes + divisor / 2) / divisor;
    return true;
}

void formatTotalTime(uint64_t seconds, char* out) {
    unsigned long long hours = seconds / 3600;
    unsigned minutes = static_cast<unsigned>(seconds / 60 % 60);
    unsigned rest = static_cast<unsigned>(seconds % 60);
    if (hours < 100) {
        std::snprintf(out, SUMMARY_LINE_SIZE, "%02llu:%02u:%02u", hours, minutes, rest);
    } else {
        std::snprintf(out, SUMMARY_LINE_SIZE, "%llud %02llu:%02u:%02u", hours / 24, hours % 24,
                      minutes, rest);
    }
}

SummaryText formatTrafficSummary(const TrafficSummary& s) {
    SummaryText text{};
    if (s.wholeLog) {
        addLine(text, "Whole log");
    } else {
        char address[ADDRESS_TEXT_SIZE];
        formatRecordAddress(s.subject, address);
        addLine(text, "%s@%.*s", address, static_cast<int>(recordDomainLength(s.subject)),
                recordDomain(s.subject));
    }
    addLine(text, "%s", "");
    addSessionsLine(text, s);
    if (s.wholeLog) {
        if (s.addresses == ADDRESSES_UNKNOWN) {
            addLine(text, "Addresses    : ???");
        } else {
            addLine(text, "Addresses    : %llu", wide(s.addresses));
        }
        addTimeLine(text, s);
    } else {
        addTimeLine(text, s);
        uint64_t cps = 0;
        if (summarySpeed(s, cps)) {
            addLine(text, "Speed        : %llu cps", wide(cps));
        } else {
            addLine(text, "Speed        : ??? cps");
        }
    }
    addByteLines(text, s);
    addFirstAndLastLines(text, s);
    if (s.wholeLog) addOtherRecordLines(text, s);
    return text;
}

namespace {

// The window as its layer draws it, at first and after a change of the screen's size.
void drawSummaryWindow(const void* context) {
    const SummaryText& text = *static_cast<const SummaryText*>(context);
    int height = text.count + 2;
    int row = (LAYOUT_ROWS - height) / 2;
    BoxPlace box = drawBox(WINDOW_ATTR, row, WINDOW_COLUMN, height, SUMMARY_WIDTH);
    const char* title = text.lines[0].data();
    int titleLength = static_cast<int>(std::strlen(title));
    writeInBox(box, row + 1, WINDOW_COLUMN + 1 + (INTERIOR_WIDTH - titleLength) / 2, title);
    for (int i = 1; i < text.count; ++i) {
        writeInBox(box, row + 1 + i, WINDOW_COLUMN + 2, text.lines[i].data());
    }
}

}  // namespace

void showTrafficSummary(const TrafficSummary& summary) {
    SummaryText text = formatTrafficSummary(summary);
    openLayer(drawSummaryWindow, &text, sizeof text);
    hideCursor();
    readPopupKey();
    closeRegion();
}

bool sumCurrentLog(const ViewerState& viewer, TrafficSummary& summary) {
    const int entries = viewer.recordIndex == nullptr ? 0 : viewer.recordCount;
    const int logChunks =
        entries <= CHUNK_ENTRIES ? 1 : (entries + CHUNK_ENTRIES - 1) / CHUNK_ENTRIES;
    LogSumming summing{&viewer, logChunks, {}, {}, {}};
    // Four chunks of buckets for each of the log, up to one bucket each: short ones, which
    // share out evenly, yet no more workers for a short log.
    const int countChunks = std::min(4 * logChunks, static_cast<int>(BUCKETS));
    summing.bucketsPerChunk = BUCKETS / static_cast<size_t>(countChunks);
    const int withCount = logChunks + static_cast<int>((BUCKETS + summing.bucketsPerChunk - 1) /
                                                       summing.bucketsPerChunk);
    const auto workers = static_cast<size_t>(workerCountFor(summary.wholeLog ? withCount : logChunks));
    // Each worker sums into a summary of its own, started like this one.
    const TrafficSummary started =
        summary.wholeLog ? startLogSummary() : startNodeSummary(summary.subject);
    summing.sums.assign(workers, started);
    // Without memory for the count, the rest is summed all the same.
    const bool counting =
        summary.wholeLog &&
        mapPool(summing.pool, workers, entries == 0 ? 0 : viewer.recordIndex[entries - 1]);
    if (counting) {
        summing.gatherers.resize(workers);
        for (AddressGatherer& gatherer : summing.gatherers) gatherer.chains.resize(workers);
    }
    const ChunkWork work = counting
                               ? ChunkWork{withCount, SUMMING_SCRATCH, sumOrCountChunk, &summing}
                               : ChunkWork{logChunks, BLOCK_BYTES, sumOrCountChunk, &summing};
    if (!runChunksUntilKey(work)) return false;
    for (const TrafficSummary& part : summing.sums) mergeTrafficSummary(summary, part);
    if (summary.wholeLog) {
        uint64_t distinct = 0;
        for (uint64_t count : summing.distinct) distinct += count;
        bool lost = !counting;
        for (const AddressGatherer& gatherer : summing.gatherers) lost = lost || gatherer.lost;
        summary.addresses = lost ? ADDRESSES_UNKNOWN : distinct;
    }
    return true;
}

void showSummary(ViewerState& viewer) {
    TrafficSummary summary = startLogSummary();
    const int index = viewer.fileTable.slots[viewer.currentFile].currentIndex;
    if (index >= 0 && index < viewer.recordCount) {
        listLine(viewer, index);
        if (isSessionType(recordType(viewer.currentRecord))) {
            summary = startNodeSummary(viewer.currentRecord);
        }
    }
    struct Run {
        const ViewerState& viewer;
        TrafficSummary& summary;
    } run{viewer, summary};
    auto sum = [](void* context) {
        Run& run = *static_cast<Run*>(context);
        return sumCurrentLog(run.viewer, run.summary);
    };
    if (runUnderWaitBox(" Summing... ", " Summary aborted ", sum, &run)) {
        showTrafficSummary(summary);
    }
}
