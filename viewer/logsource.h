// Reading a log's bytes at any offset without moving its stream, so that several threads
// (a search or a summary split over the cores) can read the open log at once.
#pragma once

#include <cstddef>
#include <cstdint>

struct ViewerState;

// Reads up to length bytes of the viewer's open log from offset on into buffer. Returns
// how many were read: fewer at the end of the log, 0 past it, with no log open or on a
// read error. Safe to call from several threads while the log stays open.
size_t readLogBytes(const ViewerState& viewer, uint64_t offset, uint8_t* buffer, size_t length);
