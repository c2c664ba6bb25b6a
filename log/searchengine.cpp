// Finding a text in the list lines exactly as shown, ignoring the case of A to Z: the lines
// are made from the log's bytes in chunks on the workers, nearest first, and only for the
// records whose fields the text's shape can't rule out.
#include "log/searchengine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "log/cellshape.h"
#include "log/listline.h"
#include "log/logsource.h"
#include "log/openlog.h"
#include "log/workers.h"

namespace {

// List records per chunk: small enough that the nearest match stops the others soon, large
// enough that taking a chunk costs nothing against searching it.
constexpr int CHUNK_RECORDS = 8192;
constexpr size_t BLOCK_BYTES = 64 * 1024;  // log bytes read at once
// Lines are searched a batch at a time, while they are still in the cache.
constexpr size_t BATCH_BYTES = 32 * 1024;
constexpr size_t SHORTEST_TEXT = 7;  // of a record in the batch: a type cell and its end
constexpr int BATCH_LINES = BATCH_BYTES / SHORTEST_TEXT + 1;
// The block has room behind it for a four-byte read past its last record.
constexpr size_t BLOCK_ROOM = BLOCK_BYTES + 8;
// The most records a block holds: each is a header at least.
constexpr size_t BLOCK_RECORDS = BLOCK_BYTES / RECORD_HEADER_SIZE + 1;
constexpr size_t SCRATCH_BYTES = BLOCK_ROOM + BATCH_BYTES +
                                 BATCH_LINES * (sizeof(uint32_t) + sizeof(int32_t)) +
                                 BLOCK_RECORDS * (sizeof(uint32_t) + sizeof(int32_t));
static_assert(SCRATCH_BYTES <= WORKER_SCRATCH_LIMIT);
// Texts are separated by a byte no line holds, so that no match runs from one into the next.
constexpr char TEXT_END = '\n';

constexpr uint64_t NO_MATCH = ~uint64_t{0};

// 1 for the session types, 0 for the others.
constexpr auto SESSION_FLAGS = [] {
    std::array<uint8_t, 256> flags{};
    flags[RECORD_INBOUND] = 1;
    flags[RECORD_OUTBOUND] = 1;
    return flags;
}();

// Without a shape, every record's line is made.
constexpr auto EVERY_LINE = [] {
    std::array<uint8_t, 256> verdicts{};
    verdicts.fill(SHAPE_LINE);
    return verdicts;
}();

// The bits of the four bytes behind a record's header that are the body of a record that is
// not a session (duration or version number): the rest belongs to the next record.
constexpr auto SHORT_BODY_MASKS = [] {
    std::array<uint32_t, 256> masks{};
    for (int type = 0; type < 256; ++type) {
        size_t body = recordBodySize(static_cast<uint8_t>(type));
        masks[type] = body == DURATION_BODY_SIZE  ? 0xFFFFFFFFu
                      : body == VERSION_BODY_SIZE ? 0xFFu
                                                  : 0;
    }
    return masks;
}();

bool matchesAt(const char* text, const char* pattern, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        if (text[k] != pattern[k]) return false;
    }
    return true;
}

// Where text[0, length) first holds pattern[0, n), n >= 2, or -1, looked for one place at a
// time from start on.
long findTextFrom(const char* text, size_t length, const char* pattern, size_t n, size_t start) {
    for (size_t i = start; i + n <= length; ++i) {
        if (matchesAt(text + i, pattern, n)) return static_cast<long>(i);
    }
    return -1;
}

