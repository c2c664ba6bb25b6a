// The records as CSV, TSV and JSON lines: every field of every record type, values that
// must be quoted or escaped, times across the changes of daylight saving time, and the
// text format as the list line.
#include "log/formats.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "support/logbuilder.h"

namespace {

// Code page 866 as UTF-8, written here apart from the program's table: printable ASCII as
// itself, the Cyrillic letters, the box line the list uses, '?' for the rest.
void cp866ToUtf8(const char* cp866, size_t length, std::string& out) {
    for (size_t i = 0; i < length; ++i) {
        // char may be signed, and bytes from 0x80 up would then compare as negative numbers.
        auto b = static_cast<uint8_t>(cp866[i]);
        // The letters lie in two runs with the box drawing between them. 0x8F becomes 0x410 + 0x0F
        // = 0x41F, a capital Pe. Control bytes fall through to the question mark, which is why a
        // tab in a domain is expected as one.
        uint32_t cp = b >= 0x20 && b < 0x7F ? b
                      : b >= 0x80 && b < 0xB0 ? 0x410 + (b - 0x80)
                      : b >= 0xE0 && b < 0xF0 ? 0x440 + (b - 0xE0)
                      : b == 0xB3             ? 0x2502
                                              : '?';
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
}

// A charset without box drawing: '|' for the line.
void cp866ToAscii(const char* cp866, size_t length, std::string& out) {
    for (size_t i = 0; i < length; ++i) {
        auto b = static_cast<uint8_t>(cp866[i]);
        // The fallback differs from the one above: a question mark in text drawn with this table
        // was a question mark in the line itself, not an unknown byte.
        out += b == 0xB3 ? '|' : b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '#';
    }
}

class Formats : public ::testing::Test {
  protected:
    // googletest makes a new fixture object for each test, so changes to the context end with the
    // test. The zone belongs to the process and has to be set back by hand.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        fillGlyphTable(utf8, cp866ToUtf8);
        fillGlyphTable(ascii, cp866ToAscii);
        context.logName = "line1.vlg";
        // The context keeps pointers to the tables, so they must live as long as it does; here all
        // are members of one object.
        context.textGlyphs = &utf8;
        context.domainGlyphs = &utf8;
    }
    void TearDown() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }

    // Only the first record of the log is decoded. putRecordLine is given no buffer size, so
    // recordLineLimit must be an upper bound for the format and this context. It returns the end
    // of what it wrote, from which the string is cut to length.
    std::string line(OutputFormat format, const LogBuilder& log) {
        LogRecord record{};
        decodeRecord(log.bytes.data(), log.bytes.size(), record);
        std::string out(recordLineLimit(format, context), '\0');
        out.resize(static_cast<size_t>(putRecordLine(out.data(), format, record, context) -
                                       out.data()));
        return out;
    }

    GlyphTable utf8{};
    GlyphTable ascii{};
    FieldContext context;
};

constexpr uint32_t JULY_4 = 899510400;  // 1998-07-04 00:00:00 UTC

TEST_F(Formats, TheFieldsAndTheirNamesInOrder) {
    int count = 0;
    const RecordField* fields = recordFields(count);
    std::string names;
    // The names are joined with commas, which gives the CSV header without its newline.
    for (int i = 0; i < count; ++i) names += std::string(i ? "," : "") + fields[i].name;
    EXPECT_EQ(names,
              "log,time,epoch,type,type_code,address,zone,net,node,point,domain,handshake,"
              "protocol,protocol_option,duration,netmail_sent,netmail_received,echomail_sent,"
              "echomail_received,files_sent,files_received,sent,received,cps,version");
    std::string header;
    appendFormatHeader(OutputFormat::Csv, header);
    EXPECT_EQ(header, names + "\n");
    header.clear();
    appendFormatHeader(OutputFormat::Tsv, header);
    // No field name contains a comma, so changing the separators is enough to get the TSV header.
    for (char& c : names) c = c == ',' ? '\t' : c;
    EXPECT_EQ(header, names + "\n");
    header.clear();
    // These two formats have no header. Both append to the same string, so either one adding
    // anything would fail the check.
    appendFormatHeader(OutputFormat::JsonLines, header);
    appendFormatHeader(OutputFormat::Text, header);
    EXPECT_EQ(header, "");
}

