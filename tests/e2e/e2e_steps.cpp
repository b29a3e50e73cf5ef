/*
 * Drives a program inside a tmux session, judges what it shows, prints and leaves behind, and
 * builds the expected results itself. The run steps go in order: reach_first_prompt(), answer()
 * twice by way of enter_range(), a wait for the listing or its end, then finish(). Each of them
 * waits for the screen through shows() or for the exit, so a key goes out after the program has
 * shown its prompt. The expected streams rest on primes_between(). PrinterFifo collects printer
 * bytes on a thread of its own, with received_ shared under mutex_, and ShellSteps numbers its
 * commands with marks_ to tell when each is done.
 */
#include "tests/e2e/e2e_steps.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "tests/reference/literal_prime_test.hpp"

namespace pp::e2e {
namespace {

constexpr auto poll_interval = 10ms;

// Code page 437 from 80h to FFh, and the glyphs that stand for 01h-1Fh and 7Fh;
// 00h and 20h are blanks and 21h-7Eh are ASCII.
constexpr std::u32string_view cp437_high =
    U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
constexpr std::u32string_view cp437_low = U"☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂";
// 01h-1Fh gives 31 glyphs and 7Fh one more, hence 32; 80h-FFh gives 128. A glyph lost or doubled
// while editing stops the build here.
static_assert(cp437_high.size() == 128 && cp437_low.size() == 32);

// A few bytes either side of an offset, with control bytes made visible.
std::string excerpt(const std::string& text, std::size_t at) {
    // The test for 24 keeps the unsigned subtraction from wrapping: offset 30 starts at 6, offset
    // 10 starts at 0.
    const std::size_t from = at > 24 ? at - 24 : 0;
    std::string out;
    for (std::size_t i = from; i < std::min(text.size(), at + 24); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // An offset equal to the length is allowed: the loop ends before reaching it, so the last
        // 24 bytes appear without a marker.
        if (i == at) {
            out += "[>]";
        }
        if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    return out;
}

}  // namespace

// GoogleTest accepts only letters, digits and underscores in a parameter's name, so "C-c" becomes
// "C_c". Two keys that differ only in punctuation would get the same name, which GoogleTest
// rejects.
std::string key_test_name(const ::testing::TestParamInfo<const char*>& key) {
    std::string name = key.param;
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
}

// ------------------------------------------------------------------ the screen

bool key_prompt_shown(const Screen& screen) { return screen.text(25, 24, 24) == key_prompt; }

// For a blank, bit 7 of the attribute is dropped, so F0h becomes 70h; other characters keep
// theirs. A negative attribute passes through unchanged, since masking would turn it into a
// plausible positive one.
int shown_attribute(char32_t character, int model_attribute) {
    const bool blank = character == U' ' || character == U'\u00A0';
    return blank && model_attribute >= 0 ? model_attribute & 0x7F : model_attribute;
}

// The returned predicate holds its own copy of the text, so it may outlive the caller's string.
std::function<bool(const Screen&)> row_is(int row, std::string text) {
    return [row, text = std::move(text)](const Screen& screen) { return screen.text(row) == text; };
}

// Searches from the bottom up, so empty rows between texts don't matter; 0 means that no row has
// text.
int last_text_row(const Screen& screen) {
    for (int row = screen.rows(); row >= 1; --row) {
        if (!screen.text(row).empty()) {
            return row;
        }
    }
    return 0;
}

// True when each row holds a prime and no prime is missing between neighbours: 7 followed by 13
// fails because of 11. Nothing is asked about primes before the first row, so a scrolled listing
// passes too. An empty range of rows gives true.
bool rows_hold_consecutive_primes(const Screen& screen, int first, int last) {
    const auto is_prime = [](long n) { return reference::mended_literal_is_prime(static_cast<std::int32_t>(n)); };
    long previous = 0;
    for (int row = first; row <= last; ++row) {
        const std::string text = screen.text(row);
        // Digits alone are let through, so std::stol() below can't throw for lack of a number, and
        // signs or blanks fail the row.
        if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        const long value = std::stol(text);
        if (!is_prime(value) || (previous != 0 && value <= previous)) {
            return false;
        }
        // While previous is 0 there is no earlier row to compare with, and the gap is not
        // searched.
        for (long between = previous + 1; previous != 0 && between < value; ++between) {
            if (is_prime(between)) {
                return false;
            }
        }
        previous = value;
    }
    return true;
}

bool listing_fills_twenty_rows(const Screen& screen) {
    // The order matters: std::stol() runs only once row 1 is known to hold a number.
    return rows_hold_consecutive_primes(screen, 1, 20) && std::stol(screen.text(1)) > 10000;
}

std::string typed_line(std::string_view prompt, std::string_view typed) {
    return std::string(prompt) + std::string(typed);
}

bool only_cp437_glyphs(std::u32string_view characters) {
    return std::all_of(characters.begin(), characters.end(), [](char32_t c) {
        return (c >= 0x20 && c < 0x7F) || cp437_high.find(c) != std::u32string_view::npos ||
               cp437_low.find(c) != std::u32string_view::npos;
    });
}

// Reads cells from the given place up to, but not including, the cursor, going on to the next row
// at the right edge. With 80 columns, from column 79 of row 1 to a cursor in column 3 of row 2 it
// gives four cells: 79, 80, 1 and 2. A start at or after the cursor gives an empty string.
std::u32string cells_up_to(const Screen& screen, int column, int row, Cursor cursor) {
    std::u32string out;
    while (row < cursor.row || (row == cursor.row && column < cursor.column)) {
        if (column > screen.columns()) {
            column = 1;
            ++row;
            continue;
        }
        out.push_back(screen.cell(column, row).character);
        ++column;
    }
    return out;
}

::testing::AssertionResult shows(TmuxSession& session, const std::function<bool(const Screen&)>& predicate,
                                 std::string_view what, std::chrono::milliseconds bound) {
    if (session.wait_until(predicate, bound)) {
        return ::testing::AssertionSuccess();
    }
    // The dump is a fresh capture made after the wait ran out, so it can be newer than the last
    // screen the predicate saw.
    return ::testing::AssertionFailure() << "the screen never showed " << what << " within " << bound.count()
                                         << " ms:\n"
                                         << session.capture().dump();
}

// ------------------------------------------------------------- phases of a run

::testing::AssertionResult reach_first_prompt(TmuxSession& session) {
    if (auto shown = shows(session, key_prompt_shown, "the title's key-wait prompt"); !shown) {
        return shown;
    }
    // The key is sent only after the prompt is seen; the return value then depends on row 1
    // holding the first prompt and nothing else.
    session.send_literal("x");
    return shows(session, row_is(1, std::string(first_prompt)), "the first prompt");
}

::testing::AssertionResult answer(TmuxSession& session, int row, std::string_view prompt, std::string_view typed,
                                  std::string_view next_text) {
    // Typing and Enter are separate steps: the echo must stand on its row before Enter is sent, so
    // a failure tells a lost echo from a missing next line.
    session.send_literal(typed);
    const std::string echoed = std::string(prompt) + std::string(typed);
    if (auto shown = shows(session, row_is(row, echoed), "the echo \"" + echoed + "\""); !shown) {
        return shown;
    }
    session.send_key("Enter");
    // The predicate refers to row and next_text by reference, which holds because shows() is
    // finished with it before this function returns.
    return shows(
        session, [&](const Screen& s) { return s.text(row + 1).starts_with(next_text); },
        "\"" + std::string(next_text) + "\" on row " + std::to_string(row + 1));
}

::testing::AssertionResult enter_range(TmuxSession& session, std::string_view first, std::string_view last) {
    if (auto reached = reach_first_prompt(session); !reached) {
        return reached;
    }
    if (auto answered = answer(session, 1, first_prompt, first, second_prompt); !answered) {
        return answered;
    }
    // Every text starts with an empty string, so this call checks the echo and sends Enter but
    // demands nothing of row 3. The wait below does that.
    if (auto answered = answer(session, 2, second_prompt, last, ""); !answered) {
        return answered;
    }
    // A long listing may scroll the header away before the screen is looked at.
    return shows(
        session,
        [](const Screen& s) { return s.text(3).starts_with("Primes between ") || !s.text(1).starts_with(first_prompt); },
        "the header on row 3, or the listing scrolled past it");
}

::testing::AssertionResult listing_under_way(TmuxSession& session) {
    // Row 4 is the first row under the header and still holds a value after scrolling. The range
    // must be long enough to be caught in progress: once "Done!" is on the screen this can't
    // succeed.
    return shows(
        session,
        [](const Screen& s) {
            const std::string below_header = s.text(4);
            return !below_header.empty() && std::isdigit(static_cast<unsigned char>(below_header[0])) &&
                   !s.contains(done_mark);
        },
        "listed values, and no \"Done!\" yet", long_bound);
}

::testing::AssertionResult at_final_key_wait(TmuxSession& session, std::chrono::milliseconds bound) {
    // The title shows the same key-wait prompt, so the prompt alone would not prove that the
    // listing has ended.
    return shows(
        session, [](const Screen& s) { return s.contains(done_mark) && key_prompt_shown(s); },
        "\"Done!\" and the final key-wait prompt", bound);
}

::testing::AssertionResult finish(TmuxSession& session) {
    session.send_literal("x");
    // The exit status is looked at only after the exit has been seen; if there is none to report,
    // the message shows -1.
    if (!session.wait_for_exit()) {
        return ::testing::AssertionFailure() << "the run did not end after the final key:\n"
                                             << session.capture().dump();
    }
    if (session.exit_status() != 0) {
        return ::testing::AssertionFailure() << "exit status " << session.exit_status().value_or(-1)
                                             << ", standard output: " << session.standard_output();
    }
    return ::testing::AssertionSuccess();
}

void expect_terminal_given_back(const TmuxSession& session, std::string_view standard_error) {
    // Without this check, two empty readings would compare equal and pass for restored modes.
    EXPECT_FALSE(session.stty_before().empty());
    EXPECT_EQ(session.stty_after(), session.stty_before());
    EXPECT_TRUE(session.cursor_visible());
    EXPECT_EQ(session.standard_error(), standard_error);
}

void expect_refused_before_anything_changed(TmuxSession& session, std::string_view message) {
    // ASSERT_TRUE leaves this function at once if the run is still going, as the checks below need
    // a finished run. It does not stop the calling test.
    ASSERT_TRUE(session.wait_for_exit()) << session.capture().dump();
    EXPECT_EQ(session.exit_status(), 1);
    EXPECT_EQ(session.standard_error(), message);
    EXPECT_EQ(session.standard_output(), "");
    EXPECT_FALSE(session.stty_before().empty());
    EXPECT_EQ(session.stty_after(), session.stty_before());
    EXPECT_FALSE(file_exists(session.path("LPT1")));
    const Screen screen = session.capture();
    // Every row must be empty: a refused run may not have drawn anything, not even for a moment
    // that left text behind.
    for (int row = 1; row <= screen.rows(); ++row) {
        EXPECT_EQ(screen.text(row), "") << screen.dump();
    }
}

// ------------------------------------------------------------ expected results

std::vector<std::int64_t> primes_between(std::int64_t first, std::int64_t last) {
    // A sieve over just the range asked for, with a second small sieve up to the square root that
    // supplies the primes to strike out. For 10 to 30 the root is 5; striking multiples of 2, 3
    // and 5 leaves 11, 13, 17, 19, 23 and 29. Memory grows with the width of the range.
    std::vector<std::int64_t> primes;
    // 0 and 1 have no prime factor to strike them out and would be listed as primes. Raising the
    // start to 2 also makes a range that ends below 2 empty.
    first = std::max<std::int64_t>(first, 2);
    if (first > last) {
        return primes;
    }
    // The largest integer whose square is not above last, found without floating point. For last =
    // 2 or 3 it stays 1 and nothing is struck out.
    std::int64_t root = 1;
    while ((root + 1) * (root + 1) <= last) {
        ++root;
    }
    std::vector<bool> small_composite(static_cast<std::size_t>(root + 1), false);
    std::vector<bool> composite(static_cast<std::size_t>(last - first + 1), false);
    for (std::int64_t p = 2; p <= root; ++p) {
        if (small_composite[static_cast<std::size_t>(p)]) {
            continue;
        }
        for (std::int64_t m = p * p; m <= root; m += p) {
            small_composite[static_cast<std::size_t>(m)] = true;
        }
        // Starts at the first multiple of p inside the range, but not below p * p, so that p
        // itself stays prime. With first = 10, p = 3 starts at max(9, 12) = 12 and p = 5 at
        // max(25, 10) = 25.
        for (std::int64_t m = std::max(p * p, (first + p - 1) / p * p); m <= last; m += p) {
            composite[static_cast<std::size_t>(m - first)] = true;
        }
    }
    for (std::int64_t n = first; n <= last; ++n) {
        if (!composite[static_cast<std::size_t>(n - first)]) {
            primes.push_back(n);
        }
    }
    return primes;
}

std::string dialogue_stream(std::int64_t first, std::int64_t last) {
    const std::string a = std::to_string(first);
    const std::string b = std::to_string(last);
    return std::string(first_prompt) + a + "\r\n" + std::string(second_prompt) + b + "\r\n" + "Primes between " + a +
           " and " + b + ":\r\n";
}

std::string printer_stream(std::int64_t first, std::int64_t last) {
    std::string stream = dialogue_stream(first, last);
    // A reversed range ends after the header, without values and without the closing line. A range
    // that merely holds no primes still gets the closing line.
    if (first > last) {
        return stream;
    }
    for (const std::int64_t prime : primes_between(first, last)) {
        stream += std::to_string(prime);
        stream += "\r\n";
    }
    stream += done_mark;
    stream += "\r\n";
    return stream;
}

// Gives the stream expected up to the last complete value that the printer received. Only the end
// point comes from the printer; the values are computed anew, so a wrong or missing one still
// shows when the two are compared. For a range from 10 whose printer text ends in "13", a line end
// and a lone "1", the result ends with 11 and 13.
std::string stream_through_last_line(const std::string& printer, std::int64_t first, std::int64_t last) {
    std::string stream = dialogue_stream(first, last);
    if (printer.size() <= stream.size()) {
        return stream;
    }
    const std::size_t end = printer.rfind("\r\n");
    const std::size_t start = printer.rfind("\r\n", end - 1) + 2;
    const std::string line = printer.substr(start, end - start);
    // If the last line end still belongs to the dialogue, or the line before it is not a plain
    // number, no value marks the end and the dialogue alone is returned.
    if (end < stream.size() || line.empty() ||
        !std::all_of(line.begin(), line.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        return stream;
    }
    for (const std::int64_t prime : primes_between(first, std::stoll(line))) {
        stream += std::to_string(prime);
        stream += "\r\n";
    }
    return stream;
}

// Text after the last line end is dropped: an unfinished line is not counted.
std::vector<std::string> stream_lines(const std::string& stream) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = stream.find("\r\n"); end != std::string::npos; end = stream.find("\r\n", start)) {
        lines.push_back(stream.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string final_screen_mismatches(const Screen& screen, const std::string& stream) {
    std::vector<std::string> lines = stream_lines(stream);
    const std::size_t shown = std::min<std::size_t>(lines.size(), 24);
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(shown));
    std::ostringstream out;
    for (int row = 1; row <= 25; ++row) {
        std::string expected = row <= static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(row - 1)] : "";
        // The key prompt stands on row 24 from column 25, behind whatever line is there, so that
        // line is padded or cut to 24 characters first. Row 25 is expected empty.
        if (row == 24) {
            expected.resize(24, ' ');
            expected += key_prompt;
        }
        if (screen.text(row) != expected) {
            out << "row " << row << ": \"" << screen.text(row) << "\", expected \"" << expected << "\"\n";
        }
    }
    return out.str();
}

::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
    // With both ends given, std::mismatch() stops at the end of the shorter string. A string that
    // is merely cut short is therefore reported as differing at its own length.
    const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    if (a == actual.end() && e == expected.end()) {
        return ::testing::AssertionSuccess();
    }
    const auto at = static_cast<std::size_t>(a - actual.begin());
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " were expected; first difference at byte " << at << "\n  got:      "
                                         << excerpt(actual, at) << "\n  expected: " << excerpt(expected, at);
}

::testing::AssertionResult whole_statements_of(const std::string& actual, const std::string& expected) {
    // First the bytes must be a prefix of what the run gives; only then does it matter where they
    // stop.
    if (actual.size() > expected.size() || expected.compare(0, actual.size(), actual) != 0) {
        const auto at = static_cast<std::size_t>(
            std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first - actual.begin());
        return ::testing::AssertionFailure() << "the printer received bytes that the run does not give, at byte " << at
                                             << "\n  got:      " << excerpt(actual, at)
                                             << "\n  expected: " << excerpt(expected, at);
    }
    // A run that was cut off may stop after a line end or after a prompt, which has no line end of
    // its own. Stopping after "11" without its line end, or between the two bytes of one, fails.
    if (actual.empty() || actual.ends_with("\r\n") || actual.ends_with(first_prompt) ||
        actual.ends_with(second_prompt)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the printer stops inside a statement, after " << actual.size()
                                         << " bytes: " << excerpt(actual, actual.size());
}

// ------------------------------------------------------------- the process

char process_state(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The state letter follows the name in parentheses, and the name may itself contain ")". The
    // last one is therefore the end of the name: in "42 (a) b) S 1" the state is S. Text without
    // it gives 0.
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= stat.size()) {
        return 0;
    }
    return stat[name_end + 2];
}

::testing::AssertionResult reaches_state(pid_t pid, char state, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    char seen = process_state(pid);
    // The state is compared before the deadline, so a process already there passes even with a
    // bound of zero. A state held for less than one polling interval can be missed.
    while (seen != state) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return ::testing::AssertionFailure() << "process " << pid << " stayed in state '" << seen
                                                 << "', never '" << state << "'";
        }
        std::this_thread::sleep_for(poll_interval);
        seen = process_state(pid);
    }
    return ::testing::AssertionSuccess();
}

