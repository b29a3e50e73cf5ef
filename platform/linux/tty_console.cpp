#include "platform/linux/tty_console.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "platform/frame_renderer.hpp"
#include "platform/key_decoder.hpp"
#include "platform/linux/signal_events.hpp"
#include "platform/terminfo_caps.hpp"

namespace pp::platform {
namespace {

// While output goes on without a key wait, the terminal is brought up to date at
// most this often: a long listing costs a bounded number of writes per second.
constexpr std::uint64_t update_interval_us = 1'000'000 / 50;
// Holds a whole 80x25 repaint even with an attribute change at every cell; a
// larger update goes out in several writes.
constexpr std::size_t output_capacity = 64 * 1024;
// Bytes taken from the terminal per read. The queue is read into only when empty,
// and one byte completes at most a KeyBatch of keys, so it cannot overflow.
constexpr std::size_t read_chunk = 16;
constexpr std::size_t key_queue_capacity = read_chunk * KeyBatch{}.keys.size() + 1;

std::uint64_t monotonic_us() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// The pacing of updates needs no finer clock than the kernel's tick, and the
// coarse one is cheaper to read at every statement.
std::uint64_t coarse_monotonic_us() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// The decoded keys not yet read: the type-ahead beside the kernel's input queue.
class KeyQueue {
public:
    void push(KeyCode key) {
        if (count_ < keys_.size()) {
            keys_[(first_ + count_++) % keys_.size()] = key;
        }
    }
    void push(const KeyBatch& batch) {
        for (int i = 0; i < batch.count; ++i) {
            push(batch.keys[static_cast<std::size_t>(i)]);
        }
    }
    std::optional<KeyCode> pop() {
        if (count_ == 0) {
            return std::nullopt;
        }
        const KeyCode key = keys_[first_];
        first_ = (first_ + 1) % keys_.size();
        --count_;
        return key;
    }
    bool empty() const { return count_ == 0; }
    void clear() { first_ = count_ = 0; }

private:
    std::array<KeyCode, key_queue_capacity> keys_{};
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

// The terminal's modes for the run, from the modes it was found in.
termios raw_modes(const termios& found) {
    termios raw = found;
    // Input as typed: no CR/NL translation and no CR dropped (Enter arrives as CR);
    // no XON/XOFF flow control, so Ctrl-S and Ctrl-Q reach the program as keys; no
    // eighth bit stripped, so UTF-8 arrives whole.
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP);
    // No echo and no line editing: each byte is read as it comes. IEXTEN off makes
    // Ctrl-V and Ctrl-O keys too. ISIG stays on: Ctrl-C is the Ctrl-Break (SIGINT),
    // Ctrl-Z suspends (SIGTSTP), Ctrl-\ quits (SIGQUIT).
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_lflag |= ISIG;
    // By default a signal key also throws away the output still queued for the
    // terminal: frames the terminal never sees, after which every update, drawn
    // as a difference, leaves a garbled screen. The type-ahead is ours to discard.
    raw.c_lflag |= NOFLSH;
    // A read returns as soon as one byte is there; waiting is poll()'s business.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Output processing stays as found: every move is an explicit cursor address.
    return raw;
}

// A terminal that reports no size counts as 80x25; no screen is larger than the
// display can hold.
TerminalSize read_terminal_size(int fd) {
    winsize size{};
    TerminalSize result{80, 25};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        result.columns = size.ws_col < Display::max_columns ? size.ws_col : Display::max_columns;
        result.rows = size.ws_row < Display::max_rows ? size.ws_row : Display::max_rows;
    }
    return result;
}

bool locale_is_utf8() {
    std::setlocale(LC_CTYPE, "");
    return std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
}

void on_suspend_signal(int) { signal_events::post_from_handler(signal_events::suspend); }
void on_continue_signal(int) { signal_events::post_from_handler(signal_events::resume); }
void on_resize_signal(int) { signal_events::post_from_handler(signal_events::resize); }

// No SA_RESTART: a wait that a signal interrupts comes back to act on it.
void install_handler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(signal, &action, nullptr);
}

void crash_restore();
void catch_up_before_wait();

class TtyConsole final : public ConsoleHardware, public DisplayView {
public:
    bool start(StartRefusal& refusal) override {
        const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            refusal = {StartRefusal::Kind::no_terminal, std::strerror(errno)};
            return false;
        }
        termios found{};
        if (::tcgetattr(fd, &found) != 0) {
            refusal = {StartRefusal::Kind::no_terminal, std::strerror(errno)};
            ::close(fd);
            return false;
        }
        const TerminalSize size = read_terminal_size(fd);
        const char* term = std::getenv("TERM");
        load_terminal_caps(caps_, fd, term, size.columns, size.rows);
        if (!caps_.cursor_addressable) {
            refusal = {StartRefusal::Kind::cannot_address_cursor, term};
            ::close(fd);
            return false;
        }
        fd_ = fd;
        found_modes_ = found;
        run_modes_ = raw_modes(found);
        signal_events::open_wake_pipe();