// Every record type as a JSON line, the values written out by hand from the format.
TEST_F(Formats, EveryFieldOfEveryRecordType) {
    SessionFields big;
    big.type = RECORD_INBOUND;
    // The largest values make the longest numbers, which also tries the line limit.
    big.zone = 65535, big.net = 65535, big.node = 65535, big.point = 65535;
    // Codes 9 and 200 have no name and are written as Unknwn. The option is a plain number and
    // stays 255.
    big.handshake = 9, big.protocol = 200, big.protocolOption = 255;
    big.duration = DURATION_UNKNOWN_LIMIT;
    for (uint32_t& count : big.counts) count = 0xFFFFFFFFu;  // 64-bit sums: 12884901885
    big.domain = "fidonet-region.eu";                        // all 17 bytes, no terminator
    SessionFields small;
    small.node = 100, small.protocol = PROTOCOL_ZEDZAP, small.protocolOption = 3;
    // The longest duration still known, 359999 seconds; one more and both it and the speed would
    // be null.
    small.duration = DURATION_UNKNOWN_LIMIT - 1;
    // Sent is 3 + 7 = 10 and received 5 + 359984 = 359989. Together that is 359999, as many bytes
    // as seconds, so cps is 1.
    small.counts[0] = 3, small.counts[1] = 5, small.counts[2] = 7, small.counts[5] = 359984;
    small.domain = "";
    const std::string nullSession =
        "\"address\":null,\"zone\":null,\"net\":null,\"node\":null,\"point\":null,"
        "\"domain\":null,\"handshake\":null,\"protocol\":null,\"protocol_option\":null,";
    const std::string nullCounts =
        "\"netmail_sent\":null,\"netmail_received\":null,\"echomail_sent\":null,"
        "\"echomail_received\":null,\"files_sent\":null,\"files_received\":null,"
        "\"sent\":null,\"received\":null,\"cps\":null,";
    // Records other than sessions share one shape: the session and count fields are null and just
    // the duration or the version can hold a value. The 61 seconds added to JULY_4 show as
    // 00:01:01.
    auto other = [&](uint8_t type, uint32_t value, const std::string& label,
                     const std::string& duration, const std::string& version) {
        LogBuilder log;
        log.other(JULY_4 + 61, type, value);
        std::string expected = "{\"log\":\"line1.vlg\",\"time\":\"1998-07-04T00:01:01+00:00\","
                               "\"epoch\":899510461,\"type\":\"" +
                               label + "\",\"type_code\":" + std::to_string(type) + "," +
                               nullSession + "\"duration\":" + duration + "," + nullCounts +
                               "\"version\":" + version + "}\n";
        EXPECT_EQ(line(OutputFormat::JsonLines, log), expected) << label;
    };
    other(RECORD_ANSWER, 3599, "Answ", "3599", "null");
    other(RECORD_DIAL, 0, "Dial", "0", "null");
    other(RECORD_TERMINAL, DURATION_UNKNOWN_LIMIT, "Term", "null", "null");  // unknown
    other(RECORD_BBS, 0xFFFFFFFFu, "BBS", "null", "null");
    other(RECORD_EXTERNAL, 1, "Ext", "1", "null");
    // From here on the duration is null because these types hold none, unlike the two above, where
    // the stored value is at or past the limit. For a version record the number goes to the
    // version field.
    other(RECORD_EMPTY, 0, "Empt", "null", "null");
    other(8, 0, "Unkn", "null", "null");
    other(253, 0, "Unkn", "null", "null");
    other(RECORD_VERSION, 3, "Ver", "null", "3");
    other(RECORD_ERROR, 0, "Err", "null", "null");

    LogBuilder bigLog;
    // The largest 32-bit time must be read as unsigned: as a signed number it would be -1 and show
    // a date in 1969.
    bigLog.session(0xFFFFFFFFu, big);
    EXPECT_EQ(line(OutputFormat::JsonLines, bigLog),
              "{\"log\":\"line1.vlg\",\"time\":\"2106-02-07T06:28:15+00:00\",\"epoch\":4294967295,"
              "\"type\":\"In\",\"type_code\":5,\"address\":\"65535:65535/65535.65535\","
              "\"zone\":65535,\"net\":65535,\"node\":65535,\"point\":65535,"
              "\"domain\":\"fidonet-region.eu\",\"handshake\":\"Unknwn\",\"protocol\":\"Unknwn\","
              "\"protocol_option\":255,\"duration\":null,\"netmail_sent\":4294967295,"
              "\"netmail_received\":4294967295,\"echomail_sent\":4294967295,"
              "\"echomail_received\":4294967295,\"files_sent\":4294967295,"
              "\"files_received\":4294967295,\"sent\":12884901885,\"received\":12884901885,"
              "\"cps\":null,\"version\":null}\n");
    LogBuilder smallLog;
    // Time zero is a real time and is written as one. The empty domain is a known value too: JSON
    // writes it as an empty string and not as null.
    smallLog.session(0, small);
    // cps: (3 + 5 + 7 + 359984) / 359999 = 0.99..., rounded: 1.
    EXPECT_EQ(line(OutputFormat::JsonLines, smallLog),
              "{\"log\":\"line1.vlg\",\"time\":\"1970-01-01T00:00:00+00:00\",\"epoch\":0,"
              "\"type\":\"Out\",\"type_code\":6,\"address\":\"2:5020/100\",\"zone\":2,"
              "\"net\":5020,\"node\":100,\"point\":0,\"domain\":\"\",\"handshake\":\"EMSI\","
              "\"protocol\":\"ZedZap\",\"protocol_option\":3,\"duration\":359999,"
              "\"netmail_sent\":3,\"netmail_received\":5,\"echomail_sent\":7,"
              "\"echomail_received\":0,\"files_sent\":0,\"files_received\":359984,\"sent\":10,"
              "\"received\":359989,\"cps\":1,\"version\":null}\n");
    // The same values in CSV and TSV, an unknown one empty.
    EXPECT_EQ(line(OutputFormat::Csv, smallLog),
              "line1.vlg,1970-01-01T00:00:00+00:00,0,Out,6,2:5020/100,2,5020,100,0,,EMSI,ZedZap,"
              "3,359999,3,5,7,0,0,359984,10,359989,1,\n");
    // The unknown duration leaves two tabs side by side, and the empty cps and version leave tabs
    // at the end. Columns are kept so that a reader can count them.
    EXPECT_EQ(line(OutputFormat::Tsv, bigLog),
              "line1.vlg\t2106-02-07T06:28:15+00:00\t4294967295\tIn\t5\t65535:65535/65535.65535\t"
              "65535\t65535\t65535\t65535\tfidonet-region.eu\tUnknwn\tUnknwn\t255\t\t4294967295\t"
              "4294967295\t4294967295\t4294967295\t4294967295\t4294967295\t12884901885\t"
              "12884901885\t\t\n");
    LogBuilder version;
    // The type code is the fifth of the 25 fields and the version the last, so twenty commas stand
    // between 254 and 3.
    version.other(JULY_4, RECORD_VERSION, 3);
    EXPECT_EQ(line(OutputFormat::Csv, version),
              "line1.vlg,1998-07-04T00:00:00+00:00,899510400,Ver,254,,,,,,,,,,,,,,,,,,,,3\n");
}

