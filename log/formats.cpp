// The fields of a record as values, and the lines of each format framed around them: the
// framing of every field is worked out once per format, the values written digit by digit.
#include "log/formats.h"

#include <array>
#include <cstring>
#include <utility>

#include "log/digits.h"

namespace {

// Sizes FIELDS, the frames and the index sequence alike, so it changes together with the table. An
// entry too many doesn't compile, nor does one too few: its null name would be read while the
// frames are built at compile time.
constexpr int FIELD_COUNT = 25;
// The longest frame, the one shown, takes 21 bytes. putFrame copies all 24 whatever the frame's
// length.
constexpr size_t MAX_FRAME = 24;  // `,"echomail_received":` and the like

// A short text of the tables, copied in one move.
struct Word {
    // Not terminated: a name may fill all eight bytes, and length alone says where it ends.
    char text[8];
    uint8_t length;
};

// Writes eight bytes even for a shorter word, so out needs that much room. What lies past the
// returned end is overwritten by whatever follows.
char* putWord(char* out, const Word& word) {
    std::memcpy(out, word.text, sizeof word.text);
    return out + word.length;
}

// Each code's name in a table of names padded with blanks, without the blanks.
std::array<Word, 256> wordsOf(const char* (*name)(uint8_t)) {
    // The name function is asked about all 256 codes, known or not, so that a code from a record
    // can index the table without a check. What is left of a name after trimming must fit
    // Word::text.
    std::array<Word, 256> words{};
    for (size_t i = 0; i < words.size(); ++i) {
        const char* padded = name(static_cast<uint8_t>(i));
        size_t length = std::strlen(padded);
        while (length > 0 && padded[length - 1] == ' ') --length;
        std::memcpy(words[i].text, padded, length);
        words[i].length = static_cast<uint8_t>(length);
    }
    return words;
}

// These three tables are filled by calls at start-up, before main, so no line may be written from
// another file's static initialiser.
const std::array<Word, 256> TYPE_NAMES = wordsOf(recordTypeLabel);
const std::array<Word, 256> HANDSHAKE_NAMES = wordsOf(handshakeName);
const std::array<Word, 256> PROTOCOL_NAMES = wordsOf(protocolName);

bool isSession(const LogRecord& record) {
    return isSessionType(recordType(record));
}

// ---- the values --------------------------------------------------------------------------

char* putLog(char* out, const LogRecord&, FieldContext& context) {
    // The one value whose length MAX_FIELD_VALUE does not bound; recordLineLimit counts it
    // separately.
    std::memcpy(out, context.logName.data(), context.logName.size());
    return out + context.logName.size();
}

char* putTime(char* out, const LogRecord& record, FieldContext& context) {
    return putIsoTime(out, recordTime(record), context.day);
}

char* putEpoch(char* out, const LogRecord& record, FieldContext&) {
    return putDecimal(out, recordTime(record));
}

char* putType(char* out, const LogRecord& record, FieldContext&) {
    return putWord(out, TYPE_NAMES[recordType(record)]);
}

char* putTypeCode(char* out, const LogRecord& record, FieldContext&) {
    return putDecimal(out, recordType(record));
}

// As the list writes it: "zone:net/node", and ".point" behind it when point is not 0.
char* putAddress(char* out, const LogRecord& record, FieldContext&) {
    // The test comes before the first write because null promises putField that nothing was
    // written.
    if (!isSession(record)) return nullptr;
    out = putDecimal(out, recordZone(record));
    *out++ = ':';
    out = putDecimal(out, recordNet(record));
    *out++ = '/';
    out = putDecimal(out, recordNode(record));
    if (recordPoint(record) == 0) return out;
    *out++ = '.';
    return putDecimal(out, recordPoint(record));
}

// The accessor is a template argument because a table entry's put takes no extra parameter; each
// part of the address thus gets a function of its own with the signature the table wants.
template <uint16_t (*FIELD)(const LogRecord&)>
char* putAddressPart(char* out, const LogRecord& record, FieldContext&) {
    return isSession(record) ? putDecimal(out, FIELD(record)) : nullptr;
}

char* putDomain(char* out, const LogRecord& record, FieldContext& context) {
    if (!isSession(record)) return nullptr;
    // Read as unsigned, since a byte of 0x80 or more in a signed char would give a negative index
    // into the glyphs.
    const auto* domain = reinterpret_cast<const uint8_t*>(recordDomain(record));
    size_t length = recordDomainLength(record);
    for (size_t i = 0; i < length; ++i) {
        const GlyphTable::Glyph& glyph = context.domainGlyphs->glyphs[domain[i]];
        // Moves the whole eight-byte Glyph, its length byte included, and then steps on by the
        // used bytes only. The next glyph covers the rest; the last one leaves up to seven stray
        // bytes past the end, which the 8 in MAX_FIELD_VALUE makes room for.
        std::memcpy(out, &glyph, sizeof glyph);
        out += glyph.length;
    }
    return out;
}

char* putHandshake(char* out, const LogRecord& record, FieldContext&) {
    return isSession(record) ? putWord(out, HANDSHAKE_NAMES[recordHandshake(record)]) : nullptr;
}

char* putProtocol(char* out, const LogRecord& record, FieldContext&) {
    return isSession(record) ? putWord(out, PROTOCOL_NAMES[recordProtocol(record)]) : nullptr;
}

char* putProtocolOption(char* out, const LogRecord& record, FieldContext&) {
    return isSession(record) ? putDecimal(out, recordProtocolOption(record)) : nullptr;
}

// Types 0 to 4 and the sessions carry a duration; 100 hours or more is unknown.
char* putDuration(char* out, const LogRecord& record, FieldContext&) {
    uint8_t type = recordType(record);
    uint32_t duration = recordDuration(record);
    if ((type > RECORD_EXTERNAL && !isSessionType(type)) || duration >= DURATION_UNKNOWN_LIMIT) {
        return nullptr;
    }
    return putDecimal(out, duration);
}

template <uint32_t (*FIELD)(const LogRecord&)>
char* putCount(char* out, const LogRecord& record, FieldContext&) {
    return isSession(record) ? putDecimal(out, FIELD(record)) : nullptr;
}

char* putSent(char* out, const LogRecord& record, FieldContext&) {
    if (!isSession(record)) return nullptr;
    // The first count is widened, and as the sum runs from left to right both additions are made
    // in 64 bits. Three counts of 2,000,000,000 give 6,000,000,000; in 32 bits they would wrap to
    // 1,705,032,704.
    return putDecimal(out, uint64_t{recordNetmailSent(record)} + recordEchomailSent(record) +
                               recordFilesSent(record));
}

char* putReceived(char* out, const LogRecord& record, FieldContext&) {
    if (!isSession(record)) return nullptr;
    return putDecimal(out, uint64_t{recordNetmailReceived(record)} +
                               recordEchomailReceived(record) + recordFilesReceived(record));
}

char* putCps(char* out, const LogRecord& record, FieldContext&) {
    uint64_t cps = 0;
    // The order matters: sessionSpeed is asked only about sessions, and when it returns false the
    // field stays empty.
    if (!isSession(record) || !sessionSpeed(record, cps)) return nullptr;
    return putDecimal(out, cps);
}

char* putVersion(char* out, const LogRecord& record, FieldContext&) {
    if (recordType(record) != RECORD_VERSION) return nullptr;
    // A version record holds its number where others hold their duration, hence the accessor's
    // name.
    return putDecimal(out, recordDuration(record));
}

constexpr FieldKind NUMBER = FieldKind::Number;
constexpr FieldKind WORD = FieldKind::Word;
constexpr FieldKind TEXT = FieldKind::Text;

// The order here is the order of the columns, of the header's names and of the JSON keys. The kind
// is a promise about the value: only TEXT goes through finishText, so a value that may hold a
// comma, quote, tab or backslash must be TEXT, and a NUMBER must be valid JSON without quotes.
constexpr RecordField FIELDS[FIELD_COUNT] = {
    {"log", TEXT, putLog},
    {"time", WORD, putTime},
    {"epoch", NUMBER, putEpoch},
    {"type", WORD, putType},
    {"type_code", NUMBER, putTypeCode},
    {"address", WORD, putAddress},
    {"zone", NUMBER, putAddressPart<recordZone>},
    {"net", NUMBER, putAddressPart<recordNet>},
    {"node", NUMBER, putAddressPart<recordNode>},
    {"point", NUMBER, putAddressPart<recordPoint>},
    {"domain", TEXT, putDomain},
    {"handshake", WORD, putHandshake},
    {"protocol", WORD, putProtocol},
    {"protocol_option", NUMBER, putProtocolOption},
    {"duration", NUMBER, putDuration},
    {"netmail_sent", NUMBER, putCount<recordNetmailSent>},
    {"netmail_received", NUMBER, putCount<recordNetmailReceived>},
    {"echomail_sent", NUMBER, putCount<recordEchomailSent>},
    {"echomail_received", NUMBER, putCount<recordEchomailReceived>},
    {"files_sent", NUMBER, putCount<recordFilesSent>},
    {"files_received", NUMBER, putCount<recordFilesReceived>},
    {"sent", NUMBER, putSent},
    {"received", NUMBER, putReceived},
    {"cps", NUMBER, putCps},
    {"version", NUMBER, putVersion},
};

// ---- the framing -------------------------------------------------------------------------

// What stands before each field in a format's line, and after the last.
struct Frames {
    struct Frame {
        char text[MAX_FRAME];
        uint8_t length;
    };
    std::array<Frame, FIELD_COUNT> before;
    Frame end;
};

// Joins up to three parts: `,"` and `zone` and `":` give the eight bytes `,"zone":`. It is
// evaluated at compile time for the tables below, so a frame longer than MAX_FRAME stops the
// build.
constexpr Frames::Frame frameOf(const char* a, const char* b = "", const char* c = "") {
    Frames::Frame frame{};
    for (const char* part : {a, b, c}) {
        while (*part != '\0') frame.text[frame.length++] = *part++;
    }
    return frame;
}

constexpr Frames framesOf(OutputFormat format) {
    Frames frames{};
    for (int i = 0; i < FIELD_COUNT; ++i) {
        // The first field has no separator: its frame is empty in CSV and TSV and `{"log":` in
        // JSON. Names go into the JSON keys unescaped, so they must hold no quote or backslash.
        const char* comma = i == 0 ? "" : format == OutputFormat::Tsv ? "\t" : ",";
        frames.before[i] = format == OutputFormat::JsonLines
                               ? frameOf(i == 0 ? "{\"" : ",\"", FIELDS[i].name, "\":")
                               : frameOf(comma);
    }
    frames.end = frameOf(format == OutputFormat::JsonLines ? "}\n" : "\n");
    return frames;
}

constexpr Frames CSV_FRAMES = framesOf(OutputFormat::Csv);
constexpr Frames TSV_FRAMES = framesOf(OutputFormat::Tsv);
constexpr Frames JSON_FRAMES = framesOf(OutputFormat::JsonLines);

// The bytes of a value that a format can't write as they are.
constexpr std::array<bool, 256> specialsOf(OutputFormat format) {
    std::array<bool, 256> special{};
    // JSON would also need control characters escaped, but a put writes none, so the quote and the
    // backslash are enough.
    const char* bytes = format == OutputFormat::Csv   ? ",\"\r\n"
                        : format == OutputFormat::Tsv ? "\t\r\n"
                                                      : "\"\\";
    while (*bytes != '\0') special[static_cast<uint8_t>(*bytes++)] = true;
    return special;
}

char* putFrame(char* out, const Frames::Frame& frame) {
    std::memcpy(out, frame.text, MAX_FRAME);
    return out + frame.length;
}

// A text value written plainly at [start, end) as format wants it, at start; returns the
// end. The rare value that must change is copied aside first.
template <OutputFormat FORMAT>
char* finishText(char* start, char* end, FieldContext& context) {
    static constexpr std::array<bool, 256> SPECIAL = specialsOf(FORMAT);
    char* p = start;
    while (p != end && !SPECIAL[static_cast<uint8_t>(*p)]) ++p;
    // The usual case: nothing to change, and the value stays where put wrote it.
    if (p == end) return end;
    if constexpr (FORMAT == OutputFormat::Tsv) {
        // A blank takes the place of one byte, so the length stays the same and no copy is needed.
        for (; p != end; ++p) {
            if (SPECIAL[static_cast<uint8_t>(*p)]) *p = ' ';
        }
        return end;
    }
    // The rewritten value grows and would overrun the bytes still to be read, so they are read
    // from the copy. In CSV the four bytes `a,"b` become the seven of `"a,""b"`; at worst n bytes
    // become 2n + 2.
    context.scratch.assign(start, end);
    char* out = start;
    // CSV gets its quotes here, and only when a special byte was found. JSON's quotes always stand
    // around a text value, and putField writes them.
    if constexpr (FORMAT == OutputFormat::Csv) *out++ = '"';
    for (char c : context.scratch) {
        // CSV doubles a quote; JSON puts a backslash before a quote or a backslash.
        if (c == '"') *out++ = FORMAT == OutputFormat::Csv ? '"' : '\\';
        // CSV leaves a backslash as it is.
        if (c == '\\' && FORMAT == OutputFormat::JsonLines) *out++ = '\\';
        *out++ = c;
    }
    if constexpr (FORMAT == OutputFormat::Csv) *out++ = '"';
    return out;
}

// Field number I of a line in FORMAT, with its frame. The table's entry is a constant, so
// that its put is called directly.
template <OutputFormat FORMAT, const Frames& FRAMES, int I>
[[gnu::always_inline]] inline char* putField(char* out, const LogRecord& record,
                                             FieldContext& context) {
    constexpr RecordField FIELD = FIELDS[I];
    constexpr bool QUOTED = FORMAT == OutputFormat::JsonLines && FIELD.kind != FieldKind::Number;
    // A comma or a tab is one byte written; a key, a word's move.
    constexpr const Frames::Frame& FRAME = FRAMES.before[I];
    if constexpr (FRAME.length <= 1) {
        if constexpr (FRAME.length == 1) *out++ = FRAME.text[0];
    } else {
        out = putFrame(out, FRAME);
    }
    // QUOTED counts as 0 or 1: it leaves a byte free for the opening quote, which is written only
    // once put has returned a value.
    char* start = out + QUOTED;
    char* end = FIELD.put(start, record, context);
    // With no value, CSV and TSV keep just the separator already written, so later columns stay in
    // place. JSON writes null from out, over the byte kept for the quote.
    if (end == nullptr) {
        if constexpr (FORMAT == OutputFormat::JsonLines) {
            std::memcpy(out, "null", 4);
            out += 4;
        }
        return out;
    }
    // Must come before the closing quote, as escaping can move the end.
    if constexpr (FIELD.kind == FieldKind::Text) end = finishText<FORMAT>(start, end, context);
    if constexpr (QUOTED) {
        *out = '"';
        *end++ = '"';
    }
    return end;
}

// The fold over the comma operator runs from left to right, so each field starts where the one
// before it ended and covers the stray bytes that one left behind.
template <OutputFormat FORMAT, const Frames& FRAMES, int... I>
char* putFields(char* out, const LogRecord& record, FieldContext& context,
                std::integer_sequence<int, I...>) {
    ((out = putField<FORMAT, FRAMES, I>(out, record, context)), ...);
    return putFrame(out, FRAMES.end);
}

template <OutputFormat FORMAT>
char* putDataLine(char* out, const LogRecord& record, FieldContext& context) {
    constexpr const Frames& FRAMES = FORMAT == OutputFormat::Csv   ? CSV_FRAMES
                                     : FORMAT == OutputFormat::Tsv ? TSV_FRAMES
                                                                   : JSON_FRAMES;
    return putFields<FORMAT, FRAMES>(out, record, context,
                                     std::make_integer_sequence<int, FIELD_COUNT>{});
}

// The list line in the table's charset: written with the separator's glyph where the table
// writes printable ASCII as itself (every charset a locale has), else byte by byte through
// the table.
char* putTextLine(char* out, const LogRecord& record, FieldContext& context) {
    // Only text lines use textGlyphs; it must be set before one is written.
    const GlyphTable& table = *context.textGlyphs;
    char* end;
    if (table.asciiItself) {
        // In the charset the separator may take several bytes, so it is passed with its length
        // instead of as a character.
        const GlyphTable::Glyph& separator = table.glyphs[static_cast<uint8_t>(LIST_SEPARATOR)];
        end = putListLineWith(out, record.bytes, context.day, separator.bytes, separator.length);
        while (end > out && end[-1] == ' ') --end;
    } else {
        // The blanks are trimmed before conversion here, because in such a charset a blank need
        // not be written as the byte ' '.
        char line[LIST_LINE_SIZE];
        const char* lineEnd = putListLine(line, record.bytes, context.day, false);
        while (lineEnd > line && lineEnd[-1] == ' ') --lineEnd;
        end = out;
        for (const char* p = line; p != lineEnd; ++p) {
            const GlyphTable::Glyph& glyph = table.glyphs[static_cast<uint8_t>(*p)];
            std::memcpy(end, &glyph, sizeof glyph);
            end += glyph.length;
        }
    }
    *end++ = '\n';
    return end;
}

}  // namespace