        terminal_size_ = size;
        display_.set_size(terminal_size_.columns, terminal_size_.rows);
        display_.set_cursor(0, 0);
        display_.set_view(this);
        const bool utf8 = locale_is_utf8();
        glyphs_ = utf8 ? GlyphMode::utf8 : GlyphMode::ascii;
        decoder_ = KeyDecoder(utf8);

        give_back_bytes_.assign(caps_.sgr0.view());
        give_back_bytes_.append(caps_.cnorm.view());
        signal_events::set_crash_restore(&crash_restore);
        signal_events::set_before_blocking_wait(&catch_up_before_wait);
        install_handler(SIGTSTP, &on_suspend_signal);
        install_handler(SIGCONT, &on_continue_signal);
        install_handler(SIGWINCH, &on_resize_signal);
        set_modes(run_modes_);
        repaint_ = true;
        return true;
    }

    Display& display() override { return display_; }

    KeyCode wait_key() override {
        for (;;) {
            signal_events::act_on_termination();
            handle_events(signal_events::take_events());
            if (const std::optional<KeyCode> key = keys_.pop()) {
                return *key;
            }
            update();
            if (!attached()) {
                // Only where the termination hook came back: nothing more can be
                // typed, so the run is given the one key that ends it.
                return ctrl_break_key;
            }
            wait_for_input();
        }
    }

    // The Ctrl-Break code that a SIGINT put in the type-ahead goes with it.
    void discard_type_ahead() override {
        if (attached()) {
            ::tcflush(fd_, TCIFLUSH);
        }
        decoder_.reset();
        keys_.clear();
        deferred_events_ |= signal_events::take_events() & ~static_cast<unsigned>(signal_events::break_key);
    }

    void finish() override {
        if (fd_ < 0 || finishing_) {
            return;
        }
        finishing_ = true;
        update(give_back_bytes_.view());
        if (!terminal_gone_) {
            set_modes(found_modes_);
        }
        signal_events::set_crash_restore(nullptr);
        signal_events::set_before_blocking_wait(nullptr);
        display_.set_view(nullptr);
        ::close(fd_);
        fd_ = -1;
    }

    void bell() override { bell_pending_ = true; }

    void output_written() override {
        if (!attached()) {
            return;
        }
        signal_events::act_on_termination();
        if (signal_events::peek_events() != 0 || deferred_events_ != 0) {
            handle_events(signal_events::take_events());
        }
        if (repaint_ || coarse_monotonic_us() - last_update_us_ >= update_interval_us) {
            update();
        }
    }

    // Before the program waits on something other than the keyboard.
    void catch_up() {
        if (attached()) {
            update();
        }
    }

    // Async-signal-safe: a write and a tcsetattr of what start() prepared.
    void restore_after_crash() const {
        if (fd_ < 0 || terminal_gone_) {
            return;
        }
        [[maybe_unused]] const ssize_t ignored = ::write(fd_, give_back_bytes_.bytes.data(), give_back_bytes_.length);
        ::tcsetattr(fd_, TCSANOW, &found_modes_);
    }

