// The merged list as text: pipe mode's one list of several logs in time order, and the
// records of it in runs, each with the number of its log, for any format to write.
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "log/control.h"
#include "log/logsource.h"
#include "log/openlog.h"
#include "log/packed.h"
#include "log/textout.h"

// The logs of one output over several merged: each read and indexed as readListedLog reads
// it, those that could be read in logs in their order, with their names as given.
struct MergedInputs {
    std::vector<std::unique_ptr<OpenLog>> open;
    std::vector<std::unique_ptr<PipeCopy>> copies;
    std::vector<OpenLog*> logs;
    std::vector<const char*> names;
    bool unreadable = false;  // some log could not be read
    bool noMemory = false;    // some log is not whole for want of memory
};
// Reads the first count logs (at most MAX_MERGED_LOGS of log/merge.h) with the choice of
// records and the filter (null: none), each with its line on notes for what went wrong.
void readMergedInputs(const LogOrigin* logs, int count, bool showAll, const LogFilter* filter,
                      FILE* notes, const OutputCharset& charset, const ScanControl& control,
                      MergedInputs& inputs);
// Gives back the logs and their copies; inputs is empty afterwards.
void releaseMergedInputs(MergedInputs& inputs);

// Prints the merged list of count logs (read as printLogLists reads them) to out in the
// choice's format: one list, no headers, each record's log field naming its log; a log that
// can't be read is left out with its line on notes. Returns as printLogLists does.
ListsOutcome printMergedLists(const LogOrigin* logs, int count, FILE* out, FILE* notes,
                              const OutputCharset& charset, const ListChoice& choice = {},
                              const ScanControl& control = {});

struct MergedLog;
struct LogRecord;
// Calls take(context, records, logs, count) for the merged records in order, in runs of up
// to MERGED_RUN, each record with the number of its log (its place among the logs merged);
// take returns false to stop. What a format that names each record's log reads.
constexpr int MERGED_RUN = 4096;
void forEachMergedRun(const MergedLog& merged,
                      bool (*take)(void* context, const LogRecord* records,
                                   const unsigned char* logs, int count),
                      void* context);
