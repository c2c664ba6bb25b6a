// What the terminal is, from the environment, the system and the terminal's own replies.
#include "platform/terminal_detect.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef __linux__
#include <linux/kd.h>
#endif

#include "platform/terminal_internal.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// One budget for the whole exchange, not for each read: a terminal that stays silent holds up
// start-up no longer than this.
constexpr int PROBE_TIMEOUT_MS = 150;

// The codeset of the locale the environment names, or null where it isn't installed.
// The program's own locale is left as it was.
const char* environmentCodeset(std::string& codeset) {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    // A copy, because the next setlocale call may overwrite the string that current points to.
    std::string keep = current ? current : "C";
    const char* result = nullptr;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* name = nl_langinfo(CODESET);
        // Copied before the locale is put back, which may change nl_langinfo's text. The result
        // points into the caller's string, so it holds only as long as that string is left alone.
        codeset = name ? name : "";
        result = codeset.c_str();
    }
    std::setlocale(LC_CTYPE, keep.c_str());
    return result;
}

bool isLinuxConsole(int fd) {
    if (linuxConsoleByName(std::getenv("TERM"), ::ttyname(STDOUT_FILENO))) return true;
#ifdef __linux__
    // Only the ioctl's success counts, not the type it reports, so a console is recognised even
    // when TERM names something else.
    char type = 0;
    if (::ioctl(fd, KDGKBTYPE, &type) == 0) return true;
#else
    (void)fd;
#endif
    return false;
}

// Async-signal-safe: the parent of pid as /proc tells it, or -1.
int parentOf(int pid) {
    char path[32] = "/proc/";
    char digits[12];
    int length = 0;
    // Digits come out lowest first and are copied back in reverse: 42 is stored as '2', '4' and
    // gives /proc/42/stat. The test on length lets 0 yield one digit. Formatting by hand keeps
    // stdio out of a function that must stay async-signal-safe.
    for (unsigned n = static_cast<unsigned>(pid); length == 0 || n > 0; n /= 10) {
        digits[length++] = static_cast<char>('0' + n % 10);
    }
    size_t at = 6;
    while (length > 0) path[at++] = digits[--length];
    std::memcpy(path + at, "/stat", 6);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[512];
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return -1;
    // "pid (name) state ppid ...": the name may hold anything, up to the last ')'.
    const char* p = nullptr;
    for (ssize_t i = 0; i < n; ++i) {
        if (text[i] == ')') p = text + i;
    }
    // In "12 (a) b) S 7" the last ')' is followed by a space, the state and a space, so the
    // parent's number starts four bytes on. Text that ends before it gives -1.
    if (p == nullptr || p + 4 >= text + n) return -1;
    p += 4;  // ") S "
    int parent = 0;
    bool any = false;
    for (; p < text + n && *p >= '0' && *p <= '9'; ++p) {
        parent = parent * 10 + (*p - '0');
        any = true;
    }
    // Keeps a parent numbered 0 apart from text without digits; either one ends the walk in
    // jobControlPresent.
    return any ? parent : -1;
}

}  // namespace

// Take group 100 in session 50 and the chain {100, 50}, {70, 50}: the first ancestor shares the
// group and is passed over, the second decides and gives true. Were the second in another session,
// the answer would be false, as it is for a chain that never leaves the group.
bool jobControlFrom(int group, int session, const ProcessIds* chain, int count) {
    for (int i = 0; i < count; ++i) {
        if (chain[i].group < 0 || chain[i].session < 0) return false;
        if (chain[i].group != group) return chain[i].session == session;
    }
    return false;
}

bool jobControlPresent() {
    constexpr int MAX_ANCESTORS = 16;
    ProcessIds chain[MAX_ANCESTORS];
    int count = 0;
    int group = ::getpgrp();
    int pid = ::getppid();
    while (count < MAX_ANCESTORS && pid > 0) {
        chain[count].group = ::getpgid(pid);
        chain[count].session = ::getsid(pid);
        // The ancestor outside the group is stored before the walk stops, since jobControlFrom
        // decides by it. A failed getpgid gives -1, which differs from the group too and ends the
        // walk here.
        if (chain[count++].group != group) break;
        pid = parentOf(pid);
    }
    return jobControlFrom(group, ::getsid(0), chain, count);
}

bool namesUtf8(const char* text) {
    if (text == nullptr) return false;
    for (const char* p = text; *p; ++p) {
        // Setting bit 0x20 folds letters to lower case. A terminating null becomes a space and
        // matches nothing, so the && chain stops before reading past the end.
        if ((p[0] | 0x20) == 'u' && (p[1] | 0x20) == 't' && (p[2] | 0x20) == 'f') {
            const char* q = p + 3;
            if (*q == '-' || *q == '_') ++q;
            if (q[0] == '8' && (q[1] < '0' || q[1] > '9')) return true;
        }
    }
    return false;
}

bool utf8Locale(const char* codeset, const char* lcAll, const char* lcCtype, const char* lang) {
    if (codeset != nullptr) return namesUtf8(codeset);
    for (const char* value : {lcAll, lcCtype, lang}) {
        // The first name that is set settles it, even against UTF-8: LC_ALL=C gives false although
        // LANG says en_US.UTF-8.
        if (value != nullptr && *value != '\0') return namesUtf8(value);
    }
    return false;
}

