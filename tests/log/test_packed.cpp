// The unpacking of a packed log and of an archive's members as the engine reports it: what
// the first bytes say a file is, a copy that holds the most it may, a stop, a member that is
// not there, the progress counted, and a copy kept while its file is unchanged. The bytes
// themselves are checked end to end against the packers (tests/e2e/test_packed.py).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "log/packed.h"
#include "support/logbuilder.h"

namespace {

// The log packed by a tool of the system ("gzip -c", "xz -c"), written beside it.
std::string packWith(const TempLog& log, const std::string& command, const char* ext) {
    std::string packed = log.path + ext;
    EXPECT_EQ(std::system((command + " " + log.path + " > " + packed).c_str()), 0);
    return packed;
}

std::vector<uint8_t> logBytes(int sessions) {
    LogBuilder b;
    for (int i = 0; i < sessions; ++i) b.session(899510400 + 60 * i);
    return b.bytes;
}

PackKind kindOf(const std::string& path) {
    int descriptor = open(path.c_str(), O_RDONLY);
    PackKind kind = packKindOf(descriptor);
    close(descriptor);
    return kind;
}

TEST(Packed, TheFirstBytesTellWhatAFileIs) {
    TempLog log(logBytes(100));
    const std::string gz = packWith(log, "gzip -c", ".gz");
    const std::string xz = packWith(log, "xz -c", ".xz");
    const std::string tar = log.path + ".tar";
    ASSERT_EQ(std::system(("tar cf " + tar + " -C /tmp " + log.path.substr(5)).c_str()), 0);
    EXPECT_EQ(kindOf(log.path), PackKind::Plain);
    EXPECT_EQ(kindOf(gz), PackKind::Packed);
    EXPECT_EQ(kindOf(xz), PackKind::Packed);
    EXPECT_EQ(kindOf(tar), PackKind::Archive);
    std::vector<ArchiveMember> members;
    EXPECT_FALSE(listArchiveMembers(gz.c_str(), members));  // one packed log, no archive
    ASSERT_TRUE(listArchiveMembers(tar.c_str(), members));
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].name, log.path.substr(5));
    for (const std::string& path : {gz, xz, tar}) unlink(path.c_str());
}

TEST(Packed, TheUnpackingEndsAsItSays) {
    TempLog log(logBytes(20000));
    const size_t whole = 20000 * LOG_RECORD_SIZE;
    for (const char* command : {"gzip -c", "xz -c"}) {
        SCOPED_TRACE(command);
        const std::string packed = packWith(log, command, ".packed");
        PipeCopy copy;
        WorkProgress progress;
        EXPECT_EQ(unpackLog(packed.c_str(), NOT_A_MEMBER, nullptr, copy, whole + 1,
                            {nullptr, nullptr, nullptr, &progress}),
                  UnpackEnd::Ended);
        EXPECT_EQ(copy.size, whole);
        EXPECT_EQ(progress.done.load(), progress.total.load());  // every packed byte
        EXPECT_TRUE(unpackedCopyCurrent(copy, packed.c_str(), NOT_A_MEMBER));
        EXPECT_FALSE(unpackedCopyCurrent(copy, packed.c_str(), 0));
        // At most so many bytes: the copy holds them, and says more would follow.
        EXPECT_EQ(unpackLog(packed.c_str(), NOT_A_MEMBER, nullptr, copy, 5000, {}),
                  UnpackEnd::Full);
        EXPECT_EQ(copy.size, 5000u);
        // A stop at the first question: what came stays, and the copy is not current.
        const ScanControl never{[](void*) { return false; }};
        EXPECT_EQ(unpackLog(packed.c_str(), NOT_A_MEMBER, nullptr, copy, whole + 1, never),
                  UnpackEnd::Stopped);
        EXPECT_LT(copy.size, whole);
        EXPECT_FALSE(unpackedCopyCurrent(copy, packed.c_str(), NOT_A_MEMBER));
        // No member of a log that is no archive; a log that is not packed at all (whose
        // first bytes looked packed) is taken as it is.
        EXPECT_EQ(unpackLog(packed.c_str(), 0, "a.vlg", copy, whole + 1, {}),
                  UnpackEnd::Unreadable);
        EXPECT_EQ(unpackLog(log.path.c_str(), NOT_A_MEMBER, nullptr, copy, whole + 1, {}),
                  UnpackEnd::Ended);
        EXPECT_EQ(copy.size, whole);
        releasePipeCopy(copy);
        unlink(packed.c_str());
    }
}

}  // namespace
