// The terminal's input side end to end: a child takes a pseudo-terminal with the real
// backend and reports every keystroke, mouse event and shift-state change over a pipe;
// the test is the terminal and types the byte sequences real terminals send.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>

#include "input/keystroke.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/keytables.h"
#include "platform/terminal.h"
#include "platform/terminal_detect.h"
#include "platform/terminal_input.h"

using namespace platform;
using namespace platform::keytables;

namespace {

// Generous: the machine may be loaded, and sanitizers are slow.
constexpr int WAIT_MS = 20000;

// ---- the child ---------------------------------------------------------------------------

int reportFd = -1;
int holdFd = -1;  // when open: keys are read only once a byte comes through it

void report(const char* format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0) [[maybe_unused]]
        ssize_t w = ::write(reportFd, line, static_cast<size_t>(n));
}

void watchShiftState(std::stop_token stop) {
    int last = -1;
    while (!stop.stop_requested()) {
        uint16_t state = 0;
        if (keyboardShiftState(state) && state != last) {
            last = state;
            report("S %u\n", state);
        }
        ::usleep(2000);
    }
}

void watchMouse(std::stop_token stop) {
    while (!stop.stop_requested()) {
        MouseEvent event;
        if (mouseReadEvent(event, stop)) {
            // Modifiers and the wheel only where there are any.
            char extra[32] = "";
            if (event.modifiers != 0 || event.wheel != 0) {
                std::snprintf(extra, sizeof extra, " mods %u wheel %d", event.modifiers,
                              event.wheel);
            }
            report("M %u %d %d%s\n", event.state, event.row, event.column, extra);
        } else {
            ::usleep(10000);
        }
    }
}

[[noreturn]] void childMain(const char* term) {
    setenv("TERM", term, 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("COLORTERM");
    std::string error;
    if (!terminalStart(error)) _exit(99);
    ::signal(SIGHUP, SIG_IGN);  // so that the end of the terminal shows as end of input
    bool mouse = mouseStartEvents();
    mouseSetEventMask(0x7F);  // every event, motion included
    std::jthread shiftWatcher(watchShiftState);
    std::jthread mouseWatcher;
    if (mouse) mouseWatcher = std::jthread(watchMouse);
    report(mouse ? "READY mouse\n" : "READY nomouse\n");
    char go;
    if (holdFd >= 0 && ::read(holdFd, &go, 1) != 1) _exit(97);
    Keystroke key;
    while (keyboardRead(key)) {
        if (isResizeKeystroke(key)) {
            // Laid out again at the size read now: a mark in the far corner.
            int rows = 0, columns = 0;
            videoMode(rows, columns);
            videoWriteChars(rows - 1, columns - 4, "EDGE", 4);
            report("R %d %d\n", rows, columns);
            continue;
        }
        report("K %u %u %u %d\n", key.scan, key.character, key.shiftState, key.pasted ? 1 : 0);
    }
    report("EOF\n");
    // As the program ends: the threads that read the console first, then the terminal.
    shiftWatcher = std::jthread();
    mouseWatcher = std::jthread();
    mouseStopEvents();
    terminalStop();  // joins the input thread, which ended by itself
    _exit(0);
}

// Returns in a job of its own in the foreground; the process that called it stays behind
// as the job's shell: it reports each stop, continues the job and ends as the job ends.
void runAsJob() {
    ::signal(SIGTTOU, SIG_IGN);
    pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        tcsetpgrp(0, getpid());
        ::signal(SIGTTOU, SIG_DFL);
        return;
    }
    setpgid(job, job);
    tcsetpgrp(0, job);
    for (;;) {
        int status = 0;
        if (waitpid(job, &status, WUNTRACED) != job) _exit(98);
        if (!WIFSTOPPED(status)) _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 96);
        report("JOB STOPPED\n");
        tcsetpgrp(0, job);
        kill(-job, SIGCONT);
    }
}

// ---- the terminal ------------------------------------------------------------------------

struct Session {
    int master = -1;
    int reportRead = -1;
    int holdWrite = -1;
    pid_t pid = -1;
    std::string output;  // everything the child wrote to the terminal
    std::string pending;
    std::deque<std::string> keys, mice, shifts, other;

