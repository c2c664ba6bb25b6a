// Signal safety: what the handlers write is built in advance by the mode stack and swapped
// in whole, so a handler only writes bytes and sets termios. Every signal whose default
// action ends the process gives the terminal back first, if the program holds it, and then
// ends it as it would have ended; one that comes while the terminal changes hands waits for
// that to end. SIGTSTP from outside gives it back, stops, and takes it again on SIGCONT;
// SIGWINCH and SIGCONT only wake the refresher. While the terminal is given back for a stop,
// the ending signals have their default action: the process ends without a word to a
// terminal that is the shell's again.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/terminal_detect.h"
#include "platform/terminal_internal.h"

namespace platform {
namespace {

// Bytes a signal handler may write: built in advance, swapped in whole.
constexpr size_t SAFE_TEXT_SIZE = 4096;
struct SafeText {
    char bytes[SAFE_TEXT_SIZE];
    size_t length;
};

// Raised by a fault of the process itself: always taken, as the kernel delivers a fault
// even where the signal was ignored.
constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
// Sent from outside (or by a limit) and ending the process by default; the real-time
// signals join them at run time. One the process was started with ignored stays ignored
// (nohup's SIGHUP): a lost terminal still ends the viewer through its input.
constexpr int ENDING_SIGNALS[] = {
    SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGALRM, SIGUSR1,
    SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPOLL
    SIGPOLL,  // the same number as SIGIO on Linux; taken once
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};
// What the viewer relies on, unblocked whatever mask it inherited.
constexpr int RELIED_ON_SIGNALS[] = {SIGHUP,  SIGINT,  SIGTERM, SIGQUIT, SIGWINCH,
                                     SIGTSTP, SIGCONT, SIGSEGV, SIGBUS,  SIGABRT,
                                     SIGFPE,  SIGILL,  SIGTRAP, SIGSYS};
constexpr int SIGNAL_SLOTS = NSIG;

// A terminal that never answers the device-attributes query holds the exit this long;
// one that answered the start-up probe slowly gets a few of its round trips.
constexpr int DRAIN_LIMIT_MS = 150;
constexpr int DRAIN_LIMIT_MAX_MS = 2000;
std::atomic<int> drainLimitMs{DRAIN_LIMIT_MS};

SafeText restoreText[2];
SafeText enterText[2];
std::atomic<int> safeIndex{0};
std::atomic<int> signalFd{-1};  // the terminal while the handlers are ours
std::atomic<TerminalHold> hold{TerminalHold::NOT_HELD};
std::atomic<int> firstEnding{0};  // the signal whose handler gave the terminal back
struct termios savedTermios;  // as found, and raw: set before the handlers are installed
struct termios rawTermios;
// The action each signal had before ours, by number; taken: ours is installed; ending: one
// of the signals that end the process, taken from outside.
struct sigaction previousAction[SIGNAL_SLOTS];
bool taken[SIGNAL_SLOTS];
bool ending[SIGNAL_SLOTS];
struct sigaction beforeStop[SIGNAL_SLOTS];  // an ending signal's action while the stop lasts
sigset_t endingSet;  // the ending signals taken, blocked on a thread while it hands over
bool stopIgnored = false;  // SIGTSTP was ignored when the handlers were installed
sigset_t inheritedMask;
alignas(16) char alternateStack[64 * 1024];

void copySafe(SafeText& text, const std::string& bytes) {
    text.length = std::min(bytes.size(), SAFE_TEXT_SIZE);
    std::memcpy(text.bytes, bytes.data(), text.length);
}

void restoreFromSignal() {
    int fd = signalFd.load();
    if (fd < 0) return;
    const SafeText& text = restoreText[safeIndex.load()];
    giveTerminalBack(fd, text.bytes, text.length, savedTermios);
}

int64_t monotonicMs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Async-signal-safe: waits until the hold is no longer `now`, for as long as a give-back
// may take (its drain included); false when it still is.
bool awaitHoldChange(TerminalHold now) {
    int64_t deadline = monotonicMs() + drainLimitMs.load() + 1000;
    while (hold.load() == now) {
        if (monotonicMs() > deadline) return false;
        struct timespec pause = {0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    return true;
}

// Async-signal-safe: the terminal given back from a handler, once the hold was moved to
// GIVING_BACK by it.
void giveBackFromSignal(int sig) {
    int none = 0;
    firstEnding.compare_exchange_strong(none, sig);
    terminalOutput.givenBack.store(true);  // no frame of another thread after the restore
    restoreFromSignal();
    hold.store(TerminalHold::GIVEN_BACK);
}

void fatalSignal(int sig) {
    int savedErrno = errno;
    for (;;) {
        TerminalHold now = hold.load();
        if (now == TerminalHold::HELD) {
            if (hold.compare_exchange_strong(now, TerminalHold::GIVING_BACK)) {
                giveBackFromSignal(sig);
                break;
            }
            continue;
        }
        // Given back, or never taken: nothing to write.
        if (now != TerminalHold::TAKING && now != TerminalHold::GIVING_BACK) break;
        // Another thread hands it over (a second signal, the exit, a stop, a retake): that
        // ends first. A retake that never does is undone here; a give-back is left to end.
        if (!awaitHoldChange(now)) {
            if (now == TerminalHold::TAKING &&
                hold.compare_exchange_strong(now, TerminalHold::GIVING_BACK)) {
                giveBackFromSignal(sig);
            }
            break;
        }
    }
    // The process ends as the first signal would have ended it.
    int first = firstEnding.load();
    int end = first != 0 ? first : sig;
    setDefaultAction(end, nullptr);
    // Still blocked in its own handler: delivered, with the default action, on return
    // (a fault repeats on return and then ends the process the same way).
    ::raise(end);
    errno = savedErrno;
}

// SIGTSTP from outside (with ISIG off the terminal's Ctrl+Z comes as a byte instead).
// Without job control the kernel would drop the stop: the terminal stays ours.
void stopSignal(int) {
    int savedErrno = errno;
    if (!jobControlPresent()) {
        errno = savedErrno;
        return;
    }
    int fd = signalFd.load();
    sigset_t mask;
    bool gave = fd >= 0 && beginHandOver(TerminalHold::HELD, TerminalHold::GIVING_BACK, mask);
    if (gave) {
        terminalOutput.givenBack.store(true);
        restoreFromSignal();
        endHandOver(TerminalHold::GIVEN_BACK, true, mask);
    }
    stopUntilContinued(false);
    if (gave) {
        awaitForeground(fd);
        if (beginHandOver(TerminalHold::GIVEN_BACK, TerminalHold::TAKING, mask)) {
            ::tcsetattr(fd, TCSANOW, &rawTermios);
            writeEnterText(fd);
            endHandOver(TerminalHold::HELD, false, mask);
            terminalOutput.givenBack.store(false);
            requestRepaint();
        }
    }
    errno = savedErrno;
}

void continueSignal(int) {
    int savedErrno = errno;
    int fd = signalFd.load();
    if (fd >= 0) {
        // Stopped by SIGSTOP: the shell may have changed the modes meanwhile. Not from the
        // background, where they are the shell's.
        if (hold.load() == TerminalHold::HELD && !terminalOutput.givenBack.load() &&
            !inBackground(fd)) {
            ::tcsetattr(fd, TCSANOW, &rawTermios);
        }
        requestRepaint();
    }
    errno = savedErrno;
}

void resizeSignal(int) {
    int savedErrno = errno;
    requestResize();
    errno = savedErrno;
}

}  // namespace

bool writeAll(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<size_t>(n);
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            if (errno == EAGAIN) {
                struct pollfd p = {fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        } else {
            return false;
        }
    }
    return true;
}

bool inBackground(int fd) {
    pid_t group = ::tcgetpgrp(fd);
    return group > 0 && group != ::getpgrp();
}

void giveTerminalBack(int fd, const char* restore, size_t length, const struct termios& saved) {
    if (inBackground(fd)) {
        // The terminal is the shell's (stopped by SIGSTOP, gone on in the background): its
        // modes and its input are left alone, a read or a mode change would stop us. Our
        // screen modes are popped where a background job may write.
        struct termios now {};
        if (::tcgetattr(fd, &now) == 0 && (now.c_lflag & TOSTOP) == 0) {
            writeAll(fd, restore, length);
        }
        return;
    }
    writeAll(fd, restore, length);
    drainTerminal(fd);
    ::tcflush(fd, TCIFLUSH);
    ::tcsetattr(fd, TCSANOW, &saved);
}

bool drainTerminal(int fd) {
    if (fd < 0) return false;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    static const char QUERY[] = "\x1b[c";
    writeAll(fd, QUERY, sizeof QUERY - 1);
    AttributesReplyScan scan;
    bool answered = false;
    int64_t deadline = monotonicMs() + drainLimitMs.load();
    char sink[512];
    while (!answered) {
        int64_t left = deadline - monotonicMs();
        if (left <= 0) break;
        struct pollfd p = {fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (p.revents & POLLIN) == 0) break;
        ssize_t n = ::read(fd, sink, sizeof sink);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        answered = scanAttributesReply(scan, sink, static_cast<size_t>(n));
    }
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags);
    return answered;
}

void setDrainLimit(int roundTripMs) {
    drainLimitMs.store(std::clamp(4 * roundTripMs, DRAIN_LIMIT_MS, DRAIN_LIMIT_MAX_MS));
}

void setDefaultAction(int sig, struct sigaction* previous) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, previous);
}

