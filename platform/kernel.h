// Kernel services: threads that another thread can end cooperatively, locks with a
// time-out, an event with a timed wait, sleep, the exit list and the process type.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace platform {

// ---- threads ----------------------------------------------------------------------------

// A thread that another thread can end. Ending is a stop request honoured at the thread's
// next sleepMs or event wait (or wherever it checks its stop token), never a forced kill,
// so no lock is ever left held.
using ThreadFn = void (*)(std::stop_token stop, intptr_t argument);

struct Thread {
    std::jthread handle;
    bool running() const { return handle.joinable(); }
};

// Starts fn(stop, argument). False when the thread can't be started; errno then says why.
bool startThread(Thread& thread, ThreadFn fn, intptr_t argument);
// Asks the thread to stop and waits until it has ended. Does nothing for a thread that
// isn't running. Must not be called from the thread itself.
void stopThread(Thread& thread);
// Raising a thread to the time-critical class: a no-op where the process may not.
void raiseThreadPriority();

// Sleeps ms milliseconds. In a thread started by startThread the sleep ends early when
// the thread is asked to stop; it then returns false.
bool sleepMs(int ms);
// The calling thread's stop token (an empty token on threads not started here).
std::stop_token currentStopToken();

// ---- locks and events ------------------------------------------------------------------

// A lock whose request waits at most timeoutMs; false when the wait ran out.
struct Lock {
    std::timed_mutex mutex;
    // A system-clock deadline: the thread sanitizer does not follow the steady-clock
    // timed lock and would report every release as an unlock of an unlocked mutex.
    bool acquire(int timeoutMs) {
        return mutex.try_lock_until(std::chrono::system_clock::now() +
                                    std::chrono::milliseconds(timeoutMs));
    }
    void release() { mutex.unlock(); }
};

// An event semaphore: post sets it and wakes waiters, reset clears it.
struct Event {
    std::mutex mutex;
    std::condition_variable_any cv;
    bool posted = false;
    void post();
    void reset();
    // True when posted before the time-out ended. Ends early on a stop request of the
    // calling thread (see sleepMs).
    bool wait(int timeoutMs);
};

// ---- process ----------------------------------------------------------------------------

// Registers fn to run at normal program exit (last registered runs first).
void addExitRoutine(void (*fn)());

// The session type: PROCESS_FULL_SCREEN when the program draws its own mouse pointer,
// PROCESS_WINDOWED when the terminal shows one.
inline constexpr int PROCESS_FULL_SCREEN = 0;
inline constexpr int PROCESS_WINDOWED = 2;
int processType();
void setProcessType(int type);

}  // namespace platform