    ~Session() {
        if (master >= 0) ::close(master);
        if (reportRead >= 0) ::close(reportRead);
        if (holdWrite >= 0) ::close(holdWrite);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // probeReply: what the terminal answers to the start-up queries, queued before the
    // child starts so that no time-out can miss it. jobControl: the child runs as a job
    // of a small job-control shell, which continues it whenever it stops; otherwise it
    // leads its session, with nobody to continue it. holdKeys: the child reads no key
    // until release().
    bool open(const char* term, const char* probeReply, bool jobControl = false,
              bool holdKeys = false) {
        int slave = -1;
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return false;
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        [[maybe_unused]] ssize_t n = ::write(master, probeReply, std::strlen(probeReply));
        int pipeFds[2], holdFds[2] = {-1, -1};
        if (::pipe(pipeFds) != 0 || (holdKeys && ::pipe(holdFds) != 0)) return false;
        std::fflush(nullptr);
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            ::close(master);
            ::close(pipeFds[0]);
            reportFd = pipeFds[1];
            if (holdKeys) {
                ::close(holdFds[1]);
                holdFd = holdFds[0];
            }
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            if (slave > 2) ::close(slave);
            rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            if (jobControl) runAsJob();
            childMain(term);
        }
        ::close(slave);
        ::close(pipeFds[1]);
        reportRead = pipeFds[0];
        if (holdKeys) {
            ::close(holdFds[0]);
            holdWrite = holdFds[1];
        }
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        fcntl(reportRead, F_SETFL, fcntl(reportRead, F_GETFL) | O_NONBLOCK);
        return true;
    }

    void sortLine(const std::string& line) {
        switch (line[0]) {
            case 'K':
                keys.push_back(line);
                break;
            case 'M':
                mice.push_back(line);
                break;
            case 'S':
                shifts.push_back(line);
                break;
            default:
                other.push_back(line);
                break;
        }
    }

    // Reads the terminal output and the child's reports for up to timeoutMs.
    void pump(int timeoutMs) {
        pollfd fds[2] = {{master, POLLIN, 0}, {reportRead, POLLIN, 0}};
        if (poll(fds, 2, timeoutMs) <= 0) return;
        char buffer[4096];
        ssize_t n;
        while (master >= 0 && (n = ::read(master, buffer, sizeof buffer)) > 0)
            output.append(buffer, n);
        while ((n = ::read(reportRead, buffer, sizeof buffer)) > 0) {
            pending.append(buffer, n);
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                sortLine(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        }
    }

    // The next line of a kind, or "" when none came in time.
    std::string next(std::deque<std::string>& queue) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (queue.empty() && std::chrono::steady_clock::now() < deadline) pump(50);
        if (queue.empty()) return "";
        std::string line = queue.front();
        queue.pop_front();
        return line;
    }

    // Whether the terminal was sent text (at or after offset from), waiting for it.
    bool outputHas(const std::string& text, size_t from = 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (output.find(text, from) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pump(50);
        }
        return output.find(text, from) != std::string::npos;
    }

    void type(const std::string& bytes) {
        [[maybe_unused]] ssize_t n = ::write(master, bytes.data(), bytes.size());
    }

    // All of bytes, however long: waits for the terminal to take each part.
    void typeAll(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else {
                pollfd p{master, POLLOUT, 0};
                ::poll(&p, 1, 50);
                pump(0);
            }
        }
    }

    void release() {
        [[maybe_unused]] ssize_t n = ::write(holdWrite, "g", 1);
    }
};

// The code readKeyDefault makes of a reported keystroke "K scan character shift".
int32_t keyCode(const std::string& line) {
    unsigned scan = 0, character = 0, shift = 0;
    if (std::sscanf(line.c_str(), "K %u %u %u", &scan, &character, &shift) != 3) return -1;
    Keystroke stroke;
    stroke.scan = static_cast<uint8_t>(scan);
    stroke.character = static_cast<uint8_t>(character);
    stroke.shiftState = static_cast<uint16_t>(shift);
    return keystrokeCode(stroke);
}

std::string hex(int32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(code));
    return text;
}

// Types bytes and expects exactly this key code back.
void expectKey(Session& s, const std::string& bytes, int32_t code) {
    s.type(bytes);
    std::string line = s.next(s.keys);
    EXPECT_EQ(hex(keyCode(line)), hex(code)) << "typed " << bytes.substr(1) << ", got " << line;
}

// What xterm sends for F1..F10 with a modifier parameter (1 = none).
std::string xtermFunctionKey(int n, int modifier) {
    static const int tilde[10] = {0, 0, 0, 0, 15, 17, 18, 19, 20, 21};
    std::string m = modifier > 1 ? ";" + std::to_string(modifier) : "";
    if (n <= 4) {
        std::string final(1, static_cast<char>('P' + n - 1));
        return modifier > 1 ? "\x1b[1" + m + final : "\x1bO" + final;
    }
    return "\x1b[" + std::to_string(tilde[n - 1]) + m + "~";
}

