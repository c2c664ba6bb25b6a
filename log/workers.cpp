// Chunks of work on worker threads, taken in order from one counter, with the calling
// thread asking its control until the last worker is done.
#include "log/workers.h"

#include <sched.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "log/mappedblock.h"

namespace {

constexpr int MAX_WORKERS = 64;
// Short against the 50 ms in which a key must stop the work, long against a question's cost.
constexpr int QUESTION_MS = 2;

int configuredWorkers = 0;
// The first worker's scratch: work goes on, on one worker, with no memory left to allocate.
alignas(64) uint8_t reserveScratch[WORKER_SCRATCH_LIMIT];
// The other workers' scratch, kept from run to run: fresh pages for each run would cost
// their page faults every time, as much as a whole search of a large log may take.
std::array<uint8_t*, MAX_WORKERS> keptScratch{};
std::array<size_t, MAX_WORKERS> keptScratchBytes{};

// Worker number worker's scratch of at least bytes, or null when there is no memory for it.
uint8_t* scratchOf(int worker, size_t bytes) {
    if (worker == 0) return reserveScratch;
    auto w = static_cast<size_t>(worker);
    if (keptScratchBytes[w] < bytes) {
        unmapBlock(keptScratch[w], keptScratchBytes[w]);
        keptScratch[w] = static_cast<uint8_t*>(mapBlock(bytes));
        keptScratchBytes[w] = keptScratch[w] == nullptr ? 0 : bytes;
    }
    return keptScratch[w];
}

struct Run {
    const ChunkWork* work;
    WorkProgress* progress = nullptr;  // a chunk done is a unit, when the control counts
    std::atomic<int> nextChunk{0};
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable finished;
    int running = 0;  // workers started and not yet done, under lock
};

void workOn(Run& run, int worker, uint8_t* scratch) {
    const ChunkWork& work = *run.work;
    while (!run.stop.load(std::memory_order_relaxed)) {
        int chunk = run.nextChunk.fetch_add(1);
        if (chunk >= work.chunkCount) break;
        work.runChunk(work.context, worker, chunk, scratch, run.stop);
        if (run.progress != nullptr) run.progress->done.fetch_add(1, std::memory_order_relaxed);
    }
    std::lock_guard<std::mutex> guard(run.lock);
    --run.running;
    run.finished.notify_one();
}

// One worker: the calling thread itself, with the question between chunks.
bool runHere(const ChunkWork& work, const ScanControl& control) {
    const std::atomic<bool> stop{false};
    for (int chunk = 0; chunk < work.chunkCount; ++chunk) {
        if (!keepGoing(control)) return false;
        work.runChunk(work.context, 0, chunk, reserveScratch, stop);
        reportWork(control, 1);
    }
    return true;
}

// The cores the process may run on (taskset, a container's share), else all there are.
int usableCores() {
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) return CPU_COUNT(&cores);
    return static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace

int workerCountFor(int chunkCount) {
    static const int cores = usableCores();
    int workers = configuredWorkers;
    if (workers <= 0) workers = cores;
    if (workers > MAX_WORKERS) workers = MAX_WORKERS;
    if (workers > chunkCount) workers = chunkCount;
    return workers < 1 ? 1 : workers;
}

bool runChunks(const ChunkWork& work, const ScanControl& control) {
    if (work.chunkCount <= 0) return true;
    expectWork(control, static_cast<uint64_t>(work.chunkCount));
    int workers = workerCountFor(work.chunkCount);
    if (workers == 1) return runHere(work, control);

    std::array<uint8_t*, MAX_WORKERS> scratch{};
    for (int worker = 0; worker < workers; ++worker) {
        scratch[worker] = scratchOf(worker, work.scratchBytes + 1);
        if (scratch[worker] == nullptr) {
            workers = worker;  // the ones with memory do the work
            break;
        }
    }

    Run run;
    run.work = &work;
    run.progress = control.progress;
    std::array<std::thread, MAX_WORKERS> threads;
    int started = 0;
    for (; started < workers; ++started) {
        std::unique_lock<std::mutex> guard(run.lock);
        ++run.running;
        try {
            threads[started] = std::thread(workOn, std::ref(run), started, scratch[started]);
        } catch (...) {
            --run.running;  // no thread to be had: the ones started do the work
            break;
        }
    }

    bool stopped = false;
    if (started == 0) {
        stopped = !runHere(work, control);
    } else {
        for (;;) {
            if (!keepGoing(control)) {
                stopped = true;
                run.stop.store(true);
                break;
            }
            std::unique_lock<std::mutex> guard(run.lock);
            if (run.finished.wait_for(guard, std::chrono::milliseconds(QUESTION_MS),
                                      [&] { return run.running == 0; })) {
                break;
            }
        }
    }
    for (int worker = 0; worker < started; ++worker) threads[worker].join();
    return !stopped;
}

void setWorkerThreads(int count) {
    configuredWorkers = count;
}
