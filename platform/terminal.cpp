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
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kernel.h"
#include "platform/render.h"
#include "platform/terminal_detect.h"
#include "platform/terminal_input.h"
#include "platform/terminal_internal.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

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

// A frame goes out this long after the first change, so a burst of writes shares it...
constexpr auto COALESCE = std::chrono::milliseconds(4);
// ...and frames are at least this far apart.
constexpr auto FRAME_INTERVAL = std::chrono::milliseconds(16);

constexpr int FATAL_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                 SIGBUS, SIGABRT, SIGFPE, SIGILL};
constexpr int OTHER_SIGNALS[] = {SIGWINCH, SIGTSTP, SIGCONT};

TerminalInfo info;
std::mutex lifecycleMutex;  // start and stop
std::atomic<bool> active{false};
struct termios savedTermios;
struct termios rawTermios;

std::mutex outputMutex;  // every write, the mode stack and the render state
std::vector<Mode> modes;
size_t baseModes = 0;  // our own modes at the bottom of the stack, never popped by others
RenderState renderState;
RenderOptions renderOptions;
ScreenSnapshot snapshot;
std::string frame;

std::atomic<uint64_t> shownGeneration{0};
std::atomic<bool> wakePending{false};
std::atomic<bool> repaintPending{false};
std::atomic<bool> resizePending{false};
std::atomic<bool> suspended{false};
std::atomic<bool> refresherStop{false};
std::thread refresher;
int wakeRead = -1;
std::atomic<int> wakeWrite{-1};

SafeText restoreText[2];
SafeText enterText[2];
std::atomic<int> safeIndex{0};
std::atomic<int> signalFd{-1};
std::atomic<bool> restoring{false};
struct sigaction previousFatal[sizeof(FATAL_SIGNALS) / sizeof(int)];
struct sigaction previousOther[sizeof(OTHER_SIGNALS) / sizeof(int)];
alignas(16) char alternateStack[64 * 1024];
bool atexitRegistered = false;

void wake() {
    int fd = wakeWrite.load();
    if (fd >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
    }
}

// ---- the restore and enter texts ----------------------------------------------------

std::string buildRestore() {
    std::string out = "\x1b[?2026l\x1b[0m";
    for (size_t i = modes.size(); i > 0; --i) out += modes[i - 1].disable;
    if (renderState.cursorStyle != -1) appendCursorStyle(out, -1, renderOptions);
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

// Called with outputMutex held whenever the modes or the cursor style change.
void updateSafeTexts() {
    int next = 1 - safeIndex.load();
    copySafe(restoreText[next], buildRestore());
    copySafe(enterText[next], buildEnter());
    safeIndex.store(next);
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
        suspended.store(true);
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
        suspended.store(false);
        repaintPending.store(true);
        wake();
    }
    errno = savedErrno;
}

void continueSignal(int) {
    int savedErrno = errno;
    int fd = signalFd.load();
    if (fd >= 0) {
        // Stopped by SIGSTOP: the shell may have changed the modes meanwhile.
        if (!suspended.load()) ::tcsetattr(fd, TCSANOW, &rawTermios);
        repaintPending.store(true);
        wake();
    }
    errno = savedErrno;
}