// ------------------------------------------------------------- the printer

PrinterFifo::PrinterFifo() : folder_("pp-e2e-printer"), path_(folder_.path("printer")) {
    if (::mkfifo(path_.c_str(), 0600) != 0) {
        throw std::runtime_error("mkfifo: " + std::string(std::strerror(errno)));
    }
    // Holding the write side as well keeps a paused reader from ever seeing an end.
    fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        throw std::runtime_error("open FIFO: " + std::string(std::strerror(errno)));
    }
    // The thread starts last because read_loop() uses fd_ from its first pass, and because the
    // throws above must not leave a running thread behind.
    reader_ = std::thread([this] { read_loop(); });
}

PrinterFifo::~PrinterFifo() { hang_up(); }

// The kernel may round the size up, for instance 5000 to 8192 with pages of 4096 bytes, so tests
// that count bytes should ask capacity(). It refuses a size too small for the bytes already
// waiting.
void PrinterFifo::set_capacity(int bytes) {
    if (::fcntl(fd_, F_SETPIPE_SZ, bytes) < 0) {
        throw std::runtime_error("F_SETPIPE_SZ: " + std::string(std::strerror(errno)));
    }
}

int PrinterFifo::capacity() const { return ::fcntl(fd_, F_GETPIPE_SZ); }

