// Signal safety: what the handlers write is built in advance by the mode stack and swapped
// in whole, so a handler only writes bytes and sets termios. Every signal whose default
// action ends the process gives the terminal back first and then ends it as it would have
// ended; SIGTSTP from outside gives it back, stops, and takes it again on SIGCONT;
// SIGWINCH and SIGCONT only wake the refresher.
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
std::atomic<bool> restoring{false};
struct termios savedTermios;  // as found, and raw: set before the handlers are installed
struct termios rawTermios;
// The action each signal had before ours, by number; taken: ours is installed.
struct sigaction previousAction[SIGNAL_SLOTS];
bool taken[SIGNAL_SLOTS];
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

void fatalSignal(int sig) {
    int savedErrno = errno;
    if (!restoring.exchange(true)) {
        terminalOutput.givenBack.store(true);  // no frame of another thread after the restore
        restoreFromSignal();
    }
    setDefaultAction(sig, nullptr);
    // Still blocked in its own handler: delivered, with the default action, on return
    // (a fault repeats on return and then ends the process the same way).
    ::raise(sig);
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
    if (fd >= 0) {
        terminalOutput.givenBack.store(true);
        restoreFromSignal();
    }
    stopUntilContinued(false);
    if (fd >= 0 && signalFd.load() == fd) {
        ::tcsetattr(fd, TCSANOW, &rawTermios);
        const SafeText& text = enterText[safeIndex.load()];
        writeAll(fd, text.bytes, text.length);
        terminalOutput.givenBack.store(false);
        requestRepaint();
    }
    errno = savedErrno;
}

void continueSignal(int) {
    int savedErrno = errno;
    int fd = signalFd.load();
    if (fd >= 0) {
        // Stopped by SIGSTOP: the shell may have changed the modes meanwhile.
        if (!terminalOutput.givenBack.load()) ::tcsetattr(fd, TCSANOW, &rawTermios);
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

void giveTerminalBack(int fd, const char* restore, size_t length, const struct termios& saved) {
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

void stopUntilContinued(bool wholeGroup) {
    struct sigaction ours {};
    setDefaultAction(SIGTSTP, &ours);
    sigset_t set, before;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    if (wholeGroup) {
        // The rest of the group first, as a shell waits for the job it started (sh -c
        // vlgview), not for us; ignored here meanwhile, as only raise stops this very
        // thread before it returns.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGTSTP, &ignore, nullptr);
        ::kill(0, SIGTSTP);
        setDefaultAction(SIGTSTP, nullptr);
    }
    ::raise(SIGTSTP);
    // Inside SIGTSTP's own handler the signal is blocked: it is taken, and the process
    // stops, once unblocked here; elsewhere it was taken in raise.
    ::pthread_sigmask(SIG_UNBLOCK, &set, &before);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(SIGTSTP, &ours, nullptr);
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
bool take(int sig, void (*handler)(int), int flags, bool fullMask, bool keepIgnored) {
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
    if (::sigaction(sig, &sa, &previousAction[sig]) == 0) taken[sig] = true;
    return ignored;
}

}  // namespace

void installSignals(int fd, const struct termios& saved, const struct termios& raw) {
    savedTermios = saved;
    rawTermios = raw;
    restoring.store(false);
    signalFd.store(fd);

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);

    for (int sig : FAULT_SIGNALS) take(sig, fatalSignal, SA_ONSTACK, true, false);
    for (int sig : ENDING_SIGNALS) take(sig, fatalSignal, SA_ONSTACK, true, true);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        take(sig, fatalSignal, SA_ONSTACK, true, true);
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
    }
    signalFd.store(-1);
}

}  // namespace platform
