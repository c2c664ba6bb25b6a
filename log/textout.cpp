// The list lines of each log as text, written in large blocks: the index is built as for
// the screen, the records are read in runs from it and formatted one after another.
#include "log/textout.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "log/listline.h"
#include "log/logindex.h"
#include "log/logsource.h"
#include "log/openlog.h"

namespace {

constexpr size_t OUTPUT_BLOCK = 1 << 20;  // written when this much has gathered
// Room beyond the block for what may come before it is written: a line, or a header with
// the longest name in the longest form a charset gives it.
constexpr size_t OUTPUT_SLACK = 64 * 1024;
constexpr int RECORD_RUN = 4096;  // records read from the log at a time

struct Output {
    FILE* stream;
    const OutputCharset* charset;
    std::string text;
    bool failed = false;  // a write went wrong: nothing more is written
    int error = 0;
};

void flush(Output& out) {
    if (!out.failed && !out.text.empty()) {
        if (std::fwrite(out.text.data(), 1, out.text.size(), out.stream) != out.text.size() ||
            std::fflush(out.stream) != 0) {
            out.failed = true;
            out.error = errno;
        }
    }
    out.text.clear();
}

std::string printable(const OutputCharset& charset, const char* name) {
    size_t length = std::strlen(name);
    std::string shown(length, '\0');
    shown.resize(charset.name(name, length, shown.data()));
    return shown;
}

// The lines of the open log's index, in the list's order.
void printLines(const OpenLog& log, Output& out) {
    LogRecord records[RECORD_RUN];
    LocalDay day = NO_LOCAL_DAY;
    char line[LIST_LINE_SIZE];
    for (int first = 0; first < log.recordCount && !out.failed; first += RECORD_RUN) {
        int wanted = log.recordCount - first < RECORD_RUN ? log.recordCount - first : RECORD_RUN;
        // A log cut shorter meanwhile gives fewer: what is no longer there isn't printed.
        int got = readLogRecordsAt(log, log.recordIndex[first], records, wanted);
        for (int k = 0; k < got; ++k) {
            char* end = putListLine(line, records[k].bytes, day, false);
            while (end > line && end[-1] == ' ') --end;
            out.charset->text(line, static_cast<size_t>(end - line), out.text);
            out.text.push_back('\n');
            // Within the room reserved: the text never needs more memory.
            if (out.text.size() >= OUTPUT_BLOCK) flush(out);
        }
        if (got < wanted) break;
    }
}

// The text's room, reserved once. The C++ library says it has no memory by throwing.
bool reserveText(Output& out) {
    try {
        out.text.reserve(OUTPUT_BLOCK + OUTPUT_SLACK);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

bool readListedLog(OpenLog& log, const LogOrigin& origin, PipeCopy& copy, FILE* notes,
                   const OutputCharset& charset, const ScanControl& control, bool& noMemory) {
    const std::string name = printable(charset, origin.name);
    LogReading reading = readWholeLog(log, origin, copy, control);
    if (reading.kind == LogKind::Unreadable) {
        std::fprintf(notes, "Can't read %s!\n", name.c_str());
        return false;
    }
    if (reading.damaged) {
        std::fprintf(notes, "%s: packed log damaged, listed up to there\n", name.c_str());
    }
    IndexResult indexed = indexOpenLog(log, control);
    if (reading.noMemory || indexed.end == IndexEnd::NoMemory) {
        std::fprintf(notes, "Not enough memory for %s!\n", name.c_str());
        noMemory = true;
    } else if (indexed.end == IndexEnd::OffsetLimit) {
        std::fprintf(notes, "%s: larger than 4 GiB, listed up to there\n", name.c_str());
    }
    return true;
}

ListsEnd printLogLists(const LogOrigin* logs, int count, FILE* stream, FILE* notes,
                       const OutputCharset& charset, const ListChoice& choice,
                       const ScanControl& control) {
    OpenLog log;
    const bool filtered = choice.filter != nullptr && choice.filter->active;
    bool matched = false;
    Output out{stream, &charset, {}};
    if (!reserveText(out)) {
        std::fputs("vlgview: not enough memory\n", notes);
        return ListsEnd::NoMemory;
    }
    bool noMemory = false;
    bool printedOne = false;
    for (int i = 0; i < count && !out.failed; ++i) {
        const char* name = logs[i].name;
        log.showAll = choice.showAll;
        if (filtered) log.filter = *choice.filter;
        PipeCopy copy;
        if (!readListedLog(log, logs[i], copy, notes, charset, control, noMemory)) continue;
        if (count > 1) {
            if (printedOne) out.text.push_back('\n');
            out.text += "==> " + printable(charset, name) + " <==\n";
            if (out.text.size() >= OUTPUT_BLOCK) flush(out);
        }
        printedOne = true;
        matched = matched || log.recordCount > 0;
        printLines(log, out);
        closeOpenLog(log);
        releaseRecordIndex(log);
        releasePipeCopy(copy);
    }
    flush(out);
    // A reader that went away wants no more and needs no word (SIGPIPE ends the program
    // before this where it isn't ignored).
    if (out.failed && out.error != EPIPE) {
        std::fprintf(notes, "vlgview: can't write the list: %s\n", std::strerror(out.error));
        return ListsEnd::WriteFailed;
    }
    if (noMemory) return ListsEnd::NoMemory;
    return filtered && !matched ? ListsEnd::NothingMatched : ListsEnd::Printed;
}
