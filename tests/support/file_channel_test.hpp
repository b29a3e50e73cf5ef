// A fixture for channels over the in-memory files: a run of its own on the
// in-memory services, whose channels' I/O state has no error pending at the
// start.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/io_result.hpp"
#include "tests/support/memory_run.hpp"

namespace pp::testing {

class FileChannelTest : public ::testing::Test, protected MemoryRun<> {
protected:
    runtime::IoState& io = run.io;
    // The pending error, by the name the statements know it.
    std::uint16_t& io_result = run.io.io_result;
};

}  // namespace pp::testing
