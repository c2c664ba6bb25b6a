// The terminal backend's output side and session guard: takes the controlling terminal
// (raw mode, alternate screen), keeps it showing the grid through the refresher, and gives
// it back as found on a normal end, on a signal, on Ctrl+Z and as far as it can on a crash.
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/kernel.h"
#include "platform/render.h"
#include "platform/terminal_detect.h"
#include "platform/terminal_input.h"
#include "platform/terminal_internal.h"

namespace platform {
namespace {

struct Mode {
    std::string enable;
    std::string disable;
};

// Bytes a signal handler may write: built in advance, swapped in whole.
constexpr size_t SAFE_TEXT_SIZE = 4096;
struct SafeText {
    char bytes[SAFE_TEXT_SIZE];
    size_t length;
};

constexpr int FATAL_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                 SIGBUS, SIGABRT, SIGFPE, SIGILL};
constexpr int OTHER_SIGNALS[] = {SIGWINCH, SIGTSTP, SIGCONT};

TerminalInfo info;
std::mutex lifecycleMutex;  // start and stop
struct termios savedTermios;
struct termios rawTermios;

std::vector<Mode> modes;
size_t baseModes = 0;  // our own modes at the bottom of the stack, never popped by others

SafeText restoreText[2];
SafeText enterText[2];
std::atomic<int> safeIndex{0};
std::atomic<int> signalFd{-1};
std::atomic<bool> restoring{false};
struct sigaction previousFatal[sizeof(FATAL_SIGNALS) / sizeof(int)];
struct sigaction previousOther[sizeof(OTHER_SIGNALS) / sizeof(int)];
alignas(16) char alternateStack[64 * 1024];
bool atexitRegistered = false;

// ---- the restore and enter texts ----------------------------------------------------

std::string buildRestore() {
    std::string out = "\x1b[?2026l\x1b[0m";
    for (size_t i = modes.size(); i > 0; --i) out += modes[i - 1].disable;
    if (terminalOutput.render.cursorStyle != -1) appendCursorStyle(out, -1, terminalOutput.options);
    out += "\x1b[?25h";
    return out;
}

std::string buildEnter() {
    std::string out;
    for (const Mode& m : modes) out += m.enable;
    return out;
}

void copySafe(SafeText& text, const std::string& bytes) {
    text.length = std::min(bytes.size(), SAFE_TEXT_SIZE);
    std::memcpy(text.bytes, bytes.data(), text.length);
}

// ---- signals ------------------------------------------------------------------------

// Async-signal-safe: undo raw mode and the modes, and discard late input.
void restoreFromSignal() {
    int fd = signalFd.load();
    if (fd < 0) return;
    const SafeText& text = restoreText[safeIndex.load()];
    writeAll(fd, text.bytes, text.length);
    // Reports the terminal sent before it saw the modes go off: let them arrive, drop them.
    char sink[256];
    for (int round = 0; round < 8; ++round) {
        struct pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0 || (p.revents & POLLIN) == 0) break;
        if (::read(fd, sink, sizeof sink) <= 0) break;
    }
    ::tcflush(fd, TCIFLUSH);
    ::tcsetattr(fd, TCSANOW, &savedTermios);
}

void fatalSignal(int sig) {
    int savedErrno = errno;
    if (!restoring.exchange(true)) restoreFromSignal();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    // Still blocked in its own handler: delivered, with the default action, on return
    // (a fault repeats on return and then ends the process the same way).
    ::raise(sig);
    errno = savedErrno;
}

void stopSignal(int);

void installStopHandler() {
    struct sigaction sa {};
    sa.sa_handler = stopSignal;
    sigfillset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTSTP, &sa, nullptr);
}

