// The links table as text: its cells, and pipe mode's tables in text, CSV, TSV and JSON
// lines, written in large blocks.
#include "log/linksout.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "log/listline.h"
#include "log/logindex.h"
#include "log/logsource.h"
#include "log/mergeout.h"
#include "log/openlog.h"

namespace {

// The size is checked between lines and not inside one, so the gathered text may pass this by up
// to a line before it is written.
constexpr size_t OUTPUT_BLOCK = 1 << 20;  // written when this much has gathered

// The local time of a moment; zeros where the system can't say.
struct tm localOf(uint32_t time) {
    // The comma expression runs tzset once, at the first call. It is needed because localtime_r,
    // unlike localtime, isn't bound to load the time zone itself.
    static const bool zoneSet = (tzset(), true);
    (void)zoneSet;
    const time_t when = static_cast<time_t>(time);
    struct tm local = {};
    // Clearing again drops whatever a failed call left half filled. Zeros come out of
    // formatLinkDate as "1900-01-00", which no real moment gives.
    if (localtime_r(&when, &local) == nullptr) local = {};
    return local;
}

// Digits come off the low end first and are turned round afterwards; the do-while makes 0 come out
// as "0" and not as nothing. The largest 64-bit value has 20 digits, so out needs room for 21
// bytes with the terminator.
int putDecimal(uint64_t value, char* out) {
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    out[count] = '\0';
    return count;
}

}  // namespace

// Hours aren't wrapped into days: 3725 seconds give "1:02:05" and 90000 give "25:00:00". Even the
// largest 64-bit count has 16 digits of hours, which fits LINK_CELL_SIZE.
int formatLinkTime(uint64_t seconds, char* out) {
    int length = putDecimal(seconds / 3600, out);
    return length + std::snprintf(out + length, LINK_CELL_SIZE - static_cast<size_t>(length),
                                  ":%02u:%02u", static_cast<unsigned>(seconds / 60 % 60),
                                  static_cast<unsigned>(seconds % 60));
}

int formatLinkDate(uint32_t time, char* out) {
    const struct tm local = localOf(time);
    // The remainders hold each number to its digits, so the text can't outgrow the cell. They
    // don't alter a real date, as 32 bits of seconds end in 2106.
    return std::snprintf(out, LINK_CELL_SIZE, "%04d-%02d-%02d", (local.tm_year + 1900) % 10000,
                         (local.tm_mon + 1) % 100, local.tm_mday % 100);
}

int formatLinkMoment(uint32_t time, char* out) {
    const struct tm local = localOf(time);
    const long offset = local.tm_gmtoff;
    // Taken from the offset without its sign, which is printed apart, so that hours and minutes
    // both stay positive: -12600 seconds give 210 minutes and so "-03:30".
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    return std::snprintf(out, LINK_CELL_SIZE, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                         (local.tm_year + 1900) % 10000, (local.tm_mon + 1) % 100,
                         local.tm_mday % 100, local.tm_hour % 100, local.tm_min % 100,
                         local.tm_sec % 100, offset < 0 ? '-' : '+', minutes / 60 % 100,
                         minutes % 60);
}

// With a width of 5, 1234567 is too long whole; it is 1205.6k, which is 1024 or more, so the next
// unit is tried and 1.177 becomes "1.18M".
int formatShortNumber(uint64_t value, int width, char* out) {
    int length = putDecimal(value, out);
    if (length <= width) return length;
    static constexpr char UNITS[] = "kMGTPE";
    double scaled = static_cast<double>(value);
    for (const char* unit = UNITS; *unit != '\0'; ++unit) {
        scaled /= 1024;
        if (scaled >= 1024 && unit[1] != '\0') continue;  // a larger unit, below 1024 of it
        // The first text that fits has the most decimals. When not even the one without decimals
        // fits, the outer loop goes on to the next unit: at width 4, 1024000 is "1000k", too long,
        // and ends as "1.0M".
        for (int decimals = 2; decimals >= 0; --decimals) {
            length = std::snprintf(out, LINK_CELL_SIZE, "%.*f%c", decimals, scaled, *unit);
            if (length <= width) return length;
        }
    }
    // Reached only for a width below 3, since a 64-bit value is at most "16E" in the last unit.
    // The text then is longer than width.
    return length;
}