namespace {

// Async-signal-safe: stops the process by sig's default action (a stop) and returns once it
// is continued, with sig's action and the thread's mask as they were.
void stopBy(int sig) {
    struct sigaction before {};
    setDefaultAction(sig, &before);
    sigset_t set, mask;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::raise(sig);
    // Inside a handler that blocks it the signal is taken, and the process stops, once
    // unblocked here; elsewhere it was taken in raise.
    ::pthread_sigmask(SIG_UNBLOCK, &set, &mask);
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    ::sigaction(sig, &before, nullptr);
}

}  // namespace

void stopUntilContinued(bool wholeGroup) {
    if (wholeGroup) {
        // The rest of the group first, as a shell waits for the job it started (sh -c
        // vlgview), not for us; ignored here meanwhile, as only raise stops this very
        // thread before it returns.
        struct sigaction before {};
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGTSTP, &ignore, &before);
        ::kill(0, SIGTSTP);
        ::sigaction(SIGTSTP, &before, nullptr);
    }
    stopBy(SIGTSTP);
}

void awaitForeground(int fd) {
    // Continued in the background (bg): stopped again as a background job that uses the
    // terminal is, until fg. Where SIGTTOU is ignored a background job may use it.
    struct sigaction ttou {};
    while (inBackground(fd) && ::sigaction(SIGTTOU, nullptr, &ttou) == 0 &&
           ((ttou.sa_flags & SA_SIGINFO) != 0 || ttou.sa_handler != SIG_IGN)) {
        stopBy(SIGTTOU);
    }
    for (int sig = 1; sig < SIGNAL_SLOTS; ++sig) {
        if (ending[sig]) ::sigaction(sig, &beforeStop[sig], nullptr);
    }
}

