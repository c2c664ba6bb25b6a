// The scan of a large log in chunks that a crew of threads walks at once.
#pragma once

#include "log/indexscan.h"

// Where the walks from each of the LOG_RECORD_SIZE offsets from `from` on all meet, when
// they meet before `until` and within MEETING_BYTES: a record boundary, whatever record
// `from` falls into (one of the walks starts at a boundary, as no record is longer, and
// where all have met, it has passed too). The window's buffer, when it reads, holds
// MEETING_BYTES and a record at least. False when they don't meet there.
constexpr uint64_t MEETING_BYTES = 32 * 1024;
bool findMeeting(Window& window, uint64_t from, uint64_t until, uint64_t& meeting);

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
