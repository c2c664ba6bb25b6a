// Chunks on worker threads with the main thread watching the keyboard: every chunk once,
// each worker with scratch of its own, and a key that stops the work, pending before it
// starts or arriving while it runs.
#include "log/workers.h"
#include "viewer/longwork.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "input/keys.h"
#include "platform/memory.h"

namespace {

class Parallel : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::memoryInit(25, 80, false);
        resetKeyQueue();
    }
    void TearDown() override {
        setWorkerThreads(0);
        resetKeyQueue();
    }
};

struct Tally {
    size_t scratchBytes = 64;
    std::array<std::atomic<int>, 200> runs{};
    std::mutex lock;
    std::set<std::pair<int, uint8_t*>> workersSeen;  // worker number and its scratch
};

int chunksRun(const Tally& tally) {
    int ran = 0;
    for (const auto& runs : tally.runs) ran += runs;
    return ran;
}

void countChunk(void* context, int worker, int chunk, uint8_t* scratch, const std::atomic<bool>&) {
    auto& tally = *static_cast<Tally*>(context);
    ++tally.runs[chunk];
    scratch[0] = static_cast<uint8_t>(chunk);  // the scratch is the worker's to write
    scratch[tally.scratchBytes - 1] = 1;
    std::lock_guard<std::mutex> guard(tally.lock);
    tally.workersSeen.insert({worker, scratch});
}

TEST_F(Parallel, RunsEveryChunkOnceOnEachNumberOfWorkers) {
    for (int workers : {1, 3, 0}) {
        for (int chunks : {1, 2, 7, 200}) {
            SCOPED_TRACE(std::to_string(workers) + " workers, " + std::to_string(chunks));
            setWorkerThreads(workers);
            Tally tally;
            tally.scratchBytes = WORKER_SCRATCH_LIMIT / 2;
            ChunkWork work{chunks, tally.scratchBytes, countChunk, &tally};
            EXPECT_TRUE(runChunksUntilKey(work));
            for (int chunk = 0; chunk < chunks; ++chunk) ASSERT_EQ(tally.runs[chunk], 1) << chunk;
            std::set<int> numbers;
            std::set<uint8_t*> scratches;
            for (auto [worker, scratch] : tally.workersSeen) {
                numbers.insert(worker);
                scratches.insert(scratch);
                EXPECT_LT(worker, workerCountFor(chunks));
            }
            EXPECT_EQ(numbers.size(), scratches.size());  // one scratch per worker
        }
    }
    setWorkerThreads(3);
    EXPECT_EQ(workerCountFor(2), 2);
    EXPECT_EQ(workerCountFor(100), 3);
}

// The key only interrupts: it is read, so the caller's next read waits for another.
TEST_F(Parallel, AKeyPendingAtTheStartStopsTheWorkAndIsTaken) {
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        setWorkerThreads(workers);
        pushKeyBack(KEY_F10);
        Tally tally;
        ChunkWork work{200, 64, countChunk, &tally};
        EXPECT_FALSE(runChunksUntilKey(work));
        int ran = chunksRun(tally);
        if (workers == 1) {
            EXPECT_EQ(ran, 0);  // the poll comes before each chunk
        }
        EXPECT_EQ(peekKey(), 0);
    }
}

// A new size of the screen while the work runs is drawn, and the work goes on to its end.
TEST_F(Parallel, ANewSizeDoesNotStopTheWork) {
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        setWorkerThreads(workers);
        pushKeyBack(KEY_RESIZE);
        Tally tally;
        ChunkWork work{200, 64, countChunk, &tally};
        EXPECT_TRUE(runChunksUntilKey(work));
        int ran = chunksRun(tally);
        EXPECT_EQ(ran, 200);
        EXPECT_EQ(peekKey(), 0);
    }
}

// The first chunk presses a key and waits for the stop: the main thread must see the key
// while the workers run and stop them; the chunks not yet begun are never run.
void pressAndWait(void* context, int, int chunk, uint8_t*, const std::atomic<bool>& stop) {
    auto& tally = *static_cast<Tally*>(context);
    ++tally.runs[chunk];
    if (chunk == 0) pushKeyBack(KEY_ESC);
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!stop.load() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

TEST_F(Parallel, AKeyWhileTheWorkersRunStopsThem) {
    setWorkerThreads(4);
    Tally tally;
    ChunkWork work{200, 64, pressAndWait, &tally};
    EXPECT_FALSE(runChunksUntilKey(work));
    int ran = chunksRun(tally);
    EXPECT_LE(ran, 4);        // each worker's first chunk, then the stop
    EXPECT_EQ(peekKey(), 0);  // read: it only interrupts
}

}  // namespace
