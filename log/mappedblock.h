// Blocks of memory mapped for themselves alone: when one is released or shrunk, its pages
// go back to the system at once, where a heap block of that size may stay with the process
// (the index of a large log is freed and built again on every filter switch and reload).
#pragma once

#include <cstddef>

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