TEST(TerminalInputPty, XtermKeysAndMouseReachTheProgram) {
    Session s;
    ASSERT_TRUE(s.open("xterm-256color", "\x1b[?62;22c"));
    ASSERT_EQ(s.next(s.other), "READY mouse");
    EXPECT_TRUE(s.outputHas("\x1b[?2004h"));  // bracketed paste
    EXPECT_TRUE(s.outputHas("\x1b[?1006h"));  // SGR mouse reports
    EXPECT_TRUE(s.outputHas("\x1b[?1002h"));
    EXPECT_EQ(s.output.find("\x1b[?1003h"), std::string::npos);  // the terminal draws the pointer

    // F1..F10 alone and with Shift, Ctrl and Alt: the PC's four groups of codes.
    const struct {
        int modifier;
        int32_t first;
    } groups[] = {{1, PC_F1.plain}, {2, PC_F1.shift}, {5, PC_F1.ctrl}, {3, PC_F1.alt}};
    for (const auto& group : groups) {
        for (int n = 1; n <= 10; ++n) {
            expectKey(s, xtermFunctionKey(n, group.modifier), group.first + ((n - 1) << 8));
        }
    }
    for (int digit = 1; digit <= 10; ++digit) {  // Alt+1 .. Alt+9, Alt+0
        expectKey(s, std::string("\x1b") + static_cast<char>('0' + digit % 10),
                  0x7800 + ((digit - 1) << 8));
    }
    expectKey(s, "\x1b", PC_ESC.plain);  // a lone Esc, after its time-out
    expectKey(s, "\x1b[1;2A", KEY_SHIFT_UP);
    expectKey(s, "\x1bx", 0x2D00);
    expectKey(s, "\xd0\xb4", 0x26A4);  // д in code page 866

    // A paste longer than the keyboard buffer arrives whole, in order.
    std::string text = "The quick brown fox jumps over the lazy dog";
    s.type("\x1b[200~" + text + "\x1b[201~");
    std::string typed;
    for (size_t i = 0; i < text.size(); ++i) {
        std::string line = s.next(s.keys);
        if (line.empty()) break;
        typed.push_back(static_cast<char>(keyCode(line) & 0xFF));
    }
    EXPECT_EQ(typed, text);

    s.type("\x1b[<0;5;3M");
    EXPECT_EQ(s.next(s.mice), "M 4 2 4");  // button 1 down at row 2, column 4
    s.type("\x1b[<32;6;3M");
    EXPECT_EQ(s.next(s.mice), "M 2 2 5");  // moved with it held
    s.type("\x1b[<0;6;3m");
    EXPECT_EQ(s.next(s.mice), "M 0 2 5");  // released
    s.type("\x1b[<2;1;1M\x1b[<2;1;1m");
    EXPECT_EQ(s.next(s.mice), "M 16 0 0");  // button 2
    EXPECT_EQ(s.next(s.mice), "M 0 0 0");

    // The terminal goes away: reads end instead of waiting.
    ::close(s.master);
    s.master = -1;
    EXPECT_EQ(s.next(s.other), "EOF");
    int status = 0;
    ASSERT_EQ(::waitpid(s.pid, &status, 0), s.pid);
    s.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Taps written at once and the wheel, as the program reads them: each tap a press and a
// release with its own modifiers, and a notch that keeps a drag held.
TEST(TerminalInputPty, TapsAndTheWheelReachTheProgram) {
    Session s;
    ASSERT_TRUE(s.open("xterm-256color", "\x1b[?62;22c"));
    ASSERT_EQ(s.next(s.other), "READY mouse");

    s.type("\x1b[<8;80;23M\x1b[<8;80;23m");
    EXPECT_EQ(s.next(s.mice), "M 4 22 79 mods 8 wheel 0");
    EXPECT_EQ(s.next(s.mice), "M 0 22 79 mods 8 wheel 0");
    s.type("\x1b[<0;3;2M\x1b[<65;3;2M\x1b[<80;3;2M\x1b[<0;3;2m");
    EXPECT_EQ(s.next(s.mice), "M 4 1 2");
    EXPECT_EQ(s.next(s.mice), "M 4 1 2 mods 0 wheel 1");
    EXPECT_EQ(s.next(s.mice), "M 4 1 2 mods 4 wheel -1");
    EXPECT_EQ(s.next(s.mice), "M 0 1 2");
}

// New sizes, past what a byte counts and down to one cell, as the program reads them: a
// resize read with the keys at the size the terminal has now, and a storm that ends at
// its last size.
TEST(TerminalInputPty, ResizesAreReadWithTheKeys) {
    Session s;
    ASSERT_TRUE(s.open("xterm-256color", "\x1b[?62;22c"));
    ASSERT_EQ(s.next(s.other), "READY mouse");

    auto resize = [&s](int rows, int columns) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(columns);
        ioctl(s.master, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH
    };
    auto sizeLine = [](int rows, int columns) {
        return "R " + std::to_string(rows) + " " + std::to_string(columns);
    };
    const std::pair<int, int> sizes[] = {{100, 300}, {200, 500}, {1, 1}, {60, 256}};
    for (auto [rows, columns] : sizes) {
        size_t mark = s.output.size();
        resize(rows, columns);
        EXPECT_EQ(s.next(s.other), sizeLine(rows, columns));
        if (columns >= 4) {
            EXPECT_TRUE(s.outputHas("EDGE", mark)) << rows << "x" << columns;
        }
        expectKey(s, "\x1bOQ", PC_F2.plain);  // keys go on after it
    }

    // A storm: however many resizes the program reads, the last is at the last size.
    for (int i = 0; i < 40; ++i) resize(20 + i % 9, 70 + i);
    const std::string last = sizeLine(20 + 39 % 9, 70 + 39);
    int seen = 0;
    std::string line;
    while (line != last && !(line = s.next(s.other)).empty()) ++seen;
    EXPECT_EQ(line, last);
    EXPECT_LE(seen, 40);
    expectKey(s, "\x1bOQ", PC_F2.plain);
    EXPECT_TRUE(s.other.empty());
}

// A megabyte pasted, then a key. The paste fills its room and the rest is dropped at
// once, never waited for, so the key comes right behind it: with the program reading
// only after all was typed, exactly a room's worth of pasted keys comes first; with the
// program reading all along, far fewer keys than were pasted.
TEST(TerminalInputPty, APasteFillsItsRoomAndTheRestIsDroppedAtOnce) {
    const std::string paste = "\x1b[200~" + std::string(1 << 20, 'p') + "\x1b[201~";
    for (bool holdKeys : {true, false}) {
        SCOPED_TRACE(holdKeys ? "read after the paste" : "read all along");
        Session s;
        ASSERT_TRUE(s.open("xterm-256color", "\x1b[?62;22c", false, holdKeys));
        ASSERT_EQ(s.next(s.other), "READY mouse");
        s.typeAll(paste + "\x1bOQ");
        if (holdKeys) s.release();
        int pasted = 0;
        std::string line;
        for (;;) {
            line = s.next(s.keys);
            unsigned scan = 0, character = 0, shift = 0, fromPaste = 0;
            std::sscanf(line.c_str(), "K %u %u %u %u", &scan, &character, &shift, &fromPaste);
            if (character != 'p' || fromPaste != 1) break;
            ++pasted;
        }
        EXPECT_EQ(hex(keyCode(line)), hex(PC_F2.plain)) << line;
        EXPECT_EQ(line.back(), '0') << "F2 was typed, not pasted";
        if (holdKeys) {
            EXPECT_EQ(pasted, KEYBOARD_PASTE_ROOM);
        } else {
            EXPECT_GT(pasted, 0);
            EXPECT_LT(pasted, (1 << 20) / 2);
        }
    }
}

// Far more keys typed than the keyboard buffer holds, while the program reads none, with a
// paste and a click among them: every typed key comes, in order, once the program reads;
// what came behind the first key that found the buffer full waits its turn, the paste and
// the click too.
TEST(TerminalInputPty, TypedKeysBeyondTheBufferWaitTheirTurn) {
    Session s;
    ASSERT_TRUE(s.open("xterm-256color", "\x1b[?62;22c", false, true));
    ASSERT_EQ(s.next(s.other), "READY mouse");
    std::string typed;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        char c = static_cast<char>('a' + i % 26);
        typed += c;
        expected += c;
    }
    s.typeAll(typed + "\x1b[200~PP\x1b[201~" + "\x1b[<0;5;3M" + "\x1bOQ");
    s.release();
    std::string got;
    for (size_t i = 0; i < expected.size(); ++i) {
        std::string line = s.next(s.keys);
        unsigned scan = 0, character = 0, shift = 0, fromPaste = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "K %u %u %u %u", &scan, &character, &shift, &fromPaste),
                  4)
            << "after " << got.size() << " keys";
        got += static_cast<char>(character);
    }
    EXPECT_EQ(got, expected);
    for (int i = 0; i < 2; ++i) {  // the paste, behind them
        std::string line = s.next(s.keys);
        EXPECT_EQ(line.substr(0, 8), "K 25 80 ");
        EXPECT_EQ(line.back(), '1') << line;
    }
    EXPECT_EQ(hex(keyCode(s.next(s.keys))), hex(PC_F2.plain));
    EXPECT_EQ(s.next(s.mice), "M 4 2 4");
}

