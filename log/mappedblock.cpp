// Memory blocks of their own mapping: mmap, mremap and munmap.
#include "log/mappedblock.h"

#include <sys/mman.h>

void* mapBlock(size_t bytes) {
    if (bytes == 0) bytes = 1;
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void* resizeBlock(void* block, size_t oldBytes, size_t newBytes) {
    if (block == nullptr) return mapBlock(newBytes);
    if (newBytes == 0) newBytes = 1;
    void* moved = mremap(block, oldBytes, newBytes, MREMAP_MAYMOVE);
    return moved == MAP_FAILED ? nullptr : moved;
}

void adviseHugePages(void* block, size_t bytes) {
    madvise(block, bytes, MADV_HUGEPAGE);
}

void emptyBlock(void* block, size_t bytes) {
    if (block != nullptr) madvise(block, bytes == 0 ? 1 : bytes, MADV_DONTNEED);
}

void unmapBlock(void* block, size_t bytes) {
    if (block != nullptr) munmap(block, bytes == 0 ? 1 : bytes);
}