TEST_F(Formats, TheHandshakesAndProtocolsByName) {
    const char* handshakes[] = {"FTS-1", "WaZoo", "EMSI", "Unknwn"};
    const char* protocols[] = {"Zmodem", "ZedZap", "DirZap", "Hydra", "Unknwn"};
    for (uint8_t code = 0; code < 5; ++code) {
        SessionFields f;
        f.handshake = code, f.protocol = code;
        LogBuilder log;
        log.session(JULY_4, f);
        std::string tsv = line(OutputFormat::Tsv, log);
        // Codes 0 to 2 have a handshake name and 0 to 3 a protocol name; the first code past each
        // gives Unknwn. The tabs around both names make sure that whole neighbouring fields are
        // matched.
        std::string wanted = std::string("\t") + handshakes[code < 3 ? code : 3] + "\t" +
                             protocols[code] + "\t";
        EXPECT_NE(tsv.find(wanted), std::string::npos) << tsv;
    }
}

// Domains in code page 866 and with the bytes each format must treat apart; a log's name
// with them too.
TEST_F(Formats, ValuesQuotedAndEscapedAsEachFormatWants) {
    struct Case {
        const char* domain;
        const char* csv;
        const char* tsv;
        const char* json;
    } cases[] = {
        {"\x8F\xE0\xA8\xA2\xA5\xE2", "Привет", "Привет", "\"Привет\""},
        {"a,b", "\"a,b\"", "a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\"", "say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "back\\slash", "back\\slash", "\"back\\\\slash\""},
        {"tab\there", "tab?here", "tab?here", "\"tab?here\""},  // never a control byte
    };
    // Fields are counted from 0, which makes the domain number 10. The field must exist: a
    // separator that is not found gives npos, and adding 1 wraps round to the start of the text.
    auto field = [](const std::string& text, char separator, int number) {
        size_t at = 0;
        for (int i = 0; i < number; ++i) at = text.find(separator, at) + 1;
        return text.substr(at, text.find(separator, at) - at);
    };
    for (const Case& c : cases) {
        SessionFields f;
        f.domain = c.domain;
        LogBuilder log;
        log.session(JULY_4, f);
        EXPECT_EQ(field(line(OutputFormat::Tsv, log), '\t', 10), c.tsv);
        std::string csv = line(OutputFormat::Csv, log);
        // A quoted CSV value may hold the separator itself, as "a,b" does, so splitting at commas
        // would cut it. The value is looked for between its known neighbours instead.
        EXPECT_NE(csv.find(std::string(",2:5020/1,2,5020,1,0,") + c.csv + ",EMSI,"),
                  std::string::npos)
            << csv;
        std::string json = line(OutputFormat::JsonLines, log);
        EXPECT_NE(json.find(std::string("\"domain\":") + c.json + ","), std::string::npos)
            << json;
    }
    context.logName = "logs, \"old\"\\a.vlg";
    LogBuilder log;
    log.other(JULY_4, RECORD_EMPTY);
    // The quotation marks are doubled and the backslash is left alone, while JSON escapes both.
    // The 24 characters end with the first two digits of the year.
    EXPECT_EQ(line(OutputFormat::Csv, log).substr(0, 24), "\"logs, \"\"old\"\"\\a.vlg\",19");
    EXPECT_EQ(line(OutputFormat::JsonLines, log).substr(0, 30),
              "{\"log\":\"logs, \\\"old\\\"\\\\a.vlg\",");
    context.logName = "a\tb.vlg";
    // A tab in the log's name would start a new column, so it is written as a blank. The domain's
    // tab became a question mark instead, through the glyph table.
    EXPECT_EQ(line(OutputFormat::Tsv, log).substr(0, 8), "a b.vlg\t");
}

