// The merged list as text: pipe mode's one list of several logs in time order, and the
// records of it in runs, each with the number of its log, for any format to write.
#pragma once

#include <cstdio>

#include "log/control.h"
#include "log/packed.h"
#include "log/textout.h"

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
