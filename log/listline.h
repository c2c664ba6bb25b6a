// The text of a list line: local date and time, type, duration, address and the sums of
// the byte counts in fixed columns, as shown or lower-cased for the search.
#pragma once

#include <cstddef>
#include <cstdint>

#include "log/logformat.h"

// The longest line the format can give is 89 characters (every number at its widest, each
// byte sum 11 digits); one more for a terminator or a line end, and room.
constexpr size_t LIST_LINE_SIZE = 96;
constexpr size_t ADDRESS_TEXT_SIZE = 24;  // "65535:65535/65535.65535" and the terminator
constexpr char LIST_SEPARATOR = static_cast<char>(0xB3);  // "│" in code page 866
constexpr int LIST_ADDRESS_WIDTH = 15;                    // the address is padded to it, never cut
constexpr int LIST_COUNT_WIDTH = 8;  // a byte sum is right-aligned in it, or wider

// One stretch of local time in which the date and the UTC offset stay the same, so that a
// moment's time of day is plain arithmetic: localtime_r runs once per stretch, not once per
// line. A stretch is a local day, or the part of it before or after a change of the offset.
struct LocalDay {
    int64_t start;  // the stretch is [start, end); empty when they are equal
    int64_t end;
    int64_t midnight;  // a moment's time of day in seconds is the moment - midnight
    char dates[2][8];  // " Jul  4 ", as shown and lower-cased
    char year[4];      // "1998"
    char isoDate[11];  // "1998-07-04T", as ISO 8601 writes a local date before its time
    // The offset from UTC as ISO 8601 writes it behind the time: "+02:00", "-03:30", with
    // seconds where it has them ("+00:53:28"); isoOffsetLength bytes.
    char isoOffset[9];
    uint8_t isoOffsetLength;
};
inline constexpr LocalDay NO_LOCAL_DAY = {0, 0, 0, {}, {}, {}, {}, 0};

// Writes the line of record (LOG_RECORD_SIZE bytes in the LogRecord layout) at out, without
// a terminator, and returns its end: at most LIST_LINE_SIZE - 1 bytes, though up to
// LIST_LINE_SIZE may be written. day holds the stretch of the last line formatted with it and
// is updated; each thread keeps its own.
char* putListLine(char* out, const uint8_t* record, LocalDay& day, bool lowered);

// The moment's local time as ISO 8601 writes it, with its offset from UTC:
// "2026-12-01T08:15:00+01:00" ("+00:53:28" for an offset with seconds), without a
// terminator; returns the end. At most ISO_TIME_SIZE bytes. day is shared with
// putListLine, as there.
constexpr size_t ISO_TIME_SIZE = 28;
char* putIsoTime(char* out, int64_t moment, LocalDay& day);

// The same line with each column separator, the line's only byte outside printable ASCII,
// written as the separatorLength bytes (1 to 4) of separator: the line in a charset that
// writes printable ASCII as itself, without a pass over it. Writes at most
// LIST_LINE_SIZE + 4 * SEPARATORS_PER_LINE bytes.
constexpr size_t SEPARATORS_PER_LINE = 5;
char* putListLineWith(char* out, const uint8_t* record, LocalDay& day, const char* separator,
                      size_t separatorLength);

// The columns that wide screens show behind the line: the record's year, then for a session
// its domain, handshake, protocol and speed. Written at out (after putListLine of the same
// record with the same day, whose year it takes), without a terminator; returns the end. At
// most WIDE_COLUMNS_SIZE bytes.
constexpr size_t WIDE_COLUMNS_SIZE = 64;
char* putWideColumns(char* out, const uint8_t* record, const LocalDay& day);

// A session's handshake and protocol as the details window names them, six characters each
// ("EMSI  ", "Hydra ", "Unknwn").
const char* handshakeName(uint8_t handshake);
const char* protocolName(uint8_t protocol);
// A session's speed as the details window works it out: all six counts over the duration,
// rounded, a duration of 0 taken as 1. False when the duration is unknown.
bool sessionSpeed(const LogRecord& record, uint64_t& cps);

// The cells of a line: the texts between its column separators, each with the blanks on
// either side. A text without a separator can only be found inside one cell; a text with
// separators only across as many cells in a row.
constexpr unsigned CELL_DATE = 1;
constexpr unsigned CELL_TYPE = 2;
constexpr unsigned CELL_DURATION = 4;
constexpr unsigned CELL_ADDRESS = 8;
constexpr unsigned CELL_SENT = 16;
constexpr unsigned CELL_RECEIVED = 32;
constexpr unsigned ALL_CELLS = 63;

// Writes the lower-cased cells of record named in cells, in the line's order, and returns
// the end: cells next to each other in the line are joined by the separator as there, and
// each run of them is followed by end. So every text the line holds within those cells is
// held here, and no other. Writes at most LIST_LINE_SIZE bytes.
char* putLowerCells(char* out, const uint8_t* record, LocalDay& day, unsigned cells, char end);

// The local time of day of moment in seconds (0 to 86399), day moved to moment's stretch
// when moment lies outside it, as putListLine moves it; -1 for a moment with no stretch of
// its own (a leap second, a time localtime_r can't convert), whose line formats it apart.
int64_t localSecondOfDay(int64_t moment, LocalDay& day);
// Whether moment lies in day's stretch.
inline bool inLocalDay(int64_t moment, const LocalDay& day) {
    return static_cast<uint64_t>(moment - day.start) < static_cast<uint64_t>(day.end - day.start);
}
// The date of a line lower-cased, as day.dates holds it: " jul  4 " for month 6 (0 to 11)
// and day 4; 8 bytes, no terminator.
void putLowerDate(char* out, unsigned month, unsigned dayOfMonth);

// Address of a session as the list shows it ("zone:net/node[.point]"), "???" for other
// types; out holds ADDRESS_TEXT_SIZE bytes. Returns the length.
int formatRecordAddress(const LogRecord& record, char* out);
// Four-character label of a record type ("Out ", "Unkn" ...).
const char* recordTypeLabel(uint8_t type);
