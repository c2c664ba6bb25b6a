// The open log, and reading its bytes at any offset without moving its stream, so that
// several threads (a search or a summary split over the cores) can read the open log at
// once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct ViewerState;

// Asked about once per block of a long read or scan, on the thread that runs it: false
// stops it where it is. Without a function nothing stops it.
struct ScanControl {
    bool (*keepScanning)(void* context) = nullptr;
    void* context = nullptr;
};

// Closes the viewer's open log. The record index is not touched.
void closeOpenLog(ViewerState& viewer);
// Reads up to length bytes at offset of the file open as descriptor (pread, again after an
// interruption); returns how many: fewer at its end or on an error.
size_t readFileAt(int descriptor, uint64_t offset, uint8_t* buffer, size_t length);
// The same from a stream without a descriptor (over memory): seek and read, one thread at a
// time.
size_t readStreamAt(FILE* stream, uint64_t offset, uint8_t* buffer, size_t length);
// Reads up to length bytes of the viewer's open log from offset on into buffer. Returns
// how many were read: fewer at the end of the log, 0 past it, with no log open or on a
// read error. Safe to call from several threads while the log stays open.
size_t readLogBytes(const ViewerState& viewer, uint64_t offset, uint8_t* buffer, size_t length);