// Local time with the offset in force at that moment, as the clocks change.
TEST_F(Formats, TimesAcrossTheChangesOfDaylightSavingTime) {
    // The pairs for Berlin are one second apart, and in autumn the offset alone tells the two
    // passes through 2 o'clock apart. St. John's and Kathmandu have offsets that are not whole
    // hours, the first one negative and on the previous day. In the last zone's rule -1 means one
    // hour east of UTC, as POSIX counts.
    struct Case {
        const char* zone;
        uint32_t moment;
        const char* time;
    } cases[] = {
        {"Europe/Berlin", 1774745999, "2026-03-29T01:59:59+01:00"},  // the spring change
        {"Europe/Berlin", 1774746000, "2026-03-29T03:00:00+02:00"},
        {"Europe/Berlin", 1792889999, "2026-10-25T02:59:59+02:00"},  // autumn: 2:00 twice
        {"Europe/Berlin", 1792890000, "2026-10-25T02:00:00+01:00"},
        {"America/St_Johns", 1792890000, "2026-10-24T22:30:00-02:30"},
        {"Asia/Kathmandu", JULY_4, "1998-07-04T05:45:00+05:45"},
        {"XST-1XDT,M3.5.0/2,M10.5.0/3", 1774746000, "2026-03-29T03:00:00+02:00"},
    };
    for (const Case& c : cases) {
        // A named zone is left out where the system has no data for it. The rule with commas
        // describes itself and needs no file, so a change of clocks is tested on any system.
        if (std::string(c.zone).find(',') == std::string::npos &&
            access(("/usr/share/zoneinfo/" + std::string(c.zone)).c_str(), R_OK) != 0) {
            continue;
        }
        setenv("TZ", c.zone, 1);
        tzset();
        // The day kept in the context belongs to the previous zone and must be dropped when the
        // zone changes.
        context.day = NO_LOCAL_DAY;
        LogBuilder log;
        log.other(c.moment, RECORD_ERROR);
        std::string csv = line(OutputFormat::Csv, log);
        // The name line1.vlg and its comma take 10 characters, and a time with its offset takes
        // 25.
        EXPECT_EQ(csv.substr(10, 25), c.time) << c.zone << " " << c.moment << ": " << csv;
    }
}

// Text is the list line, without its trailing blanks, in the charset's glyphs.
TEST_F(Formats, TextIsTheListLineInTheCharset) {
    SessionFields f;
    f.counts[0] = 3048;
    // 125 seconds are shown as 00:02:05.
    f.duration = 125;
    LogBuilder log;
    log.session(JULY_4 + 12 * 3600 + 34 * 60 + 56, f);
    EXPECT_EQ(line(OutputFormat::Text, log),
              " Jul  4 12:34:56 │ Out  │ 00:02:05 │ 2:5020/1        │     3048 │        0\n");
    // Only the pointer is changed, and the next line is drawn with the other table.
    context.textGlyphs = &ascii;
    LogBuilder dial;
    dial.other(JULY_4, RECORD_DIAL, 360000);
    EXPECT_EQ(line(OutputFormat::Text, dial),
              " Jul  4 00:00:00 | Dial | ??:??:?? | ???             |        0 |        0\n");
}

}  // namespace