// Names are matched whole and in lower case only; for another name format keeps its value.
bool parseLinksFormat(const char* text, LinksFormat& format) {
    static constexpr std::pair<const char*, LinksFormat> NAMES[] = {
        {"text", LinksFormat::Text},
        {"csv", LinksFormat::Csv},
        {"tsv", LinksFormat::Tsv},
        {"jsonl", LinksFormat::Jsonl},
    };
    for (const auto& [name, known] : NAMES) {
        if (std::strcmp(text, name) == 0) {
            format = known;
            return true;
        }
    }
    return false;
}

namespace {

// One of these serves all the tables of a run, so text of several logs may share a block and a
// failed write ends the printing for every log after it.
struct Output {
    FILE* stream;
    const OutputCharset* charset;
    std::string text;
    bool failed = false;  // a write went wrong: nothing more is written
    // The errno of the failed write. printLinkTables uses it to tell a reader that went away
    // (EPIPE) from an error worth reporting.
    int error = 0;
};

void flush(Output& out) {
    if (!out.failed && !out.text.empty()) {
        // The fflush pushes the block out of the stream's own buffer, so a full disk or closed
        // pipe shows here, while errno still belongs to it.
        if (std::fwrite(out.text.data(), 1, out.text.size(), out.stream) != out.text.size() ||
            std::fflush(out.stream) != 0) {
            out.failed = true;
            out.error = errno;
        }
    }
    // Dropped after a failure too, so that text which can no longer be written doesn't pile up.
    out.text.clear();
}

void flushWhenFull(Output& out) {
    if (out.text.size() >= OUTPUT_BLOCK) flush(out);
}

// The buffer is just as long as the name, so this relies on charset.name writing no more bytes
// than it was given; the string is then cut to the length returned.
std::string printable(const OutputCharset& charset, const char* name) {
    const size_t length = std::strlen(name);
    std::string shown(length, '\0');
    shown.resize(charset.name(name, length, shown.data()));
    return shown;
}

// ---- the domains, read in one pass ---------------------------------------------------------

// The domain of each link's last session, by the link's place in the table: read from its
// log in the order of the logs and the sessions' offsets, each block once.
struct Domains {
    std::unique_ptr<char[]> bytes;  // DOMAIN_SIZE per link
    // How much of each slot is the domain: the bytes before its first zero, or all DOMAIN_SIZE. It
    // is 0 when the log couldn't be read there, and the slot's bytes are then unset. DOMAIN_SIZE
    // must stay below 256 to be counted in a byte.
    std::unique_ptr<uint8_t[]> lengths;
};

// Must be at least DOMAIN_SIZE, or no read could hold a whole domain.
constexpr size_t DOMAIN_BLOCK = 64 * 1024;

// The rows stand in the table's sort order, which would mean jumping about the logs. So their
// places are sorted by log and offset, read forwards, and each domain is put back under its row's
// number. False means no memory; a domain that can't be read is just empty.
bool readDomains(const OpenLog* const* logs, const LinkTable& table, Domains& domains) {
    const size_t count = table.count;
    domains.bytes.reset(new (std::nothrow) char[count * DOMAIN_SIZE]);
    domains.lengths.reset(new (std::nothrow) uint8_t[count]);
    // The log's number above the offset.
    std::unique_ptr<std::pair<uint64_t, uint32_t>[]> places(
        new (std::nothrow) std::pair<uint64_t, uint32_t>[count]);
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[DOMAIN_BLOCK]);
    if (!domains.bytes || !domains.lengths || !places || !block) return false;
    for (size_t n = 0; n < count; ++n) {
        const LinkRow row = linkRowAt(table, n);
        // Log 1 and offset 0x200 make the key 0x100000200, so sorting the pairs orders by log
        // first and offset second. The row's number travels along to find its slot again.
        places[n] = {uint64_t{row.lastLog} << 32 | row.lastOffset, static_cast<uint32_t>(n)};
    }
    std::sort(places.get(), places.get() + count);
    // A log's number has 32 bits, so none equals this and the first row always reads a block.
    uint64_t blockLog = ~uint64_t{0};
    uint64_t blockStart = 0;
    size_t blockLength = 0;
    for (size_t k = 0; k < count; ++k) {
        const uint64_t log = places[k].first >> 32;
        // The sum is in 64 bits, so an offset near the 32-bit limit doesn't wrap round.
        const uint64_t at = (places[k].first & 0xFFFFFFFF) + FIELD_DOMAIN;
        // A block serves only domains that lie in it whole. One that starts inside but runs past
        // its end gets a new block that begins at that domain.
        if (log != blockLog || at < blockStart || at + DOMAIN_SIZE > blockStart + blockLength) {
            blockLog = log;
            blockStart = at;
            blockLength = readLogBytes(*logs[log], at, block.get(), DOMAIN_BLOCK);
        }
        char* domain = domains.bytes.get() + size_t{places[k].second} * DOMAIN_SIZE;
        uint8_t length = 0;
        // Asked again after the read, since near the log's end or on an error fewer bytes may have
        // come; the domain then keeps length 0.
        if (at + DOMAIN_SIZE <= blockStart + blockLength) {
            std::memcpy(domain, block.get() + (at - blockStart), DOMAIN_SIZE);
            while (length < DOMAIN_SIZE && domain[length] != '\0') ++length;
        }
        domains.lengths[places[k].second] = length;
    }
    return true;
}

