// What a print job has to say: the command's standard output and error, kept in
// a store of the run's own (never drawn on the terminal) of at most 64 KiB, and
// the run's notes about the job, all shown on standard error once the terminal
// is put back, each line prefixed "primeprint: printer: ".
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/linux/process/owned_fd.hpp"
#include "platform/printer_port.hpp"
#include "platform/process.hpp"

namespace pp::platform {

// A spooler client says one line; a chatty command's output beyond this is read
// and dropped, only counted, so that whatever it says cannot fill memory.
inline constexpr std::size_t job_output_bound = 64 * 1024;

// The store: a memory file, closed on exec and sealed at its size, that holds
// the first job_output_bound bytes of what the command wrote and a count of the
// rest; or none, with errno set.
OwnedFd create_job_output_store();

// What the collector does with what the command writes: the first
// job_output_bound bytes are kept in the store, the rest counted as left out.
// After each piece the store says how much it keeps and how much was left out.
class StoreFiller {
public:
    explicit StoreFiller(int store) : store_(store) {}
    void take(const char* bytes, std::size_t count);

private:
    int store_;
    std::uint64_t kept_ = 0;
    std::uint64_t left_out_ = 0;
};

// A part of a note: the program's own words, which every note shows whole, or
// outside text (the command as it was given, made with outside_text()), which alone
// is shortened, with a mark, where the line would not fit its room.
struct NotePart {
    constexpr NotePart(std::string_view words) : text(words) {}
    constexpr NotePart(const char* words) : text(words) {}
    std::string_view text;
    bool outside = false;
};

constexpr NotePart outside_text(std::string_view text) {
    NotePart part(text);
    part.outside = true;
    return part;
}

// What ends outside text that a note had to shorten.
inline constexpr std::string_view shortened_mark = "...";

// The job's report on the process's standard error, which waits like the run's
// other waits when nobody reads it: a termination signal that comes then ends
// the report and is kept for the process to end by; Ctrl-C gives the rest of
// the report up.
class JobReport {
public:
    explicit JobReport(ProcessService& to) : to_(to) {}

    // Copies what the command wrote to the store, each line prefixed; a last line
    // without its end is given one, and when bytes were left out a note ends it
    // with their number.
    void relay(int store);
    // One line of at most note_room bytes: the prefix, the parts, a line end, in
    // one write. Every part is shown with its control bytes made visible.
    void note(std::initializer_list<NotePart> parts);
    static constexpr std::size_t note_room = 2048;

    // The termination signal that came while the report was written, else 0.
    int end_signal() const { return end_signal_; }

private:
    enum class State : std::uint8_t {
        writing,
        given_up,    // Ctrl-C
        terminated,  // end_signal_ came
    };

    void write(std::string_view bytes);

    ProcessService& to_;
    State state_ = State::writing;
    int end_signal_ = 0;
};

}  // namespace pp::platform