// Stops the reader and returns how many bytes were left unread. A second call finds no thread and
// no descriptor and returns 0, which lets the destructor call it again.
std::size_t PrinterFifo::hang_up() {
    stop_ = true;
    if (reader_.joinable()) {
        // The join must come before the close, or read_loop() could still poll and read a closed
        // descriptor.
        reader_.join();
    }
    // Counted while the descriptor is open, since pending() gives 0 afterwards.
    const std::size_t lost = pending();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    return lost;
}

// 0 stands for an empty FIFO, a closed one and a failed query alike.
std::size_t PrinterFifo::pending() const {
    int bytes = 0;
    if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &bytes) != 0) {
        return 0;
    }
    return static_cast<std::size_t>(bytes);
}

std::size_t PrinterFifo::received_size() const {
    const std::lock_guard lock(mutex_);
    return received_.size();
}

std::string PrinterFifo::received() const {
    const std::lock_guard lock(mutex_);
    return received_;
}

// Calls resume() first, because a paused reader takes nothing out of the FIFO. If the bound runs
// out, it returns what has arrived and reports no error.
std::string PrinterFifo::drain() {
    resume();
    const auto deadline = std::chrono::steady_clock::now() + default_bound;
    while (pending() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(poll_interval);
    }
    return received();
}