bool beginHandOver(TerminalHold from, TerminalHold to, sigset_t& mask) {
    ::pthread_sigmask(SIG_BLOCK, &endingSet, &mask);
    if (hold.compare_exchange_strong(from, to)) return true;
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    return false;
}

void endHandOver(TerminalHold to, bool forStop, const sigset_t& mask) {
    if (forStop) {
        for (int sig = 1; sig < SIGNAL_SLOTS; ++sig) {
            if (ending[sig]) setDefaultAction(sig, &beforeStop[sig]);
        }
    }
    hold.store(to);
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}

TerminalHold terminalHold() {
    return hold.load();
}

void writeEnterText(int fd) {
    const SafeText& text = enterText[safeIndex.load()];
    writeAll(fd, text.bytes, text.length);
}

void setSignalTexts(const std::string& restore, const std::string& enter) {
    int next = 1 - safeIndex.load();
    copySafe(restoreText[next], restore);
    copySafe(enterText[next], enter);
    safeIndex.store(next);
}

void unblockSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : RELIED_ON_SIGNALS) sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, &inheritedMask);
}

void restoreSignalMask() {
    ::pthread_sigmask(SIG_SETMASK, &inheritedMask, nullptr);
}

namespace {

// Installs handler for sig unless ours is there already; keepIgnored: a signal found
// ignored stays so. Returns whether the signal was found ignored.
bool take(int sig, void (*handler)(int), int flags, bool fullMask, bool keepIgnored,
          bool ends = false) {
    if (sig <= 0 || sig >= SIGNAL_SLOTS || taken[sig]) return false;
    struct sigaction found {};
    if (::sigaction(sig, nullptr, &found) != 0) return false;  // reserved by the C library
    bool ignored = (found.sa_flags & SA_SIGINFO) == 0 && found.sa_handler == SIG_IGN;
    if (ignored && keepIgnored) return true;
    struct sigaction sa {};
    sa.sa_handler = handler;
    if (fullMask) {
        sigfillset(&sa.sa_mask);
    } else {
        sigemptyset(&sa.sa_mask);
    }
    sa.sa_flags = flags;
    if (::sigaction(sig, &sa, &previousAction[sig]) == 0) {
        taken[sig] = true;
        ending[sig] = ends;
        if (ends) sigaddset(&endingSet, sig);
    }
    return ignored;
}

}  // namespace

void installSignals(int fd, const struct termios& saved, const struct termios& raw) {
    savedTermios = saved;
    rawTermios = raw;
    hold.store(TerminalHold::NOT_HELD);
    firstEnding.store(0);
    sigemptyset(&endingSet);
    signalFd.store(fd);

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);

    for (int sig : FAULT_SIGNALS) take(sig, fatalSignal, SA_ONSTACK, true, false);
    for (int sig : ENDING_SIGNALS) take(sig, fatalSignal, SA_ONSTACK, true, true, true);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        take(sig, fatalSignal, SA_ONSTACK, true, true, true);
    }
    take(SIGWINCH, resizeSignal, SA_RESTART, false, false);
    take(SIGCONT, continueSignal, SA_RESTART, false, false);
    // Started with SIGTSTP ignored: nothing is to stop the process, Ctrl+Z included.
    stopIgnored = take(SIGTSTP, stopSignal, SA_RESTART, true, true);
}

bool stopSignalIgnored() {
    return stopIgnored;
}

void restoreSignals() {
    for (int sig = 1; sig < SIGNAL_SLOTS; ++sig) {
        if (!taken[sig]) continue;
        ::sigaction(sig, &previousAction[sig], nullptr);
        taken[sig] = false;
        ending[sig] = false;
    }
    sigemptyset(&endingSet);
    hold.store(TerminalHold::NOT_HELD);
    signalFd.store(-1);
}

}  // namespace platform