// ---- the fields ------------------------------------------------------------------------------

// The cells of one link: text for every field, or none (an empty CSV field, null in JSON).
constexpr int FIELD_COUNT = 19;
// The places here are the field numbers that fieldsOf, isNumberField and DOMAIN_FIELD use. A field
// put in or moved must be changed in all of them, or values come out under the wrong name.
constexpr const char* FIELD_NAMES[FIELD_COUNT] = {"address",
                                                  "domain",
                                                  "sessions",
                                                  "in",
                                                  "out",
                                                  "time",
                                                  "unknown_durations",
                                                  "netmail_sent",
                                                  "netmail_received",
                                                  "echomail_sent",
                                                  "echomail_received",
                                                  "files_sent",
                                                  "files_received",
                                                  "sent",
                                                  "received",
                                                  "cps",
                                                  "first",
                                                  "last",
                                                  "days"};
constexpr int DOMAIN_FIELD = 1;
// The fields that are numbers in JSON: all but the address, the domain and the moments.
constexpr bool isNumberField(int field) {
    // The log's name, field -1 in putRecordLine, would pass for a number here, so that function
    // asks for it before calling this.
    return field != 0 && field != DOMAIN_FIELD && field != 16 && field != 17;
}

// Reused from row to row by printRecords, so fieldsOf must set every flag and every cell but the
// domain's afresh.
struct LinkFields {
    std::array<std::array<char, LINK_CELL_SIZE>, FIELD_COUNT> cells;
    std::array<bool, FIELD_COUNT> present;
};

void fieldsOf(const LinkTable& table, const LinkRow& row, LinkFields& f) {
    f.present.fill(true);
    f.present[DOMAIN_FIELD] = false;  // the caller's
    auto number = [&](int field, uint64_t value) { putDecimal(value, f.cells[field].data()); };
    formatLinkAddress(row, f.cells[0].data());
    number(2, linkSessions(row));
    number(3, row.incoming);
    number(4, row.outgoing);
    number(5, row.knownSeconds);
    number(6, row.unknownDurations);
    // The six counts lie in the order of the names from field 7 on: kind 3, echomail received,
    // goes to field 10.
    for (int kind = 0; kind < 6; ++kind) number(7 + kind, row.bytes[static_cast<size_t>(kind)]);
    number(13, linkSent(row));
    number(14, linkReceived(row));
    uint64_t cps = 0;
    // A link without a session of known, non-zero duration has no speed: its field is left empty
    // in CSV and TSV and is null in JSON, not 0. The cell written next is then ignored.
    f.present[15] = linkSpeed(row, cps);
    number(15, cps);
    formatLinkMoment(row.firstTime, f.cells[16].data());
    formatLinkMoment(row.lastTime, f.cells[17].data());
    number(18, linkDays(table, row));
}

