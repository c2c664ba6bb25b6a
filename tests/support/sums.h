// A summary of bytes that must be taken whole.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "log/aggregate.h"

namespace support {

// s with every record of bytes added; they must all be taken (no record cut at the end).
inline TrafficSummary summed(TrafficSummary s, const std::vector<uint8_t>& bytes) {
    size_t used = addLogBytes(s, bytes.data(), bytes.size());
    EXPECT_EQ(used, bytes.size());
    return s;
}

}  // namespace support
