// The command line: program name, the argument loop with its messages, the usage text
// and exit codes of the built program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "screen/text.h"
#include "viewer/cmdline.h"

namespace {

TEST(CmdlineTest, DerivesTheProgramName) {
    struct Case {
        const char* argv0;
        const char* name;
    } cases[] = {
        {"C:\\BIN\\LOGVIEW.EXE", "logview"},
        {"A:VIEW.EXE", "view"},
        {"view", "view"},
        {"X.EXE.EXE", "x.exe"},
        {"C:\\tools/view.exe", "tools/view"},  // a slash behind a backslash stays
        {"/usr/local/bin/VlgView", "vlgview"},
        {"bin/a:b", "a:b"},      // a colon counts only without slashes
        {"C:D:PROG", "d:prog"},  // the first colon
        {"PROG.EXE", "prog"},
        {".exe", ".exe"},  // four characters are never cut
        {"A.EXE", "a"},
        {"dir\\", ""},
        {"\x8E\x8F.EXE", "\x8E\x8F"},  // only A to Z change
    };
    for (const Case& c : cases) {
        std::string buffer = c.argv0;
        EXPECT_STREQ(deriveProgramName(buffer.data()), c.name) << c.argv0;
    }
}

// Runs f with standard output going to a string.
template <typename F>
std::string captureStdout(F f) {
    std::fflush(stdout);
    char name[] = "/tmp/vlgview-out-XXXXXX";
    int fd = mkstemp(name);
    int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    f();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(fd);
    unlink(name);
    return text;
}

class CmdlineFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/vlgview-args-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string make(const std::string& base) {
        std::string path = dir + "/" + base;
        close(open(path.c_str(), O_CREAT | O_WRONLY, 0644));
        return path;
    }
    // An existing file whose path is length characters long, in directories of
    // 200-character names (a path component can't be longer than 255).
    std::string makeLong(size_t length) {
        std::string path = dir;
        while (length - path.size() > 202) path += "/" + std::string(200, 'd');
        std::filesystem::create_directories(path);
        path += "/" + std::string(length - path.size() - 1, 'f');
        close(open(path.c_str(), O_CREAT | O_WRONLY, 0644));
        return path;
    }
    std::string dir;
};