void resizeSignal(int) {
    int savedErrno = errno;
    resizePending.store(true);
    wake();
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

// ---- the refresher --------------------------------------------------------------------

void takeNewSize() {
    if (!resizePending.exchange(false)) return;
    struct winsize ws {};
    if (::ioctl(info.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        resizeScreen(ws.ws_row, ws.ws_col);
    }
    repaintPending.store(true);
}

// Renders what changed since the last frame and writes it in one go.
void present() {
    std::lock_guard lock(outputMutex);
    if (!active.load() || suspended.load()) return;
    if (repaintPending.exchange(false)) {
        renderInvalidate(renderState);
        // After a stop the terminal may show its own cursor shape again.
        if (renderState.cursorStyle != -1) renderState.cursorStyle = -2;
    }
    wakePending.store(false);
    if (renderState.valid && screenGeneration() == shownGeneration.load()) return;
    snapshotScreen(snapshot);
    int styleBefore = renderState.cursorStyle;
    frame.clear();
    renderFrame(snapshot, renderState, renderOptions, frame);
    shownGeneration.store(snapshot.generation);
    if (!frame.empty()) writeAll(info.fd, frame.data(), frame.size());
    if (renderState.cursorStyle != styleBefore) updateSafeTexts();
}

void refresherLoop() {
    Clock::time_point lastFrame = Clock::now() - FRAME_INTERVAL;
    Clock::time_point due{};
    bool pending = false;
    while (!refresherStop.load()) {
        int timeout = -1;
        if (pending) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
            timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
        }
        struct pollfd p = {wakeRead, POLLIN, 0};
        int ready = ::poll(&p, 1, timeout);
        if (ready > 0) {
            char sink[64];
            while (::read(wakeRead, sink, sizeof sink) > 0) {
            }
        }
        if (refresherStop.load()) break;
        Clock::time_point now = Clock::now();
        if (resizePending.load() || repaintPending.load()) {
            due = now;
            pending = true;
        } else if (ready > 0 && !pending) {
            due = std::max(now + COALESCE, lastFrame + FRAME_INTERVAL);
            pending = true;
        }
        if (pending && now >= due) {
            pending = false;
            takeNewSize();
            present();
            lastFrame = Clock::now();
        }
    }
}

void videoChangedHook() {
    if (!wakePending.exchange(true)) wake();
}

void beforeInputWaitHook() {
    terminalFlush();
}

void atexitStop() {
    terminalStop();
}

void closePipe() {
    int w = wakeWrite.exchange(-1);
    if (w >= 0) ::close(w);
    if (wakeRead >= 0) ::close(wakeRead);
    wakeRead = -1;
}

bool openPipe() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    for (int fd : fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    wakeRead = fds[0];
    wakeWrite.store(fds[1]);
    return true;
}

void pushModeLocked(const char* enable, const char* disable) {
    modes.push_back(Mode{enable, disable});
    if (!suspended.load()) writeAll(info.fd, enable, std::strlen(enable));
    updateSafeTexts();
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

// ======================================================================== session

bool terminalStart(std::string& error) {
    std::lock_guard life(lifecycleMutex);
    if (active.load()) return true;
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        error = "vlgview: standard input and output must be a terminal";
        return false;
    }
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("vlgview: can't open the terminal: ") + std::strerror(errno);
        return false;
    }
    if (::tcgetattr(fd, &savedTermios) != 0 || !openPipe()) {
        error = std::string("vlgview: can't set up the terminal: ") + std::strerror(errno);
        closePipe();
        ::close(fd);
        return false;
    }

    info = detectTerminal(fd);

    {
        std::lock_guard lock(outputMutex);
        renderState = RenderState{};
        videoGetCursorShape(renderState.baseShape);
        renderOptions = RenderOptions{};
        renderOptions.utf8 = info.utf8;
        renderOptions.truecolor = info.truecolor;
        renderOptions.linuxConsole = info.linuxConsole;
        modes.clear();
        baseModes = 0;
        suspended.store(false);
        restoring.store(false);
        updateSafeTexts();
    }
    signalFd.store(fd);
    installSignals();

    rawTermios = savedTermios;
    makeRaw(rawTermios);
    ::tcsetattr(fd, TCSANOW, &rawTermios);
    active.store(true);

    {
        std::lock_guard lock(outputMutex);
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
        std::lock_guard lock(outputMutex);
        if (replies.cursorStyle >= 0) renderOptions.cursorRestoreStyle = replies.cursorStyle;
    }
    shownGeneration.store(0);
    wakePending.store(false);
    repaintPending.store(false);
    resizePending.store(false);
    refresherStop.store(false);
    setBackendHooks(terminalHooks());
    try {
        refresher = std::thread(refresherLoop);
    } catch (...) {
        // Without the refresher the screen is still shown before every wait for input.
    }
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
    if (!active.load()) return;
    refresherStop.store(true);
    wake();
    if (refresher.joinable()) refresher.join();
    inputStop();
    setBackendHooks(BackendHooks{});
    int fd = info.fd;
    {
        std::lock_guard lock(outputMutex);
        std::string bytes = buildRestore();
        writeAll(fd, bytes.data(), bytes.size());
        modes.clear();
        baseModes = 0;
        renderState.cursorStyle = -1;
        updateSafeTexts();
    }
    inputDrain(fd);
    ::tcflush(fd, TCIFLUSH);
    ::tcsetattr(fd, TCSANOW, &savedTermios);
    active.store(false);
    restoreSignals();
    signalFd.store(-1);
    closePipe();
    ::close(fd);
    info.fd = -1;
}

bool terminalActive() {
    return active.load();
}

const TerminalInfo& terminalInfo() {
    return info;
}

void terminalPushMode(const char* enable, const char* disable) {
    if (enable == nullptr || disable == nullptr) return;
    std::lock_guard lock(outputMutex);
    if (!active.load()) return;
    pushModeLocked(enable, disable);
}

void terminalPopMode() {
    std::lock_guard lock(outputMutex);
    if (!active.load() || modes.size() <= baseModes) return;
    if (!suspended.load()) {
        writeAll(info.fd, modes.back().disable.data(), modes.back().disable.size());
    }
    modes.pop_back();
    updateSafeTexts();
}

void terminalWrite(const char* bytes, size_t count) {
    if (bytes == nullptr || count == 0) return;
    std::lock_guard lock(outputMutex);
    if (!active.load() || suspended.load()) return;
    writeAll(info.fd, bytes, count);
}

void terminalFlush() {
    if (!active.load()) return;
    if (!resizePending.load() && !repaintPending.load() &&
        screenGeneration() == shownGeneration.load()) {
        return;
    }
    takeNewSize();
    present();
}

void terminalSuspend() {
    if (!active.load()) return;
    int fd = info.fd;
    {
        std::lock_guard lock(outputMutex);
        suspended.store(true);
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
        std::lock_guard lock(outputMutex);
        std::string bytes = buildEnter();
        writeAll(fd, bytes.data(), bytes.size());
        renderInvalidate(renderState);
        renderState.cursorStyle = -1;  // the restore gave the terminal its own shape back
        updateSafeTexts();
        suspended.store(false);
    }
    repaintPending.store(true);
    terminalFlush();
}

BackendHooks terminalHooks() {
    BackendHooks hooks;
    hooks.videoChanged = videoChangedHook;
    hooks.beforeInputWait = beforeInputWaitHook;
    return hooks;
}

}  // namespace platform
