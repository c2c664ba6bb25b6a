// The index of an open log begun ahead on a thread of its own, taken over when the
// caller needs it.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

#include "log/indexcrew.h"
#include "log/indexscan.h"

// One scan of a log on a thread of its own, begun before the index is needed and taken
// over by the calling thread when it is. Nothing of the log's is touched by the thread: it
// has the log's descriptor and the rules, and leaves its entries here.
struct IndexAhead {
    bool running = false;   // the calling thread's: begun, not yet taken over or cancelled
    bool joinable = false;  // the calling thread's: the thread is not yet joined (taken
                            // over, it may still be giving back its crew's memory)
    pthread_t thread{};
    ScanSource source{};
    ScanRules rules{};
    LogFilter filter;  // the rules' filter, the thread's own copy
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;  // under mutex: the scan is over
    Entries index;      // the thread's until it is joined
    ScanOutcome outcome{WalkEnd::NoMemory, 0, 0};
};

namespace {

void* scanAhead(void* argument) {
    IndexAhead& ahead = *static_cast<IndexAhead*>(argument);
    ScanControl control{nullptr, nullptr, &ahead.stop};
    keepCrewMemoryForLater(true);
    ScanOutcome outcome = scanFrom(ahead.index, ahead.source, ahead.rules, {0, 0}, control);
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

// The thread is ended and joined, if it was not yet, and the scan's record goes; its entries
// stay with whoever took them.
void joinAhead(OpenLog& log) {
    IndexAhead* ahead = log.ahead;
    if (ahead == nullptr) return;
    if (ahead->joinable) pthread_join(ahead->thread, nullptr);
    delete ahead;
    log.ahead = nullptr;
}

}  // namespace

bool startIndexAhead(OpenLog& log) {
    if (indexAheadRunning(log) || log.logStream == nullptr || log.logBytes != nullptr) {
        return false;
    }
    ScanSource source = sourceOfStream(log.logStream);
    if (!source.regularFile) return false;
    joinAhead(log);  // the one before, taken over
    releaseRecordIndex(log);
    auto* ahead = new (std::nothrow) IndexAhead;
    if (ahead == nullptr) return false;
    ahead->source = source;
    ahead->filter = log.filter;
    ahead->rules = {log.showAll, indexSeams.offsetLimit, &ahead->filter};
    if (pthread_create(&ahead->thread, nullptr, scanAhead, ahead) != 0) {
        delete ahead;
        return false;
    }
    ahead->running = true;
    ahead->joinable = true;
    log.ahead = ahead;
    return true;
}

bool indexAheadRunning(const OpenLog& log) {
    return log.ahead != nullptr && log.ahead->running;
}

IndexResult finishIndexAhead(OpenLog& log, const ScanControl& control) {
    IndexAhead& ahead = *log.ahead;
    // As often as a scan on this thread would ask.
    const auto interval = indexSeams.blockDelayMs > 0
                              ? std::chrono::milliseconds(indexSeams.blockDelayMs)
                              : QUESTION_INTERVAL;
    std::unique_lock lock(ahead.mutex);
    while (!ahead.ended.wait_for(lock, interval, [&] { return ahead.done; })) {
        // Asked without the lock: the question may take its time (it reads keys).
        lock.unlock();
        bool goOn = control.keepScanning == nullptr || control.keepScanning(control.context);
        lock.lock();
        if (!goOn) {
            ahead.stop = true;
            ahead.ended.wait(lock, [&] { return ahead.done; });
        }
    }
    // Taken over now; the thread is joined later (the next start, a cancel), once it has
    // given its crew's memory back.
    ahead.running = false;
    lock.unlock();
    releaseRecordIndex(log);
    return installIndex(log, ahead.index, ahead.outcome, ahead.source);
}

void cancelIndexAhead(OpenLog& log) {
    if (log.ahead == nullptr) return;
    const bool running = log.ahead->running;
    if (running) log.ahead->stop = true;
    if (log.ahead->joinable) pthread_join(log.ahead->thread, nullptr);
    log.ahead->joinable = false;
    if (running) releaseEntries(log.ahead->index);
    joinAhead(log);
}
