/*
 * Reads by looking at a byte with next_byte and stepping position past it once it is accepted.
 * read_integer leaves the separator behind its token in place, so that end_read_line still finds
 * the line end: of "12 7" and CR LF, the first takes 12 and the second drops the rest.
 */
#include "runtime/channel_read.hpp"

#include "runtime/exit_codes.hpp"
#include "runtime/integer_token.hpp"
#include "runtime/io_result.hpp"

namespace pp::runtime {
namespace {

// Blanks and every control byte, the line end included, separate tokens.
bool is_separator(std::uint8_t byte) { return byte <= 32; }

}  // namespace

std::int32_t read_integer(TextChannel& channel) {
    if (!pass_gate(channel, ChannelMode::reading)) {
        return 0;
    }
    std::uint8_t byte = next_byte(channel);
    // The end mark, 26, is itself a separator by value and would be skipped without its own test.
    while (byte != end_of_data && is_separator(byte)) {
        ++channel.position;
        byte = next_byte(channel);
    }
    if (byte == end_of_data) {
        return 0;
    }
    IntegerToken token;
    // For the same reason the end of the data also ends a token.
    while (!is_separator(byte)) {
        token.add(byte);
        ++channel.position;
        byte = next_byte(channel);
    }
    const auto value = token.value();
    if (!value) {
        channel.io->record(invalid_numeric_format);
        return 0;
    }
    return *value;
}

void end_read_line(TextChannel& channel) {
    if (pass_gate(channel, ChannelMode::reading)) {
        for (;;) {
            const std::uint8_t byte = next_byte(channel);
            if (byte == end_of_data) {
                break;
            }
            ++channel.position;
            if (byte == 13) {
                // This look may refill the buffer when CR was its last byte. An LF without a CR
                // before it does not end the line.
                if (next_byte(channel) == 10) {
                    ++channel.position;
                }
                break;
            }
        }
    }
    statement_end(channel);
}

}  // namespace pp::runtime
