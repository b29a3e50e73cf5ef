// A fixture for channels over the in-memory files: the channels' I/O state of
// its own, bound to the files, with no error pending at the start.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/memory/memory_files.hpp"
#include "runtime/io_result.hpp"

namespace pp::testing {

class FileChannelTest : public ::testing::Test {
protected:
    platform::MemoryFiles files;
    runtime::IoState io{0, &files};
    // The pending error, by the name the statements know it.
    std::uint16_t& io_result = io.io_result;
};

}  // namespace pp::testing
