// Chunks of work on worker threads, taken in order from one counter, with the calling
// thread asking its control until the last worker is done.
#include "log/workers.h"

#include <sched.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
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

constexpr int NO_QUOTA = 1 << 20;

// ---- the cores a process may use ---------------------------------------------------------

// Whether the comma-separated list holds word.
bool listHolds(const char* list, const char* word) {
    const size_t length = std::strlen(word);
    for (const char* at = list; *at != '\0';) {
        const char* end = std::strchr(at, ',');
        size_t size = end == nullptr ? std::strlen(at) : static_cast<size_t>(end - at);
        if (size == length && std::strncmp(at, word, length) == 0) return true;
        if (end == nullptr) break;
        at = end + 1;
    }
    return false;
}

// Calls take for each line of file, its line end cut; a line longer than 4 KiB is passed
// over.
template <typename Take>
void readLines(const char* file, Take take) {
    FILE* stream = std::fopen(file, "re");
    if (stream == nullptr) return;
    char line[4096];
    bool whole = true;
    while (std::fgets(line, sizeof line, stream) != nullptr) {
        size_t length = std::strlen(line);
        bool ends = length > 0 && line[length - 1] == '\n';
        if (ends) line[length - 1] = '\0';
        if (whole && ends) take(line);
        whole = ends;
    }
    std::fclose(stream);
}

// Where a cgroup hierarchy is mounted: cgroup2 for version 2, else the version 1 hierarchy
// with the cpu controller.
struct CgroupMount {
    std::string root;   // the part of the hierarchy mounted there
    std::string point;  // where
};

bool findCgroupMount(bool unified, CgroupMount& mount) {
    bool found = false;
    readLines("/proc/self/mountinfo", [&](char* line) {
        // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER_OPTIONS
        char* dash = std::strstr(line, " - ");
        if (found || dash == nullptr) return;
        char root[1024], point[1024], type[64], source[256], options[1024];
        if (std::sscanf(line, "%*s %*s %*s %1023s %1023s", root, point) != 2 ||
            std::sscanf(dash + 3, "%63s %255s %1023s", type, source, options) != 3) {
            return;
        }
        bool wanted = unified ? std::strcmp(type, "cgroup2") == 0
                              : std::strcmp(type, "cgroup") == 0 && listHolds(options, "cpu");
        if (wanted) mount = {root, point}, found = true;
    });
    return found;
}

// The process's cgroup in the hierarchy of version 2 (unified) or of the cpu controller.
bool findOwnCgroup(bool unified, std::string& path) {
    bool found = false;
    readLines("/proc/self/cgroup", [&](char* line) {
        // ID:CONTROLLERS:PATH; version 2 has ID 0 and no controllers.
        char* first = std::strchr(line, ':');
        char* second = first == nullptr ? nullptr : std::strchr(first + 1, ':');
        if (found || second == nullptr) return;
        *second = '\0';
        bool wanted = unified ? std::strncmp(line, "0:", 2) == 0 && first + 1 == second
                              : listHolds(first + 1, "cpu");
        if (wanted) path = second + 1, found = true;
    });
    return found;
}

// The cores a quota of quota microseconds per period allows, rounded up; NO_QUOTA for none.
int coresOfQuota(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return NO_QUOTA;
    long long cores = (quota + period - 1) / period;
    return cores < NO_QUOTA ? static_cast<int>(cores) : NO_QUOTA;
}

// The quota of one cgroup directory: cpu.max ("QUOTA PERIOD" or "max PERIOD") in version 2,
// cpu.cfs_quota_us and cpu.cfs_period_us (-1 for none) in version 1.
int quotaOf(const std::string& directory, bool unified) {
    long long quota = -1;
    long long period = 0;
    auto number = [](const std::string& file, long long& value) {
        readLines(file.c_str(), [&](char* line) { value = std::atoll(line); });
    };
    if (unified) {
        readLines((directory + "/cpu.max").c_str(), [&](char* line) {
            if (std::strncmp(line, "max", 3) != 0) std::sscanf(line, "%lld %lld", &quota, &period);
        });
    } else {
        number(directory + "/cpu.cfs_quota_us", quota);
        number(directory + "/cpu.cfs_period_us", period);
    }
    return coresOfQuota(quota, period);
}

// The cores the quotas of the process's cgroup and of those above it allow together: the
// least of them; NO_QUOTA where none is set or none can be read.
int quotaCores() {
    int least = NO_QUOTA;
    for (bool unified : {true, false}) {
        CgroupMount mount;
        std::string path;
        if (!findCgroupMount(unified, mount) || !findOwnCgroup(unified, path)) continue;
        // The path as seen from the mount's root (a container sees its own cgroup as "/").
        if (mount.root != "/" && path.compare(0, mount.root.size(), mount.root) == 0) {
            path.erase(0, mount.root.size());
        }
        std::string directory = mount.point + (path == "/" ? "" : path);
        for (;;) {
            int cores = quotaOf(directory, unified);
            if (cores < least) least = cores;
            if (directory.size() <= mount.point.size()) break;
            directory.erase(directory.rfind('/'));
        }
    }
    return least;
}

// The CPUs in the calling thread's affinity mask, however many the system has.
int affinityCores() {
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) break;
        size_t bytes = CPU_ALLOC_SIZE(cpus);
        int got = sched_getaffinity(0, bytes, set);
        int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (got == 0) return count;
        if (errno != EINVAL) break;  // EINVAL: more CPUs than the set holds
    }
    unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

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

}  // namespace

int usableCores() {
    static const int quota = quotaCores();  // read once: a quota is set for a process's life
    int cores = affinityCores();
    if (cores > quota) cores = quota;
    return cores < 1 ? 1 : cores;
}

int workerCountFor(int chunkCount) {
    int workers = configuredWorkers > 0 ? configuredWorkers : usableCores();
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
