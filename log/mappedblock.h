// Blocks of memory mapped for themselves alone: when one is released or shrunk, its pages
// go back to the system at once, where a heap block of that size may stay with the process
// (the index of a large log is freed and built again on every filter switch and reload).
// Every block the engine allocates comes from here, so that one seam can run it short.
#pragma once

#include <cstddef>
#include <cstdint>

// A new block of at least bytes (zeroed), or null when there is no memory for it.
void* mapBlock(size_t bytes);
// The block grown or shrunk to newBytes, moved if it must be (its contents kept); null when
// there is no memory for it, and the block is then left as it was.
void* resizeBlock(void* block, size_t oldBytes, size_t newBytes);
// Asks for the block to be backed by huge pages where the system offers them: one fault
// per 2 MiB rather than per 4 KiB.
void adviseHugePages(void* block, size_t bytes);
// Gives the block's pages back, leaving it mapped and reading as zeros; null is ignored.
void emptyBlock(void* block, size_t bytes);
// Gives the block back; null is ignored.
void unmapBlock(void* block, size_t bytes);

// Test seam: from this call on, a block (or a growth) is refused when the blocks mapped
// since, less those given back, would come to more than bytes, as a limit on the address
// space would refuse it. NO_BLOCK_LIMIT lifts the limit.
constexpr uint64_t NO_BLOCK_LIMIT = ~uint64_t{0};
void refuseBlocksPast(uint64_t bytes);
