// The index of the open log begun ahead on a thread of its own, taken over when the
// viewer needs it.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "viewer/indexcrew.h"
#include "viewer/indexscan.h"
#include "viewer/viewerstate.h"

namespace {

// One scan of the open log on a thread of its own, begun before the index is needed and
// taken over by the calling thread when it is. Nothing of the viewer's is touched by the
// thread: it has the log's descriptor and the rules, and leaves its entries here.
struct Ahead {
    bool running = false;   // the calling thread's: begun, not yet taken over or cancelled
    bool joinable = false;  // the calling thread's: the thread is not yet joined (taken
                            // over, it may still be giving back its crew's memory)
    pthread_t thread{};
    ScanSource source{};
    ScanRules rules{};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;  // under mutex: the scan is over
    Entries index;      // the thread's until it is joined
    ScanOutcome outcome{WalkEnd::NoMemory, 0, 0};
};
Ahead ahead;

void* scanAhead(void*) {
    ScanControl control{nullptr, nullptr, &ahead.stop};
    keepCrewMemoryForLater(true);
    ScanOutcome outcome = scanFrom(ahead.index, ahead.source, ahead.rules, 0, control);
    {
        std::lock_guard lock(ahead.mutex);
        ahead.outcome = outcome;
        ahead.done = true;
        ahead.ended.notify_all();
    }
    // Nothing of ahead's from here on: the index is the caller's.
    giveBackCrewMemory();
    return nullptr;
}

// The thread is ended and joined, if it was not yet; its entries stay for the caller.
void joinAhead() {
    if (ahead.joinable) pthread_join(ahead.thread, nullptr);
    ahead.joinable = false;
    ahead.running = false;
    ahead.done = false;
    ahead.stop = false;
}

}  // namespace

bool startIndexAhead(ViewerState& viewer) {
    if (ahead.running || viewer.logStream == nullptr || viewer.logBytes != nullptr) return false;
    ScanSource source = sourceOfStream(viewer.logStream);
    if (!source.regularFile) return false;
    joinAhead();  // the one before, taken over
    releaseRecordIndex(viewer);
    ahead.source = source;
    ahead.rules = {viewer.showAll, indexSeams.offsetLimit};
    ahead.index = Entries{};
    if (pthread_create(&ahead.thread, nullptr, scanAhead, nullptr) != 0) return false;
    ahead.running = true;
    ahead.joinable = true;
    return true;
}

bool indexAheadRunning() {
    return ahead.running;
}

IndexResult finishIndexAhead(ViewerState& viewer, const ScanControl& control) {
    // As often as a scan on this thread would ask.
    const auto interval = indexSeams.blockDelayMs > 0
                              ? std::chrono::milliseconds(indexSeams.blockDelayMs)
                              : QUESTION_INTERVAL;
    std::unique_lock lock(ahead.mutex);
    while (!ahead.ended.wait_for(lock, interval, [] { return ahead.done; })) {
        // Asked without the lock: the question may take its time (it reads keys).
        lock.unlock();
        bool goOn = control.keepScanning == nullptr || control.keepScanning(control.context);
        lock.lock();
        if (!goOn) {
            ahead.stop = true;
            ahead.ended.wait(lock, [] { return ahead.done; });
        }
    }
    // Taken over now; the thread is joined later (the next start, a cancel), once it has
    // given its crew's memory back.
    ahead.running = false;
    ahead.done = false;
    lock.unlock();
    releaseRecordIndex(viewer);
    return installIndex(viewer, ahead.index, ahead.outcome);
}

void cancelIndexAhead() {
    const bool running = ahead.running;
    if (running) ahead.stop = true;
    joinAhead();
    if (running) releaseEntries(ahead.index);
}
