// The record cache (two windows of consecutive list records, refilled from the log on
// demand) and the text of one list line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "viewer/logformat.h"

constexpr int CACHE_WINDOW_RECORDS = 1074;
constexpr int CACHE_HALF_WINDOW = 537;
constexpr size_t RECORD_CACHE_SIZE = 2 * CACHE_WINDOW_RECORDS * LOG_RECORD_SIZE;  // 131,028
constexpr size_t ADDRESS_TEXT_SIZE = 24;  // "65535:65535/65535.65535" and the terminator
constexpr size_t LIST_LINE_SIZE = 96;     // longest line the format can give, with room

struct CacheWindow {
    LogRecord* slots;  // CACHE_WINDOW_RECORDS slots inside the cache block
    int32_t start;     // list index of slot 0, -1 when empty
};

struct RecordCache {
    LogRecord* storage;  // one block of RECORD_CACHE_SIZE bytes, null when not allocated
    CacheWindow windows[2];
};

extern RecordCache recordCache;

// Allocates the cache block (zeroed) with both windows empty; false when out of memory.
bool allocateRecordCache();
void releaseRecordCache();
// Marks both windows empty; done after every indexing.
void emptyRecordCache();

// Text of list record n (0 <= n < recordCount), valid until the next call; leaves the
// record in currentRecord. This is the main list's line callback.
const char* getListLine(int n);

// Address of a session as the list shows it ("zone:net/node[.point]"), "???" for other
// types; out holds ADDRESS_TEXT_SIZE bytes. Returns the length.
int formatRecordAddress(const LogRecord& record, char* out);
// Four-character label of a record type ("Out ", "Unkn" ...).
const char* recordTypeLabel(uint8_t type);
