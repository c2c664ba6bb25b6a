// Reading log records and building the index of shown records. The scan and the cache
// refills read the log in large blocks and decode records in place; the result is the
// same as reading record by record from the stream.
#include "viewer/logindex.h"

#include <sys/types.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "viewer/viewerstate.h"

namespace {

constexpr size_t BLOCK_SIZE = 128 * 1024;

uint64_t offsetLimit = MAX_INDEX_OFFSET;

// A window on the stream: bytes [head, tail) of buffer are the stream's next bytes.
struct BlockReader {
    FILE* stream;
    uint8_t* buffer;
    size_t head;
    size_t tail;
    bool atEnd;  // the stream gave a short read: nothing more will come
};

// Makes at least need bytes available at head, reading at least want bytes when it has
// to read; false when the stream ends first.
[[gnu::noinline]] bool refillBytes(BlockReader& reader, size_t need, size_t want) {
    size_t have = reader.tail - reader.head;
    if (reader.atEnd) return false;
    if (reader.head != 0) {
        std::memmove(reader.buffer, reader.buffer + reader.head, have);
        reader.head = 0;
        reader.tail = have;
    }
    while (have < need) {
        size_t request = need - have > want ? need - have : want;
        size_t room = BLOCK_SIZE - reader.tail;
        if (request > room) request = room;
        size_t got = std::fread(reader.buffer + reader.tail, 1, request, reader.stream);
        reader.tail += got;
        have += got;
        if (got < request) {
            reader.atEnd = true;  // end of file or a read error
            break;
        }
    }
    return have >= need;
}

inline bool ensureBytes(BlockReader& reader, size_t need, size_t want) {
    return reader.tail - reader.head >= need || refillBytes(reader, need, want);
}

// 1 for the session types, 0 for the others.
constexpr std::array<uint8_t, 256> SESSION_TYPES = [] {
    std::array<uint8_t, 256> flags{};
    flags[RECORD_INBOUND] = 1;
    flags[RECORD_OUTBOUND] = 1;
    return flags;
}();

std::array<uint8_t, BLOCK_SIZE> blockBuffer;

// The entry just appended has passed (or met) the remembered offset: the highlight goes to
// it, or to the entry before, whose scan range holds the remembered offset.
void refindAfterAppend(ViewerState& viewer, uint32_t entry, int32_t& refound) {
    uint32_t& remembered = viewer.rememberedOffset;
    if (remembered == NO_REMEMBERED_OFFSET || entry < remembered) return;
    int count = viewer.recordCount;
    if (entry == remembered) {
        refound = count - 1;
    } else {
        refound = count >= 2 ? count - 2 : 0;
    }
    remembered = NO_REMEMBERED_OFFSET;
}

// The scan ended without an entry passing the remembered offset. When the end of the
// last shown record lies at or beyond the remembered offset, the remembered record lies
// inside that record's scan range (it is that record when a session was highlighted with
// all records shown), so the last record takes the highlight. When the end lies below
// it, the remembered record is behind every shown record and the last one is the
// nearest. The offset is used up either way (also on an empty list), so it can't act on
// a later indexing of another file.
void refindAtEnd(ViewerState& viewer, int32_t& refound) {
    if (viewer.rememberedOffset == NO_REMEMBERED_OFFSET) return;
    if (viewer.recordCount > 0) refound = viewer.recordCount - 1;
    viewer.rememberedOffset = NO_REMEMBERED_OFFSET;
}

}  // namespace

bool readLogRecord(LogRecord& record, FILE* stream, bool showAll) {
    std::memset(record.bytes, 0, LOG_RECORD_SIZE);
    for (;;) {
        if (std::fread(record.bytes, 1, RECORD_HEADER_SIZE, stream) != RECORD_HEADER_SIZE) {
            return false;
        }
        uint8_t type = recordType(record);
        size_t body = recordBodySize(type);
        if (body != 0) {
            size_t field = recordBodyField(type);
            if (std::fread(record.bytes + field, 1, body, stream) != body) return false;
        }
        if (isSessionType(type) || showAll) return true;
    }
}

