// The terminal backend's output side and session guard: takes the controlling terminal
// (raw mode, alternate screen), keeps it showing the grid through the refresher, and gives
// it back as found on a normal end, on a signal, on Ctrl+Z and as far as it can on a crash.
#include "platform/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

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

TerminalInfo info;
std::mutex lifecycleMutex;  // start and stop
struct termios savedTermios;
struct termios rawTermios;

std::vector<Mode> modes;
size_t baseModes = 0;  // our own modes at the bottom of the stack, never popped by others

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
    if (!terminalOutput.givenBack.load()) writeAll(info.fd, enable, std::strlen(enable));
    publishSignalTexts();
}

void atexitStop() {
    terminalStop();
}

}  // namespace

void publishSignalTexts() {
    setSignalTexts(buildRestore(), buildEnter());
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
        terminalOutput.givenBack.store(false);
        publishSignalTexts();
    }
    rawTermios = savedTermios;
    makeRaw(rawTermios);
    installSignals(fd, savedTermios, rawTermios);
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
    std::string bytes;
    {
        std::lock_guard lock(terminalOutput.mutex);
        terminalOutput.givenBack.store(true);
        bytes = buildRestore();
        modes.clear();
        baseModes = 0;
        terminalOutput.render.cursorStyle = -1;
        publishSignalTexts();
    }
    giveTerminalBack(fd, bytes.data(), bytes.size(), inputDrain, savedTermios);
    terminalOutput.active.store(false);
    restoreSignals();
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
    if (!terminalOutput.givenBack.load()) {
        writeAll(info.fd, modes.back().disable.data(), modes.back().disable.size());
    }
    modes.pop_back();
    publishSignalTexts();
}

void terminalWrite(const char* bytes, size_t count) {
    if (bytes == nullptr || count == 0) return;
    std::lock_guard lock(terminalOutput.mutex);
    if (!terminalOutput.active.load() || terminalOutput.givenBack.load()) return;
    writeAll(info.fd, bytes, count);
}

void terminalSuspend() {
    if (!terminalOutput.active.load()) return;
    int fd = info.fd;
    std::string bytes;
    {
        std::lock_guard lock(terminalOutput.mutex);
        terminalOutput.givenBack.store(true);
        bytes = buildRestore();
    }
    giveTerminalBack(fd, bytes.data(), bytes.size(), inputDrain, savedTermios);
    stopUntilContinued();
    ::tcsetattr(fd, TCSANOW, &rawTermios);
    {
        std::lock_guard lock(terminalOutput.mutex);
        bytes = buildEnter();
        writeAll(fd, bytes.data(), bytes.size());
        renderInvalidate(terminalOutput.render);
        terminalOutput.render.cursorStyle = -1;  // the restore gave the terminal its own shape back
        publishSignalTexts();
        terminalOutput.givenBack.store(false);
    }
    repaintNow();
}

}  // namespace platform
