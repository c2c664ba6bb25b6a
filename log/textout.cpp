// The lists for a pipe or a file: each log indexed as for the screen, its records read in
// chunks from the index and formatted on the worker pool, each chunk into a block of its
// own, the blocks written in order by whichever worker holds the turn while the others
// format on; then, when following, the records appended read on from the old end.
#include "log/textout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "log/logindex.h"
#include "log/logsource.h"
#include "log/mappedblock.h"
#include "log/openlog.h"
#include "log/workers.h"

namespace {

// Records per chunk: most of a slot each (a line of text is about 90 bytes, of CSV 140, of
// JSON 450), so that the chunks share out evenly among the workers and a block is written
// in one go.
constexpr int TEXT_CHUNK_RECORDS = 2048;
constexpr int TABLE_CHUNK_RECORDS = 1024;  // CSV, TSV
constexpr int JSON_CHUNK_RECORDS = 384;
static_assert(TEXT_CHUNK_RECORDS * (sizeof(LogRecord) + 1) <= WORKER_SCRATCH_LIMIT);
// The blocks the workers format into lie in one mapping, a slot each, and stay small:
// fresh pages cost more than the formatting of what fills them, so few are taken and each
// is used again and again. A block that outgrows its slot moves to the heap.
constexpr size_t SLOT_BYTES = 256 * 1024;
constexpr size_t FOLLOW_BLOCK = 64 * 1024;  // log bytes read at a time while following
constexpr size_t FOLLOW_WRITE = 1 << 20;    // the text written when this much has gathered
constexpr auto SLOT_WAIT = std::chrono::milliseconds(10);

// A growing block of text: a window on the slots' mapping, or a heap block of its own.
struct Block {
    char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    bool own = false;
};

// Room for room more bytes; false when there is no memory for it.
bool reserveBlock(Block& block, size_t room) {
    if (block.capacity - block.size >= room) return true;
    size_t wanted = std::max(block.capacity * 2, block.size + room);
    void* grown = nullptr;
    if (block.own) {
        grown = std::realloc(block.data, wanted);
    } else if ((grown = std::malloc(wanted)) != nullptr && block.size > 0) {
        std::memcpy(grown, block.data, block.size);
    }
    if (grown == nullptr) return false;
    block.data = static_cast<char*>(grown);
    block.capacity = wanted;
    block.own = true;
    return true;
}

void freeBlock(Block& block) {
    if (block.own) std::free(block.data);
    block = Block{};
}

// The workers' blocks, kept from one log to the next.
struct Slots {
    char* mapping = nullptr;
    size_t mappingBytes = 0;
    std::vector<Block> blocks;
};

// At least count slots; false when there is no memory for them.
bool reserveSlots(Slots& slots, size_t count) {
    if (slots.blocks.size() >= count) return true;
    for (Block& block : slots.blocks) freeBlock(block);
    unmapBlock(slots.mapping, slots.mappingBytes);
    slots = Slots{};
    size_t bytes = count * SLOT_BYTES;
    auto* mapping = static_cast<char*>(mapBlock(bytes));
    if (mapping == nullptr) return false;
    slots.mapping = mapping;
    slots.mappingBytes = bytes;
    for (size_t i = 0; i < count; ++i) {
        slots.blocks.push_back({mapping + i * SLOT_BYTES, 0, SLOT_BYTES, false});
    }
    return true;
}

void releaseSlots(Slots& slots) {
    for (Block& block : slots.blocks) freeBlock(block);
    unmapBlock(slots.mapping, slots.mappingBytes);
    slots = Slots{};
}

// The output stream, written by one thread at a time.
struct Output {
    FILE* stream;
    std::atomic<bool> failed{false};  // a write went wrong: nothing more is written
    int error = 0;
};

void writeBytes(Output& out, const char* data, size_t size) {
    if (size == 0 || out.failed.load(std::memory_order_relaxed)) return;
    if (std::fwrite(data, 1, size, out.stream) != size) {
        out.error = errno;
        out.failed.store(true);
    }
}

void flushOutput(Output& out) {
    if (!out.failed.load() && std::fflush(out.stream) != 0) {
        out.error = errno;
        out.failed.store(true);
    }
}

void writeText(Output& out, const std::string& text) {
    writeBytes(out, text.data(), text.size());
}

std::string printable(const OutputCharset& charset, const char* name) {
    size_t length = std::strlen(name);
    std::string shown(length, '\0');
    shown.resize(charset.name(name, length, shown.data()));
    return shown;
}

// ---- one log as a record source ------------------------------------------------------------

struct LogSource {
    const OpenLog* log;
    uint8_t number;
};

int readFromLog(const void* context, int first, int n, LogRecord* records, uint8_t* logs) {
    const auto& source = *static_cast<const LogSource*>(context);
    const OpenLog& log = *source.log;
    // A log cut shorter meanwhile gives fewer: what is no longer there isn't printed.
    int got = readLogRecordsAt(log, log.recordIndex[first], records, n);
    std::memset(logs, source.number, static_cast<size_t>(std::max(got, 0)));
    return got;
}

RecordSource sourceOfLog(const LogSource& log) {
    return {log.log->recordCount, readFromLog, &log};
}

// ---- a list on the workers -----------------------------------------------------------------

// The lines of one record source: chunk k is records k * chunkRecords on, formatted into
// slot k % slots.size(), which it may take once chunk k - slots.size() has been written.
struct ListRun {
    const RecordSource* source = nullptr;
    OutputFormat format = OutputFormat::Text;
    int chunkRecords = 0;
    Output* out = nullptr;
    const std::atomic<bool>* halt = nullptr;  // the caller's stop, or null
    Slots* slots = nullptr;
    std::vector<int> ready;  // the chunk each slot holds ready to be written, or -1
    // For each worker, the context of each log the source names.
    std::vector<std::vector<FieldContext>> contexts;
    std::mutex lock;
    std::condition_variable written;
    int nextWrite = 0;     // under lock
    bool writing = false;  // some worker writes the blocks ready in order, under lock
    std::atomic<bool> noMemory{false};
};

bool abandoned(const ListRun& run, const std::atomic<bool>& stop) {
    return stop.load(std::memory_order_relaxed) || run.out->failed.load(std::memory_order_relaxed) ||
           run.noMemory.load(std::memory_order_relaxed) ||
           (run.halt != nullptr && run.halt->load(std::memory_order_relaxed));
}

// Chunk's block is ready: written now, with those after it that are ready, unless another
// worker writes already, which then writes it in its turn.
void publishChunk(ListRun& run, int chunk) {
    const int slots = static_cast<int>(run.ready.size());
    std::unique_lock<std::mutex> guard(run.lock);
    run.ready[static_cast<size_t>(chunk % slots)] = chunk;
    if (run.writing) return;
    run.writing = true;
    for (;;) {
        auto slot = static_cast<size_t>(run.nextWrite % slots);
        if (run.ready[slot] != run.nextWrite) break;
        guard.unlock();
        const Block& block = run.slots->blocks[slot];
        writeBytes(*run.out, block.data, block.size);
        guard.lock();
        run.ready[slot] = -1;
        ++run.nextWrite;
        run.written.notify_all();
    }
    run.writing = false;
}

void formatChunk(void* context, int worker, int chunk, uint8_t* scratch,
                 const std::atomic<bool>& stop) {
    ListRun& run = *static_cast<ListRun*>(context);
    const int slots = static_cast<int>(run.ready.size());
    {
        std::unique_lock<std::mutex> guard(run.lock);
        while (chunk - run.nextWrite >= slots) {
            if (abandoned(run, stop)) return;
            run.written.wait_for(guard, SLOT_WAIT);
        }
    }
    if (abandoned(run, stop)) return;
    auto* records = reinterpret_cast<LogRecord*>(scratch);
    uint8_t* logs = scratch + sizeof(LogRecord) * static_cast<size_t>(run.chunkRecords);
    const int first = chunk * run.chunkRecords;
    const int wanted = std::min(run.chunkRecords, run.source->count - first);
    const int got = run.source->read(run.source->context, first, wanted, records, logs);
    // The block's fields are written once: the blocks lie side by side, and the workers
    // would take each other's cache lines away at every line.
    Block block = run.slots->blocks[static_cast<size_t>(chunk % slots)];
    block.size = 0;
    std::vector<FieldContext>& contexts = run.contexts[static_cast<size_t>(worker)];
    const OutputFormat format = run.format;
    size_t limit = 0;
    char* end = block.data;
    int logNumber = -1;
    FieldContext* field = nullptr;
    for (int k = 0; k < got; ++k) {
        if (logs[k] != logNumber) {
            logNumber = logs[k];
            field = &contexts[static_cast<size_t>(logNumber)];
            limit = recordLineLimit(format, *field);
        }
        if (block.capacity - static_cast<size_t>(end - block.data) < limit) {
            block.size = static_cast<size_t>(end - block.data);
            if (!reserveBlock(block, limit)) {
                run.slots->blocks[static_cast<size_t>(chunk % slots)] = block;
                run.noMemory.store(true);
                return;
            }
            end = block.data + block.size;
        }
        end = putRecordLine(end, format, records[k], *field);
    }
    block.size = static_cast<size_t>(end - block.data);
    run.slots->blocks[static_cast<size_t>(chunk % slots)] = block;
    publishChunk(run, chunk);
}

// Prints every record of source in format, one context per log it names. False when it
// found no memory for its blocks.
bool printSource(const RecordSource& source, OutputFormat format,
                 const std::vector<FieldContext>& logContexts, Slots& slots,
                 Output& out, const std::atomic<bool>* halt) {
    if (source.count <= 0) return true;
    const int chunkRecords = format == OutputFormat::Text        ? TEXT_CHUNK_RECORDS
                             : format == OutputFormat::JsonLines ? JSON_CHUNK_RECORDS
                                                                 : TABLE_CHUNK_RECORDS;
    const int chunks = (source.count + chunkRecords - 1) / chunkRecords;
    const int workers = workerCountFor(chunks);
    ListRun run;
    run.source = &source;
    run.format = format;
    run.chunkRecords = chunkRecords;
    run.out = &out;
    run.halt = halt;
    run.slots = &slots;
    // Enough blocks that the workers format on while one of them writes.
    const auto slotCount = static_cast<size_t>(std::min(chunks, workers + 2));
    if (!reserveSlots(slots, slotCount)) return false;
    run.ready.assign(slotCount, -1);
    run.contexts.assign(static_cast<size_t>(workers), logContexts);
    ChunkWork work{chunks, sizeof(LogRecord) * static_cast<size_t>(chunkRecords) +
                               static_cast<size_t>(chunkRecords),
                   formatChunk, &run};
    runChunks(work, ScanControl{nullptr, nullptr, halt});
    return !run.noMemory.load();
}

// ---- following -----------------------------------------------------------------------------

// The log followed: its file, and where its next record begins.
struct Followed {
    const char* name;
    int descriptor = -1;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t position = 0;
    // The first record shown from position on was printed with the list already.
    bool printedOne = false;
};

bool identify(Followed& followed) {
    struct stat info;
    if (fstat(followed.descriptor, &info) != 0) return false;
    followed.device = static_cast<uint64_t>(info.st_dev);
    followed.inode = static_cast<uint64_t>(info.st_ino);
    return true;
}

// Calls visit(bytes, length) for each whole record of the file open as descriptor from
// offset from on, and returns the end of the last one.
template <typename Visit>
uint64_t walkFile(int descriptor, uint64_t from, Visit visit) {
    uint8_t block[FOLLOW_BLOCK];
    size_t kept = 0;  // the start of a record cut at the block's end, moved to its start
    for (;;) {
        size_t want = sizeof block - kept;
        size_t got = readFileAt(descriptor, from + kept, block + kept, want);
        size_t size = kept + got;
        size_t walked = 0;
        while (size - walked >= RECORD_HEADER_SIZE) {
            size_t length = RECORD_LENGTHS[block[walked + FIELD_TYPE]];
            if (size - walked < length) break;
            visit(block + walked, length);
            walked += length;
        }
        from += walked;
        kept = size - walked;
        std::memmove(block, block + walked, kept);
        if (got < want) return from;
    }
}

// Prints the records from the followed position on that the choice shows, as far as they
// are whole; the position moves behind the last whole record. True when one was printed.
bool printAppended(Followed& followed, const ListChoice& choice, FieldContext& context,
                   Block& text, Output& out, bool& noMemory) {
    const LogFilter* filter =
        choice.filter != nullptr && choice.filter->active ? choice.filter : nullptr;
    const size_t limit = recordLineLimit(choice.format, context);
    bool printed = false;
    text.size = 0;
    followed.position =
        walkFile(followed.descriptor, followed.position, [&](const uint8_t* bytes, size_t length) {
            if (noMemory || !recordShown(choice.showAll, filter, bytes)) return;
            if (followed.printedOne) {
                followed.printedOne = false;
                return;
            }
            if (!reserveBlock(text, limit)) {
                noMemory = true;
                return;
            }
            LogRecord record;
            decodeRecord(bytes, length, record);
            text.size = static_cast<size_t>(
                putRecordLine(text.data + text.size, choice.format, record, context) - text.data);
            printed = true;
            if (text.size >= FOLLOW_WRITE) {
                writeBytes(out, text.data, text.size);
                text.size = 0;
            }
        });
    writeBytes(out, text.data, text.size);
    flushOutput(out);
    return printed;
}

// Looks at what the followed name is now: a log cut shorter or another file goes on from
// its new end, said once on notes. False when the name leads to no file at the moment.
bool checkFollowed(Followed& followed, FILE* notes, const OutputCharset& charset) {
    struct stat named;
    if (stat(followed.name, &named) != 0 || !S_ISREG(named.st_mode)) return false;
    const char* change = nullptr;
    if (static_cast<uint64_t>(named.st_dev) != followed.device ||
        static_cast<uint64_t>(named.st_ino) != followed.inode) {
        int descriptor = open(followed.name, O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) return false;
        close(followed.descriptor);
        followed.descriptor = descriptor;
        if (!identify(followed)) return false;
        change = "replaced";
    } else {
        struct stat opened;
        if (fstat(followed.descriptor, &opened) != 0) return false;
        if (static_cast<uint64_t>(opened.st_size) < followed.position) change = "cut short";
    }
    if (change != nullptr) {
        followed.position = walkFile(followed.descriptor, 0, [](const uint8_t*, size_t) {});
        followed.printedOne = false;
        std::fprintf(notes, "vlgview: %s %s: going on from its new end\n",
                     printable(charset, followed.name).c_str(), change);
        std::fflush(notes);
    }
    return true;
}

// After the list of the log open as descriptor (taken over), whose last shown record lies
// from lastScanOffset on (when shown is set): the records that come, until following ends.
void follow(const char* name, int descriptor, bool shown, uint64_t lastScanOffset,
            const ListChoice& choice, const FieldContext& started, Output& out, FILE* notes,
            const OutputCharset& charset, const ListFollowing& following, ListsOutcome& outcome) {
    Followed followed{name, descriptor};
    if (!identify(followed)) {
        close(descriptor);
        return;
    }
    followed.position = shown ? lastScanOffset : 0;
    followed.printedOne = shown;
    FieldContext context = started;
    Block text;
    bool noMemory = false;
    auto stopped = [&] {
        return out.failed.load() || noMemory ||
               (following.stop != nullptr && following.stop->load());
    };
    // What came while the list was printed, then what comes.
    while (!stopped()) {
        if (printAppended(followed, choice, context, text, out, noMemory)) outcome.matched = true;
        if (stopped() || !following.waitForChange(following.context)) break;
        checkFollowed(followed, notes, charset);
    }
    outcome.noMemory = outcome.noMemory || noMemory;
    freeBlock(text);
    close(followed.descriptor);
}

}  // namespace