int readLogRecords(FILE* stream, LogRecord* records, int n, bool showAll) {
    if (n <= 0) return 0;
    off_t start = ftello(stream);
    if (start < 0) {
        // A stream without a position can't be put back after a block read.
        int count = 0;
        while (count < n && readLogRecord(records[count], stream, showAll)) ++count;
        return count;
    }
    BlockReader reader{stream, blockBuffer.data(), 0, 0, false};
    uint64_t consumed = 0;  // bytes of the stream behind the last record returned
    uint64_t position = 0;
    int count = 0;
    while (count < n) {
        size_t want = static_cast<size_t>(n - count) * LOG_RECORD_SIZE;
        if (!ensureBytes(reader, RECORD_HEADER_SIZE, want)) break;
        size_t length = RECORD_LENGTHS[reader.buffer[reader.head + FIELD_TYPE]];
        if (!ensureBytes(reader, length, want)) break;
        const uint8_t* bytes = reader.buffer + reader.head;
        reader.head += length;
        position += length;
        if (!showAll && !isSessionType(bytes[FIELD_TYPE])) continue;
        decodeRecord(bytes, length, records[count]);
        ++count;
        consumed = position;
    }
    fseeko(stream, start + static_cast<off_t>(consumed), SEEK_SET);
    return count;
}

int32_t buildRecordIndex(ViewerState& viewer, FILE* stream) {
    releaseRecordIndex(viewer);
    int32_t refound = NO_REFOUND_INDEX;
    int capacity = INDEX_GROWTH;
    viewer.recordIndex = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * capacity));
    if (viewer.recordIndex == nullptr) return refound;

    off_t start = ftello(stream);
    BlockReader reader{stream, blockBuffer.data(), 0, 0, false};
    uint64_t position = start > 0 ? static_cast<uint64_t>(start) : 0;
    uint64_t scanOffset = position;  // where reading for the next shown record begins
    const uint8_t showAllFlag = viewer.showAll ? 1 : 0;
    for (;;) {
        // Fast path, while whole records are buffered, the index has room and every
        // buffered offset fits an entry: no branch that depends on the record's type.
        if (position + (reader.tail - reader.head) <= offsetLimit) {
            const uint8_t* buffer = reader.buffer;
            size_t head = reader.head;
            const size_t tail = reader.tail;
            int count = viewer.recordCount;
            uint32_t* index = viewer.recordIndex;
            const uint32_t remembered = viewer.rememberedOffset;
            while (head + LOG_RECORD_SIZE <= tail && count < capacity) {
                uint8_t type = buffer[head + FIELD_TYPE];
                uint32_t shown = SESSION_TYPES[type] | showAllFlag;
                uint32_t entry = static_cast<uint32_t>(scanOffset);
                index[count] = entry;  // kept only when shown
                count += static_cast<int>(shown);
                head += RECORD_LENGTHS[type];
                position += RECORD_LENGTHS[type];
                // scanOffset = position when shown, with a mask: sessions and other
                // records mix at random, so a branch here would be mispredicted.
                scanOffset += (position - scanOffset) & (0 - static_cast<uint64_t>(shown));
                if ((static_cast<uint32_t>(entry >= remembered) & shown) != 0) {
                    viewer.recordCount = count;
                    refindAfterAppend(viewer, entry, refound);
                    break;  // rememberedOffset is used up: back with the new value
                }
            }
            reader.head = head;
            viewer.recordCount = count;
        }

        // One record with every check: at the end of the buffer, when the index is full,
        // and near the offset limit.
        if (!ensureBytes(reader, RECORD_HEADER_SIZE, BLOCK_SIZE)) break;
        uint8_t type = reader.buffer[reader.head + FIELD_TYPE];
        size_t length = RECORD_LENGTHS[type];
        if (!ensureBytes(reader, length, BLOCK_SIZE)) break;
        reader.head += length;
        position += length;
        if (showAllFlag == 0 && !isSessionType(type)) continue;
        // An entry is 32 bits: a record that can't be reached from one is not shown,
        // nor is anything behind it.
        if (scanOffset > offsetLimit) break;
        if (viewer.recordCount == capacity) {
            capacity += INDEX_GROWTH;
            void* grown = std::realloc(viewer.recordIndex, sizeof(uint32_t) * capacity);
            if (grown == nullptr) {
                releaseRecordIndex(viewer);
                viewer.rememberedOffset = NO_REMEMBERED_OFFSET;
                return refound;
            }
            viewer.recordIndex = static_cast<uint32_t*>(grown);
        }
        uint32_t entry = static_cast<uint32_t>(scanOffset);
        viewer.recordIndex[viewer.recordCount++] = entry;
        refindAfterAppend(viewer, entry, refound);
        scanOffset = position;
    }
    refindAtEnd(viewer, refound);
    return refound;
}

void releaseRecordIndex(ViewerState& viewer) {
    std::free(viewer.recordIndex);
    viewer.recordIndex = nullptr;
    viewer.recordCount = 0;
}

void setIndexOffsetLimit(uint64_t limit) {
    // Never above MAX_INDEX_OFFSET: an entry must not read as NO_REMEMBERED_OFFSET.
    offsetLimit = limit < MAX_INDEX_OFFSET ? limit : MAX_INDEX_OFFSET;
}