bool linuxConsoleByName(const char* term, const char* ttyName) {
    if (term != nullptr && std::strcmp(term, "linux") == 0) return true;
    if (ttyName == nullptr) return false;
    if (std::strcmp(ttyName, "/dev/console") == 0) return true;
    // The digit keeps out /dev/ttyS0 and plain /dev/tty.
    return std::strncmp(ttyName, "/dev/tty", 8) == 0 && ttyName[8] >= '0' && ttyName[8] <= '9';
}

bool noColourByName(const char* value) {
    return value != nullptr && *value != '\0';
}

bool truecolorByName(const char* colorterm) {
    return colorterm != nullptr &&
           (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0);
}

TerminalProfile detectTerminal(int fd) {
    TerminalFindings findings;
    std::string codeset;
    findings.utf8 = utf8Locale(environmentCodeset(codeset), std::getenv("LC_ALL"),
                               std::getenv("LC_CTYPE"), std::getenv("LANG"));
    findings.truecolor = truecolorByName(std::getenv("COLORTERM"));
    findings.noColour = noColourByName(std::getenv("NO_COLOR"));
    findings.linuxConsole = isLinuxConsole(fd);
    findings.entry = readTerminfo(std::getenv("TERM"));
    TerminalProfile profile = terminalProfileFrom(findings);
    profile.fd = fd;
    return profile;
}

void probeTerminal(int fd, const TerminalDialect& dialect, ProbeReplies& replies) {
    writeAll(fd, dialect.queries, std::strlen(dialect.queries));
    char buffer[512];
    size_t used = 0;
    auto start = Clock::now();
    auto deadline = start + std::chrono::milliseconds(PROBE_TIMEOUT_MS);
    while (!replies.done && used < sizeof buffer) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        struct pollfd p = {fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        // A signal cut the wait short; the time left is worked out afresh from the same deadline,
        // so interruptions don't lengthen the probe.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (p.revents & POLLIN) == 0) break;
        ssize_t n = ::read(fd, buffer + used, sizeof buffer - used);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        used += static_cast<size_t>(n);
        // Rescans from the first byte, so a reply split between two reads is seen whole on the
        // later pass.
        scanProbeReplies(buffer, used, replies);
    }
    if (replies.done) {
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        // Set after the last scan, because each scan resets replies and would wipe it.
        replies.roundTripMs = static_cast<int>(took.count());
    }
}

bool scanAttributesReply(AttributesReplyScan& scan, const char* bytes, size_t count) {
    // 0: outside; 1: after ESC; 2: after ESC [; 3: in the parameters after ESC [ ?
    for (size_t i = 0; i < count; ++i) {
        char b = bytes[i];
        // An ESC restarts the match from whatever state it was in. With "ESC [ ? 6" in one call
        // and "2 c" in the next, state 3 carries over and the c completes the reply.
        if (b == '\x1b') {
            scan.state = 1;
        } else if (scan.state == 1) {
            scan.state = b == '[' ? 2 : 0;
        } else if (scan.state == 2) {
            scan.state = b == '?' ? 3 : 0;
        } else if (scan.state == 3) {
            if (b == 'c') {
                scan.state = 0;
                return true;
            }
            if ((b < '0' || b > '9') && b != ';') scan.state = 0;
        }
    }
    return false;
}

void scanProbeReplies(const char* bytes, size_t count, ProbeReplies& replies) {
    replies = ProbeReplies{};
    size_t i = 0;
    while (i + 1 < count && !replies.done) {
        if (bytes[i] != '\x1b') {
            ++i;
            continue;
        }
        if (bytes[i + 1] == '[' && i + 2 < count && bytes[i + 2] == '?') {
            size_t j = i + 3;
            while (j < count && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) ++j;
            if (j >= count) break;  // not complete yet
            if (bytes[j] == 'u') replies.kittyKeyboard = true;
            if (bytes[j] == 'c') replies.done = true;
            i = j + 1;
        } else if (bytes[i + 1] == 'P') {
            // DCS 1 $ r <style> SP q ST: the cursor style (0 $ r: the query was refused).
            size_t j = i + 2;
            if (j + 2 < count && (bytes[j] == '1' || bytes[j] == '0') && bytes[j + 1] == '$' &&
                bytes[j + 2] == 'r') {
                j += 3;
                int style = 0;
                size_t digits = 0;
                // At most three digits, so style stays below 1000 and can't overflow. "ESC P 1 $ r
                // 4 SP q" gives 4; without digits the style keeps its default.
                while (j < count && bytes[j] >= '0' && bytes[j] <= '9' && digits < 3) {
                    style = style * 10 + (bytes[j] - '0');
                    ++j;
                    ++digits;
                }
                if (digits > 0 && j + 1 < count && bytes[j] == ' ' && bytes[j + 1] == 'q') {
                    replies.cursorStyle = style;
                }
            }
            i = j;
        } else {
            ++i;
        }
    }
}

}  // namespace platform