// Text is quoted only when a comma, quote or line end in it would break the row, and quotes inside
// are doubled: a"b becomes "a""b".
void putCsvField(std::string& out, const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        out += text;
        return;
    }
    out.push_back('"');
    for (char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

// There is no quoting in this format, so a tab or line end inside a value becomes a space;
// otherwise it would start a new column or row.
void putTsvField(std::string& out, const std::string& text) {
    for (char c : text) out.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
}

// Bytes from 0x80 up pass unchanged, so the caller must hand over UTF-8 for the line to be valid
// JSON.
void putJsonString(std::string& out, const std::string& text) {
    out.push_back('"');
    for (char c : text) {
        // Where char is signed, a byte of UTF-8 text would be negative and be taken for a control
        // character below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

// One link as a line of the format; the log's name first when given.
void putRecordLine(Output& out, LinksFormat format, const std::string* logName, const LinkFields& f,
                   const std::string& domain) {
    std::string& text = out.text;
    // Field -1 stands for the log's name, so one loop puts the separators right with and without
    // it.
    for (int field = logName != nullptr ? -1 : 0; field < FIELD_COUNT; ++field) {
        const bool isLog = field < 0;
        // The domain counts as present although fieldsOf says not: it comes in as a parameter, and
        // an unread one is written as "" in JSON and not as null.
        const bool present =
            isLog || field == DOMAIN_FIELD || f.present[static_cast<size_t>(field)];
        const std::string value = isLog                   ? *logName
                                  : field == DOMAIN_FIELD ? domain
                                  : present
                                      ? std::string(f.cells[static_cast<size_t>(field)].data())
                                      : std::string();
        const bool first = field == (logName != nullptr ? -1 : 0);
        if (format == LinksFormat::Jsonl) {
            text += first ? "{" : ",";
            putJsonString(text, isLog ? "log" : FIELD_NAMES[field]);
            text.push_back(':');
            if (!present) {
                text += "null";
            } else if (!isLog && isNumberField(field)) {
                // These cells hold nothing but decimal digits from putDecimal, so they are valid
                // JSON numbers without quotes.
                text += value;
            } else {
                putJsonString(text, value);
            }
            continue;
        }
        if (!first) text.push_back(format == LinksFormat::Csv ? ',' : '\t');
        if (format == LinksFormat::Csv) {
            putCsvField(text, value);
        } else {
            putTsvField(text, value);
        }
    }
    text += format == LinksFormat::Jsonl ? "}\n" : "\n";
}

void putFieldNames(Output& out, LinksFormat format, bool withLog) {
    // Each JSON line carries its own field names, so a heading line would only be a line that
    // doesn't parse as a link.
    if (format == LinksFormat::Jsonl) return;
    const char separator = format == LinksFormat::Csv ? ',' : '\t';
    if (withLog) {
        out.text += "log";
        out.text.push_back(separator);
    }
    for (int field = 0; field < FIELD_COUNT; ++field) {
        if (field > 0) out.text.push_back(separator);
        out.text += FIELD_NAMES[field];
    }
    out.text.push_back('\n');
}

// ---- text ------------------------------------------------------------------------------------

// The columns of the text table: the screen's, whole.
constexpr int TEXT_COLUMNS = 10;
// In the order in which textCellsOf fills the cells; TEXT_LEFT goes by the same places.
constexpr const char* TEXT_NAMES[TEXT_COLUMNS] = {"Address", "Sess",     "In",  "Out",  "Time",
                                                  "Sent",    "Received", "CPS", "Last", "Days"};
constexpr bool TEXT_LEFT[TEXT_COLUMNS] = {true,  false, false, false, false,
                                          false, false, false, true,  false};

using TextCells = std::array<std::array<char, LINK_CELL_SIZE>, TEXT_COLUMNS>;

void textCellsOf(const LinkTable& table, const LinkRow& row, TextCells& cells) {
    formatLinkAddress(row, cells[0].data());
    putDecimal(linkSessions(row), cells[1].data());
    putDecimal(row.incoming, cells[2].data());
    putDecimal(row.outgoing, cells[3].data());
    formatLinkTime(row.knownSeconds, cells[4].data());
    putDecimal(linkSent(row), cells[5].data());
    putDecimal(linkReceived(row), cells[6].data());
    uint64_t cps = 0;
    if (linkSpeed(row, cps)) {
        putDecimal(cps, cells[7].data());
    } else {
        // Stands for a speed that can't be told, so that it isn't read as 0 bytes per second.
        std::strcpy(cells[7].data(), "???");
    }
    formatLinkDate(row.lastTime, cells[8].data());
    putDecimal(linkDays(table, row), cells[9].data());
}

void putTextLine(std::string& out, const std::array<const char*, TEXT_COLUMNS>& cells,
                 const std::array<size_t, TEXT_COLUMNS>& widths) {
    // Trailing spaces are taken off only back to here, so the lines before this one can't be
    // touched.
    const size_t start = out.size();
    for (int c = 0; c < TEXT_COLUMNS; ++c) {
        if (c > 0) out += "  ";
        const size_t length = std::strlen(cells[c]);
        // No cell may be longer than its column's width, or the unsigned difference wraps to a
        // huge count. printText keeps to this by measuring the names and every row first.
        const std::string pad(widths[c] - length, ' ');
        if (TEXT_LEFT[c]) {
            out += cells[c];
            out += pad;
        } else {
            out += pad;
            out += cells[c];
        }
    }
    while (out.size() > start && out.back() == ' ') out.pop_back();
    out.push_back('\n');
}

// Goes over the rows twice, first for the widths and then to print. The cells are made anew the
// second time instead of being kept, so a long table needs no memory for its text.
void printText(Output& out, const LinkTable& table) {
    std::array<size_t, TEXT_COLUMNS> widths{};
    for (int c = 0; c < TEXT_COLUMNS; ++c) widths[c] = std::strlen(TEXT_NAMES[c]);
    TextCells cells;
    for (size_t n = 0; n < table.count; ++n) {
        textCellsOf(table, linkRowAt(table, n), cells);
        for (int c = 0; c < TEXT_COLUMNS; ++c) {
            widths[c] = std::max(widths[c], std::strlen(cells[c].data()));
        }
    }
    std::array<const char*, TEXT_COLUMNS> shown;
    for (int c = 0; c < TEXT_COLUMNS; ++c) shown[c] = TEXT_NAMES[c];
    putTextLine(out.text, shown, widths);
    // Ends early once a write has failed, as the remaining lines would be thrown away.
    for (size_t n = 0; n < table.count && !out.failed; ++n) {
        textCellsOf(table, linkRowAt(table, n), cells);
        for (int c = 0; c < TEXT_COLUMNS; ++c) shown[c] = cells[c].data();
        putTextLine(out.text, shown, widths);
        flushWhenFull(out);
    }
}

// The rows as records of the format. False without memory for the domains.
bool printRecords(Output& out, const OpenLog* const* logs, const LinkTable& table,
                  LinksFormat format, const std::string* logName) {
    Domains domains;
    // All domains are read before the first line is made, so a lack of memory leaves no
    // half-printed table.
    if (!readDomains(logs, table, domains)) return false;
    LinkFields fields;
    std::string domain;
    for (size_t n = 0; n < table.count && !out.failed; ++n) {
        fieldsOf(table, linkRowAt(table, n), fields);
        domain.clear();
        // Data for scripts is UTF-8 whatever the locale, as the record lists' formats are.
        auto decode = out.charset->dataText != nullptr ? out.charset->dataText : out.charset->text;
        // The length is passed along because a domain that fills its slot has no terminating zero.
        decode(domains.bytes.get() + n * DOMAIN_SIZE, domains.lengths[n], domain);
        putRecordLine(out, format, logName, fields, domain);
        flushWhenFull(out);
    }
    return true;
}

// What the tables printed so far came to.
struct Tables {
    Output& out;
    FILE* notes;
    const LinksChoice& choice;
    // Puts the blank line between the text tables and not before the first, even when the first
    // logs couldn't be read.
    bool printedOne = false;
    // Set once any table had a link; with a filter on, it decides between Printed and
    // NothingMatched.
    bool matched = false;
    // Remembered until the end: a log too large for memory doesn't keep the logs after it from
    // being printed.
    bool noMemory = false;
};

// The table of count logs read (indexShort: not whole for want of memory) built and printed;
// name says which they are on notes, and (when named) above the text's table or in each
// line of the formats, dataName there.
void printTable(Tables& t, const OpenLog* const* logs, int count, bool indexShort,
                const std::string& name, const std::string& dataName, bool named) {
    LinkTable table;
    // Without a whole index no table is built, as it would show only some of the sessions and look
    // complete.
    const LinksEnd built = indexShort
                               ? LinksEnd::NoMemory
                               : buildLinkTable(logs, count, {false, t.choice.order}, table, {});
    if (built == LinksEnd::NoMemory) {
        if (!indexShort) std::fprintf(t.notes, "Not enough memory for %s!\n", name.c_str());
        t.noMemory = true;
    }
    if (built == LinksEnd::Done) {
        // A table without links still gets its heading and column names as text, but doesn't count
        // as a match.
        t.matched = t.matched || table.count > 0;
        if (t.choice.format == LinksFormat::Text) {
            if (named) {
                if (t.printedOne) t.out.text.push_back('\n');
                t.out.text += "==> " + name + " <==\n";
            }
            printText(t.out, table);
        } else if (!printRecords(t.out, logs, table, t.choice.format,
                                 named ? &dataName : nullptr)) {
            std::fprintf(t.notes, "Not enough memory for %s!\n", name.c_str());
            t.noMemory = true;
        }
        t.printedOne = true;
    }
    // Done however the building ended, because the table is a plain struct whose mapped memory
    // isn't given back by itself.
    releaseLinkTable(table);
}

}  // namespace

ListsEnd printLinkTables(const LogOrigin* logs, int count, FILE* stream, FILE* notes,
                         const OutputCharset& charset, const LinksChoice& choice) {
    // A filter that isn't active counts as none, so an empty log then ends as Printed and not as
    // NothingMatched.
    const bool filtered = choice.filter != nullptr && choice.filter->active;
    // One log has nothing to merge with and takes the ordinary way below, with the same unnamed
    // output.
    const bool merged = choice.merged && count > 1;
    const bool named = count > 1 && !merged;
    Output out{stream, &charset, {}};
    // The room above the block is for the line that crosses the limit, so that the text seldom has
    // to be moved as it grows.
    out.text.reserve(OUTPUT_BLOCK + 4096);
    Tables tables{out, notes, choice};
    // Written once for the whole output and not per log, so that several logs make one CSV or TSV
    // table, told apart by the first column.
    if (choice.format != LinksFormat::Text) putFieldNames(out, choice.format, named);
    if (merged) {
        // Every log is read before the one table is built over them all.
        MergedInputs inputs;
        readMergedInputs(logs, count, false, choice.filter, notes, charset, {}, inputs);
        // The order of these pointers numbers the logs: a row's lastLog is a place in this array,
        // and readDomains looks the log up by it.
        std::vector<const OpenLog*> read(inputs.logs.begin(), inputs.logs.end());
        // When no log could be read there is nothing to build over, and no table is printed.
        if (!read.empty()) {
            printTable(tables, read.data(), static_cast<int>(read.size()), inputs.noMemory,
                       "the logs merged", "", false);
        }
        releaseMergedInputs(inputs);
    }
    // Each log is opened, printed and released before the next, so only one is held at a time;
    // merging needs them all open at once.
    for (int i = 0; i < count && !merged && !out.failed; ++i) {
        const char* name = logs[i].name;
        OpenLog log;
        // Each log gets its own copy of the filter, set before reading, since building the table
        // lets sessions through by the log's filter.
        if (filtered) log.filter = *choice.filter;
        PipeCopy copy;
        bool indexShort = false;
        if (readListedLog(log, logs[i], copy, notes, charset, {}, indexShort)) {
            const std::string shownName = printable(charset, name);
            // A log's name as the data of the formats carry it: its bytes, made printable, as
            // UTF-8 where the locale's charset isn't.
            std::string dataName;
            if (charset.dataName != nullptr) {
                charset.dataName(name, std::strlen(name), dataName);
            } else {
                dataName = shownName;
            }
            // An array of one, so that the rows' lastLog, 0 for a single log, finds it.
            const OpenLog* const one[] = {&log};
            printTable(tables, one, 1, indexShort, shownName, dataName, named);
        }
        // Released whether or not the log could be read, as a failed reading may have left
        // something in either.
        releaseOpenLog(log);
        releasePipeCopy(copy);
    }
    // Writes what is left below a full block. It must come before the test of failed, or an error
    // in this last write would go unreported.
    flush(out);
    // A reader that went away wants no more and needs no word (SIGPIPE ends the program
    // before this where it isn't ignored).
    if (out.failed && out.error != EPIPE) {
        std::fprintf(notes, "vlgview: can't write the links: %s\n", std::strerror(out.error));
        return ListsEnd::WriteFailed;
    }
    // Ranks above NothingMatched: when a table is missing for want of memory, it can't be said
    // that the filter matched nothing.
    if (tables.noMemory) return ListsEnd::NoMemory;
    return filtered && !tables.matched ? ListsEnd::NothingMatched : ListsEnd::Printed;
}