// Ctrl+Z stops the program only where a shell can continue it; there it gives the
// terminal back and takes it again. Without job control nothing at all happens: not a
// moment out of raw mode. Typing goes on afterwards either way.
TEST(TerminalInputPty, CtrlZStopsOnlyUnderJobControl) {
    for (bool jobControl : {true, false}) {
        SCOPED_TRACE(jobControl ? "job control" : "session leader, no job control");
        Session s;
        ASSERT_TRUE(s.open("xterm-256color", "\x1b[?62;22c", jobControl));
        ASSERT_EQ(s.next(s.other), "READY mouse");
        ASSERT_TRUE(s.outputHas("\x1b[?2004h"));
        expectKey(s, "\x1bOP", PC_F1.plain);
        size_t before = s.output.size();
        s.type("\x1a");
        if (jobControl) {
            EXPECT_EQ(s.next(s.other), "JOB STOPPED");
            ASSERT_TRUE(s.outputHas("\x1b[?2004l", before));
            size_t given = s.output.find("\x1b[?2004l", before);
            EXPECT_TRUE(s.outputHas("\x1b[?2004h", given));
        }
        expectKey(s, "\x1bOQ", PC_F2.plain);
        if (!jobControl) {
            EXPECT_EQ(s.output.find("\x1b[?", before), std::string::npos)
                << "a mode changed: " << s.output.substr(before);
        }
        ::close(s.master);
        s.master = -1;
        EXPECT_EQ(s.next(s.other), "EOF");
    }
}

