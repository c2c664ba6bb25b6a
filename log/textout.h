// The lists for a pipe or a file: where standard output is not a terminal, the program
// prints each log's records instead of taking the screen, as list lines or as data (CSV,
// TSV, JSON lines), and may follow a log as it grows.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>

#include "log/filter.h"
#include "log/formats.h"
#include "log/logformat.h"

// How text leaves the program, which the caller knows: a file name as its bytes are, made
// printable (out holds length bytes; returns how many it wrote); code page 866 text in the
// locale's character set, appended to out; and both as UTF-8 for the data formats.
struct OutputCharset {
    size_t (*name)(const char* name, size_t length, char* out);
    void (*text)(const char* cp866, size_t length, std::string& out);
    void (*dataName)(const char* name, size_t length, std::string& out);
    void (*dataText)(const char* cp866, size_t length, std::string& out);
};

// What the lists show and how: sessions only or all records, what a filter lets through,
// the format.
struct ListChoice {
    bool showAll = false;
    const LogFilter* filter = nullptr;  // null or not active: no filter
    OutputFormat format = OutputFormat::Text;
};

// Following a log after its records were printed, with the caller's wait.
struct ListFollowing {
    // Returns true when the log may have changed since the last call, false when following
    // is to end (a signal, the output's reader gone). Called on the printing thread.
    bool (*waitForChange)(void* context);
    void* context;
    // Set (from a signal handler, say) to end the printing and the following at once.
    const std::atomic<bool>* stop;
};

// How printing ended.
struct ListsOutcome {
    bool matched = false;     // some record was printed
    bool unreadable = false;  // some log could not be read: a line on notes said which
    bool noMemory = false;    // a log's index or text found no memory: its records are
                              // missing or cut short, and a line on notes said which
    bool writeFailed = false; // the text could not be written: the reason went to notes. A
                              // reader that went away (`| head`) is no failure.
};

// Called for each record of a list, with the number (among the names printed) of the log it
// comes from.
using RecordVisit = void (*)(void* context, const LogRecord& record, int log);

// The records one list prints, in order, in chunks that several threads read at once: the
// seam where one log's records may give way to another source, such as several logs merged.
struct RecordSource {
    int chunkCount;
    size_t scratchBytes;  // what reading a chunk needs, at most WORKER_SCRATCH_LIMIT
    // Calls visit for each record of chunk number chunk (0 to chunkCount - 1), in order,
    // with scratch of scratchBytes; the chunks' records one chunk after another are the
    // list's.
    void (*readChunk)(void* context, int chunk, uint8_t* scratch, RecordVisit visit,
                      void* visitContext);
    void* context;
};

// Prints, for each of the count logs named in turn, every record the choice shows (the
// list as the viewer starts: sessions only), to out. Text: the list lines exactly as the
// list shows them, whole, without trailing blanks; with more than one log each log's lines
// come after a line "==> NAME <==", and a blank line separates one log from the next. CSV
// and TSV: one line of the fields' names, then a line per record of every log; JSON lines:
// an object per record. A log that can't be read prints nothing and one line on notes.
// With following (one log, a regular file), the program then waits for the log to grow and
// prints each record that comes, until following ends; a log cut short or replaced goes on
// from its new end, with a line on notes. The lines are formatted on the worker pool and
// written in large blocks, in order, straight to out's descriptor where it has one (out is
// flushed first). A regular file is read as far as it goes when its turn comes, whatever
// its size; a pipe up to 4 GiB.
ListsOutcome printLogLists(const char* const* names, int count, FILE* out, FILE* notes,
                           const OutputCharset& charset, const ListChoice& choice = {},
                           const ListFollowing* following = nullptr);
