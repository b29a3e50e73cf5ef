// A fixture for channels over the in-memory files: no error pending before or
// after each test, and the files bound as the file service.
#pragma once

#include <gtest/gtest.h>

#include "platform/memory/memory_files.hpp"
#include "platform/services.hpp"
#include "runtime/io_result.hpp"

namespace pp::testing {

class FileChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtime::io_result = 0;
        platform::services().files = &files;
    }
    void TearDown() override {
        platform::services().files = nullptr;
        runtime::io_result = 0;
    }

    platform::MemoryFiles files;
};

}  // namespace pp::testing
