// The distinct session addresses of a whole log: hashes gathered per worker in blocks
// linked per bucket, then each bucket counted in a small table of its own.
#include "log/addresscount.h"

#include <algorithm>
#include <array>
#include <bit>
#include <new>
#include <type_traits>

#include "log/mappedblock.h"

namespace {

constexpr size_t SLAB_BLOCKS = 64;  // taken from the pool at once
constexpr size_t SLAB_SLOTS = SLAB_BLOCKS * ADDRESS_BLOCK_SLOTS;
constexpr size_t SMALLEST_TABLE = 16;
constexpr size_t HUGE_POOL_BYTES = 4 << 20;
// Blocks counted between looks at the flag that stops the work: some 64 thousand hashes.
constexpr uint32_t BLOCKS_BETWEEN_STOP_LOOKS = 2048;

// A slot in a table of 2^bits slots, picked by the bits below the bucket's, which are the
// same for all the hashes of a bucket.
size_t slotOf(uint64_t hash, int bits) {
    return static_cast<size_t>((hash << ADDRESS_BUCKET_BITS) >> (64 - bits));
}

// A free slot of a bucket's table holds a hash that can't be in the bucket: 0, the hash of
// 0:0/0.0, belongs to the first bucket, and all ones to the last.
uint64_t freeSlotMark(size_t bucket) {
    return bucket == 0 ? ~uint64_t{0} : 0;
}

// Asks for every cache line of a block ahead of its use: to be read, or to be filled.
template <bool TO_FILL>
void prefetchBlock(const uint64_t* block) {
    for (uint32_t slot = 0; slot < ADDRESS_BLOCK_SLOTS; slot += 64 / sizeof(uint64_t)) {
        __builtin_prefetch(block + slot, TO_FILL ? 1 : 0);
    }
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

// The hashes a gatherer stored in a bucket.
uint64_t hashesIn(const AddressGatherer& gatherer, size_t bucket) {
    uint32_t blocks = gatherer.blocks[bucket];
    if (blocks == 0) return 0;
    return uint64_t{blocks - 1} * (ADDRESS_BLOCK_SLOTS - 1) + gatherer.used[bucket] - 1;
}

// A table for slots slots on the worker: its scratch, or a larger one of its own; null when
// there is no memory for that.
uint64_t* tableFor(AddressGatherer& gatherer, uint8_t* scratch, size_t slots) {
    if (slots <= ADDRESS_TABLE_SLOTS) return reinterpret_cast<uint64_t*>(scratch);
    if (gatherer.bigTableSlots < slots) {
        unmapBlock(gatherer.bigTable, gatherer.bigTableSlots * sizeof(uint64_t));
        gatherer.bigTable = static_cast<uint64_t*>(mapBlock(slots * sizeof(uint64_t)));
        gatherer.bigTableSlots = gatherer.bigTable == nullptr ? 0 : slots;
    }
    return gatherer.bigTable;
}

// A slab of the gatherer's own, behind a block that links it to the one before.
constexpr size_t OWN_SLAB_BYTES = (SLAB_SLOTS + ADDRESS_BLOCK_SLOTS) * sizeof(uint64_t);

uint64_t* takeOwnSlab(AddressGatherer& gatherer) {
    auto* own = static_cast<uint64_t*>(mapBlock(OWN_SLAB_BYTES));
    if (own == nullptr) return nullptr;
    own[0] = reinterpret_cast<uintptr_t>(gatherer.ownSlabs);
    gatherer.ownSlabs = own;
    return own + ADDRESS_BLOCK_SLOTS;
}

void releaseGatherer(AddressGatherer& gatherer) {
    for (uint64_t* own = gatherer.ownSlabs; own != nullptr;) {
        auto* before = reinterpret_cast<uint64_t*>(own[0]);
        unmapBlock(own, OWN_SLAB_BYTES);
        own = before;
    }
    gatherer.ownSlabs = nullptr;
    unmapBlock(gatherer.bigTable, gatherer.bigTableSlots * sizeof(uint64_t));
    gatherer.bigTable = nullptr;
    gatherer.bigTableSlots = 0;
}

// The pool memory kept from count to count, held by one count at a time.
std::atomic<bool> keptPoolHeld{false};
uint64_t* keptPool = nullptr;  // while not held: the holder's
size_t keptPoolBytes = 0;

// The kept pool memory, of at least bytes (grown if it must be), now held by the caller;
// null when another count holds it, bytes are more than are kept, or there is no memory.
uint64_t* keptPoolFor(size_t bytes) {
    if (bytes > KEPT_POOL_BYTES || keptPoolHeld.exchange(true, std::memory_order_acquire)) {
        return nullptr;
    }
    if (keptPoolBytes < bytes) {
        unmapBlock(keptPool, keptPoolBytes);
        keptPool = static_cast<uint64_t*>(mapBlock(bytes));
        keptPoolBytes = keptPool == nullptr ? 0 : bytes;
    }
    if (keptPool == nullptr) keptPoolHeld.store(false, std::memory_order_release);
    return keptPool;
}

}  // namespace

HashPool::~HashPool() {
    if (kept) {
        keptPoolHeld.store(false, std::memory_order_release);
    } else {
        unmapBlock(memory, bytes);
    }
}

bool startAddressCount(AddressCount& count, size_t workers, uint64_t lastEntry) {
    HashPool& pool = count.pool;
    const uint64_t hashes = lastEntry / LOG_RECORD_SIZE + 1;
    const size_t fullBlocks = hashes / (ADDRESS_BLOCK_SLOTS - 1) + 1;
    // Besides, each worker may hold a block of each bucket and a slab only begun.
    pool.slabs = (fullBlocks + workers * (ADDRESS_BUCKETS + SLAB_BLOCKS)) / SLAB_BLOCKS + 1;
    pool.bytes = pool.slabs * SLAB_SLOTS * sizeof(uint64_t);
    pool.memory = keptPoolFor(pool.bytes);
    pool.kept = pool.memory != nullptr;
    if (!pool.kept) pool.memory = static_cast<uint64_t*>(mapBlock(pool.bytes));
    if (pool.memory == nullptr) return false;
    if (pool.bytes >= HUGE_POOL_BYTES) adviseHugePages(pool.memory, pool.bytes);
    count.workers = workers;
    count.gatherers = static_cast<AddressGatherer*>(mapBlock(workers * sizeof(AddressGatherer)));
    count.chains = static_cast<BlockChain*>(mapBlock(workers * workers * sizeof(BlockChain)));
    if (count.gatherers == nullptr || count.chains == nullptr) return false;
    for (size_t w = 0; w < workers; ++w) {
        AddressGatherer* gatherer = new (count.gatherers + w) AddressGatherer;
        gatherer->chains = count.chains + w * workers;
    }
    return true;
}

AddressCount::~AddressCount() {
    static_assert(std::is_trivially_destructible_v<AddressGatherer>);
    // A gatherer not made holds the zeroes it was mapped with: nothing to give back.
    if (gatherers != nullptr) {
        for (size_t w = 0; w < workers; ++w) releaseGatherer(gatherers[w]);
    }
    unmapBlock(chains, workers * workers * sizeof(BlockChain));
    unmapBlock(gatherers, workers * sizeof(AddressGatherer));
}

void prepareGatherer(AddressGatherer& gatherer, uint8_t* recent) {
    gatherer.recent = reinterpret_cast<uint64_t*>(recent);
    // Each slot holds a hash that doesn't belong there, all ones the one where 0 does.
    std::fill_n(gatherer.recent, RECENT_ADDRESS_SLOTS, 0);
    gatherer.recent[0] = ~uint64_t{0};
}

void startBlock(AddressGatherer& gatherer, HashPool& pool, size_t bucket) {
    if (gatherer.lost) return;
    if (gatherer.slab == gatherer.slabEnd) {
        size_t slab = takeSlab(pool);
        uint64_t* taken =
            slab < pool.slabs ? pool.memory + slab * SLAB_SLOTS : takeOwnSlab(gatherer);
        if (taken == nullptr) {
            gatherer.slab = gatherer.slabEnd = nullptr;
            gatherer.lost = true;
            return;
        }
        gatherer.slab = taken;
        gatherer.slabEnd = taken + SLAB_SLOTS;
    }
    uint64_t* block = gatherer.slab;
    gatherer.slab += ADDRESS_BLOCK_SLOTS;
    block[0] = reinterpret_cast<uintptr_t>(gatherer.newest[bucket]);
    gatherer.newest[bucket] = block;
    prefetchBlock<true>(block);  // fresh memory: its lines are not in any cache
    gatherer.used[bucket] = 1;
    ++gatherer.blocks[bucket];
}

namespace {

// Calls take(hash) for every hash of the bucket over every worker's blocks; false when the
// work stopped first. The workers' lists are walked side by side, a block of each in turn,
// each list's next block fetched meanwhile: the blocks were written on other cores long
// before, and one list walked alone would wait for each of them.
template <typename Take>
bool forEachHash(AddressCount& addresses, AddressGatherer& own, size_t bucket,
                 const std::atomic<bool>& stop, Take take) {
    uint32_t untilLook = BLOCKS_BETWEEN_STOP_LOOKS;
    const AddressGatherer* const gatherers = addresses.gatherers;
    BlockChain* chains = own.chains;
    size_t live = 0;
    for (size_t w = 0; w < addresses.workers; ++w) {
        const uint64_t* newest = gatherers[w].newest[bucket];
        if (newest == nullptr) continue;
        prefetchBlock<false>(newest);
        chains[live++] = {newest, gatherers[w].used[bucket]};
    }
    while (live > 0) {
        for (size_t c = 0; c < live;) {
            BlockChain& chain = chains[c];
            const uint64_t* block = chain.block;
            for (uint32_t i = 1; i < chain.used; ++i) {
                if (!take(block[i])) return true;  // the caller has what it needs
            }
            chain.block = reinterpret_cast<const uint64_t*>(block[0]);
            chain.used = ADDRESS_BLOCK_SLOTS;  // all blocks but the newest are full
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
    return true;
}

// The distinct hashes of hashes[0, n), in a table of 2^bits slots picked by the bits below
// the first skip.
uint64_t countDistinct(uint64_t* table, int bits, int skip, uint64_t empty, const uint64_t* hashes,
                       size_t n) {
    const size_t slots = size_t{1} << bits;
    const size_t mask = slots - 1;
    std::fill_n(table, slots, empty);
    uint64_t count = 0;
    for (size_t k = 0; k < n; ++k) {
        const uint64_t hash = hashes[k];
        size_t slot = static_cast<size_t>((hash << skip) >> (64 - bits));
        while (table[slot] != empty && table[slot] != hash) slot = (slot + 1) & mask;
        if (table[slot] == empty) {
            table[slot] = hash;
            ++count;
        }
    }
    return count;
}

// A large bucket is counted in parts: its hashes are first dealt out by the bits below the
// bucket's into parts of some PART_HASHES each, which are then counted one by one in a
// table that stays in the core's first-level cache; a table for the whole bucket would not.
constexpr size_t PART_HASHES = 768;
constexpr int PART_TABLE_BITS = 11;  // 2048 slots (16 KiB): a part at most two thirds full
constexpr size_t PART_TABLE_SLOTS = size_t{1} << PART_TABLE_BITS;
constexpr int MOST_PART_BITS = 6;

enum class Counted { Done, Stopped, Uneven };

// The bucket counted in parts in scratch; Uneven when a part would outgrow its room (hashes
// that share their bits far more than at random), and it must be counted whole.
Counted countInParts(AddressCount& addresses, AddressGatherer& own, uint64_t* scratch,
                     size_t bucket, uint64_t hashes, const std::atomic<bool>& stop,
                     uint64_t& count) {
    const int partBits = std::min(
        MOST_PART_BITS,
        static_cast<int>(std::bit_width(std::bit_ceil((hashes + PART_HASHES - 1) / PART_HASHES))) -
            1);
    const size_t parts = size_t{1} << partBits;
    const size_t expected = static_cast<size_t>(hashes) / parts + 1;
    const size_t room = expected + expected / 4 + 64;  // a part's, far above what chance gives
    if (parts * room > ADDRESS_TABLE_SLOTS - PART_TABLE_SLOTS ||
        room + room / 2 + 1 > PART_TABLE_SLOTS) {
        return Counted::Uneven;
    }
    uint64_t* table = scratch;
    uint64_t* dealt = scratch + PART_TABLE_SLOTS;
    std::array<uint32_t, size_t{1} << MOST_PART_BITS> filled{};
    bool even = true;
    const int skip = ADDRESS_BUCKET_BITS;
    bool walked = forEachHash(addresses, own, bucket, stop, [&](uint64_t hash) {
        const size_t part = static_cast<size_t>((hash << skip) >> (64 - partBits));
        if (filled[part] == room) return even = false;
        dealt[part * room + filled[part]++] = hash;
        return true;
    });
    if (!walked) return Counted::Stopped;
    if (!even) return Counted::Uneven;
    const uint64_t empty = freeSlotMark(bucket);
    count = 0;
    for (size_t part = 0; part < parts; ++part) {
        const size_t n = filled[part];
        const int bits =
            std::countr_zero(std::bit_ceil(std::max<size_t>(SMALLEST_TABLE, n + n / 2 + 1)));
        count += countDistinct(table, bits, skip + partBits, empty, dealt + part * room, n);
    }
    return Counted::Done;
}

}  // namespace

bool countBucket(AddressCount& addresses, size_t worker, uint8_t* scratch, size_t bucket,
                 const std::atomic<bool>& stop) {
    const AddressGatherer* const gatherers = addresses.gatherers;
    uint64_t hashes = 0;
    for (size_t w = 0; w < addresses.workers; ++w) hashes += hashesIn(gatherers[w], bucket);
    if (hashes == 0) return true;
    AddressGatherer& own = addresses.gatherers[worker];
    uint64_t count = 0;
    if (hashes > PART_HASHES) {
        switch (countInParts(addresses, own, reinterpret_cast<uint64_t*>(scratch), bucket, hashes,
                             stop, count)) {
            case Counted::Done:
                addresses.distinct[bucket] = count;  // once: others write the buckets beside it
                return true;
            case Counted::Stopped:
                return false;
            case Counted::Uneven:
                break;
        }
    }
    // At most three quarters full: the probes stay short, and the table in cache.
    const size_t slots = std::bit_ceil(std::max<size_t>(SMALLEST_TABLE, hashes + hashes / 3 + 1));
    uint64_t* table = tableFor(own, scratch, slots);
    if (table == nullptr) {
        own.lost = true;
        return false;
    }
    const uint64_t empty = freeSlotMark(bucket);
    std::fill_n(table, slots, empty);
    const int bits = std::countr_zero(slots);
    const size_t mask = slots - 1;
    bool walked = forEachHash(addresses, own, bucket, stop, [&](uint64_t hash) {
        size_t slot = slotOf(hash, bits);
        while (table[slot] != empty && table[slot] != hash) slot = (slot + 1) & mask;
        if (table[slot] == empty) {
            table[slot] = hash;
            ++count;
        }
        return true;
    });
    if (!walked) return false;
    addresses.distinct[bucket] = count;  // once: other workers write the buckets beside it
    return true;
}

bool addressCountLost(const AddressCount& count) {
    if (count.gatherers == nullptr || count.chains == nullptr) return true;
    for (size_t w = 0; w < count.workers; ++w) {
        if (count.gatherers[w].lost) return true;
    }
    return false;
}

uint64_t countedAddresses(const AddressCount& count) {
    if (addressCountLost(count)) return ADDRESSES_UNKNOWN;
    uint64_t distinct = 0;
    for (uint64_t counted : count.distinct) distinct += counted;
    return distinct;
}