// The comparison is exact, case included, and format is left untouched when no name matches.
bool findOutputFormat(const char* name, OutputFormat& format) {
    static constexpr struct {
        const char* name;
        OutputFormat format;
    } NAMES[] = {{"text", OutputFormat::Text},
                 {"csv", OutputFormat::Csv},
                 {"tsv", OutputFormat::Tsv},
                 {"jsonl", OutputFormat::JsonLines}};
    for (const auto& known : NAMES) {
        if (std::strcmp(name, known.name) == 0) {
            format = known.format;
            return true;
        }
    }
    return false;
}

void fillGlyphTable(GlyphTable& table, void (*convert)(const char*, size_t, std::string&)) {
    std::string glyph;
    // Starts true and can only fall: one printable ASCII byte written differently sends every text
    // line through the byte by byte path.
    table.asciiItself = true;
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        glyph.clear();
        convert(&byte, 1, glyph);
        // A result of more than four bytes is not cut, which could leave a broken character, but
        // replaced whole by '?', as an empty one is.
        const bool fits = !glyph.empty() && glyph.size() <= GlyphTable::MAX_GLYPH_BYTES;
        GlyphTable::Glyph& g = table.glyphs[b];
        // Clears the bytes behind the glyph, since the whole struct is copied into lines.
        g = {};
        g.length = fits ? static_cast<uint8_t>(glyph.size()) : 1;
        std::memcpy(g.bytes, fits ? glyph.data() : "?", g.length);
        if (b >= 0x20 && b < 0x7F && (g.length != 1 || g.bytes[0] != byte)) {
            table.asciiItself = false;
        }
    }
}

