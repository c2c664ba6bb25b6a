// The lists for a pipe or a file: each log's bytes cut in chunks that the worker pool walks
// and formats at once, with no index (a chunk's records begin where the walks from its
// first bytes meet), each chunk into a block of its own, the blocks written in order by
// whichever worker holds the turn while the others format on; then, when following, the
// records appended read on from the old end.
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
#include <memory>
#include <mutex>
#include <vector>

#include "log/indexcrew.h"
#include "log/indexscan.h"
#include "log/logindex.h"
#include "log/logsource.h"
#include "log/mappedblock.h"
#include "log/openlog.h"
#include "log/workers.h"

namespace {

// Log bytes per chunk: a few thousand records, whose lines fill most of a slot (a session's
// line of text is about 90 bytes, of CSV 150, of JSON 450, beside its 61 bytes in the log),
// so that the chunks share out evenly among the workers and a block is written in one go.
constexpr uint64_t TEXT_CHUNK_BYTES = 128 * 1024;
constexpr uint64_t TABLE_CHUNK_BYTES = 96 * 1024;  // CSV, TSV
constexpr uint64_t JSON_CHUNK_BYTES = 40 * 1024;
// A chunk's reads; the meeting of the walks at its start is looked for in one of them.
constexpr size_t CHUNK_WINDOW_BYTES = 64 * 1024;
static_assert(CHUNK_WINDOW_BYTES >= MEETING_BYTES + LOG_RECORD_SIZE &&
              CHUNK_WINDOW_BYTES <= WORKER_SCRATCH_LIMIT);
// The blocks the workers format into lie in one mapping, a slot each, used again and again:
// fresh pages cost more than the formatting of what fills them, so a slot's pages are
// touched only as far as its lines reach. A block that outgrows its slot moves to the heap.
constexpr size_t SLOT_BYTES = 512 * 1024;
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

// The output stream, written by one thread at a time: straight to its descriptor where it
// has one (the blocks are large already), else through the stream.
struct Output {
    FILE* stream;
    int descriptor;
    std::atomic<bool> failed{false};  // a write went wrong: nothing more is written
    int error = 0;
};

Output outputOn(FILE* stream) {
    std::fflush(stream);  // what the caller wrote comes first
    return Output{stream, fileno(stream)};
}

void writeBytes(Output& out, const char* data, size_t size) {
    if (size == 0 || out.failed.load(std::memory_order_relaxed)) return;
    if (out.descriptor < 0) {
        if (std::fwrite(data, 1, size, out.stream) == size) return;
        out.error = errno;
        out.failed.store(true);
        return;
    }
    while (size > 0) {
        ssize_t done = ::write(out.descriptor, data, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            out.error = done < 0 ? errno : EIO;
            out.failed.store(true);
            return;
        }
        data += done;
        size -= static_cast<size_t>(done);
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

// One log's records, chunk by chunk of its bytes: a chunk's records begin where the walks
// from its first bytes meet and end where the next chunk's do, so that the chunks need no
// index and are read at once on every core.
struct LogChunks {
    ScanSource bytes;
    uint64_t chunkBytes;
    int chunkCount;
    bool showAll;
    const LogFilter* filter;  // null for none
    uint8_t number;           // among the names printed
    // Where each chunk's records begin, once a worker has found it: a chunk's start is the
    // end of the one before.
    std::unique_ptr<std::atomic<uint64_t>[]> starts;
    // Set by the chunk that reads to the end: where the last whole record ends.
    std::atomic<uint64_t> walkedTo{0};
};

constexpr uint64_t START_UNKNOWN = ~uint64_t{0};
constexpr uint64_t NO_START = ~uint64_t{1};  // the walks at its first bytes don't meet

// Where the records of chunk number chunk begin: 0 for the first, the end of the log past
// the last; false when the walks at its start don't meet within it.
bool chunkStart(LogChunks& log, Window& window, int chunk, uint64_t& start) {
    const uint64_t from = static_cast<uint64_t>(chunk) * log.chunkBytes;
    if (chunk == 0 || from >= log.bytes.size) {
        start = std::min(from, log.bytes.size);
        return true;
    }
    std::atomic<uint64_t>& known = log.starts[static_cast<size_t>(chunk)];
    uint64_t found = known.load(std::memory_order_relaxed);
    if (found == START_UNKNOWN) {
        uint64_t until = std::min(from + log.chunkBytes, log.bytes.size);
        found = findMeeting(window, from, until, found) ? found : NO_START;
        known.store(found, std::memory_order_relaxed);
    }
    start = found;
    return found != NO_START;
}

void readLogChunk(void* context, int chunk, uint8_t* scratch, RecordVisit visit,
                  void* visitContext) {
    auto& log = *static_cast<LogChunks*>(context);
    Window window = windowOn(log.bytes, scratch, CHUNK_WINDOW_BYTES);
    uint64_t position = 0;
    // A chunk whose walks don't meet is walked by the one before.
    if (!chunkStart(log, window, chunk, position)) return;
    uint64_t end = 0;
    for (int next = chunk + 1; !chunkStart(log, window, next, end); ++next) {
    }
    LogRecord record;
    while (position < end) {
        // The records that lie whole in the window (which the meetings may have moved
        // elsewhere), then a read from the one that doesn't.
        if ((position < window.base || position > window.base + window.length) &&
            !cover(window, position, RECORD_HEADER_SIZE, CHUNK_WINDOW_BYTES)) {
            break;
        }
        size_t at = static_cast<size_t>(position - window.base);
        size_t need = RECORD_HEADER_SIZE;
        while (position < end && window.length - at >= RECORD_HEADER_SIZE) {
            const uint8_t* bytes = window.data + at;
            size_t length = RECORD_LENGTHS[bytes[FIELD_TYPE]];
            if (window.length - at < length) {
                need = length;
                break;
            }
            at += length;
            position += length;
            if (!recordShown(log.showAll, log.filter, bytes)) continue;
            decodeRecord(bytes, length, record);
            visit(visitContext, record, log.number);
        }
        // The log's end, or one cut short there.
        if (position < end && !cover(window, position, need, CHUNK_WINDOW_BYTES)) break;
    }
    if (end == log.bytes.size) log.walkedTo.store(position);
}

// ---- a list on the workers -----------------------------------------------------------------

// The lines of one record source: chunk k is formatted into slot k % slots.size(), which it
// may take once chunk k - slots.size() has been written. The blocks are written in order
// by whichever worker holds the turn; the others format on meanwhile, and take no lock
// unless they must wait for a slot.
struct ListRun {
    const RecordSource* source = nullptr;
    OutputFormat format = OutputFormat::Text;
    Output* out = nullptr;
    const std::atomic<bool>* halt = nullptr;  // the caller's stop, or null
    WorkProgress* progress = nullptr;         // the caller's tally of chunks done, or null
    Slots* slots = nullptr;
    // The chunk each slot holds ready to be written, or -1.
    std::unique_ptr<std::atomic<int>[]> ready;
    int slotCount = 0;
    // For each worker, the context of each log the source names.
    std::vector<std::vector<FieldContext>> contexts;
    std::atomic<int> nextWrite{0};
    std::atomic<bool> writing{false};  // some worker holds the turn to write
    std::atomic<int> waiting{0};       // workers waiting for a slot
    std::mutex lock;                   // for those waits
    std::condition_variable written;
    std::atomic<bool> printed{false};
    std::atomic<bool> noMemory{false};
};

bool abandoned(const ListRun& run, const std::atomic<bool>& stop) {
    return stop.load(std::memory_order_relaxed) || run.out->failed.load(std::memory_order_relaxed) ||
           run.noMemory.load(std::memory_order_relaxed) ||
           (run.halt != nullptr && run.halt->load(std::memory_order_relaxed));
}

// Waits until chunk may take its slot; false when the work was abandoned meanwhile.
bool waitForSlot(ListRun& run, int chunk, const std::atomic<bool>& stop) {
    if (chunk - run.nextWrite.load() < run.slotCount) return true;
    std::unique_lock<std::mutex> guard(run.lock);
    ++run.waiting;
    while (chunk - run.nextWrite.load() >= run.slotCount && !abandoned(run, stop)) {
        run.written.wait_for(guard, SLOT_WAIT);
    }
    --run.waiting;
    return !abandoned(run, stop);
}

// Chunk's block is ready: written now, with those after it that are ready, unless another
// worker holds the turn, which then writes it. The one whose turn ends looks once more, so
// that a block made ready at that moment is not left behind.
void publishChunk(ListRun& run, int chunk) {
    run.ready[static_cast<size_t>(chunk % run.slotCount)].store(chunk);
    for (;;) {
        if (run.writing.exchange(true)) return;
        int next = run.nextWrite.load();
        for (;; ++next) {
            auto slot = static_cast<size_t>(next % run.slotCount);
            if (run.ready[slot].load() != next) break;
            const Block& block = run.slots->blocks[slot];
            writeBytes(*run.out, block.data, block.size);
            run.ready[slot].store(-1);
            run.nextWrite.store(next + 1);
            if (run.waiting.load() > 0) {
                std::lock_guard<std::mutex> guard(run.lock);
                run.written.notify_all();
            }
        }
        run.writing.store(false);
        if (run.ready[static_cast<size_t>(next % run.slotCount)].load() != next) return;
    }
}

// One chunk's lines as they are formatted. The block's fields are kept here and written
// back once: the blocks lie side by side, and the workers would take each other's cache
// lines away at every line.
struct ChunkLines {
    ListRun* run;
    std::vector<FieldContext>* contexts;
    Block block;
    char* end;
    int log = -1;
    FieldContext* field = nullptr;
    size_t limit = 0;
    bool failed = false;
};

void addLine(void* context, const LogRecord& record, int log) {
    auto& lines = *static_cast<ChunkLines*>(context);
    if (log != lines.log) {
        lines.log = log;
        lines.field = &(*lines.contexts)[static_cast<size_t>(log)];
        lines.limit = recordLineLimit(lines.run->format, *lines.field);
    }
    Block& block = lines.block;
    if (block.capacity - static_cast<size_t>(lines.end - block.data) < lines.limit) {
        block.size = static_cast<size_t>(lines.end - block.data);
        if (lines.failed || !reserveBlock(block, lines.limit)) {
            lines.failed = true;
            return;
        }
        lines.end = block.data + block.size;
    }
    lines.end = putRecordLine(lines.end, lines.run->format, record, *lines.field);
}

void formatChunk(void* context, int worker, int chunk, uint8_t* scratch,
                 const std::atomic<bool>& stop) {
    ListRun& run = *static_cast<ListRun*>(context);
    if (abandoned(run, stop) || !waitForSlot(run, chunk, stop)) return;
    Block& slot = run.slots->blocks[static_cast<size_t>(chunk % run.slotCount)];
    ChunkLines lines{&run, &run.contexts[static_cast<size_t>(worker)], slot, slot.data};
    run.source->readChunk(run.source->context, chunk, scratch, addLine, &lines);
    lines.block.size = static_cast<size_t>(lines.end - lines.block.data);
    slot = lines.block;
    if (lines.failed) {
        run.noMemory.store(true);
        return;
    }
    if (lines.block.size > 0) run.printed.store(true, std::memory_order_relaxed);
    publishChunk(run, chunk);
    if (run.progress != nullptr) run.progress->done.fetch_add(1, std::memory_order_relaxed);
}

// Prints every record of source in format, one context per log it names, control asked
// meanwhile and told the chunks done; true in printed when a record was. False when it
// found no memory for its blocks.
bool printSource(const RecordSource& source, OutputFormat format,
                 const std::vector<FieldContext>& logContexts, Slots& slots, Output& out,
                 const ScanControl& control, bool& printed) {
    if (source.chunkCount <= 0) return true;
    const int workers = workerCountFor(source.chunkCount);
    ListRun run;
    run.source = &source;
    run.format = format;
    run.out = &out;
    run.halt = control.stop;
    run.progress = control.progress;
    run.slots = &slots;
    // Enough blocks that the workers format on while one of them writes.
    run.slotCount = std::min(source.chunkCount, 2 * workers + 2);
    if (!reserveSlots(slots, static_cast<size_t>(run.slotCount))) return false;
    run.ready = std::make_unique<std::atomic<int>[]>(static_cast<size_t>(run.slotCount));
    for (int i = 0; i < run.slotCount; ++i) run.ready[static_cast<size_t>(i)].store(-1);
    run.contexts.assign(static_cast<size_t>(workers), logContexts);
    if (run.progress != nullptr) {
        restartProgress(*run.progress);
        run.progress->total.store(static_cast<uint64_t>(source.chunkCount));
    }
    ChunkWork work{source.chunkCount, source.scratchBytes, formatChunk, &run};
    runChunks(work, control);
    printed = printed || run.printed.load();
    return !run.noMemory.load();
}

// What every list printed to one output shares: the output, the charsets' tables, the
// context a log's lines start from, the workers' blocks.
struct Printer {
    Output out;
    GlyphTable glyphs[2] = {};  // each code page 866 byte as the locale writes it, in UTF-8
    FieldContext started = {};
    Slots slots = {};
};

void startPrinter(Printer& printer, const OutputCharset& charset, OutputFormat format) {
    fillGlyphTable(printer.glyphs[0], charset.text);
    fillGlyphTable(printer.glyphs[1], charset.dataText);
    printer.started.textGlyphs = &printer.glyphs[0];
    printer.started.domainGlyphs = &printer.glyphs[1];
    std::string header;
    appendFormatHeader(format, header);
    writeText(printer.out, header);
}

// Gives the printer's memory back and says why the text could not be written, if so.
void endPrinter(Printer& printer, FILE* notes, ListsOutcome& outcome) {
    releaseSlots(printer.slots);
    Output& out = printer.out;
    flushOutput(out);
    // A reader that went away wants no more and needs no word (SIGPIPE ends the program
    // before this where it isn't ignored).
    if (out.failed.load() && out.error != EPIPE) {
        std::fprintf(notes, "vlgview: can't write the list: %s\n", std::strerror(out.error));
        outcome.writeFailed = true;
    }
}

// The context of log name's lines: its name as the log field gives it.
FieldContext contextOf(const Printer& printer, const OutputCharset& charset, const char* name) {
    FieldContext context = printer.started;
    charset.dataName(name, std::strlen(name), context.logName);
    return context;
}

// ---- following -----------------------------------------------------------------------------

// The log followed: its file, and where its next record begins.
struct Followed {
    const char* name;
    int descriptor = -1;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t position = 0;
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
        std::fprintf(notes, "vlgview: %s %s: going on from its new end\n",
                     printable(charset, followed.name).c_str(), change);
        std::fflush(notes);
    }
    return true;
}

// After the list of the log open as descriptor (taken over), whose records were printed up
// to position: the records that come, until following ends.
void follow(const char* name, int descriptor, uint64_t position, const ListChoice& choice,
            const FieldContext& started, Output& out, FILE* notes, const OutputCharset& charset,
            const ListFollowing& following, const std::atomic<bool>* halt,
            ListsOutcome& outcome) {
    Followed followed{name, descriptor};
    if (!identify(followed)) {
        close(descriptor);
        return;
    }
    followed.position = position;
    FieldContext context = started;
    Block text;
    bool noMemory = false;
    auto stopped = [&] {
        return out.failed.load() || noMemory || (halt != nullptr && halt->load());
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

ListsOutcome printLogLists(const LogOrigin* logs, int count, FILE* stream, FILE* notes,
                           const OutputCharset& charset, const ListChoice& choice,
                           const ScanControl& control, const ListFollowing* following) {
    ListsOutcome outcome;
    const std::atomic<bool>* halt = control.stop;
    auto halted = [&] { return halt != nullptr && halt->load(); };
    const LogFilter* filter =
        choice.filter != nullptr && choice.filter->active ? choice.filter : nullptr;
    const uint64_t chunkBytes = choice.format == OutputFormat::Text        ? TEXT_CHUNK_BYTES
                                : choice.format == OutputFormat::JsonLines ? JSON_CHUNK_BYTES
                                                                           : TABLE_CHUNK_BYTES;
    Printer printer{outputOn(stream)};
    Output& out = printer.out;
    startPrinter(printer, charset, choice.format);
    OpenLog log;
    bool printedOne = false;
    for (int i = 0; i < count && !out.failed.load() && !halted(); ++i) {
        const LogOrigin& origin = logs[i];
        const std::string name = printable(charset, origin.name);
        PipeCopy copy;
        LogReading reading = readWholeLog(log, origin, copy, control);
        if (reading.kind == LogKind::Unreadable) {
            std::fprintf(notes, "Can't read %s!\n", name.c_str());
            outcome.unreadable = true;
            continue;
        }
        if (reading.damaged) {
            std::fprintf(notes, "%s: packed log damaged, listed up to there\n", name.c_str());
        }
        if (reading.noMemory) {
            std::fprintf(notes, "Not enough memory for %s!\n", name.c_str());
            outcome.noMemory = true;
        } else if (log.logBytes != nullptr && log.logSize >= wholeLogLimit()) {
            std::fprintf(notes, "%s: larger than 4 GiB, listed up to there\n", name.c_str());
        }
        // A pipe's or a packed log's bytes in memory, a regular file as far as it goes now.
        ScanSource bytes = log.logBytes != nullptr
                               ? ScanSource{log.logBytes, -1, nullptr, log.logSize, false}
                               : sourceOfStream(log.logStream);
        if (count > 1 && choice.format == OutputFormat::Text) {
            std::string heading = printedOne ? "\n" : "";
            heading += "==> " + name + " <==\n";
            writeText(out, heading);
        }
        printedOne = true;
        const std::vector<FieldContext> contexts{contextOf(printer, charset, origin.name)};
        const int chunks = static_cast<int>(
            std::min<uint64_t>((bytes.size + chunkBytes - 1) / chunkBytes, INT32_MAX));
        LogChunks chunked{bytes, chunkBytes, chunks, choice.showAll, filter, 0,
                          std::make_unique<std::atomic<uint64_t>[]>(static_cast<size_t>(chunks) + 1)};
        for (int k = 0; k <= chunks; ++k) chunked.starts[static_cast<size_t>(k)].store(START_UNKNOWN);
        RecordSource source{chunks, CHUNK_WINDOW_BYTES, readLogChunk, &chunked};
        if (!halted() && !printSource(source, choice.format, contexts, printer.slots, out,
                                      control, outcome.matched)) {
            std::fprintf(notes, "Not enough memory for %s!\n", name.c_str());
            outcome.noMemory = true;
        }
        const bool followed = following != nullptr && count == 1 &&
                              reading.kind == LogKind::File && !out.failed.load() &&
                              !outcome.noMemory && !halted();
        const int descriptor = followed ? dup(fileno(log.logStream)) : -1;
        closeOpenLog(log);
        releasePipeCopy(copy);
        if (descriptor >= 0) {
            flushOutput(out);
            follow(origin.path, descriptor, chunked.walkedTo.load(), choice, contexts[0], out,
                   notes, charset, *following, halt, outcome);
        }
    }
    endPrinter(printer, notes, outcome);
    return outcome;
}

ListsOutcome printRecords(const RecordSource& source, const char* const* names, int count,
                          FILE* stream, FILE* notes, const OutputCharset& charset,
                          OutputFormat format, const ScanControl& control) {
    ListsOutcome outcome;
    Printer printer{outputOn(stream)};
    startPrinter(printer, charset, format);
    std::vector<FieldContext> contexts;
    for (int i = 0; i < count; ++i) contexts.push_back(contextOf(printer, charset, names[i]));
    if (!printSource(source, format, contexts, printer.slots, printer.out, control,
                     outcome.matched)) {
        std::fputs("vlgview: not enough memory\n", notes);
        outcome.noMemory = true;
    }
    endPrinter(printer, notes, outcome);
    return outcome;
}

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
