// The contract floor of a whole run: a program that does every piece of work
// that primeprint's job obliges it to and nothing else, so that the whole-run
// benchmark can tell how far the program is from what its job costs. It takes
// /dev/tty in raw mode (the signal keys on), shows the title and waits for a
// key, reads the two numbers through an editor that echoes every key, gives
// every candidate one verdict from a sieve of the odd values (one bit each) that
// moves on as the candidates ascend, draws every byte through a cell model of
// 80x25 with CR, LF, the wrap and the scroll (a ring of rows), sends a frame of
// the changed rows at most every 1/50 s and before each key wait, makes one
// write() per printer statement (the dialogue included), and looks for Ctrl-C
// after every screen statement. It leaves out terminfo, the locale, glyphs
// beyond ASCII, colours beyond one attribute and every failure path: a value
// below 0 is not listed, a failed call ends it with status 1.
//
//   LPT1=PRINTER_FILE contract_floor_tool     (driven like primeprint by pty_drive_tool)
//
// The printer file is primeprint's byte for byte.
#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr int columns = 80;
constexpr int rows = 25;
constexpr std::uint64_t frame_interval_ns = 1'000'000'000 / 50;

std::atomic<bool> interrupted{false};
int tty = -1;
termios found_modes{};

[[noreturn]] void fail() {
    ::_exit(1);
}

void write_whole(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            fail();
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

// --- The screen: cells, cursor, a ring of rows; frames of the changed rows ---

class Screen {
public:
    void clear() {
        for (auto& row : cells_) {
            row.fill(' ');
        }
        top_ = 0;
        column_ = row_ = 0;
    }
    void move(int column, int row) {
        column_ = column;
        row_ = row;
    }
    void put(char byte) {
        if (byte == '\r') {
            column_ = 0;
        } else if (byte == '\b') {
            column_ = column_ > 0 ? column_ - 1 : 0;
        } else if (byte == '\n') {
            line_feed();
        } else {
            cells_[slot(row_)][static_cast<std::size_t>(column_)] = byte;
            if (++column_ == columns) {
                column_ = 0;
                line_feed();
            }
        }
    }
    void put(std::string_view text) {
        for (const char byte : text) {
            put(byte);
        }
    }

    // The rows that differ from what the terminal was sent, and the cursor.
    void send_frame() {
        std::size_t length = 0;
        for (int row = 0; row < rows; ++row) {
            const auto& now = cells_[slot(row)];
            auto& then = sent_[static_cast<std::size_t>(row)];
            if (now == then) {
                continue;
            }
            length += static_cast<std::size_t>(std::snprintf(frame_.data() + length, 16, "\x1b[%d;1H", row + 1));
            std::memcpy(frame_.data() + length, now.data(), columns);
            length += columns;
            then = now;
        }
        length += static_cast<std::size_t>(std::snprintf(frame_.data() + length, 16, "\x1b[%d;%dH", row_ + 1, column_ + 1));
        write_whole(tty, frame_.data(), length);
        last_frame_ns_ = now_ns();
    }
    // After each screen statement: a frame once the interval has passed, and
    // the Ctrl-C check.
    void statement_done() {
        if (interrupted.load(std::memory_order_relaxed)) {
            put("^C\r\n");
            send_frame();
            ::tcsetattr(tty, TCSANOW, &found_modes);
            ::_exit(255);
        }
        if (now_ns() - last_frame_ns_ >= frame_interval_ns) {
            send_frame();
        }
    }

private:
    static std::uint64_t now_ns() {
        timespec time{};
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &time);
        return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000'000 + static_cast<std::uint64_t>(time.tv_nsec);
    }
    std::size_t slot(int row) const { return static_cast<std::size_t>((row + top_) % rows); }
    void line_feed() {
        if (row_ < rows - 1) {
            ++row_;
            return;
        }
        top_ = (top_ + 1) % rows;
        cells_[slot(rows - 1)].fill(' ');
    }

    std::array<std::array<char, columns>, rows> cells_{};
    std::array<std::array<char, columns>, rows> sent_{};
    std::array<char, rows * (columns + 16) + 16> frame_{};
    int top_ = 0;
    int column_ = 0;
    int row_ = 0;
    std::uint64_t last_frame_ns_ = 0;
};

Screen screen;
int printer = -1;

void printer_statement(std::string_view text) { write_whole(printer, text.data(), text.size()); }

char read_key() {
    screen.send_frame();
    char key = 0;
    for (;;) {
        const ssize_t got = ::read(tty, &key, 1);
        if (got == 1) {
            return key;
        }
        if (got < 0 && errno == EINTR && !interrupted.load()) {
            continue;
        }
        if (interrupted.load()) {
            screen.statement_done();
        }
        fail();
    }
}

void wait_for_key() {
    screen.move(24, 23);
    screen.put("Press any key when ready\r\n");
    screen.statement_done();
    read_key();
}

