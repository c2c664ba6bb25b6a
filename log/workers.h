// Work over a log split into chunks that worker threads take in order, one per core, while
// the calling thread asks its control whether to go on: a stop ends the work within a few
// milliseconds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "log/control.h"

// The most scratch memory a worker can be given: one worker always has it, even when no
// memory is left to allocate.
constexpr size_t WORKER_SCRATCH_LIMIT = 512 * 1024;

struct ChunkWork {
    int chunkCount;
    size_t scratchBytes;  // per worker, at most WORKER_SCRATCH_LIMIT
    // Does chunk number chunk (0 to chunkCount - 1) on worker number worker, in scratch of
    // its own. stop turns true when the work is to end early; look at it between blocks.
    void (*runChunk)(void* context, int worker, int chunk, uint8_t* scratch,
                     const std::atomic<bool>& stop);
    void* context;
};

// The cores the calling thread may run on: the CPUs of its affinity mask, and no more than
// the CPU quota of the process's cgroup allows where one is set (read once, rounded up);
// at least 1.
int usableCores();

// The workers a run uses for work of chunkCount chunks: as many as usableCores says, or as
// setWorkerThreads says, and never more than there are chunks.
int workerCountFor(int chunkCount);

// Runs every chunk of work, the chunks taken in order of their numbers by workerCountFor
// workers, and asks control on the calling thread every couple of milliseconds meanwhile.
// The workers' scratch is kept for the next run. Returns false when control said stop
// first: the workers have been stopped. With one worker the chunks run on the calling
// thread, with the question between chunks. Each chunk done counts one in control's
// progress, which expects chunkCount more.
bool runChunks(const ChunkWork& work, const ScanControl& control);

// The number of workers (benchmarks, tests); 0, the start value, means one per usable core.
void setWorkerThreads(int count);
