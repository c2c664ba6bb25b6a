// One open log: where its bytes come from, the filter it is shown with, the index of the
// records shown, the record cache and what the last list line was made from. The engine's
// functions take it, or the pieces of it they work on; several can be open at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "log/filter.h"
#include "log/listline.h"
#include "log/logformat.h"
#include "log/recordcache.h"

constexpr uint32_t NO_REMEMBERED_OFFSET = 0xFFFFFFFFu;

struct IndexAhead;

// Whether the times of the shown records never go back: worked out when it is first asked
// for, and forgotten with the index.
enum class TimeOrder : uint8_t { Unknown, Ordered, Disordered };

// How far the index reaches into a regular file, so that what is appended to the file later
// can be added to it without reading the rest again (indexAppended).
struct IndexReach {
    bool regularFile = false;  // the index is of a regular file, read to its end or to the
                               // highest offset an entry can hold
    bool atLimit = false;      // the latter: a record begins past that offset
    uint64_t device = 0;       // which file
    uint64_t inode = 0;
    uint64_t size = 0;         // its size when the index was made
    uint64_t position = 0;     // where the record behind the last one read begins
    uint64_t scanOffset = 0;   // where reading for the next shown record begins
};

struct OpenLog {
    // The log's bytes: a stream on a regular file's descriptor, or over the bytes read from a
    // pipe (logBytes, its PipeCopy's); null when no log is open. Read with readLogBytes.
    FILE* logStream = nullptr;
    const uint8_t* logBytes = nullptr;
    uint64_t logSize = 0;
    // What the list shows: sessions only, or all records with showAll; of those, what the
    // filter's words let through.
    bool showAll = false;
    LogFilter filter;
    // One scan offset per shown record, recordCount of them, in a mapped block of
    // recordIndexCapacity entries; null when there is no index.
    uint32_t* recordIndex = nullptr;
    int recordCount = 0;
    size_t recordIndexCapacity = 0;
    // What the index has read of the file.
    IndexReach reach;
    // Scan offset of the record the next indexing highlights again (a filter switch).
    uint32_t rememberedOffset = NO_REMEMBERED_OFFSET;
    TimeOrder timeOrder = TimeOrder::Unknown;
    // An index being built ahead on threads of its own (startIndexAhead), or the one taken
    // over whose thread is still to be joined; null when there is none.
    IndexAhead* ahead = nullptr;

    RecordCache recordCache = NO_RECORD_CACHE;
    // The record the last list line was made from: what the details windows show.
    LogRecord currentRecord = {};
    // The local day of the last list line, whose date and offset the next ones share.
    LocalDay listDay = NO_LOCAL_DAY;
    // The text of the last list line (listLine).
    char lineText[LIST_LINE_SIZE] = "";
};
