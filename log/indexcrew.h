// The scan of a large log in chunks that a crew of threads walks at once.
#pragma once

#include "log/indexscan.h"

// Scans [from, end) in chunks of chunkBytes on up to `threads` threads (the calling thread
// one of them), appending to index; the index is the same as one pass from the start.
// Where the crew's memory can't be had, the calling thread scans alone.
ScanOutcome scanInChunks(Entries& index, const ScanSource& source, const ScanRules& rules,
                         ScanStart from, const ScanControl& control, uint64_t end, int threads,
                         uint64_t chunkBytes);

// While later is set on a thread, the memory of the crews it runs is given back only when
// it calls giveBackCrewMemory: a scan ahead of the caller hands its index over first, as
// unmapping what the members touched takes time the first screen need not wait for.
void keepCrewMemoryForLater(bool later);
void giveBackCrewMemory();
