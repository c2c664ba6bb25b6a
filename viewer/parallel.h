// Work over a log split into chunks that worker threads take in order, one per core, while
// the main thread watches the keyboard: a key stops the work within a few milliseconds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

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

// The workers a run uses for work of chunkCount chunks: as many as there are cores, or as
// setWorkerThreads says, and never more than there are chunks.
int workerCountFor(int chunkCount);

// Runs every chunk of work, the chunks taken in order of their numbers by workerCountFor
// workers, and polls for a key meanwhile. The workers' scratch is kept for the next run. Returns false when a key came first: the workers
// have been stopped and the key has been read (it only interrupts). A change of the
// screen's size meanwhile is drawn, and the work goes on. With one worker the chunks run on the
// calling thread, with the poll between chunks.
bool runChunksUntilKey(const ChunkWork& work);

// The number of workers (benchmarks); 0, the start value, means one per core.
void setWorkerThreads(int count);

// Runs work(context), which returns false when a key stopped it, under a text box with
// waitText and the cursor hidden. When a key came first, that key is read and has no other
// effect, and abortedText is shown in a message box. Returns whether the work ran to its end.
bool runUnderWaitBox(const char* waitText, const char* abortedText, bool (*work)(void* context),
                     void* context);
