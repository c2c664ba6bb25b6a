// mklog: the sample logs are reproducible, hold the asked share of sessions, and parse
// to their last byte.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "log/logindex.h"

namespace {

int mklog(const std::string& args) {
    std::string command = std::string(VLG_BINARY_DIR "/mklog ") + args + " 2>/dev/null";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class MklogTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (const char* suffix : {"a", "b", "c"}) std::remove((base + suffix).c_str());
    }
    // Records shown with the given filter; end receives where the last one ends.
    int count(const std::string& path, bool all, long& end) {
        OpenLog opened;
        FILE* stream = std::fopen(path.c_str(), "rb");
        opened.showAll = all;
        buildRecordIndex(opened, stream);
        LogRecord last;
        end = -1;
        int shown = opened.recordCount;
        if (shown > 0 && fseek(stream, opened.recordIndex[shown - 1], SEEK_SET) == 0 &&
            readLogRecord(last, stream, all)) {
            end = std::ftell(stream);
        }
        std::fclose(stream);
        releaseRecordIndex(opened);
        return shown;
    }
    // Per process: several builds may run this test at the same time.
    std::string base = testing::TempDir() + "vlgview-mklog-" + std::to_string(getpid()) + "-";
};

TEST_F(MklogTest, WritesReproducibleLogsOfTheAskedShape) {
    ASSERT_EQ(mklog("5000 0.6 1 " + base + "a"), 0);
    ASSERT_EQ(mklog("5000 0.6 1 " + base + "b"), 0);
    ASSERT_EQ(mklog("5000 0.6 2 " + base + "c"), 0);
    std::string a = slurp(base + "a");
    EXPECT_EQ(a, slurp(base + "b"));
    EXPECT_NE(a, slurp(base + "c"));

    long end = 0;
    EXPECT_EQ(count(base + "a", 1, end), 5000);
    EXPECT_EQ(end, static_cast<long>(a.size()));  // nothing behind the last record
    EXPECT_EQ(count(base + "a", 0, end), 3000);

    ASSERT_EQ(mklog("0 0.5 1 " + base + "a"), 0);
    EXPECT_TRUE(slurp(base + "a").empty());
}

TEST_F(MklogTest, RefusesBadArguments) {
    for (const char* args : {"", "10 0.5 1", "x 0.5 1 /tmp/x", "-1 0.5 1 /tmp/x", "10 1.5 1 /tmp/x",
                             "10 nan 1 /tmp/x", "10 0.5 s /tmp/x"}) {
        EXPECT_EQ(mklog(args), 2) << args;
    }
}

}  // namespace
