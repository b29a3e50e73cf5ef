// The operating system's error numbers as the run-time services' codes, for
// each call that can fail: open, write, read, and a print command's start.
#include "platform/linux/files/errno_codes.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace pp::platform {
namespace {

// One error number and the code expected for it from each call, kept apart because the failing
// call matters: EIO is 162 from an open, 160 from a write and 161 from a read.
struct ErrnoCase {
    int error_number;
    // The codes 3, 4 and 5 are expected in this column alone; a write or read meeting ENOENT or
    // EACCES gives 162.
    std::uint16_t open_code;
    std::uint16_t write_code;
    std::uint16_t read_code;
};

TEST(ErrnoCodes, FollowTheTableOfTheRunTimeServices) {
    const ErrnoCase cases[] = {
        {ENOENT, 3, 162, 162},      {ENOTDIR, 3, 162, 162},   {EACCES, 5, 162, 162},  {EPERM, 5, 162, 162},
        {EROFS, 5, 162, 162},       {EISDIR, 5, 162, 162},    {ETXTBSY, 5, 162, 162}, {EMFILE, 4, 162, 162},
        {ENFILE, 4, 162, 162},      {ENXIO, 152, 152, 152},   {ENODEV, 152, 152, 152}, {EBUSY, 152, 152, 152},
        {EAGAIN, 152, 152, 152},    {ETIMEDOUT, 152, 152, 152}, {ENOSPC, 162, 159, 162}, {EDQUOT, 162, 159, 162},
        {EFBIG, 162, 159, 162},     {EIO, 162, 160, 161},     {EPIPE, 162, 160, 162}, {ECONNRESET, 162, 160, 162},
        {EBADF, 162, 6, 6},         {EINVAL, 162, 162, 162},
    };
    for (const ErrnoCase& c : cases) {
        // EXPECT lets the remaining rows run after a mismatch, and the streamed number tells which
        // row failed, since many rows share a code.
        EXPECT_EQ(open_error_code(c.error_number), c.open_code) << c.error_number;
        EXPECT_EQ(write_error_code(c.error_number), c.write_code) << c.error_number;
        EXPECT_EQ(read_error_code(c.error_number), c.read_code) << c.error_number;
    }
}

TEST(StartErrorCodes, FollowTheTableOfAPrintCommandsStart) {
    // Numbers also listed in the test above have the same code here as for an open; ENOEXEC and
    // ENOMEM appear only here.
    const std::pair<int, std::uint16_t> cases[] = {
        {ENOENT, 3}, {ENOTDIR, 3}, {EACCES, 5}, {EPERM, 5}, {ENOEXEC, 5},
        {EMFILE, 4}, {ENFILE, 4},  {EAGAIN, 152}, {ENOMEM, 162}, {EINVAL, 162},
    };
    for (const auto& [error, code] : cases) {
        EXPECT_EQ(start_error_code(error), code) << error;
    }
}

}  // namespace
}  // namespace pp::platform
