// Memory blocks of their own mapping: mmap, mremap and munmap, and the limit a test can
// set on them.
#include "log/mappedblock.h"

#include <sys/mman.h>

#include <atomic>

namespace {

// The test seam's limit, and the bytes held against it (blocks mapped before it was set
// and given back since count below zero).
std::atomic<uint64_t> blockLimit{NO_BLOCK_LIMIT};
std::atomic<int64_t> heldBytes{0};

// Whether bytes more may be held; taken when they may.
bool takeBytes(size_t bytes) {
    uint64_t limit = blockLimit.load(std::memory_order_relaxed);
    if (limit == NO_BLOCK_LIMIT) return true;
    int64_t held = heldBytes.fetch_add(static_cast<int64_t>(bytes)) + static_cast<int64_t>(bytes);
    if (held <= 0 || static_cast<uint64_t>(held) <= limit) return true;
    heldBytes.fetch_sub(static_cast<int64_t>(bytes));
    return false;
}

void giveBytes(size_t bytes) {
    if (blockLimit.load(std::memory_order_relaxed) != NO_BLOCK_LIMIT) {
        heldBytes.fetch_sub(static_cast<int64_t>(bytes));
    }
}

}  // namespace

void* mapBlock(size_t bytes) {
    if (bytes == 0) bytes = 1;
    if (!takeBytes(bytes)) return nullptr;
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block != MAP_FAILED) return block;
    giveBytes(bytes);
    return nullptr;
}

void* resizeBlock(void* block, size_t oldBytes, size_t newBytes) {
    if (block == nullptr) return mapBlock(newBytes);
    if (oldBytes == 0) oldBytes = 1;
    if (newBytes == 0) newBytes = 1;
    size_t growth = newBytes > oldBytes ? newBytes - oldBytes : 0;
    if (!takeBytes(growth)) return nullptr;
    void* moved = mremap(block, oldBytes, newBytes, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) {
        giveBytes(growth);
        return nullptr;
    }
    if (newBytes < oldBytes) giveBytes(oldBytes - newBytes);
    return moved;
}

void adviseHugePages(void* block, size_t bytes) {
    madvise(block, bytes, MADV_HUGEPAGE);
}

void emptyBlock(void* block, size_t bytes) {
    if (block != nullptr) madvise(block, bytes == 0 ? 1 : bytes, MADV_DONTNEED);
}

void unmapBlock(void* block, size_t bytes) {
    if (block == nullptr) return;
    if (bytes == 0) bytes = 1;
    munmap(block, bytes);
    giveBytes(bytes);
}

void refuseBlocksPast(uint64_t bytes) {
    heldBytes.store(0);
    blockLimit.store(bytes);
}
