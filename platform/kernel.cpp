// Kernel services on standard C++ threads: cooperative stop through stop tokens.
#include "platform/kernel.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace platform {
namespace {

// Stays empty in threads that startThread didn't create; sleepMs and Event::wait pick their plain,
// uninterruptible path by that.
thread_local std::stop_token threadStop;
std::atomic<int> processKind{PROCESS_FULL_SCREEN};

struct StartBlock {
    ThreadFn fn;
    intptr_t argument;
};

}  // namespace

bool startThread(Thread& thread, ThreadFn fn, intptr_t argument) {
    if (thread.running()) return false;
    try {
        thread.handle = std::jthread(
            [](std::stop_token stop, StartBlock block) {
                threadStop = stop;
                block.fn(stop, block.argument);
            },
            StartBlock{fn, argument});
    } catch (const std::system_error& failure) {
        errno = failure.code().value();  // EAGAIN: no memory for its stack, or no thread left
        return false;
    } catch (...) {
        errno = ENOMEM;
        return false;
    }
    return true;
}

void stopThread(Thread& thread) {
    if (!thread.running()) return;
    // A thread can't join itself; such a call returns without even requesting the stop.
    if (thread.handle.get_id() == std::this_thread::get_id()) return;
    thread.handle.request_stop();
    thread.handle.join();
    thread.handle = std::jthread();
}

void raiseThreadPriority() {
    // Ordinary users may not raise a thread's priority on POSIX; the input threads only
    // block on reads and short sleeps, so normal priority serves.
}

std::stop_token currentStopToken() { return threadStop; }

bool sleepMs(int ms) {
    if (!threadStop.stop_possible()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return true;
    }
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // Nothing notifies cv and the predicate stays false, so only the time-out or a stop ends the
    // wait: sleepMs(50) stopped after 10 ms returns false at about 10 ms.
    return !cv.wait_for(lock, threadStop, std::chrono::milliseconds(ms), [] { return false; }) &&
           !threadStop.stop_requested();
}

void Event::post() {
    {
        std::lock_guard lock(mutex);
        posted = true;
    }
    cv.notify_all();
}

void Event::reset() {
    std::lock_guard lock(mutex);
    posted = false;
}

bool Event::wait(int timeoutMs) {
    std::unique_lock lock(mutex);
    auto timeout = std::chrono::milliseconds(timeoutMs);
    // The result is posted itself, so an event already posted gives true even after a stop
    // request.
    if (threadStop.stop_possible()) return cv.wait_for(lock, threadStop, timeout, [this] { return posted; });
    return cv.wait_for(lock, timeout, [this] { return posted; });
}

void addExitRoutine(void (*fn)()) { std::atexit(fn); }

int processType() { return processKind.load(); }
void setProcessType(int type) { processKind.store(type); }

}  // namespace platform