// An echoing editor for a decimal number: every key drawn, Backspace erases,
// Enter ends the line.
std::int32_t read_number() {
    std::array<char, 128> line{};
    std::size_t length = 0;
    for (;;) {
        const char key = read_key();
        if (key == '\r' || key == '\n') {
            screen.put("\r\n");
            break;
        }
        if ((key == 0x7F || key == 0x08) && length > 0) {
            --length;
            screen.put('\b');
            continue;
        }
        if (length + 1 < line.size()) {
            line[length++] = key;
            screen.put(key);
        }
    }
    line[length] = '\0';
    return static_cast<std::int32_t>(std::strtol(line.data(), nullptr, 10));
}

// Digits and CR LF of a value, made once for the screen and the printer.
struct Line {
    std::array<char, 16> bytes{};
    std::size_t length = 0;
    void set(std::int32_t value) {
        char digits[12];
        std::size_t count = 0;
        auto magnitude = static_cast<std::uint32_t>(value);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        for (length = 0; length < count; ++length) {
            bytes[length] = digits[count - 1 - length];
        }
        bytes[length++] = '\r';
        bytes[length++] = '\n';
    }
    std::string_view view() const { return {bytes.data(), length}; }
};

// --- The verdicts: odd values, one bit each, a segment that moves on ---------

class OddSieve {
public:
    static constexpr std::uint32_t span = 1U << 18;

    OddSieve() {
        std::array<bool, 46341> composite{};
        for (std::uint32_t n = 3; n <= 46340; n += 2) {
            if (!composite[n]) {
                primes_[count_++] = n;
                for (std::uint32_t m = n * n; m <= 46340; m += 2 * n) {
                    composite[m] = true;
                }
            }
        }
    }
    bool is_prime(std::uint32_t n) {
        if (n < 3 || n % 2 == 0) {
            return n == 2;
        }
        if (n - first_ >= span || !sieved_) {
            sieve_from(n & ~1U);
        }
        const std::uint32_t bit = (n - first_) / 2;
        return ((bits_[bit / 64] >> (bit % 64)) & 1U) != 0;
    }

private:
    void sieve_from(std::uint32_t first) {
        first_ = first;
        sieved_ = true;
        bits_.fill(~std::uint64_t{0});
        const std::uint64_t end = std::uint64_t{first} + span;
        for (std::size_t i = 0; i < count_; ++i) {
            const std::uint64_t p = primes_[i];
            if (p * p >= end) {
                break;
            }
            std::uint64_t m = p * p >= first ? p * p : (first + p - 1) / p * p;
            if (m % 2 == 0) {
                m += p;
            }
            for (; m < end; m += 2 * p) {
                const std::uint64_t bit = (m - first) / 2;
                bits_[bit / 64] &= ~(std::uint64_t{1} << (bit % 64));
            }
        }
    }

    std::array<std::uint32_t, 4800> primes_{};
    std::size_t count_ = 0;
    std::array<std::uint64_t, span / 128> bits_{};
    std::uint32_t first_ = 0;
    bool sieved_ = false;
};

OddSieve sieve;

void on_interrupt(int) { interrupted.store(true); }

void take_terminal() {
    tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0 || ::tcgetattr(tty, &found_modes) != 0) {
        fail();
    }
    termios raw = found_modes;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(tty, TCSADRAIN, &raw);
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    ::sigaction(SIGINT, &action, nullptr);
    write_whole(tty, "\x1b[H\x1b[2J\x1b[97;44m", 15);
}

}  // namespace

int main() {
    const char* path = std::getenv("LPT1");
    take_terminal();
    printer = ::open(path != nullptr && *path != '\0' ? path : "LPT1", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (printer < 0) {
        fail();
    }

    screen.clear();
    screen.move(29, 9);
    screen.put("Prime Number Generator (for printer)\r\n");
    screen.statement_done();
    screen.move(29, 10);
    screen.put("the contract floor\r\n");
    screen.statement_done();
    wait_for_key();

    screen.clear();
    constexpr std::string_view first_prompt = "Enter Starting Integer:";
    constexpr std::string_view last_prompt = "Enter Ending Integer:";
    Line line;
    screen.put(first_prompt);
    screen.statement_done();
    printer_statement(first_prompt);
    const std::int32_t first = read_number();
    line.set(first);
    printer_statement(line.view());
    screen.put(last_prompt);
    screen.statement_done();
    printer_statement(last_prompt);
    const std::int32_t last = read_number();
    line.set(last);
    printer_statement(line.view());

    std::array<char, 64> heading{};
    const int heading_length = std::snprintf(heading.data(), heading.size(), "Primes between %d and %d:\r\n", first, last);
    const std::string_view heading_text(heading.data(), static_cast<std::size_t>(heading_length));
    screen.put(heading_text);
    screen.statement_done();
    printer_statement(heading_text);

    if (first <= last && first >= 0) {
        for (std::int32_t candidate = first;; ++candidate) {
            if (sieve.is_prime(static_cast<std::uint32_t>(candidate))) {
                line.set(candidate);
                screen.put(line.view());
                screen.statement_done();
                printer_statement(line.view());
            }
            if (candidate == last) {
                screen.put("Done!\r\n");
                screen.statement_done();
                printer_statement("Done!\r\n");
                break;
            }
        }
    }
    wait_for_key();
    screen.clear();
    screen.send_frame();
    write_whole(tty, "\x1b[m", 3);
    ::tcsetattr(tty, TCSADRAIN, &found_modes);
    return 0;
}
