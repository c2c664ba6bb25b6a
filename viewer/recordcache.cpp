// The record cache and the list line: two windows of consecutive list records refilled
// from the log, and a formatter that writes a line's digits by hand, without allocating.
#include "viewer/recordcache.h"

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "viewer/logindex.h"

RecordCache recordCache = {nullptr, {{nullptr, -1}, {nullptr, -1}}};

namespace {

constexpr const char* MONTH_NAMES[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr char SEPARATOR = static_cast<char>(0xB3);  // "│" in code page 866
constexpr int ADDRESS_COLUMN_WIDTH = 15;
constexpr int COUNT_COLUMN_WIDTH = 8;

char lineText[LIST_LINE_SIZE];
bool timeZoneSet = false;

bool holds(const CacheWindow& window, int n) {
    return window.start != -1 && window.start <= n && n < window.start + CACHE_WINDOW_RECORDS;
}

// How far n lies outside a window (n is never inside it here).
long distanceTo(const CacheWindow& window, int n) {
    if (n < window.start) return static_cast<long>(window.start) - n;
    return static_cast<long>(n) - (static_cast<long>(window.start) + CACHE_WINDOW_RECORDS);
}

int chooseWindowToRefill(int n) {
    const CacheWindow* w = recordCache.windows;
    if (w[0].start == -1) return 0;
    if (w[1].start == -1) return 1;
    return distanceTo(w[1], n) > distanceTo(w[0], n) ? 1 : 0;
}

void refillWindow(int chosen, int n) {
    CacheWindow& window = recordCache.windows[chosen];
    const CacheWindow& other = recordCache.windows[1 - chosen];
    window.start = -1;
    int s = n - CACHE_HALF_WINDOW;
    if (other.start != -1) {
        int o = other.start;
        if (s < o && s + CACHE_WINDOW_RECORDS > o) {
            s = o - CACHE_WINDOW_RECORDS;
        } else if (s > o && s < o + CACHE_WINDOW_RECORDS) {
            s = o + CACHE_WINDOW_RECORDS;
        }
    }
    if (s + CACHE_WINDOW_RECORDS > recordCount) s = recordCount - CACHE_WINDOW_RECORDS;
    if (s < 0) s = 0;
    // Records past recordCount are never asked for, so they are not read.
    int wanted = recordCount - s < CACHE_WINDOW_RECORDS ? recordCount - s : CACHE_WINDOW_RECORDS;
    // A short read (the log shrank) leaves the slots behind it as they were.
    if (logStream != nullptr &&
        fseeko(logStream, static_cast<off_t>(recordIndex[s]), SEEK_SET) == 0) {
        readLogRecords(logStream, window.slots, wanted);
    }
    window.start = s;
}

char* putText(char* out, const char* text) {
    while (*text != '\0') *out++ = *text++;
    return out;
}

char* putUnsigned(char* out, uint32_t value) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) *out++ = digits[--count];
    return out;
}

// Right-aligned in width places, wider when the number needs it.
char* putUnsignedRight(char* out, uint32_t value, int width) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int pad = width - count; pad > 0; --pad) *out++ = ' ';
    while (count > 0) *out++ = digits[--count];
    return out;
}

char* putTwoDigits(char* out, unsigned value) {
    *out++ = static_cast<char>('0' + value / 10);
    *out++ = static_cast<char>('0' + value % 10);
    return out;
}

char* putSeparator(char* out) {
    *out++ = ' ';
    *out++ = SEPARATOR;
    *out++ = ' ';
    return out;
}

char* putDuration(char* out, uint32_t duration) {
    if (duration >= DURATION_UNKNOWN_LIMIT) return putText(out, "??:??:??");
    out = putTwoDigits(out, duration / 3600);
    *out++ = ':';
    out = putTwoDigits(out, duration / 60 % 60);
    *out++ = ':';
    return putTwoDigits(out, duration % 60);
}

