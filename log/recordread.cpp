// Reading log records from a stream or from the open log. The cache refills read the log
// in large blocks and decode records in place; the result is the same as reading record by
// record from the stream.
#include <sys/types.h>

#include <array>
#include <cstring>

#include "log/logindex.h"

namespace {

constexpr size_t BLOCK_SIZE = 128 * 1024;  // the stream reader's block

// A window on a source read from front to back: bytes [head, tail) of buffer are the
// source's next bytes.
struct BlockReader {
    size_t (*fill)(void* source, uint8_t* into, size_t length);  // the source's next bytes
    void* source;
    uint8_t* buffer;
    size_t size;  // of buffer
    size_t head;
    size_t tail;
    bool atEnd;  // the source gave a short read: nothing more will come
};

// Makes at least need bytes available at head, reading at least want bytes when it has
// to read; false when the source ends first.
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
        size_t room = reader.size - reader.tail;
        if (request > room) request = room;
        size_t got = reader.fill(reader.source, reader.buffer + reader.tail, request);
        reader.tail += got;
        have += got;
        if (got < request) {
            reader.atEnd = true;  // the end, or a read error
            break;
        }
    }
    return have >= need;
}

inline bool ensureBytes(BlockReader& reader, size_t need, size_t want) {
    return reader.tail - reader.head >= need || refillBytes(reader, need, want);
}

// Decodes up to n shown records from the reader; consumed receives the bytes up to the
// end of the last one.
int decodeRecords(BlockReader& reader, LogRecord* records, int n, bool showAll,
                  const LogFilter* filter, uint64_t& consumed) {
    uint64_t position = 0;
    consumed = 0;
    int count = 0;
    while (count < n) {
        size_t want = static_cast<size_t>(n - count) * LOG_RECORD_SIZE;
        if (!ensureBytes(reader, RECORD_HEADER_SIZE, want)) break;
        size_t length = RECORD_LENGTHS[reader.buffer[reader.head + FIELD_TYPE]];
        if (!ensureBytes(reader, length, want)) break;
        const uint8_t* bytes = reader.buffer + reader.head;
        reader.head += length;
        position += length;
        if (!recordShown(showAll, filter, bytes)) continue;
        decodeRecord(bytes, length, records[count]);
        ++count;
        consumed = position;
    }
    return count;
}

std::array<uint8_t, BLOCK_SIZE> blockBuffer;

size_t fillFromStream(void* stream, uint8_t* into, size_t length) {
    return std::fread(into, 1, length, static_cast<FILE*>(stream));
}

// The open log read on from an offset.
struct LogCursor {
    const OpenLog* log;
    uint64_t offset;
};

size_t fillFromLog(void* cursor, uint8_t* into, size_t length) {
    LogCursor& at = *static_cast<LogCursor*>(cursor);
    size_t got = readLogBytes(*at.log, at.offset, into, length);
    at.offset += got;
    return got;
}

}  // namespace

bool readLogRecord(LogRecord& record, FILE* stream, bool showAll, const LogFilter* filter) {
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
        if (recordShown(showAll, filter, record.bytes)) return true;
    }
}

int readLogRecords(FILE* stream, LogRecord* records, int n, bool showAll, const LogFilter* filter) {
    if (n <= 0) return 0;
    off_t start = ftello(stream);
    if (start < 0) {
        // A stream without a position can't be put back after a block read.
        int count = 0;
        while (count < n && readLogRecord(records[count], stream, showAll, filter)) ++count;
        return count;
    }
    BlockReader reader{fillFromStream, stream, blockBuffer.data(), blockBuffer.size(), 0, 0, false};
    uint64_t consumed = 0;
    int count = decodeRecords(reader, records, n, showAll, filter, consumed);
    fseeko(stream, start + static_cast<off_t>(consumed), SEEK_SET);
    return count;
}

int readLogRecordsAt(const OpenLog& log, uint64_t offset, LogRecord* records, int n) {
    if (n <= 0) return 0;
    // On the stack: readers on other threads may refill at the same time.
    std::array<uint8_t, 64 * 1024> buffer;
    LogCursor cursor{&log, offset};
    BlockReader reader{fillFromLog, &cursor, buffer.data(), buffer.size(), 0, 0, false};
    uint64_t consumed = 0;
    return decodeRecords(reader, records, n, log.showAll, &log.filter, consumed);
}
