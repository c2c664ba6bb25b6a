// Counting the distinct session addresses of a whole log on the workers, while they sum
// it: each worker gathers hashes of the addresses it meets, then each bucket of hashes is
// counted on its own.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "log/logformat.h"
#include "log/mappedblock.h"

// A whole log's distinct session addresses are counted in two steps on the workers. While
// a worker sums its chunks, it hashes each session's address one to one into 64 bits and
// stores the hash in the bucket its top bits pick, in blocks linked per bucket; an address
// it met shortly before is not stored again. Equal addresses share a bucket: once every
// chunk is summed, each bucket is counted on its own over all the workers' blocks, in a
// table that stays in cache, and the buckets' counts add up. No large table is cleared,
// none is shared, and the workers never wait for each other while they sum.

// Fibonacci hashing: one to one on 64 bits, and the top bits, which pick the bucket and the
// slots in it, depend on every bit of the address.
constexpr uint64_t ADDRESS_HASH_FACTOR = 0x9E3779B97F4A7C15ull;
constexpr int ADDRESS_BUCKET_BITS = 8;
constexpr size_t ADDRESS_BUCKETS = size_t{1} << ADDRESS_BUCKET_BITS;
// A block is a link to its bucket's block before (slot 0), then hashes.
constexpr uint32_t ADDRESS_BLOCK_SLOTS = 128;
constexpr int RECENT_ADDRESS_BITS = 12;  // the last hash a worker met in each of 4096 slots
constexpr size_t RECENT_ADDRESS_SLOTS = size_t{1} << RECENT_ADDRESS_BITS;
// A worker's scratch: its recent hashes while it sums (ADDRESS_RECENT_BYTES, which the
// summing places beside its own block), its table while it counts a bucket, large enough for
// a bucket of a log of some ten million sessions (ADDRESS_TABLE_BYTES).
constexpr size_t ADDRESS_RECENT_BYTES = RECENT_ADDRESS_SLOTS * sizeof(uint64_t);
constexpr size_t ADDRESS_TABLE_SLOTS = 36 * 1024;
constexpr size_t ADDRESS_TABLE_BYTES = ADDRESS_TABLE_SLOTS * sizeof(uint64_t);

// The distinct addresses of a count that found no memory to be made in.
constexpr uint64_t ADDRESSES_UNKNOWN = ~uint64_t{0};

// The blocks of one count, mapped before the workers start so that none of them allocates
// while the others run (unless the log holds more sessions than its size up to the last
// index entry let expect), in slabs handed out in turn, so that the pages written lie
// together. A large pool is faulted in 2 MiB at a time: per 4 KiB page, the faults would
// cost more than the summing. Up to KEPT_POOL_BYTES, the memory is kept for the next count
// when it ends: fresh pages are cleared by the system when first written, which takes about
// as long as writing the hashes.
constexpr size_t KEPT_POOL_BYTES = 128 << 20;
struct HashPool {
    uint64_t* memory = nullptr;
    size_t bytes = 0;
    size_t slabs = 0;
    std::atomic<size_t> nextSlab{0};
    bool kept = false;  // the memory is the one kept from count to count
    ~HashPool();
};

// Where a walk of one worker's blocks of a bucket has come to.
struct BlockChain {
    const uint64_t* block;
    uint32_t used;  // the slots used in it
};

// No bucket has a block yet: the first hash of each starts one. Set before the workers start,
// since every worker reads every gatherer's buckets while it counts.
constexpr std::array<uint32_t, ADDRESS_BUCKETS> unstartedBuckets() {
    std::array<uint32_t, ADDRESS_BUCKETS> used{};
    used.fill(ADDRESS_BLOCK_SLOTS);
    return used;
}

