// Signal safety: what the handlers write is built in advance by the mode stack and swapped
// in whole, so a handler only writes bytes and sets termios. A fatal signal gives the
// terminal back and ends the process as it would have ended; SIGTSTP from outside gives it
// back, stops, and takes it again on SIGCONT; SIGWINCH and SIGCONT only wake the refresher.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/terminal_internal.h"

namespace platform {
namespace {

// Bytes a signal handler may write: built in advance, swapped in whole.
constexpr size_t SAFE_TEXT_SIZE = 4096;
struct SafeText {
    char bytes[SAFE_TEXT_SIZE];
    size_t length;
};

constexpr int FATAL_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                 SIGBUS, SIGABRT, SIGFPE, SIGILL};
constexpr int OTHER_SIGNALS[] = {SIGWINCH, SIGTSTP, SIGCONT};

SafeText restoreText[2];
SafeText enterText[2];
std::atomic<int> safeIndex{0};
std::atomic<int> signalFd{-1};  // the terminal while the handlers are ours
std::atomic<bool> restoring{false};
struct termios savedTermios;  // as found, and raw: set before the handlers are installed
struct termios rawTermios;
struct sigaction previousFatal[std::size(FATAL_SIGNALS)];
struct sigaction previousOther[std::size(OTHER_SIGNALS)];
alignas(16) char alternateStack[64 * 1024];

void copySafe(SafeText& text, const std::string& bytes) {
    text.length = std::min(bytes.size(), SAFE_TEXT_SIZE);
    std::memcpy(text.bytes, bytes.data(), text.length);
}

// Reports the terminal sent before it saw the modes go off: let them arrive, drop them.
// Shorter than the input side's drain: the process is on its way out.
void drainFromSignal(int fd) {
    char sink[256];
    for (int round = 0; round < 8; ++round) {
        struct pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0 || (p.revents & POLLIN) == 0) break;
        if (::read(fd, sink, sizeof sink) <= 0) break;
    }
}

void restoreFromSignal() {
    int fd = signalFd.load();
    if (fd < 0) return;
    const SafeText& text = restoreText[safeIndex.load()];
    giveTerminalBack(fd, text.bytes, text.length, drainFromSignal, savedTermios);
}

void fatalSignal(int sig) {
    int savedErrno = errno;
    if (!restoring.exchange(true)) restoreFromSignal();
    setDefaultAction(sig, nullptr);
    // Still blocked in its own handler: delivered, with the default action, on return
    // (a fault repeats on return and then ends the process the same way).
    ::raise(sig);
    errno = savedErrno;
}

// SIGTSTP from outside (with ISIG off the terminal's Ctrl+Z comes as a byte instead).
void stopSignal(int) {
    int savedErrno = errno;
    int fd = signalFd.load();
    if (fd >= 0) {
        terminalOutput.givenBack.store(true);
        restoreFromSignal();
    }
    stopUntilContinued();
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

void writeAll(int fd, const char* bytes, size_t count) {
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
            return;
        }
    }
}

void giveTerminalBack(int fd, const char* restore, size_t length, void (*drain)(int fd),
                      const struct termios& saved) {
    writeAll(fd, restore, length);
    drain(fd);
    ::tcflush(fd, TCIFLUSH);
    ::tcsetattr(fd, TCSANOW, &saved);
}

void setDefaultAction(int sig, struct sigaction* previous) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, previous);
}

void stopUntilContinued() {
    struct sigaction ours {};
    setDefaultAction(SIGTSTP, &ours);
    sigset_t set, before;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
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

void installSignals(int fd, const struct termios& saved, const struct termios& raw) {
    savedTermios = saved;
    rawTermios = raw;
    restoring.store(false);
    signalFd.store(fd);

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction sa {};
    sa.sa_handler = fatalSignal;
    sigfillset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK;
    for (size_t i = 0; i < std::size(FATAL_SIGNALS); ++i) {
        ::sigaction(FATAL_SIGNALS[i], &sa, &previousFatal[i]);
    }
    for (size_t i = 0; i < std::size(OTHER_SIGNALS); ++i) {
        ::sigaction(OTHER_SIGNALS[i], nullptr, &previousOther[i]);
    }
    struct sigaction other {};
    sigemptyset(&other.sa_mask);
    other.sa_flags = SA_RESTART;
    other.sa_handler = resizeSignal;
    ::sigaction(SIGWINCH, &other, nullptr);
    other.sa_handler = continueSignal;
    ::sigaction(SIGCONT, &other, nullptr);
    other.sa_handler = stopSignal;
    sigfillset(&other.sa_mask);
    ::sigaction(SIGTSTP, &other, nullptr);
}

void restoreSignals() {
    for (size_t i = 0; i < std::size(FATAL_SIGNALS); ++i) {
        ::sigaction(FATAL_SIGNALS[i], &previousFatal[i], nullptr);
    }
    for (size_t i = 0; i < std::size(OTHER_SIGNALS); ++i) {
        ::sigaction(OTHER_SIGNALS[i], &previousOther[i], nullptr);
    }
    signalFd.store(-1);
}

}  // namespace platform
