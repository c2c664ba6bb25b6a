// The records as lines for people and for scripts: the list line as text, and CSV, TSV and
// JSON lines written from one table of the fields a record has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "log/listline.h"
#include "log/logformat.h"

enum class OutputFormat : uint8_t { Text, Csv, Tsv, JsonLines };

// The format --format names: "text", "csv", "tsv" or "jsonl"; false for any other name.
bool findOutputFormat(const char* name, OutputFormat& format);

// The bytes each code page 866 byte is written as in some charset, taken from a converter
// once, so that a line is converted without a call per character.
struct GlyphTable {
    // Eight bytes in all, so that a glyph is copied in one move.
    struct alignas(8) Glyph {
        char bytes[7];
        uint8_t length;  // 1 to MAX_GLYPH_BYTES
    };
    static constexpr size_t MAX_GLYPH_BYTES = 4;
    Glyph glyphs[256];
    // Every printable ASCII byte (0x20-0x7E) is written as itself, as it is in every charset
    // a locale has: runs of them are copied whole.
    bool asciiItself;
};

// The table of what convert appends for each byte alone (at most MAX_GLYPH_BYTES of it;
// a byte it writes nothing for becomes '?').
void fillGlyphTable(GlyphTable& table, void (*convert)(const char* cp866, size_t length,
                                                       std::string& out));

// What the lines of one log are written with besides its records. Each thread that writes
// lines keeps one of its own.
struct FieldContext {
    // The log's name as the log field gives it: UTF-8 with no control character.
    std::string logName;
    const GlyphTable* textGlyphs = nullptr;    // the list line's charset (text)
    const GlyphTable* domainGlyphs = nullptr;  // code page 866 as UTF-8 (the data formats)
    LocalDay day = NO_LOCAL_DAY;               // of the last record written
    std::string scratch;                       // a value being quoted or escaped
};

enum class FieldKind : uint8_t {
    Number,  // digits: bare in every format
    Word,    // text that no format quotes or escapes (a time, a name of the tables): in
             // quotes in JSON, as it is elsewhere
    Text,    // any text: in quotes and escaped in JSON, quoted where it must be in CSV
};

// One field of a record: its name (CSV and TSV header, JSON key), its kind, and its value.
struct RecordField {
    const char* name;
    FieldKind kind;
    // Writes the record's value as plain text at out (no quotes, no escapes, no control
    // character; writing at most MAX_FIELD_VALUE bytes, the log's name aside) and returns
    // its end; null, having written nothing, where the record has none (an empty field;
    // null in JSON).
    char* (*put)(char* out, const LogRecord& record, FieldContext& context);
};
// What a value's put writes at most: the domain's 17 bytes in the longest glyphs, and one
// glyph's move past them.
constexpr size_t MAX_FIELD_VALUE = DOMAIN_SIZE * 4 + 8;

// Every field, in the order the lines hold them; count receives how many.
const RecordField* recordFields(int& count);

// The line CSV and TSV begin with, the fields' names (nothing for text and JSON lines),
// appended to out.
void appendFormatHeader(OutputFormat format, std::string& out);

// Bytes one record's line can take in format at most, with the context's log name.
size_t recordLineLimit(OutputFormat format, const FieldContext& context);

// The line of record in format, with its line end, at out; returns its end. Text is the
// list line as the screen shows it, without trailing blanks, in textGlyphs' charset; CSV
// (RFC 4180, LF line ends), TSV (tabs, no quoting: a tab or a line end in a value becomes a
// blank) and JSON lines (one object per line) hold every field of the table, in UTF-8.
char* putRecordLine(char* out, OutputFormat format, const LogRecord& record,
                    FieldContext& context);
