// Every way a run ends: the normal stop, the stop on a run-time error, the stop
// by a signal and the start without a terminal, and the one stop sequence behind
// them all.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "runtime/error_message.hpp"

namespace pp::runtime {

struct RunTime;

// The line that says why a run could not start, in parts, so that a detail from
// the platform is quoted without a copy. The parts are literals or text that
// outlives the run (the environment, the platform's reasons).
class RefusalLine {
public:
    static constexpr std::size_t max_parts = 6;

    constexpr RefusalLine() = default;
    constexpr RefusalLine(std::initializer_list<std::string_view> parts) {
        assert(parts.size() <= max_parts);
        for (const std::string_view part : parts) {
            if (count_ < max_parts) {
                parts_[count_++] = part;
            }
        }
    }

    std::span<const std::string_view> parts() const { return {parts_.data(), count_}; }
    bool empty() const { return count_ == 0; }

private:
    std::array<std::string_view, max_parts> parts_{};
    std::size_t count_ = 0;
};

inline constexpr std::string_view out_of_memory_reason = "out of memory";
// Why a run in the background of its terminal that cannot stop there (an
// orphaned job) is refused, at start-up or once continued there.
inline constexpr std::string_view not_foreground_reason = "not the terminal's foreground job";

// The end in force: set by the first pass of the stop sequence (or by the break
// that restarts it once) and kept by every later one.
struct StopState {
    std::uint16_t exit_code = 0;
    // Kept apart from every address: a stop without a location prints nothing.
    std::optional<ErrorLocation> error_location;
    // Non-zero: the process dies by this signal at the end.
    int end_signal = 0;
    // Not empty: the run could not start, and this line on standard error says why.
    RefusalLine refusal;
    // A pending Ctrl-Break may start the sequence over once, from the close of the
    // console output. Any other signal or fault that comes during the stop runs
    // the rest of it from where it is, with the end already in force.
    int passes = 0;
    bool restarted = false;
    bool reported = false;
    bool printer_closing = false;
};

// Ends the run with this code and no message.
[[noreturn]] void stop_program(RunTime& run, std::uint16_t code);
// Ends the run with this code and the run-time error message that names location.
[[noreturn]] void error_stop(RunTime& run, std::uint16_t code, CodeAddress location);
// Ends the run for a termination signal: the process then dies by that signal.
[[noreturn]] void stop_by_signal(RunTime& run, int signal);
// Ends a run that cannot start: "primeprint: " and the parts as one line on
// standard error, and status 1; nothing has been drawn or printed.
[[noreturn]] void refuse_start(RunTime& run, const RefusalLine& line);
// The refusal of a run that lost the terminal's foreground and cannot wait for
// it: nothing more is drawn, and the terminal is left as the foreground job has it.
[[noreturn]] void stop_not_foreground(RunTime& run);

}  // namespace pp::runtime