// SIGTSTP from outside (with ISIG off the terminal's Ctrl+Z comes as a byte instead).
void stopSignal(int) {
    int savedErrno = errno;
    int fd = signalFd.load();
    if (fd >= 0) {
        terminalOutput.suspended.store(true);
        restoreFromSignal();
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGTSTP, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    ::raise(SIGTSTP);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // stops here until SIGCONT
    installStopHandler();
    if (fd >= 0 && signalFd.load() == fd) {
        ::tcsetattr(fd, TCSANOW, &rawTermios);
        const SafeText& text = enterText[safeIndex.load()];
        writeAll(fd, text.bytes, text.length);
        terminalOutput.suspended.store(false);
        requestRepaint();
    }
    errno = savedErrno;
}

void continueSignal(int) {
    int savedErrno = errno;
    int fd = signalFd.load();
    if (fd >= 0) {
        // Stopped by SIGSTOP: the shell may have changed the modes meanwhile.
        if (!terminalOutput.suspended.load()) ::tcsetattr(fd, TCSANOW, &rawTermios);
        requestRepaint();
    }
    errno = savedErrno;
}

void resizeSignal(int) {
    int savedErrno = errno;
    requestResize();
    errno = savedErrno;
}

void installSignals() {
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
    installStopHandler();
}

void restoreSignals() {
    for (size_t i = 0; i < std::size(FATAL_SIGNALS); ++i) {
        ::sigaction(FATAL_SIGNALS[i], &previousFatal[i], nullptr);
    }
    for (size_t i = 0; i < std::size(OTHER_SIGNALS); ++i) {
        ::sigaction(OTHER_SIGNALS[i], &previousOther[i], nullptr);
    }
}

void makeRaw(struct termios& t) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

void pushModeLocked(const char* enable, const char* disable) {
    modes.push_back(Mode{enable, disable});
    if (!terminalOutput.suspended.load()) writeAll(info.fd, enable, std::strlen(enable));
    publishSignalTexts();
}

void atexitStop() {
    terminalStop();
}

}  // namespace

void publishSignalTexts() {
    int next = 1 - safeIndex.load();
    copySafe(restoreText[next], buildRestore());
    copySafe(enterText[next], buildEnter());
    safeIndex.store(next);
}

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

// ======================================================================== session

bool terminalStart(std::string& error) {
    std::lock_guard life(lifecycleMutex);
    if (terminalOutput.active.load()) return true;
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        error = "vlgview: standard input and output must be a terminal";
        return false;
    }
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("vlgview: can't open the terminal: ") + std::strerror(errno);
        return false;
    }
    if (::tcgetattr(fd, &savedTermios) != 0 || !openWakePipe()) {
        error = std::string("vlgview: can't set up the terminal: ") + std::strerror(errno);
        closeWakePipe();
        ::close(fd);
        return false;
    }

    info = detectTerminal(fd);

    {
        std::lock_guard lock(terminalOutput.mutex);
        terminalOutput.render = RenderState{};
        videoGetCursorShape(terminalOutput.render.baseShape);
        terminalOutput.options = RenderOptions{};
        terminalOutput.options.utf8 = info.utf8;
        terminalOutput.options.truecolor = info.truecolor;
        terminalOutput.options.linuxConsole = info.linuxConsole;
        modes.clear();
        baseModes = 0;
        terminalOutput.suspended.store(false);
        restoring.store(false);
        publishSignalTexts();
    }
    signalFd.store(fd);
    installSignals();

    rawTermios = savedTermios;
    makeRaw(rawTermios);
    ::tcsetattr(fd, TCSANOW, &rawTermios);
    terminalOutput.active.store(true);

    {
        std::lock_guard lock(terminalOutput.mutex);
        // Leaving it, the alternate screen is cleared first: the Linux console has none
        // (our screen would stay), and tmux, resized meanwhile, lets wide lines of it
        // spill into the screen it gives back.
        pushModeLocked("\x1b[?1049h", "\x1b[0m\x1b[H\x1b[2J\x1b[?1049l");
        // No autowrap: the last cell of the screen can be written without scrolling.
        pushModeLocked("\x1b[?7l", "\x1b[?7h");
        baseModes = modes.size();
    }

    ProbeReplies replies;
    probeTerminal(fd, info.linuxConsole, replies);
    info.kittyKeyboard = replies.kittyKeyboard;

    struct winsize ws {};
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        resizeScreen(ws.ws_row, ws.ws_col);
    }
    // A terminal emulator shows its own mouse pointer; the Linux console doesn't.
    setProcessType(info.linuxConsole ? PROCESS_FULL_SCREEN : PROCESS_WINDOWED);

    {
        std::lock_guard lock(terminalOutput.mutex);
        if (replies.cursorStyle >= 0)
            terminalOutput.options.cursorRestoreStyle = replies.cursorStyle;
    }
    resetRefresher();
    setBackendHooks(terminalHooks());
    startRefresher();
    present();

    inputStart(info);
    if (!atexitRegistered) {
        atexitRegistered = true;
        addExitRoutine(atexitStop);
    }
    return true;
}

