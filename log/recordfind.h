// Finding shown records by what they are rather than by their text: the nearest one that a
// filter lets through (the next problem), and the first at or after a moment (going to a
// date), by halving where the list's times never go back and by a scan where they do.
#pragma once

#include <cstdint>

#include "log/control.h"
#include "log/filter.h"

struct OpenLog;

constexpr int RECORD_NOT_FOUND = -1;
constexpr int RECORD_SEARCH_STOPPED = -2;

// The list index of the nearest shown record after from (from itself is not looked at) in
// direction (+1 or -1) that wanted lets through; RECORD_NOT_FOUND when none does,
// RECORD_SEARCH_STOPPED when control said stop first. Read from the log's bytes on the
// workers, control asked on the calling thread.
int findShownRecord(const OpenLog& log, const LogFilter& wanted, int from, int direction,
                    const ScanControl& control);

// Whether the times of the shown records never go back, worked out on the workers once per
// index and kept in the log. False when control said stop first (ordered is then unset).
bool shownInTimeOrder(OpenLog& log, const ScanControl& control, bool& ordered);

// The first shown record at or after moment, in list order; the last record when none is,
// RECORD_NOT_FOUND on an empty list, RECORD_SEARCH_STOPPED when control said stop first.
int firstShownAtOrAfter(OpenLog& log, int64_t moment, const ScanControl& control);
// The same, RECORD_NOT_FOUND when no record is at or after moment.
int firstShownFrom(OpenLog& log, int64_t moment, const ScanControl& control);

// The offset in the log of shown record n (its own, not its scan offset), or -1 when it
// can't be read.
int64_t shownRecordOffset(const OpenLog& log, int n);
// The first shown record whose offset is at or past recordOffset; the last record when
// none is, RECORD_NOT_FOUND on an empty list.
int shownRecordFrom(const OpenLog& log, int64_t recordOffset);