#if defined(__x86_64__)
#define VLG_WIDE_SEARCH 1
// The candidates are the places where the pattern's first, middle and last bytes all
// match, 32 places at a time; the processor must have AVX2.
[[gnu::target("avx2")]] long findTextWide(const char* text, size_t length, const char* pattern,
                                          size_t n) {
    const size_t last = n - 1;
    const size_t middle = n / 2;
    const __m256i first = _mm256_set1_epi8(pattern[0]);
    const __m256i centre = _mm256_set1_epi8(pattern[middle]);
    const __m256i final = _mm256_set1_epi8(pattern[last]);
    size_t i = 0;
    for (; i + last + 32 <= length; i += 32) {
        // Loads written out: a lambda here would not be compiled for AVX2.
        const auto* place = reinterpret_cast<const __m256i*>(text + i);
        const auto* placeOfMiddle = reinterpret_cast<const __m256i*>(text + i + middle);
        const auto* placeOfLast = reinterpret_cast<const __m256i*>(text + i + last);
        __m256i hits = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(place), first),
                                        _mm256_cmpeq_epi8(_mm256_loadu_si256(placeOfLast), final));
        hits = _mm256_and_si256(hits, _mm256_cmpeq_epi8(_mm256_loadu_si256(placeOfMiddle), centre));
        auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(hits));
        while (mask != 0) {
            size_t place = i + static_cast<size_t>(__builtin_ctz(mask));
            if (matchesAt(text + place, pattern, n)) return static_cast<long>(place);
            mask &= mask - 1;
        }
    }
    return findTextFrom(text, length, pattern, n, i);
}

// Asked once; the features are read first, as they may not be yet at static initialisation.
const bool WIDE_SEARCH = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

// Where text[0, length) first holds pattern[0, n), n >= 2, or -1: candidates are the places
// where the pattern's first, middle and last bytes all match, sixteen places at a time.
long findText(const char* text, size_t length, const char* pattern, size_t n) {
    if (n > length) return -1;
#if defined(VLG_WIDE_SEARCH)
    if (WIDE_SEARCH) return findTextWide(text, length, pattern, n);
#endif
    size_t i = 0;
#if defined(__SSE2__)
    const size_t last = n - 1;
    const size_t middle = n / 2;
    const __m128i first = _mm_set1_epi8(pattern[0]);
    const __m128i centre = _mm_set1_epi8(pattern[middle]);
    const __m128i final = _mm_set1_epi8(pattern[last]);
    for (; i + last + 16 <= length; i += 16) {
        auto at = [&](size_t k) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + k));
        };
        __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(at(0), first), _mm_cmpeq_epi8(at(last), final));
        hits = _mm_and_si128(hits, _mm_cmpeq_epi8(at(middle), centre));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        while (mask != 0) {
            size_t place = i + static_cast<size_t>(__builtin_ctz(mask));
            if (matchesAt(text + place, pattern, n)) return static_cast<long>(place);
            mask &= mask - 1;
        }
    }
#endif
    return findTextFrom(text, length, pattern, n, i);
}

long findPattern(const char* text, size_t length, const char* pattern, size_t n) {
    if (n == 1) {
        const void* at = std::memchr(text, pattern[0], length);
        return at == nullptr ? -1 : static_cast<const char*>(at) - text;
    }
    return findText(text, length, pattern, n);
}

struct Search {
    const OpenLog* log;
    const char* text;
    size_t length;
    unsigned cells;  // of each line that could take part in holding the text
    // What tells the records whose lines can't hold the text without making them; null when
    // every line is made.
    const TextShape* shape;
    int first;      // the list index searched first
    int direction;  // +1 or -1
    int total;      // records to search
    // The nearest match found yet: its chunk in the high half, its list index in the low
    // half, so that the smaller value is the nearer match.
    std::atomic<uint64_t> best{NO_MATCH};
};

bool nearerChunkMatched(const Search& search, int chunk) {
    return (search.best.load(std::memory_order_relaxed) >> 32) < static_cast<uint64_t>(chunk);
}

void postMatch(Search& search, int chunk, int index) {
    uint64_t match = static_cast<uint64_t>(chunk) << 32 | static_cast<uint32_t>(index);
    uint64_t best = search.best.load();
    while (match < best && !search.best.compare_exchange_weak(best, match)) {
    }
}

// The list records of chunk number chunk, [low, high): chunks go outward from the first
// record searched, in the search's direction.
void chunkRange(const Search& search, int chunk, int& low, int& high) {
    int near = chunk * CHUNK_RECORDS;
    int far = std::min(search.total, near + CHUNK_RECORDS);
    if (search.direction > 0) {
        low = search.first + near;
        high = search.first + far;
    } else {
        high = search.first + 1 - near;
        low = search.first + 1 - far;
    }
}

// The texts of a batch of records, and their list indices. A record's text is those cells of
// its line that could take part in holding what is looked for.
struct Batch {
    char* text;
    uint32_t* starts;  // where each record's text begins
    int32_t* indices;  // each record's list index
    int lines;
    size_t used;
};

