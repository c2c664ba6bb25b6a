// Packed and archived logs: a log packed with gzip, bzip2, xz, zstd, lz4 or compress, and
// the members of ZIP and tar archives (packed or not), known by their content whatever
// their names, and unpacked into memory as a pipe is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "log/control.h"
#include "log/logsource.h"

// What a regular file holds, by its first bytes.
enum class PackKind {
    Plain,    // a log as it is
    Packed,   // one log, packed
    Archive,  // a ZIP or tar archive (a tar maybe packed): each member a log
};

// Reads the first bytes of the file open as descriptor (pread: its position stays) and
// tells what they are. A file too short for any packer's mark is Plain.
PackKind packKindOf(int descriptor);

// A member of an archive that can be a log: a regular file with bytes in it.
struct ArchiveMember {
    std::string name;  // as the archive names it
    int number;        // its place among all the archive's entries, from 0
};

// The members of the archive at path that can be logs, in the archive's order
// (directories, links and empty members left out). False when path can't be read as an
// archive; members is then empty.
bool listArchiveMembers(const char* path, std::vector<ArchiveMember>& members);

// How an unpacking ended. What was unpacked before the end stays in the copy.
enum class UnpackEnd {
    Ended,       // all of it
    Full,        // the copy holds the most it may; more would follow
    Stopped,     // the ScanControl said to stop
    Damaged,     // the packed bytes are damaged or cut short from some point on
    NoMemory,    // the copy couldn't grow
    Unreadable,  // nothing to unpack: no such member, not a regular file, can't be read
};

// Unpacks the packed log at path (member NOT_A_MEMBER; a file packed by none of the packers
// is taken as it is), or the member of the archive at path with that number and name, into
// copy, which is emptied first and then records what it was unpacked from (its packed
// fields). Up to most bytes are kept. control is asked about every block of packed bytes,
// and told the share of them done.
constexpr int NOT_A_MEMBER = -1;
UnpackEnd unpackLog(const char* path, int member, const char* memberName, PipeCopy& copy,
                    size_t most, const ScanControl& control);

// Whether copy holds the whole of what unpackLog would unpack from path's member now:
// the file is the one unpacked, unchanged since, and the unpacking ran to its end.
bool unpackedCopyCurrent(const PipeCopy& copy, const char* path, int member);

struct OpenLog;

// A log as the command line named it: the name it is shown by, the path it is read from,
// and for a member of an archive its number and name there.
struct LogOrigin {
    const char* name;
    const char* path;
    int member = NOT_A_MEMBER;
    const char* memberName = nullptr;
};

// What opening and reading a log found.
struct LogReading {
    LogKind kind = LogKind::Unreadable;
    bool stopped = false;   // control said stop while the bytes were read: what came stays
    bool damaged = false;   // a packed log unpacked anew is damaged: shown up to there
    bool noMemory = false;  // the copy couldn't hold it all
};

// Opens the origin's log: openLog on its path, or for a member, Packed while the path
// leads to a regular file.
LogKind openLogOrigin(OpenLog& log, const LogOrigin& origin, PipeCopy& copy);
// Reads the log openLogOrigin opened as kind into copy where it must be in memory: a pipe
// on from where its copy stopped, a packed log or member unpacked anew unless the copy
// holds it whole and the file is unchanged (unpackedCopyCurrent). Up to most bytes are
// kept. The copy's bytes become the log's; the log is then ready for indexOpenLog.
LogReading readOpenedLog(OpenLog& log, LogKind kind, const LogOrigin& origin, PipeCopy& copy,
                         size_t most, const ScanControl& control);
// Both, one after the other.
LogReading openAndReadLog(OpenLog& log, const LogOrigin& origin, PipeCopy& copy, size_t most,
                          const ScanControl& control);
// Pipe mode's reading of a log: openAndReadLog up to wholeLogLimit, with control's
// progress started again before and after (the index's share is its own).
LogReading readWholeLog(OpenLog& log, const LogOrigin& origin, PipeCopy& copy,
                        const ScanControl& control);