private:
    bool attached() const { return fd_ >= 0 && !terminal_gone_ && !finishing_; }

    void handle_events(unsigned events) {
        events |= deferred_events_;
        deferred_events_ = 0;
        if ((events & signal_events::break_key) != 0) {
            keys_.push(ctrl_break_key);
        }
        if (!attached()) {
            return;
        }
        if ((events & signal_events::resize) != 0) {
            terminal_size_ = read_terminal_size(fd_);
            repaint_ = true;
        }
        // Someone else stopped and continued the run: whoever had the terminal in
        // between may have changed its modes and its screen.
        if ((events & signal_events::resume) != 0) {
            set_modes(run_modes_);
            repaint_ = true;
        }
        if ((events & signal_events::suspend) != 0) {
            suspend();
        }
    }

    // Ctrl-Z the Unix way: the terminal is put back, the process stops by the
    // default action, and on SIGCONT the terminal is taken again and redrawn.
    void suspend() {
        update(give_back_bytes_.view());
        set_modes(found_modes_);
        install_handler(SIGTSTP, SIG_DFL);
        ::raise(SIGTSTP);
        // Here after SIGCONT, or at once where the kernel discards the stop (an
        // orphaned process group).
        install_handler(SIGTSTP, &on_suspend_signal);
        deferred_events_ |= signal_events::take_events() & ~static_cast<unsigned>(signal_events::resume);
        set_modes(run_modes_);
        terminal_size_ = read_terminal_size(fd_);
        repaint_ = true;
        update();
    }

    // Brings the terminal up to date with the display, then writes suffix; nothing
    // when nothing changed and there is no suffix.
    void update(std::string_view suffix = {}) {
        if (fd_ < 0 || terminal_gone_) {
            return;
        }
        if (!finishing_) {
            signal_events::act_on_termination();
        }
        // An update started from inside an interrupted write (a termination acted
        // on there) cannot know how much of that write arrived.
        if (writing_) {
            repaint_ = true;
        }
        const std::uint64_t changes = display_.changes();
        if (!repaint_ && !bell_pending_ && changes == drawn_changes_ && suffix.empty()) {
            return;
        }
        RenderRequest request{
            .glyphs = glyphs_, .size = terminal_size_, .repaint_all = repaint_, .ring_bell = bell_pending_};
        repaint_ = false;
        bell_pending_ = false;
        const std::span<char> room(output_.data(), output_.size() - suffix.size());
        for (;;) {
            const RenderResult result = render_frame(frame_, display_, caps_, request, room);
            std::size_t length = result.length;
            if (result.complete && !suffix.empty()) {
                std::memcpy(output_.data() + length, suffix.data(), suffix.size());
                length += suffix.size();
            }
            write_all(output_.data(), length);
            if (result.complete || terminal_gone_) {
                break;
            }
            request.repaint_all = false;
            request.ring_bell = false;
        }
        drawn_changes_ = changes;
        last_update_us_ = coarse_monotonic_us();
    }

    void write_all(const char* bytes, std::size_t count) {
        writing_ = true;
        while (count > 0 && !terminal_gone_) {
            const ssize_t written = ::write(fd_, bytes, count);
            if (written > 0) {
                bytes += written;
                count -= static_cast<std::size_t>(written);
            } else if (written < 0 && errno == EINTR) {
                if (!finishing_) {
                    signal_events::act_on_termination();
                }
            } else if (written < 0 && errno == EAGAIN) {
                pollfd out{fd_, POLLOUT, 0};
                ::poll(&out, 1, -1);
            } else {
                lose_terminal();
            }
        }
        writing_ = false;
    }

    void wait_for_input() {
        std::array<pollfd, 2> watched{{{fd_, POLLIN, 0}, {signal_events::wake_fd(), POLLIN, 0}}};
        const nfds_t count = watched[1].fd >= 0 ? 2 : 1;
        const std::uint64_t deadline = decoder_.deadline_us();
        int timeout_ms = -1;
        if (deadline != 0) {
            const std::uint64_t now = monotonic_us();
            timeout_ms = deadline <= now ? 0 : static_cast<int>((deadline - now + 999) / 1000);
        }
        const int ready = ::poll(watched.data(), count, timeout_ms);
        if (ready == 0) {
            keys_.push(decoder_.expire(monotonic_us()));
        } else if (ready > 0 && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            read_keys();
        }
        // A signal (EINTR, or a byte on the self-pipe) is taken by the caller's loop.
    }

    void read_keys() {
        std::array<std::uint8_t, read_chunk> bytes{};
        const ssize_t count = ::read(fd_, bytes.data(), bytes.size());
        if (count > 0) {
            const std::uint64_t now = monotonic_us();
            const std::uint64_t deadline = decoder_.deadline_us();
            if (deadline != 0 && deadline <= now) {
                keys_.push(decoder_.expire(now));
            }
            for (ssize_t i = 0; i < count; ++i) {
                keys_.push(decoder_.feed(bytes[static_cast<std::size_t>(i)], now));
            }
        } else if (count == 0 || errno == EIO) {
            lose_terminal();
        }
    }

    // The terminal went away (end of file or EIO): as if the hang-up signal came.
    void lose_terminal() {
        terminal_gone_ = true;
        signal_events::post_termination_from_handler(SIGHUP);
        if (!finishing_) {
            signal_events::act_on_termination();
        }
    }

    void set_modes(const termios& modes) {
        while (::tcsetattr(fd_, TCSADRAIN, &modes) != 0 && errno == EINTR) {
        }
    }

    Display display_;
    TerminalFrame frame_;
    TerminalCaps caps_;
    KeyDecoder decoder_;
    KeyQueue keys_;
    std::array<char, output_capacity> output_{};
    // sgr0 and cnorm: what every end of the run sends before the modes go back.
    FixedBytes<2 * sizeof(CapString{}.bytes)> give_back_bytes_;

    int fd_ = -1;
    termios found_modes_{};
    termios run_modes_{};
    TerminalSize terminal_size_{80, 25};
    GlyphMode glyphs_ = GlyphMode::utf8;

    std::uint64_t drawn_changes_ = 0;
    std::uint64_t last_update_us_ = 0;
    unsigned deferred_events_ = 0;
    bool repaint_ = true;
    bool bell_pending_ = false;
    bool writing_ = false;
    bool terminal_gone_ = false;
    bool finishing_ = false;
};

TtyConsole the_tty_console;

void crash_restore() { the_tty_console.restore_after_crash(); }
void catch_up_before_wait() { the_tty_console.catch_up(); }

}  // namespace

ConsoleHardware& tty_console() { return the_tty_console; }

}  // namespace pp::platform
