/*
 * Decides from the first argument whether the program runs or only answers, and writes that
 * answer. The help and version texts are constants built at compile time; read_command_line picks
 * one, or an error message, and returns it with a stream and an exit status without writing
 * anything. answer_command_line_or_exit then gathers the output, flushes it and exits, or simply
 * returns when the program is to run, so it has to be called before the run starts.
 */
#include "app/command_line.hpp"

#include <array>
#include <cstdint>

#include "platform/console_hardware.hpp"
#include "platform/message_line.hpp"
#include "runtime/error_line.hpp"
#include "runtime/gathered_output.hpp"
#include "runtime/exit_codes.hpp"

#ifndef PRIMEPRINT_VERSION
#error "PRIMEPRINT_VERSION comes from project() in CMakeLists.txt"
#endif

namespace pp::app {
namespace {

// Text made at compile time, numbers and all, so that the help quotes the
// code's own figures: a size or a status changed in one place shows here too.
class BuiltText {
public:
    // There is no bounds check here: in a constexpr object, text beyond the 2048 characters is an
    // out-of-range access, which stops the build.
    constexpr BuiltText& operator<<(std::string_view text) {
        for (const char c : text) {
            chars_[length_++] = c;
        }
        return *this;
    }
    // Digits come out lowest first, so they are stored and then copied backwards: 80 is held as
    // '0', '8' and appended as "80". Ten places hold the largest 32-bit value, 4294967295.
    constexpr BuiltText& operator<<(unsigned number) {
        std::array<char, 10> reversed{};
        std::size_t digits = 0;
        // The body runs once even for zero, which therefore prints as "0" and not as nothing.
        do {
            reversed[digits++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        while (digits > 0) {
            chars_[length_++] = reversed[--digits];
        }
        return *this;
    }
    // The view points into this object, so it must not outlive it; usage_text has static storage,
    // which keeps the help's view valid.
    constexpr std::string_view view() const { return {chars_.data(), length_}; }

private:
    std::array<char, 2048> chars_{};
    std::size_t length_ = 0;
};

constexpr BuiltText usage_text = [] {
    BuiltText text;
    text << "Usage: primeprint [-h | --help | -V | --version]\n"
            "Lists the prime numbers of a range on the terminal and on the printer.\n"
            "\n"
            "A title screen waits for a key; then primeprint asks for the first and the\n"
            "last number of the range, lists the primes between them and waits for a\n"
            "last key. The printer receives the whole dialogue, line by line. The\n"
            "terminal needs at least "
         << unsigned{platform::minimum_columns} << " columns and " << unsigned{platform::minimum_rows}
         << " rows.\n"
            "\n"
            "A number is decimal, or $ and hexadecimal digits, with an optional + or -.\n"
            "Keys while typing one:\n"
            "  Backspace        erase the last character\n"
            "  Esc, Ctrl-A      erase the whole line\n"
            "  Ctrl-D, Ctrl-F   copy one character, or the rest, of the previous line\n"
            "  Enter            end the line\n"
            "  Ctrl-C           end the run (exit status "
         << unsigned{runtime::ctrl_break}
         << ")\n"
            "  Ctrl-Z           suspend the run\n"
            "\n"
            "The printer is the file LPT1 in the current directory, or what the\n"
            "environment variable LPT1 names:\n"
            "  a print queue    LPT1='|lp -d QUEUE'  (CUPS lays the lines out on pages)\n"
            "  a line printer   LPT1='|lp -d QUEUE -o raw'  (plain text, sent as it is)\n"
            "  a file           LPT1=/tmp/primes.txt\n"
            "  a device         LPT1=/dev/usb/lp0\n"
            "\n"
            "  -h, --help       show this help and exit\n"
            "  -V, --version    show the version and exit\n"
            "\n"
            "Full manual: man primeprint (in the source tree: man ./primeprint.1)\n";
    return text;
}();

constexpr std::string_view version_text = "primeprint " PRIMEPRINT_VERSION "\n";

// Only a whole match counts, so "--hel" or "-hV" is an unknown argument.
bool is_one_of(std::string_view argument, std::string_view short_form, std::string_view long_form) {
    return argument == short_form || argument == long_form;
}

}  // namespace

// Later arguments are ignored: "--help extra" still shows the help. An unknown argument is
// returned as a view into argv, which must outlive the answer.
CommandLineAnswer read_command_line(int argc, const char* const* argv) {
    if (argc < 2 || argv == nullptr || argv[1] == nullptr) {
        return {};
    }
    std::string_view argument = argv[1];
    // "--" ends the options, as for every POSIX utility; the program takes no
    // operands, so whatever follows it is an argument too many.
    const bool options_ended = argument == "--";
    if (options_ended) {
        if (argc < 3 || argv[2] == nullptr) {
            return {};
        }
        // From here the argument can only be refused: "-- --help" reports --help as unknown.
        argument = argv[2];
    }
    if (!options_ended && is_one_of(argument, "-h", "--help")) {
        return {CommandLineAction::usage, AnswerStream::standard_output, runtime::normal_end, {}, usage_text.view()};
    }
    if (!options_ended && is_one_of(argument, "-V", "--version")) {
        return {CommandLineAction::version, AnswerStream::standard_output, runtime::normal_end, {}, version_text};
    }
    return {CommandLineAction::unknown_argument,
            AnswerStream::standard_error,
            runtime::usage_error,
            {"unknown argument '", argument, "'"},
            "Try 'primeprint --help'.\n"};
}

void answer_command_line_or_exit(int argc, const char* const* argv, platform::ProcessService& process) {
    const CommandLineAnswer answer = read_command_line(argc, argv);
    if (answer.action == CommandLineAction::run) {
        return;
    }
    // The stream is never none here, because that value comes only with the run action, which has
    // already returned.
    runtime::GatheredOutput output(process, answer.stream == AnswerStream::standard_output
                                                ? runtime::OutputStream::standard_output
                                                : runtime::OutputStream::standard_error);
    const auto put = [&](std::string_view text) { output.put(text); };
    if (answer.has_message()) {
        platform::put_message_line(answer.message, put, process.output_encoding());
    }
    put(answer.text);
    // Flushing comes before either exit because its result decides the status: null counts as
    // success.
    const char* const failure = output.flush();
    // What cannot be said on standard error is lost with it; the status says
    // enough there.
    if (failure != nullptr && answer.stream == AnswerStream::standard_output) {
        runtime::write_error_line(process, {"write error: ", failure});
        process.exit(runtime::answer_not_written);
    }
    process.exit(answer.status);
}

}  // namespace pp::app