const RecordField* recordFields(int& count) {
    count = FIELD_COUNT;
    return FIELDS;
}

void appendFormatHeader(OutputFormat format, std::string& out) {
    if (format != OutputFormat::Csv && format != OutputFormat::Tsv) return;
    for (int i = 0; i < FIELD_COUNT; ++i) {
        if (i > 0) out += format == OutputFormat::Csv ? ',' : '\t';
        out += FIELDS[i].name;
    }
    out += '\n';
}

size_t recordLineLimit(OutputFormat format, const FieldContext& context) {
    if (format == OutputFormat::Text) {
        // Every byte of the list line as a longest glyph, and one glyph's move more for the
        // overrun and the line end.
        return LIST_LINE_SIZE * GlyphTable::MAX_GLYPH_BYTES + sizeof(GlyphTable::Glyph);
    }
    // A frame, a value escaped at worst to twice its length, and the quotes around it; the
    // frames and values are written a word past their end.
    return FIELD_COUNT * (MAX_FRAME + 2 * MAX_FIELD_VALUE + 2) + 2 * context.logName.size() +
           MAX_FRAME + 16;
}

char* putRecordLine(char* out, OutputFormat format, const LogRecord& record,
                    FieldContext& context) {
    // The caller provides at least recordLineLimit bytes at out for this format and context. The
    // data formats need domainGlyphs set, text needs textGlyphs.
    switch (format) {
        case OutputFormat::Csv:
            return putDataLine<OutputFormat::Csv>(out, record, context);
        case OutputFormat::Tsv:
            return putDataLine<OutputFormat::Tsv>(out, record, context);
        case OutputFormat::JsonLines:
            return putDataLine<OutputFormat::JsonLines>(out, record, context);
        case OutputFormat::Text:
            break;
    }
    return putTextLine(out, record, context);
}