void PrinterFifo::read_loop() {
    char buffer[65536];
    while (!stop_) {
        if (paused_) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        pollfd ready{fd_, POLLIN, 0};
        // The short timeout lets the loop notice stop_ even when nothing is written. paused_ is
        // tested again because it may have been set during the wait.
        if (::poll(&ready, 1, 5) <= 0 || paused_) {
            continue;
        }
        // The read and the append are one step under the lock: drain() sees the
        // FIFO empty as soon as read() has taken the bytes, and must not return
        // before they are in received_.
        const std::lock_guard lock(mutex_);
        // One copy serves both the read limit and the subtraction. With a budget of 10 and 25
        // bytes waiting, 10 are read, the budget falls to 0 and the reader pauses, leaving 15 in
        // the FIFO.
        const std::size_t budget = budget_;
        const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, budget));
        if (n > 0) {
            received_.append(buffer, static_cast<std::size_t>(n));
            if (budget != unlimited) {
                budget_ = budget - static_cast<std::size_t>(n);
                paused_ = budget_ == 0;
            }
        }
    }
}

// -------------------------------------------------------------- a shell

::testing::AssertionResult ShellSteps::ready() {
    const bool prompt = session_.wait_until(
        [&](const Screen& s) {
            const Cursor cursor = session_.cursor();
            // The row is checked before its text is read. "$" with the cursor in column 3 means a
            // prompt and its space, with nothing typed yet.
            return cursor.row >= 1 && cursor.row <= s.rows() && s.text(cursor.row) == "$" && cursor.column == 3;
        },
        long_bound);
    if (prompt) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no shell prompt:\n" << session_.capture().dump();
}

