// The distinct session addresses of a whole log: hashes gathered per worker in blocks
// linked per bucket, then each bucket counted in a small table of its own.
#include "log/addresscount.h"

#include <algorithm>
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

}  // namespace

bool startAddressCount(AddressCount& count, size_t workers, uint64_t lastEntry) {
    HashPool& pool = count.pool;
    const uint64_t hashes = lastEntry / LOG_RECORD_SIZE + 1;
    const size_t fullBlocks = hashes / (ADDRESS_BLOCK_SLOTS - 1) + 1;
    // Besides, each worker may hold a block of each bucket and a slab only begun.
    pool.slabs = (fullBlocks + workers * (ADDRESS_BUCKETS + SLAB_BLOCKS)) / SLAB_BLOCKS + 1;
    pool.bytes = pool.slabs * SLAB_SLOTS * sizeof(uint64_t);
    pool.memory = static_cast<uint64_t*>(mapBlock(pool.bytes));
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
        uint64_t* taken = slab < pool.slabs ? pool.memory + slab * SLAB_SLOTS : takeOwnSlab(gatherer);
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

bool countBucket(AddressCount& addresses, size_t worker, uint8_t* scratch, size_t bucket,
                 const std::atomic<bool>& stop) {
    const AddressGatherer* const gatherers = addresses.gatherers;
    uint64_t hashes = 0;
    for (size_t w = 0; w < addresses.workers; ++w) hashes += hashesIn(gatherers[w], bucket);
    if (hashes == 0) return true;
    // At most three quarters full: the probes stay short, and the table in cache.
    const size_t slots = std::bit_ceil(std::max<size_t>(SMALLEST_TABLE, hashes + hashes / 3 + 1));
    AddressGatherer& own = addresses.gatherers[worker];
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
                const uint64_t hash = block[i];
                size_t slot = slotOf(hash, bits);
                while (table[slot] != empty && table[slot] != hash) slot = (slot + 1) & mask;
                if (table[slot] == empty) {
                    table[slot] = hash;
                    ++count;
                }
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
