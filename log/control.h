// How long work in the engine is told to stop: a question its caller answers. The engine
// never reads keys itself; the viewer's answer is "no key is pending". The caller may also
// hand a tally in which the work counts how far it is, for the caller to show.
#pragma once

#include <atomic>
#include <cstdint>

// How far long work is: done of total, in units the work chooses (bytes of a log, chunks
// of a pass). Counted by any thread of the work at once, read by the caller's question.
// A total of 0 is unknown (a pipe): only done counts then.
struct WorkProgress {
    std::atomic<uint64_t> done{0};
    std::atomic<uint64_t> total{0};
};

// Asked about once per block of a long read, scan or pass over the log, on the thread that
// runs it (the caller's): false stops it where it is. Without a function nothing stops it.
// stop, when given, is looked at before every block, so that another thread can stop it too.
// progress, when given, is where the work counts what it has done.
struct ScanControl {
    bool (*keepScanning)(void* context) = nullptr;
    void* context = nullptr;
    const std::atomic<bool>* stop = nullptr;
    WorkProgress* progress = nullptr;
};

// How long work of the engine ended: done, stopped by its control, or short of memory
// (what it would have given is not to be had).
enum class WorkEnd { Done, Stopped, NoMemory };

// Whether work under control may go on: its stop flag is clear and its question says so.
inline bool keepGoing(const ScanControl& control) {
    if (control.stop != nullptr && control.stop->load(std::memory_order_relaxed)) return false;
    return control.keepScanning == nullptr || control.keepScanning(control.context);
}

// Work of amount units more lies ahead (its size, once known).
inline void expectWork(const ScanControl& control, uint64_t amount) {
    if (control.progress != nullptr) {
        control.progress->total.fetch_add(amount, std::memory_order_relaxed);
    }
}
// amount units of the work are done.
inline void reportWork(const ScanControl& control, uint64_t amount) {
    if (control.progress != nullptr) {
        control.progress->done.fetch_add(amount, std::memory_order_relaxed);
    }
}
// The tally starts again, for the next stretch of work under the same box.
inline void restartProgress(WorkProgress& progress) {
    progress.done.store(0, std::memory_order_relaxed);
    progress.total.store(0, std::memory_order_relaxed);
}
