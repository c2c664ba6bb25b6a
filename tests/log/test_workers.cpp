// The worker pool's size follows the CPUs the process may run on, not the machine's count:
// under an affinity mask of one CPU the work runs on the calling thread alone, under two on
// two workers.
#include "log/workers.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// The calling thread kept to the first count CPUs it may use, for the length of a test.
struct Affinity {
    explicit Affinity(int count) {
        sched_getaffinity(0, sizeof before, &before);
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (CPU_ISSET(cpu, &before)) CPU_SET(cpu, &set), ++taken;
        }
        held = CPU_COUNT(&set) == count && sched_setaffinity(0, sizeof set, &set) == 0;
    }
    ~Affinity() { sched_setaffinity(0, sizeof before, &before); }
    cpu_set_t before;
    bool held;
};

// The threads the chunks ran on.
struct Seen {
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::set<int> workers;
};

void noteThread(void* context, int worker, int, uint8_t*, const std::atomic<bool>&) {
    Seen& seen = *static_cast<Seen*>(context);
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // so that others take chunks
    std::lock_guard<std::mutex> guard(seen.lock);
    seen.threads.insert(std::this_thread::get_id());
    seen.workers.insert(worker);
}

TEST(Workers, AsManyAsTheAffinityMaskAllows) {
    setWorkerThreads(0);
    const int unmasked = usableCores();
    ASSERT_GE(unmasked, 1);
    for (int count : {1, 2}) {
        Affinity affinity(count);
        if (!affinity.held) GTEST_SKIP() << "fewer than " << count << " CPUs to run on";
        // A quota of the process's cgroup may allow fewer still.
        const int expected = std::min(count, unmasked);
        EXPECT_EQ(usableCores(), expected) << count;
        EXPECT_EQ(workerCountFor(1000), expected) << count;
        EXPECT_EQ(workerCountFor(1), 1);

        Seen seen;
        ASSERT_TRUE(runChunks({200, 64, noteThread, &seen}, {}));
        EXPECT_LE(static_cast<int>(seen.workers.size()), expected);
        if (expected == 1) {
            // One core: the chunks run on the calling thread, with no thread to hand them to.
            EXPECT_EQ(seen.threads, std::set<std::thread::id>{std::this_thread::get_id()});
        }
    }
    EXPECT_EQ(usableCores(), unmasked);  // the mask given back
}

}  // namespace