::testing::AssertionResult ShellSteps::run(std::string_view command) {
    // Each call gets its own number, so a mark left on the screen by an earlier command can't end
    // the wait. The first types 1000+1 and waits for <1001>. As "; echo" is appended, the command
    // must be one that a semicolon can follow.
    const int mark = 1000 + ++marks_;
    // The shell computes the mark, so the typed line itself never shows it.
    session_.send_literal(std::string(command) + "; echo '<'$((" + std::to_string(mark - 1) + "+1))'>'");
    session_.send_key("Enter");
    const std::string shown = "<" + std::to_string(mark) + ">";
    if (auto done = shows(session_, [&](const Screen& s) { return s.contains(shown); }, shown, long_bound); !done) {
        return done;
    }
    return ready();
}

// Returns as soon as Enter is sent; no mark is added, so the caller has to wait for the program's
// own screen.
void ShellSteps::start_program() {
    session_.send_literal(session_.program_command_line());
    session_.send_key("Enter");
}

// Call it after start_program() has ended, not after run(): there $? would be the status of the
// echo that prints the mark. -1 means that the command failed to finish or its file was empty.
int ShellSteps::last_status() {
    // marks_ + 1 is the number that run() is about to take, so each query writes a new file and
    // can't read an older answer.
    const std::string file = "status-" + std::to_string(marks_ + 1);
    if (!run("echo $? > " + file)) {
        return -1;
    }
    const std::string text = read_file(session_.path(file));
    return text.empty() ? -1 : std::atoi(text.c_str());
}

std::string ShellSteps::terminal_modes() {
    const std::string file = "modes-" + std::to_string(marks_ + 1);
    if (!run("stty -g > " + file)) {
        return "";
    }
    std::string modes = read_file(session_.path(file));
    // The newline that stty writes is removed so that the result is the bare mode string; an empty
    // result means that the command did not finish or wrote nothing.
    while (!modes.empty() && modes.back() == '\n') {
        modes.pop_back();
    }
    return modes;
}

}  // namespace pp::e2e
