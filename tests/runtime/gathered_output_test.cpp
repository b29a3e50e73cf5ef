// A line about the program goes out in one write() however many parts it is
// made of, and one with an outside text far longer than a line still goes
// whole and in order.
#include <gtest/gtest.h>

#include <string>

#include "platform/memory/memory_process.hpp"
#include "runtime/error_line.hpp"
#include "runtime/gathered_output.hpp"

namespace pp::runtime {
namespace {

TEST(ErrorLine, ALineOfManyPartsIsOneWrite) {
    platform::MemoryProcess process;
    write_error_line(process, {"printer: ", "/tmp/a\x1b" "b", ": ", "No space left on device"});
    EXPECT_EQ(process.standard_error, "primeprint: printer: /tmp/a\\033b: No space left on device\n");
    EXPECT_EQ(process.error_writes, 1);
}

TEST(ErrorLine, AQuotedTextLongerThanTheRoomGoesWholeAndInOrder) {
    platform::MemoryProcess process;
    const std::string quoted(3 * GatheredOutput::room + 7, 'x');
    write_error_line(process, {"terminal type '", quoted, "' cannot address the cursor"});
    EXPECT_EQ(process.standard_error, "primeprint: terminal type '" + quoted + "' cannot address the cursor\n");
    EXPECT_LE(process.error_writes, 3);
}

TEST(GatheredOutput, TheFirstFailureIsKept) {
    platform::MemoryProcess process;
    process.output_failure = "No space left on device";
    GatheredOutput output(process, OutputStream::standard_output);
    output.put("primeprint 1\n");
    output.put(std::string(GatheredOutput::room, 'y'));
    EXPECT_STREQ(output.flush(), "No space left on device");
}

}  // namespace
}  // namespace pp::runtime