// The batch's nearest record in the search's direction whose text holds what is looked
// for, -1 for none.
int matchingLine(const Search& search, const Batch& batch) {
    auto lineAt = [&](size_t offset) {
        return static_cast<int>(std::upper_bound(batch.starts, batch.starts + batch.lines,
                                                 static_cast<uint32_t>(offset)) -
                                batch.starts) -
               1;
    };
    long at = findPattern(batch.text, batch.used, search.text, search.length);
    if (at < 0 || search.direction > 0) return at < 0 ? -1 : lineAt(static_cast<size_t>(at));
    // Backward: the last record that holds it, each one looked at once at most.
    int line = -1;
    size_t from = 0;
    while (at >= 0) {
        line = lineAt(from + static_cast<size_t>(at));
        if (line + 1 >= batch.lines) break;
        from = batch.starts[line + 1];
        at = findPattern(batch.text + from, batch.used - from, search.text, search.length);
    }
    return line;
}

// Formats the chunk's shown records that the shape lets through, lower-cased, straight from
// the log's bytes, and searches them a batch at a time. A chunk begins at its first record's
// scan offset and ends with its last shown record, at the next chunk's scan offset.
void searchChunk(void* context, int, int chunk, uint8_t* scratch, const std::atomic<bool>& stop) {
    Search& search = *static_cast<Search*>(context);
    if (nearerChunkMatched(search, chunk)) return;
    const OpenLog& log = *search.log;
    int low = 0;
    int high = 0;
    chunkRange(search, chunk, low, high);

    uint8_t* block = scratch;
    uint8_t* lines = scratch + BLOCK_ROOM + BATCH_BYTES;
    Batch batch{reinterpret_cast<char*>(scratch + BLOCK_ROOM), reinterpret_cast<uint32_t*>(lines),
                reinterpret_cast<int32_t*>(lines + BATCH_LINES * sizeof(uint32_t)), 0, 0};
    // The records of a block that are to be asked about or made: where each lies, its list
    // index.
    uint8_t* picks = lines + BATCH_LINES * (sizeof(uint32_t) + sizeof(int32_t));
    auto* places = reinterpret_cast<uint32_t*>(picks);
    auto* pickedIndices = reinterpret_cast<int32_t*>(picks + BLOCK_RECORDS * sizeof(uint32_t));
    LocalDay day = NO_LOCAL_DAY;
    ShapeDay shapeDay;
    const TextShape* shape = search.shape;
    const uint8_t* verdicts = shape != nullptr ? textShapeVerdicts(*shape) : EVERY_LINE.data();
    LogRecord shortRecord{};
    const uint32_t showAll = log.showAll ? 1 : 0;
    // With a filter, what the list shows is known record by record.
    const LogFilter* filter = log.filter.active ? &log.filter : nullptr;
    uint64_t offset = log.recordIndex[low];  // of the next byte to read
    const uint64_t end = high < log.recordCount ? log.recordIndex[high] : ~uint64_t{0};
    int next = low;   // list index of the next shown record
    int found = -1;   // the chunk's nearest match yet
    size_t kept = 0;  // a record cut at the block's end, moved to its start

    auto searchBatch = [&] {
        int line = batch.lines == 0 ? -1 : matchingLine(search, batch);
        if (line >= 0) found = batch.indices[line];
        batch.lines = 0;
        batch.used = 0;
        return line >= 0 && search.direction > 0;  // forward, the first match is the nearest
    };

    while (next < high) {
        if (stop.load(std::memory_order_relaxed) || nearerChunkMatched(search, chunk)) return;
        size_t want = BLOCK_BYTES - kept;
        if (end - offset < want) want = static_cast<size_t>(end - offset);
        size_t got = want == 0 ? 0 : readLogBytes(log, offset, block + kept, want);
        if (got == 0) break;  // the log ended before the index does: it shrank
        offset += got;
        size_t size = kept + got;
        std::memset(block + size, 0, 4);  // what a body's read past the last record sees
        // First the records' places, without a branch on their types, which come in no order
        // a branch could guess: a record that begins a session's length before the block's
        // end is whole; the last few are looked at one by one.
        size_t at = 0;
        int picked = 0;
        const size_t wholeBefore = size >= LOG_RECORD_SIZE ? size - LOG_RECORD_SIZE + 1 : 0;
        while (at < wholeBefore && next < high) {
            const uint8_t type = block[at + FIELD_TYPE];
            uint32_t shown = SESSION_FLAGS[type] | showAll;
            if (filter != nullptr && shown != 0) shown = filterHolds(*filter, block + at);
            places[picked] = static_cast<uint32_t>(at);
            pickedIndices[picked] = next;
            picked += static_cast<int>(shown & (verdicts[type] != SHAPE_NEVER));
            next += static_cast<int>(shown);
            at += RECORD_LENGTHS[type];
        }
        while (size - at >= RECORD_HEADER_SIZE && next < high) {
            const uint8_t type = block[at + FIELD_TYPE];
            const size_t length = RECORD_LENGTHS[type];
            if (size - at < length) break;
            uint32_t shown = SESSION_FLAGS[type] | showAll;
            if (filter != nullptr && shown != 0) shown = filterHolds(*filter, block + at);
            places[picked] = static_cast<uint32_t>(at);
            pickedIndices[picked] = next;
            picked += static_cast<int>(shown & (verdicts[type] != SHAPE_NEVER));
            next += static_cast<int>(shown);
            at += length;
        }
        // Then the lines of the records picked, those the shape lets through.
        for (int k = 0; k < picked; ++k) {
            const uint8_t* record = block + places[k];
            const uint8_t type = record[FIELD_TYPE];
            if (batch.lines == BATCH_LINES || batch.used > BATCH_BYTES - LIST_LINE_SIZE) {
                if (searchBatch()) {
                    postMatch(search, chunk, found);
                    return;
                }
            }
            // A session's bytes are its LogRecord; a shorter record's are its header and its
            // duration, in a LogRecord whose other fields stay zero. Both are made for every
            // record and one is chosen: sessions and other records come mixed.
            std::memcpy(shortRecord.bytes, record, RECORD_HEADER_SIZE);
            storeLe32(shortRecord.bytes + FIELD_DURATION,
                      loadLe32(record + RECORD_HEADER_SIZE) & SHORT_BODY_MASKS[type]);
            record = RECORD_LENGTHS[type] == LOG_RECORD_SIZE ? record : shortRecord.bytes;
            if (verdicts[type] == SHAPE_ASK && !lineMayHold(*shape, shapeDay, record, day)) {
                continue;
            }
            batch.indices[batch.lines] = pickedIndices[k];
            batch.starts[batch.lines++] = static_cast<uint32_t>(batch.used);
            char* out = putLowerCells(batch.text + batch.used, record, day, search.cells, TEXT_END);
            batch.used = static_cast<size_t>(out - batch.text);
        }
        kept = size - at;
        std::memmove(block, block + at, kept);
    }
    searchBatch();
    if (found >= 0) postMatch(search, chunk, found);
}

}  // namespace

