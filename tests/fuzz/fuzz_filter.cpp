// Fuzzes the filter language with any text: parsing must not crash, a bad word must be
// named and leave the filter as it was, and a good filter must judge any record (read
// from the same bytes) without reading past it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log/filter.h"
#include "log/logformat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < LOG_RECORD_SIZE) return 0;
    // A record first (whatever its type, the session layout's 61 bytes), then the words.
    uint8_t record[LOG_RECORD_SIZE];
    std::memcpy(record, data, LOG_RECORD_SIZE);
    std::string text(reinterpret_cast<const char*>(data + LOG_RECORD_SIZE), size - LOG_RECORD_SIZE);
    text = text.c_str();  // up to a NUL, as a prompt's field or an argument gives it
    LogFilter filter;
    filter.text[0] = 'x';
    FilterError error;
    if (!parseFilter(text.c_str(), 1700000000, filter, error)) {
        if (error.word[0] == '\0' || filter.text[0] != 'x') std::abort();
        return 0;
    }
    if (std::strlen(filter.text) >= FILTER_TEXT_SIZE) std::abort();
    volatile bool held = filterHolds(filter, record);
    (void)held;
    int64_t start = 0;
    int64_t end = 0;
    if (parseWhen(text.c_str(), text.size(), 1700000000, start, end) && end < start) std::abort();
    return 0;
}