ListsOutcome printLogLists(const char* const* names, int count, FILE* stream, FILE* notes,
                           const OutputCharset& charset, const ListChoice& choice,
                           const ListFollowing* following) {
    ListsOutcome outcome;
    const std::atomic<bool>* halt = following != nullptr ? following->stop : nullptr;
    auto halted = [&] { return halt != nullptr && halt->load(); };
    OpenLog log;
    const bool filtered = choice.filter != nullptr && choice.filter->active;
    Output out{stream};
    // Each code page 866 byte as the locale writes it (text) and in UTF-8 (data).
    GlyphTable glyphs[2];
    fillGlyphTable(glyphs[0], charset.text);
    fillGlyphTable(glyphs[1], charset.dataText);
    FieldContext started;
    started.textGlyphs = &glyphs[0];
    started.domainGlyphs = &glyphs[1];
    Slots slots;
    std::string header;
    appendFormatHeader(choice.format, header);
    writeText(out, header);
    bool printedOne = false;
    for (int i = 0; i < count && !out.failed.load() && !halted(); ++i) {
        const char* name = names[i];
        log.showAll = choice.showAll;
        if (filtered) log.filter = *choice.filter;
        PipeCopy copy;
        LogKind kind = openLog(log, name, copy);
        if (kind == LogKind::Unreadable) {
            std::fprintf(notes, "Can't read %s!\n", printable(charset, name).c_str());
            outcome.unreadable = true;
            continue;
        }
        if (kind == LogKind::Pipe) {
            // Records begin at offsets up to the limit; one more byte tells what lies behind.
            readPipe(copy, static_cast<size_t>(indexOffsetLimit()) + LOG_RECORD_SIZE + 1,
                     ScanControl{nullptr, nullptr, halt});
            openPipeCopy(log, copy);
        }
        IndexResult indexed = indexOpenLog(log, ScanControl{nullptr, nullptr, halt});
        if (indexed.end == IndexEnd::NoMemory) {
            std::fprintf(notes, "Not enough memory for %s!\n", printable(charset, name).c_str());
            outcome.noMemory = true;
        } else if (indexed.end == IndexEnd::OffsetLimit) {
            std::fprintf(notes, "%s: larger than 4 GiB, listed up to there\n",
                         printable(charset, name).c_str());
        }
        if (count > 1 && choice.format == OutputFormat::Text) {
            std::string heading = printedOne ? "\n" : "";
            heading += "==> " + printable(charset, name) + " <==\n";
            writeText(out, heading);
        }
        printedOne = true;
        std::vector<FieldContext> contexts{started};
        contexts[0].logName.clear();
        charset.dataName(name, std::strlen(name), contexts[0].logName);
        LogSource source{&log, 0};
        if (!halted() &&
            !printSource(sourceOfLog(source), choice.format, contexts, slots, out, halt)) {
            std::fprintf(notes, "Not enough memory for %s!\n", printable(charset, name).c_str());
            outcome.noMemory = true;
        }
        outcome.matched = outcome.matched || log.recordCount > 0;
        const bool followed = following != nullptr && count == 1 && kind == LogKind::File &&
                              !out.failed.load() && !outcome.noMemory && !halted();
        const int descriptor = followed ? dup(fileno(log.logStream)) : -1;
        const bool shown = log.recordCount > 0;
        const uint64_t lastScanOffset = shown ? log.recordIndex[log.recordCount - 1] : 0;
        closeOpenLog(log);
        releaseRecordIndex(log);
        releasePipeCopy(copy);
        if (descriptor >= 0) {
            flushOutput(out);
            follow(name, descriptor, shown, lastScanOffset, choice, contexts[0], out, notes,
                   charset, *following, outcome);
        }
    }
    releaseSlots(slots);
    flushOutput(out);
    // A reader that went away wants no more and needs no word (SIGPIPE ends the program
    // before this where it isn't ignored).
    if (out.failed.load() && out.error != EPIPE) {
        std::fprintf(notes, "vlgview: can't write the list: %s\n", std::strerror(out.error));
        outcome.writeFailed = true;
    }
    return outcome;
}
