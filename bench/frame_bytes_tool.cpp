// What each kind of screen change costs on the terminal: one whole dialogue of
// [1, 2000] on a pseudo-terminal of a given type, a key at a time, each step
// waited out until the terminal has been quiet for a while, and the bytes of
// each step counted: the title, the clear after the title key, the echo of a
// digit, the listing's frames (from the Enter of the last number to the final
// prompt) and the final clear. With a rate, the terminal is read no faster than
// that, its line speed set to match (as a serial line's is), and the times from
// a key to its echo and from Ctrl-C to ^C are measured instead. With
// --line-speed-untouched the pseudo-terminal keeps the speed it starts at, as
// one at the end of a slow network link does, so that the program cannot know
// the link's rate and only its frames' size counts.
//
//   frame_bytes_tool [--line-speed-untouched] PRIMEPRINT TERM [BYTES_PER_SECOND]
//
// One line: term=... title=... title_key=... echo=... listing=... final_key=...
// (bytes); with a rate instead term=... rate=... echo_s=... interrupt_s=...
// listing_interrupt_s=...
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "tests/support/pty_driver.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using pp::testing::PtyDriver;
using pp::testing::PtyOptions;

constexpr auto bound = std::chrono::seconds(120);

// Reads until the terminal has taken nothing for quiet: what a step sent. The
// driver's waits wake on output, so the quiet is watched in short waits.
void settle(PtyDriver& run, std::chrono::milliseconds quiet) {
    const auto deadline = Clock::now() + bound;
    std::size_t last = run.terminal_bytes();
    auto changed = Clock::now();
    while (!run.exited() && Clock::now() - changed < quiet && Clock::now() < deadline) {
        run.wait_until([] { return false; }, std::chrono::milliseconds(20));
        if (run.terminal_bytes() != last) {
            last = run.terminal_bytes();
            changed = Clock::now();
        }
    }
}

bool line_speed_untouched = false;

PtyOptions options(const char* binary, const char* term, std::size_t rate) {
    return {.command = {binary},
            .environment = {std::string("TERM=") + term, "LPT1=/dev/null"},
            .terminal_read_rate = rate,
            .terminal_speed = rate == 0 || line_speed_untouched ? speed_t{0} : B4800};
}

// Types keys, then the seconds until the terminal's text after what it held
// holds text.
double seconds_to_show(PtyDriver& run, std::string_view keys, std::string_view text) {
    const std::size_t from = run.terminal_text().size();
    const auto started = Clock::now();
    run.type(keys);
    run.wait_until([&] { return run.terminal_text().find(text, from) != std::string::npos; }, bound);
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// The bytes of each step of the dialogue, the terminal read as fast as it comes.
int count_bytes(const char* binary, const char* term) {
    const std::chrono::milliseconds quiet(300);
    PtyDriver run(options(binary, term, 0));
    if (!run.wait_for_output("Press any key when ready", bound)) {
        std::fprintf(stderr, "frame_bytes_tool: no prompt\n");
        return 1;
    }
    settle(run, quiet);
    const std::size_t title = run.terminal_bytes();
    run.type("x");
    run.wait_for_output("Integer:", bound);
    settle(run, quiet);
    const std::size_t title_key = run.terminal_bytes() - title;
    std::size_t at = run.terminal_bytes();
    run.type("1");
    settle(run, quiet);
    const std::size_t echo = run.terminal_bytes() - at;
    run.type("\r2000");
    run.wait_for_output("Integer:", bound);
    settle(run, quiet);
    at = run.terminal_bytes();
    const std::size_t prompts = run.terminal_text().size();
    run.type("\r");
    // The final prompt's words may come in parts (a cell that already shows its
    // glyph is not sent): its last word marks it.
    run.wait_until([&] { return run.terminal_text().find("ready", prompts) != std::string::npos; }, bound);
    settle(run, quiet);
    const std::size_t listing = run.terminal_bytes() - at;
    at = run.terminal_bytes();
    run.type("x");
    run.wait_for_exit(bound);
    const std::size_t final_key = run.terminal_bytes() - at;
    std::printf("term=%s title=%zu title_key=%zu echo=%zu listing=%zu final_key=%zu", term, title, title_key, echo,
                listing, final_key);
    std::printf("\n");
    return run.exit_status() == 0 ? 0 : 1;
}

// On a slow link: each time in a run of its own, with nothing waited out before
// its key.
int measure_times(const char* binary, const char* term, std::size_t rate) {
    std::printf("term=%s rate=%zu", term, rate);
    const std::string printer = (std::filesystem::temp_directory_path() / "frame_bytes_lpt1").string();
    const auto printer_holds = [&](std::string_view text) {
        std::ifstream file(printer, std::ios::binary);
        const std::string held((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return held.find(text) != std::string::npos;
    };
    PtyOptions slow = options(binary, term, rate);
    slow.environment.back() = "LPT1=" + printer;

    // A digit typed as soon as the first prompt shows.
    PtyDriver echoed(slow);
    echoed.wait_for_output("Press any key when ready", bound);
    echoed.type("x");
    echoed.wait_for_output("Integer:", bound);
    std::printf(" echo_s=%.3f", seconds_to_show(echoed, "1", "1"));
    echoed.type("\x03");
    echoed.wait_for_exit(bound);

    // Ctrl-C at the first prompt, once the run has taken the title key (its
    // prompt is on the printer), before the terminal shows it.
    PtyDriver interrupted(slow);
    interrupted.wait_for_output("Press any key when ready", bound);
    interrupted.type("x");
    interrupted.wait_until([&] { return printer_holds("Enter Starting Integer:"); }, bound);
    std::printf(" interrupt_s=%.3f", seconds_to_show(interrupted, "\x03", "^C"));
    interrupted.wait_for_exit(bound);

    // Ctrl-C well into a long listing.
    PtyDriver listed(slow);
    listed.wait_for_output("Press any key when ready", bound);
    listed.type("x1\r2000000000\r");
    listed.wait_until(
        [&] {
            std::error_code error;
            return std::filesystem::file_size(printer, error) > 2'000'000 && !error;
        },
        bound);
    std::printf(" listing_interrupt_s=%.3f\n", seconds_to_show(listed, "\x03", "^C"));
    listed.wait_for_exit(bound);
    std::filesystem::remove(printer);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* name = argv[0];
    if (argc > 1 && std::string_view(argv[1]) == "--line-speed-untouched") {
        line_speed_untouched = true;
        --argc;
        ++argv;
    }
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s [--line-speed-untouched] PRIMEPRINT TERM [BYTES_PER_SECOND]\n", name);
        return 2;
    }
    try {
        return argc == 4 ? measure_times(argv[1], argv[2], std::strtoul(argv[3], nullptr, 10))
                         : count_bytes(argv[1], argv[2]);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "frame_bytes_tool: %s\n", failure.what());
        return 1;
    }
}