TEST(TerminalInputPty, KittyProtocolGivesHeldModifiers) {
    Session s;
    ASSERT_TRUE(s.open("xterm-kitty", "\x1b[?0u\x1b[?62;22c"));
    ASSERT_EQ(s.next(s.other), "READY mouse");
    EXPECT_TRUE(s.outputHas("\x1b[>31u"));
    EXPECT_TRUE(s.outputHas("\x1b[?1004h"));
    EXPECT_EQ(s.next(s.shifts), "S 0");

    s.type("\x1b[57442;5u");               // left Ctrl down
    EXPECT_EQ(s.next(s.shifts), "S 260");  // 0x0104: Ctrl, the left one
    expectKey(s, "\x1b[1;5P", PC_F1.ctrl);
    s.type("\x1b[57442;1:3u");
    EXPECT_EQ(s.next(s.shifts), "S 0");
    s.type("\x1b[57447;2u");  // right Shift down, then the window loses focus
    EXPECT_EQ(s.next(s.shifts), "S 1");
    s.type("\x1b[O");
    EXPECT_EQ(s.next(s.shifts), "S 0");
    expectKey(s, "\x1b[27u", PC_ESC.plain);
    expectKey(s, "\x1b[120;3u", 0x2D00);
    expectKey(s, "\x1b[97;;97u", 0x1E61);
}

TEST(TerminalInputPty, LinuxConsoleDialectWithoutAMouse) {
    Session s;
    ASSERT_TRUE(s.open("linux", "\x1b[?6c"));
    ASSERT_EQ(s.next(s.other), "READY nomouse");
    for (int n = 0; n < 5; ++n) {
        expectKey(s, std::string("\x1b[[") + static_cast<char>('A' + n), PC_F1.plain + (n << 8));
    }
    expectKey(s, "\x1b[25~", PC_F3.shift);
    expectKey(s, "\x1b[1~", PC_HOME.plain);
}

// A terminal whose keys no built-in row knows: its terminfo entry teaches the decoder.
TEST(TerminalInputPty, KeysFromTheTerminfoEntry) {
    if (!readTerminfo("sun").found) GTEST_SKIP() << "no terminfo entry for sun here";
    Session s;
    ASSERT_TRUE(s.open("sun", "\x1b[?62;22c"));
    ASSERT_EQ(s.next(s.other), "READY nomouse");  // the entry has no kmous
    expectKey(s, "\x1b[224z", PC_F1.plain);
    expectKey(s, "\x1b[230z", PC_F7.plain);
    expectKey(s, "\x1b\x1b[230z", PC_F7.alt);
    expectKey(s, "\x1b[214z", PC_HOME.plain);
    expectKey(s, "\x1bOP", PC_F1.plain);  // and the built-in rows still
}

}  // namespace
