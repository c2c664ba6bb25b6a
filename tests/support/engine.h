// The log engine's side of a test: its seams back at their start values, and an open log
// given back whole after a test.
#pragma once

#include "log/logindex.h"
#include "log/mappedblock.h"
#include "log/openlog.h"
#include "log/workers.h"

namespace support {

// The engine's test seams at their start values.
inline void resetLogEngine() {
    resetIndexSeams();
    setWorkerThreads(0);
    refuseBlocksPast(NO_BLOCK_LIMIT);
}

// Everything the log holds given back (its stream closed, its index and cache freed), the
// log back at its start values; and the seams with it.
inline void closeLog(OpenLog& log) {
    releaseOpenLog(log);
    resetLogEngine();
}

}  // namespace support
