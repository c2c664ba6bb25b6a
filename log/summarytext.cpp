// The lines of a traffic summary, one address's or the whole log's, in the window's layout.
#include "log/summarytext.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "log/listline.h"
#include "log/numbers.h"

namespace {

// Appends one line; the caller never asks for more than SUMMARY_MAX_LINES.
[[gnu::format(printf, 2, 3)]] void addLine(SummaryText& text, const char* format, ...) {
    // Takes the next free row and counts it at once. There is no bounds check, so a line added to
    // either layout must stay within SUMMARY_MAX_LINES.
    char* line = text.lines[text.count++].data();
    va_list args;
    va_start(args, format);
    // Text longer than the row is cut to SUMMARY_LINE_SIZE - 1 characters and still terminated.
    std::vsnprintf(line, SUMMARY_LINE_SIZE, format, args);
    va_end(args);
}

// uint64_t is unsigned long on some platforms, while %llu takes unsigned long long; varargs don't
// convert, so counts pass through here.
unsigned long long wide(uint64_t value) {
    return static_cast<unsigned long long>(value);
}

void addSessionsLine(SummaryText& text, const TrafficSummary& s) {
    addLine(text, "Sessions     : %llu (%llu in, %llu out)", wide(summarySessions(s)),
            wide(s.incoming), wide(s.outgoing));
}

// The total covers only sessions whose duration is known; the others are counted beside it rather
// than added as zero unnoticed.
void addTimeLine(SummaryText& text, const TrafficSummary& s) {
    char total[SUMMARY_LINE_SIZE];
    formatTotalTime(s.knownSeconds, total);
    if (s.unknownDurations == 0) {
        addLine(text, "Session time : %s", total);
    } else {
        addLine(text, "Session time : %s, %llu unknown", total, wide(s.unknownDurations));
    }
}

// Must match the %20s columns below. A line of bytes is 8 + 2 + 20 + 2 + 20 = 52 characters, which
// is SUMMARY_TEXT_WIDTH.
constexpr size_t BYTES_COLUMN_WIDTH = 20;

// A byte count grouped by threes, so that large totals can be read at a glance; from 10^15
// on, where the groups would not fit the column, its digits alone, so that it stays whole.
void formatBytesColumn(uint64_t count, char (&out)[GROUPED_DIGITS_SIZE]) {
    // 10^15 has 16 digits and 5 separators, 21 characters in all, so it is rewritten without them;
    // the largest uint64_t has 20 digits and still fits.
    if (groupDigits(count, out) > BYTES_COLUMN_WIDTH) {
        std::snprintf(out, sizeof out, "%llu", wide(count));
    }
}

void addBytesLine(SummaryText& text, const char* label, uint64_t sent, uint64_t received) {
    char sentText[GROUPED_DIGITS_SIZE];
    char receivedText[GROUPED_DIGITS_SIZE];
    formatBytesColumn(sent, sentText);
    formatBytesColumn(received, receivedText);
    addLine(text, "%-8s  %20s  %20s", label, sentText, receivedText);
}

// s.bytes holds pairs, sent at the even index and received at the odd one: Echomail, kind 1, reads
// bytes[2] and bytes[3].
void addByteLines(SummaryText& text, const TrafficSummary& s) {
    const char* const kinds[] = {"Netmail", "Echomail", "Files"};
    addLine(text, "%-8s  %20s  %20s", "Bytes", "sent", "received");
    uint64_t sent = 0;
    uint64_t received = 0;
    for (size_t kind = 0; kind < 3; ++kind) {
        addBytesLine(text, kinds[kind], s.bytes[2 * kind], s.bytes[2 * kind + 1]);
        sent += s.bytes[2 * kind];
        received += s.bytes[2 * kind + 1];
    }
    addBytesLine(text, "Total", sent, received);
}

// localtime_r, unlike localtime, need not read the time zone setting itself, so tzset has to run
// before the first conversion.
bool timeZoneSet = false;

// With any false, when is not looked at: without sessions it holds no real session's time.
void addTimeOfLine(SummaryText& text, const char* label, bool any, uint32_t when) {
    if (!any) {
        addLine(text, "%s: none", label);
        return;
    }
    if (!timeZoneSet) {
        tzset();
        timeZoneSet = true;
    }
    time_t t = static_cast<time_t>(when);
    struct tm local = {};
    // A failed conversion leaves all fields zero, which prints as 1900-01-00 00:00:00.
    if (localtime_r(&t, &local) == nullptr) local = {};
    addLine(text, "%s: %04d-%02d-%02d %02d:%02d:%02d", label, local.tm_year + 1900,
            local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

void addFirstAndLastLines(SummaryText& text, const TrafficSummary& s) {
    bool any = summarySessions(s) != 0;
    addTimeOfLine(text, "First session", any, s.firstTime);
    addTimeOfLine(text, "Last session ", any, s.lastTime);
}

// Types strictly between RECORD_EMPTY and RECORD_VERSION are unknown and share one sum, shown in
// the last cell, where RECORD_EMPTY + 1 supplies the label.
void addOtherRecordLines(SummaryText& text, const TrafficSummary& s) {
    uint64_t unknown = 0;
    for (int type = RECORD_EMPTY + 1; type < RECORD_VERSION; ++type)
        unknown += s.otherRecords[type];
    const uint8_t rows[3][3] = {{RECORD_ANSWER, RECORD_DIAL, RECORD_TERMINAL},
                                {RECORD_BBS, RECORD_EXTERNAL, RECORD_EMPTY},
                                {RECORD_VERSION, RECORD_ERROR, RECORD_EMPTY + 1}};
    for (const auto& row : rows) {
        uint64_t counts[3];
        for (int i = 0; i < 3; ++i) {
            // Any unknown type stands for all of them.
            bool isUnknown = row[i] > RECORD_EMPTY && row[i] < RECORD_VERSION;
            counts[i] = isUnknown ? unknown : s.otherRecords[row[i]];
        }
        addLine(text, "%s %10llu  %s %10llu  %s %10llu", recordTypeLabel(row[0]), wide(counts[0]),
                recordTypeLabel(row[1]), wide(counts[1]), recordTypeLabel(row[2]), wide(counts[2]));
    }
}

}  // namespace

// For example, 1072709 seconds give 297 hours, 58 minutes and 29 seconds; 297 hours are 12 days
// and 9 hours, so the text is "12d 09:58:29".
void formatTotalTime(uint64_t seconds, char* out) {
    unsigned long long hours = seconds / 3600;
    unsigned minutes = static_cast<unsigned>(seconds / 60 % 60);
    unsigned rest = static_cast<unsigned>(seconds % 60);
    if (hours < 24) {
        std::snprintf(out, SUMMARY_LINE_SIZE, "%02llu:%02u:%02u", hours, minutes, rest);
    } else {
        std::snprintf(out, SUMMARY_LINE_SIZE, "%llud %02llu:%02u:%02u", hours / 24, hours % 24,
                      minutes, rest);
    }
}

// The whole log takes 15 lines, exactly SUMMARY_MAX_LINES, and one address takes 12. The text
// starts zeroed because addLine counts up from text.count.
SummaryText formatTrafficSummary(const TrafficSummary& s) {
    SummaryText text{};
    if (s.wholeLog) {
        addLine(text, "Whole log");
    } else {
        char address[ADDRESS_TEXT_SIZE];
        formatRecordAddress(s.subject, address);
        if (s.severalDomains) {
            // The highlighted session's domain would speak for all of them.
            addLine(text, "%s, several domains", address);
        } else {
            // The precision limits the domain to its measured length, so it needs no terminator.
            addLine(text, "%s@%.*s", address, static_cast<int>(recordDomainLength(s.subject)),
                    recordDomain(s.subject));
        }
    }
    addLine(text, "%s", "");
    addSessionsLine(text, s);
    if (s.wholeLog) {
        if (s.addresses == ADDRESSES_UNKNOWN) {
            addLine(text, "Addresses    : ???");
        } else {
            addLine(text, "Addresses    : %llu", wide(s.addresses));
        }
        addTimeLine(text, s);
    } else {
        addTimeLine(text, s);
        uint64_t cps = 0;
        // cps is printed only when summarySpeed returns true; otherwise question marks keep the
        // line in place.
        if (summarySpeed(s, cps)) {
            addLine(text, "Speed        : %llu cps", wide(cps));
        } else {
            addLine(text, "Speed        : ??? cps");
        }
    }
    addByteLines(text, s);
    addFirstAndLastLines(text, s);
    if (s.wholeLog) addOtherRecordLines(text, s);
    return text;
}
