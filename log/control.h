// How long work in the engine is told to stop: a question its caller answers. The engine
// never reads keys itself; the viewer's answer is "no key is pending".
#pragma once

#include <atomic>

// Asked about once per block of a long read, scan or pass over the log, on the thread that
// runs it (the caller's): false stops it where it is. Without a function nothing stops it.
// stop, when given, is looked at before every block, so that another thread can stop it too.
struct ScanControl {
    bool (*keepScanning)(void* context) = nullptr;
    void* context = nullptr;
    const std::atomic<bool>* stop = nullptr;
};

// How long work of the engine ended: done, stopped by its control, or short of memory
// (what it would have given is not to be had).
enum class WorkEnd { Done, Stopped, NoMemory };

// Whether work under control may go on: its stop flag is clear and its question says so.
inline bool keepGoing(const ScanControl& control) {
    if (control.stop != nullptr && control.stop->load(std::memory_order_relaxed)) return false;
    return control.keepScanning == nullptr || control.keepScanning(control.context);
}