// A worker's part of the count. Plain memory: the count maps one block for all of them.
struct alignas(64) AddressGatherer {
    std::array<uint64_t*, ADDRESS_BUCKETS> newest{};  // each bucket's newest block, or null
    std::array<uint32_t, ADDRESS_BUCKETS> used = unstartedBuckets();  // the slots used in it
    std::array<uint32_t, ADDRESS_BUCKETS> blocks{};                   // the bucket's blocks
    uint64_t* recent = nullptr;  // RECENT_ADDRESS_SLOTS; a hash met in its slot last is not
                                 // stored
    uint64_t* slab = nullptr;    // the blocks left of the slab in use
    uint64_t* slabEnd = nullptr;
    uint64_t* ownSlabs = nullptr;  // mapped once the pool is used up: the newest, whose
                                   // first slot links to the one before
    BlockChain* chains = nullptr;  // one per worker, while it counts a bucket
    uint64_t* bigTable = nullptr;  // for a bucket that outgrows the scratch
    size_t bigTableSlots = 0;
    bool lost = false;  // there was no memory for a block or a table: nothing more is stored
};

// One count over the workers: a gatherer each, the pool their blocks come from, and each
// bucket's count once counted. Gives back all it holds when it goes.
struct AddressCount {
    AddressGatherer* gatherers = nullptr;  // workers of them, in one mapped block
    size_t workers = 0;
    BlockChain* chains = nullptr;  // the gatherers' chains, workers for each, in one block
    HashPool pool;
    std::array<uint64_t, ADDRESS_BUCKETS> distinct{};
    AddressCount() = default;
    AddressCount(const AddressCount&) = delete;
    AddressCount& operator=(const AddressCount&) = delete;
    ~AddressCount();
};

// Readies a count for workers gathering the addresses of a log whose index entries end near
// byte lastEntry: the pool for as many hashes as sessions could fill the log up to there,
// and a gatherer per worker. False when there is no memory for it.
bool startAddressCount(AddressCount& count, size_t workers, uint64_t lastEntry);
// Readies a worker's gatherer before its first hash; recent holds ADDRESS_RECENT_BYTES
// (aligned for uint64_t) that stay the gatherer's while the workers sum.
void prepareGatherer(AddressGatherer& gatherer, uint8_t* recent);
// Starts a new block of the bucket in the gatherer (gatherAddress's slow path); without
// memory for it, the gatherer is lost and stores nothing more.
void startBlock(AddressGatherer& gatherer, HashPool& pool, size_t bucket);

inline uint64_t addressHash(const uint8_t* record) {
    uint64_t address;  // zone, net, node and point as they lie in the record
    std::memcpy(&address, record + FIELD_ZONE, sizeof address);
    return address * ADDRESS_HASH_FACTOR;
}

// Gathers the address of a session (the record in the LogRecord layout) into the worker's
// gatherer; an address met just before is not stored again.
inline void gatherAddress(AddressGatherer& gatherer, HashPool& pool, const uint8_t* record) {
    const uint64_t hash = addressHash(record);
    // A slot picked by the bits below the bucket's.
    uint64_t& recent = gatherer.recent[(hash << ADDRESS_BUCKET_BITS) >> (64 - RECENT_ADDRESS_BITS)];
    if (recent == hash) return;  // a node calls again and again
    recent = hash;
    const size_t bucket = static_cast<size_t>(hash >> (64 - ADDRESS_BUCKET_BITS));
    if (gatherer.used[bucket] == ADDRESS_BLOCK_SLOTS) {
        startBlock(gatherer, pool, bucket);
        if (gatherer.lost) return;
    }
    gatherer.newest[bucket][gatherer.used[bucket]++] = hash;
}

// Counts the distinct hashes of a bucket over every worker's blocks, on worker, once every
// worker has gathered; scratch holds ADDRESS_TABLE_BYTES. False when the work stopped first
// or there was no memory for the table.
bool countBucket(AddressCount& count, size_t worker, uint8_t* scratch, size_t bucket,
                 const std::atomic<bool>& stop);
// Whether a gatherer or a table found no memory: the count can't be had.
bool addressCountLost(const AddressCount& count);
// The distinct addresses once every bucket is counted; ADDRESSES_UNKNOWN when a gatherer or a
// table found no memory.
uint64_t countedAddresses(const AddressCount& count);
