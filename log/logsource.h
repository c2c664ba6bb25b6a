// The open log: what a log's name is opened as (a regular file, or a pipe whose bytes are
// read into memory as they come), and reading its bytes at any offset without moving its
// stream, so that several threads (a search or a summary split over the cores) can read
// the open log at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "log/control.h"

struct OpenLog;

// What a log's name led to when it was opened.
enum class LogKind {
    Unreadable,  // nothing, or nothing a log can be read from (a device, socket, directory)
    File,        // a regular file: the open log's logStream, on its descriptor
    Pipe,        // a pipe or FIFO: its bytes are read into the file's PipeCopy
    Packed,      // a regular file that is packed or an archive: unpacked into the PipeCopy
                 // (log/packed.h); nothing is left open
};

// A pipe or FIFO named as a log, read into memory: what was read from it can't be read a
// second time. The copy is kept across reloads and file switches, its descriptor open, so
// that each opening reads on from where the last one stopped.
struct PipeCopy {
    int descriptor = -1;
    uint64_t device = 0;  // which pipe: a name may lead to another one later
    uint64_t inode = 0;
    uint8_t* bytes = nullptr;  // a mapped block of capacity bytes, size of them read
    size_t size = 0;
    size_t capacity = 0;
    // A packed log's copy (unpackLog): the file's size and time of last change when it was
    // unpacked, the member (or NOT_A_MEMBER), and whether the unpacking ran to its end.
    bool packed = false;
    int member = -1;
    uint64_t packedSize = 0;
    int64_t packedChange = 0;
    bool unpackedWhole = false;
};

enum class PipeEnd {
    Ended,     // its writers closed it (or there was none): everything sent has been read
    Full,      // the copy holds the most it may
    Stopped,   // the ScanControl said to stop
    NoMemory,  // the copy couldn't grow; what it holds stays
};

// Opens name without ever waiting (a FIFO without a writer opens at once). A regular file
// becomes the open log's logStream, unless its first bytes say it is packed or an archive
// (Packed: closed again, copy left as it is for unpackLog to decide); a pipe or FIFO is
// kept in copy, which is emptied first unless it already holds that same pipe; anything
// else is not opened, or closed at once, without a read. The log must be closed
// (closeOpenLog) before.
LogKind openLog(OpenLog& log, const char* name, PipeCopy& copy);
// True when name leads to a regular file now (a log that can be read at any offset, with no
// waiting).
bool namesRegularFile(const char* name);
// Reads what the pipe sends into the copy until its writers close it, the copy holds most
// bytes, or control says to stop; while nothing comes it waits, asking control about every
// 20 ms. The bytes read are reported to control's progress (no total: a pipe's is unknown).
PipeEnd readPipe(PipeCopy& copy, size_t most, const ScanControl& control);
// Makes the copy's bytes the open log's.
void openPipeCopy(OpenLog& log, const PipeCopy& copy);
// Closes the open log (the stream, and the pipe copy it reads from stays). The
// record index is not touched.
void closeOpenLog(OpenLog& log);
// Closes the pipe's descriptor and frees its bytes.
void releasePipeCopy(PipeCopy& copy);
// Makes room in the copy for at least one more byte, doubling it (from 1 MiB) up to most
// bytes; false when it can't grow.
bool growPipeCopy(PipeCopy& copy, size_t most);

// Reads up to length bytes at offset of the file open as descriptor (pread, again after an
// interruption); returns how many: fewer at its end or on an error.
size_t readFileAt(int descriptor, uint64_t offset, uint8_t* buffer, size_t length);
// The same from a stream without a descriptor (over memory): seek and read, one thread at a
// time.
size_t readStreamAt(FILE* stream, uint64_t offset, uint8_t* buffer, size_t length);
// The open log's size in bytes now: its copy's, or its file's; 0 with no log open.
uint64_t logByteCount(const OpenLog& log);
// Reads up to length bytes of the open log from offset on into buffer. Returns
// how many were read: fewer at the end of the log, 0 past it, with no log open or on a
// read error. Safe to call from several threads while the log stays open.
size_t readLogBytes(const OpenLog& log, uint64_t offset, uint8_t* buffer, size_t length);