const char* formatLine(const LogRecord& record) {
    if (!timeZoneSet) {
        tzset();
        timeZoneSet = true;
    }
    time_t when = static_cast<time_t>(recordTime(record));
    struct tm local = {};
    if (localtime_r(&when, &local) == nullptr) local = {};
    unsigned month = local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0;

    char* out = lineText;
    *out++ = ' ';
    out = putText(out, MONTH_NAMES[month]);
    *out++ = ' ';
    out = putUnsignedRight(out, static_cast<uint32_t>(local.tm_mday), 2);
    *out++ = ' ';
    out = putTwoDigits(out, static_cast<unsigned>(local.tm_hour));
    *out++ = ':';
    out = putTwoDigits(out, static_cast<unsigned>(local.tm_min));
    *out++ = ':';
    // A leap second reads 60; anything else from localtime_r is 0 to 59.
    out = putTwoDigits(out, static_cast<unsigned>(local.tm_sec));
    out = putSeparator(out);
    out = putText(out, recordTypeLabel(recordType(record)));
    out = putSeparator(out);
    out = putDuration(out, recordDuration(record));
    out = putSeparator(out);
    char address[ADDRESS_TEXT_SIZE];
    int length = formatRecordAddress(record, address);
    out = putText(out, address);
    for (int pad = ADDRESS_COLUMN_WIDTH - length; pad > 0; --pad) *out++ = ' ';
    out = putSeparator(out);
    uint32_t sent =
        recordNetmailSent(record) + recordEchomailSent(record) + recordFilesSent(record);
    uint32_t received = recordNetmailReceived(record) + recordEchomailReceived(record) +
                        recordFilesReceived(record);
    out = putUnsignedRight(out, sent, COUNT_COLUMN_WIDTH);
    out = putSeparator(out);
    out = putUnsignedRight(out, received, COUNT_COLUMN_WIDTH);
    *out++ = ' ';
    *out = '\0';
    return lineText;
}

}  // namespace

bool allocateRecordCache() {
    releaseRecordCache();
    // Zeroed, so that slots a short refill leaves behind hold no uninitialised bytes.
    recordCache.storage = static_cast<LogRecord*>(std::calloc(1, RECORD_CACHE_SIZE));
    if (recordCache.storage == nullptr) return false;
    recordCache.windows[0] = {recordCache.storage, -1};
    recordCache.windows[1] = {recordCache.storage + CACHE_WINDOW_RECORDS, -1};
    return true;
}

void releaseRecordCache() {
    std::free(recordCache.storage);
    recordCache = {nullptr, {{nullptr, -1}, {nullptr, -1}}};
}

void emptyRecordCache() {
    recordCache.windows[0].start = -1;
    recordCache.windows[1].start = -1;
}

const char* getListLine(int n) {
    if (recordCache.storage == nullptr || n < 0 || n >= recordCount) {
        lineText[0] = '\0';
        return lineText;
    }
    CacheWindow* w = recordCache.windows;
    int hit = holds(w[0], n) ? 0 : holds(w[1], n) ? 1 : -1;
    if (hit == -1) {
        hit = chooseWindowToRefill(n);
        refillWindow(hit, n);
    }
    currentRecord = w[hit].slots[n - w[hit].start];
    return formatLine(currentRecord);
}

int formatRecordAddress(const LogRecord& record, char* out) {
    char* p = out;
    if (isSessionType(recordType(record))) {
        p = putUnsigned(p, recordZone(record));
        *p++ = ':';
        p = putUnsigned(p, recordNet(record));
        *p++ = '/';
        p = putUnsigned(p, recordNode(record));
        if (recordPoint(record) != 0) {
            *p++ = '.';
            p = putUnsigned(p, recordPoint(record));
        }
    } else {
        p = putText(p, "???");
    }
    *p = '\0';
    return static_cast<int>(p - out);
}

const char* recordTypeLabel(uint8_t type) {
    switch (type) {
        case RECORD_ANSWER:
            return "Answ";
        case RECORD_DIAL:
            return "Dial";
        case RECORD_TERMINAL:
            return "Term";
        case RECORD_BBS:
            return "BBS ";
        case RECORD_EXTERNAL:
            return "Ext ";
        case RECORD_INBOUND:
            return "In  ";
        case RECORD_OUTBOUND:
            return "Out ";
        case RECORD_EMPTY:
            return "Empt";
        case RECORD_VERSION:
            return "Ver ";
        case RECORD_ERROR:
            return "Err ";
        default:
            return "Unkn";
    }
}