TEST_F(CmdlineFilesTest, TakesExistingFilesInOrder) {
    std::vector<std::string> existing;
    for (int i = 0; i < 12; ++i) existing.push_back(make("log" + std::to_string(i) + ".vlg"));
    std::string missing = dir + "/missing.vlg";
    std::string dash = make("-x");
    // The longest path the system takes; one character more, and the system can't find
    // it (nor may a cut name open the file it would be cut to).
    std::string longest = makeLong(FILE_NAME_SIZE - 1);
    std::string tooLong = longest + "x";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string output;
        std::vector<std::string> taken;
    };
    std::vector<std::string> eleventhMissing(existing.begin(), existing.begin() + 10);
    eleventhMissing.push_back(missing);
    std::vector<std::string> sixteen(existing);
    sixteen.insert(sixteen.begin() + 3, missing);
    Case cases[] = {
        {"nothing", {}, "", {}},
        {"two missing",
         {missing, missing + "2"},
         "Can't find " + missing + "!\nCan't find " + missing + "2!\n",
         {}},
        {"missing, then existing",
         {missing, existing[0]},
         "Can't find " + missing + "!\n",
         {existing[0]}},
        {"a dash is a name", {dash}, "", {dash}},
        {"twelve existing", existing, "Extra parameter ignored!\nExtra parameter ignored!\n",
         std::vector<std::string>(existing.begin(), existing.begin() + 10)},
        {"eleventh missing", eleventhMissing, "Extra parameter ignored!\n",
         std::vector<std::string>(existing.begin(), existing.begin() + 10)},
        {"a missing one among them", sixteen,
         "Can't find " + missing + "!\nExtra parameter ignored!\nExtra parameter ignored!\n",
         std::vector<std::string>(existing.begin(), existing.begin() + 10)},
        {"the longest path fits", {longest, existing[1]}, "", {longest, existing[1]}},
        {"one character more", {tooLong, existing[1]}, "Can't find " + tooLong + "!\n",
         {existing[1]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileTable table;
        std::vector<char*> argv{const_cast<char*>("vlgview")};
        for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        int count = -1;
        std::string out = captureStdout(
            [&] { count = readCommandLine(static_cast<int>(argv.size()), argv.data(), table); });
        EXPECT_EQ(out, c.output);
        ASSERT_EQ(count, static_cast<int>(c.taken.size()));
        ASSERT_EQ(table.fileCount, count);
        for (int i = 0; i < count; ++i) {
            EXPECT_STREQ(table.slots[i].name, c.taken[i].c_str());
            EXPECT_EQ(table.slots[i].currentIndex, -1);
            EXPECT_EQ(table.slots[i].topIndex, -1);
        }
    }
}

// Runs the built program with the given argv[0]; returns its output and exit code. Its
// standard output is a pipe, so what it prints about refused names goes to standard error,
// which comes here too, ahead of what it buffers for standard output.
std::string runProgram(const char* argv0, std::vector<std::string> args, int& status) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv{const_cast<char*>(argv0)};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(VLG_BINARY_DIR "/vlgview", argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(pipeFds[0]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return text;
}

std::string usage(const std::string& name) {
    return "Veltrane! Binary Log Viewer   ver 0.3  Jul 04 1998\n"
           "   Usage:\n" +
           name +
           " <FileName> [<FileName> ...]\n"
           "<FileName> - Your Veltrane! binary log name.\n"
           "   Example:\n" +
           name + " velta!.vlg\n";
}

// A name the messages quote goes out as its bytes are, whatever the locale, with every
// control character shown as '?': an escape sequence in a file name must not drive the
// terminal.
TEST_F(CmdlineFilesTest, QuotedNamesCarryNoControlCharacters) {
    struct Case {
        const char* locale;
        std::string name;
        std::string shown;
    } cases[] = {
        {"C.UTF-8", "\x1b]0;pwned\x07\x1b[2J.vlg", "?]0;pwned??[2J.vlg"},
        {"C.UTF-8", "\xd0\xbb\xd0\xbe\xd0\xb3.vlg", "\xd0\xbb\xd0\xbe\xd0\xb3.vlg"},  // Cyrillic
        {"C.UTF-8",
         "\xc2\x9b"
         "2J\x9b\xff\x7f\r\n\x01",
         "?2J?\xff????"},  // C1 in UTF-8 and as a byte, a stray byte, DEL, C0
        {"C", "\xd0\xbb.vlg\x1b", "\xd0\xbb.vlg?"},
        // Past the longest path: quoted whole.
        {"C.UTF-8", std::string(FILE_NAME_SIZE, 'n') + "\x1b[\xd0\xbb",
         std::string(FILE_NAME_SIZE, 'n') + "?[\xd0\xbb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        setNameLocale(c.locale);
        FileTable table;
        std::vector<char*> argv{const_cast<char*>("vlgview"), const_cast<char*>(c.name.c_str())};
        std::string out = captureStdout([&] { readCommandLine(2, argv.data(), table); });
        EXPECT_EQ(out, "Can't find " + c.shown + "!\n");
    }
    setNameLocale("");
}

TEST(CmdlineProgramTest, PrintsUsageWhenNoFileCanBeShown) {
    struct Case {
        const char* argv0;
        std::vector<std::string> args;
        std::string output;
        int status;
    } cases[] = {
        {"vlgview", {}, usage("vlgview"), EXIT_OK},
        {"C:\\BIN\\LOGVIEW.EXE", {}, usage("logview"), EXIT_OK},
        // The program's name as it is, but for what would drive the terminal.
        {"/tmp/V\x1b]0;X\x07", {}, usage("v?]0;x?"), EXIT_OK},
        // On a pipe, logs named and none found is grep's error.
        {"./build/VLGVIEW",
         {"/nonexistent/a.vlg", "b"},
         "Can't find /nonexistent/a.vlg!\nCan't find b!\n" + usage("vlgview"),
         EXIT_LOG_MISSING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv0);
        int status = -1;
        EXPECT_EQ(runProgram(c.argv0, c.args, status), c.output);
        EXPECT_EQ(status, c.status);
    }
}

}  // namespace