void terminalStop() {
    std::lock_guard life(lifecycleMutex);
    if (!terminalOutput.active.load()) return;
    stopRefresher();
    inputStop();
    setBackendHooks(BackendHooks{});
    int fd = info.fd;
    {
        std::lock_guard lock(terminalOutput.mutex);
        std::string bytes = buildRestore();
        writeAll(fd, bytes.data(), bytes.size());
        modes.clear();
        baseModes = 0;
        terminalOutput.render.cursorStyle = -1;
        publishSignalTexts();
    }
    inputDrain(fd);
    ::tcflush(fd, TCIFLUSH);
    ::tcsetattr(fd, TCSANOW, &savedTermios);
    terminalOutput.active.store(false);
    restoreSignals();
    signalFd.store(-1);
    closeWakePipe();
    ::close(fd);
    info.fd = -1;
}

bool terminalActive() {
    return terminalOutput.active.load();
}

const TerminalInfo& terminalInfo() {
    return info;
}

void terminalPushMode(const char* enable, const char* disable) {
    if (enable == nullptr || disable == nullptr) return;
    std::lock_guard lock(terminalOutput.mutex);
    if (!terminalOutput.active.load()) return;
    pushModeLocked(enable, disable);
}

void terminalPopMode() {
    std::lock_guard lock(terminalOutput.mutex);
    if (!terminalOutput.active.load() || modes.size() <= baseModes) return;
    if (!terminalOutput.suspended.load()) {
        writeAll(info.fd, modes.back().disable.data(), modes.back().disable.size());
    }
    modes.pop_back();
    publishSignalTexts();
}

void terminalWrite(const char* bytes, size_t count) {
    if (bytes == nullptr || count == 0) return;
    std::lock_guard lock(terminalOutput.mutex);
    if (!terminalOutput.active.load() || terminalOutput.suspended.load()) return;
    writeAll(info.fd, bytes, count);
}

void terminalSuspend() {
    if (!terminalOutput.active.load()) return;
    int fd = info.fd;
    {
        std::lock_guard lock(terminalOutput.mutex);
        terminalOutput.suspended.store(true);
        std::string bytes = buildRestore();
        writeAll(fd, bytes.data(), bytes.size());
    }
    inputDrain(fd);
    ::tcflush(fd, TCIFLUSH);
    ::tcsetattr(fd, TCSANOW, &savedTermios);

    struct sigaction dfl {};
    struct sigaction ours {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGTSTP, &dfl, &ours);
    ::raise(SIGTSTP);  // the process stops here until SIGCONT
    ::sigaction(SIGTSTP, &ours, nullptr);

    ::tcsetattr(fd, TCSANOW, &rawTermios);
    {
        std::lock_guard lock(terminalOutput.mutex);
        std::string bytes = buildEnter();
        writeAll(fd, bytes.data(), bytes.size());
        renderInvalidate(terminalOutput.render);
        terminalOutput.render.cursorStyle = -1;  // the restore gave the terminal its own shape back
        publishSignalTexts();
        terminalOutput.suspended.store(false);
    }
    repaintNow();
}

}  // namespace platform
