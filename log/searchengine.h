// Finding a text in the list lines of an open log, forward or backward from a record, as
// the lines are shown, ignoring the case of A to Z.
#pragma once

#include "log/control.h"

struct OpenLog;

constexpr int SEARCH_NOT_FOUND = -1;
constexpr int SEARCH_ABORTED = -2;

// The list index of the nearest record after from (from itself is not searched) in
// direction (+1 or -1) whose list line, lower-cased in A to Z, holds text (lower-cased
// likewise); SEARCH_NOT_FOUND when none does, SEARCH_ABORTED when control said stop first.
// The lines are made from the log's bytes on the workers, control asked on the calling
// thread meanwhile; the record cache is left alone.
int findInList(const OpenLog& log, const char* text, int from, int direction,
               const ScanControl& control);

// Lower-cases text in place, the letters A to Z only: other bytes (Cyrillic letters of code
// page 866 among them) stay as they are.
void lowerAsciiLetters(char* text);