int findInList(const OpenLog& log, const char* text, int from, int direction,
               const ScanControl& control) {
    const int count = log.recordCount;
    const int first = from + direction;
    if (first < 0 || first >= count || log.recordIndex == nullptr) return SEARCH_NOT_FOUND;
    size_t length = std::strlen(text);
    if (length == 0) return first;  // every line holds the empty text
    TextShape* shape = makeTextShape(text, length);
    unsigned cells = shape == nullptr ? ALL_CELLS : textShapeCells(*shape);
    if (cells == 0) {
        freeTextShape(shape);
        return SEARCH_NOT_FOUND;
    }
    Search search;
    search.shape = shape != nullptr && textShapeSorts(*shape) ? shape : nullptr;
    search.log = &log;
    search.text = text;
    search.length = length;
    search.cells = cells;
    search.first = first;
    search.direction = direction;
    search.total = direction > 0 ? count - first : first + 1;
    const ChunkWork work{(search.total + CHUNK_RECORDS - 1) / CHUNK_RECORDS, SCRATCH_BYTES,
                         searchChunk, &search};
    const bool ran = runChunks(work, control);
    freeTextShape(shape);
    if (!ran) return SEARCH_ABORTED;
    uint64_t best = search.best.load();
    return best == NO_MATCH ? SEARCH_NOT_FOUND : static_cast<int>(static_cast<uint32_t>(best));
}

void lowerAsciiLetters(char* text) {
    for (char* p = text; *p != '\0'; ++p) {
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    }
}
