#include "platform/linux/terminal/terminal_modes.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/display.hpp"
#include "platform/linux/process/run_wait.hpp"

namespace pp::platform {
namespace {

// Where the C library's termios starts as the kernel's does (the four flag
// words, the line discipline, then the control characters, at least the
// kernel's 19), the modes go to the driver in one ioctl: this C library's
// tcsetattr reads them back before and after, to tell whether the driver took
// them, which nothing here acts on, and that costs two reads of the modes at
// every change. Elsewhere it is tcsetattr.
constexpr bool kernel_layout = offsetof(termios, c_line) == 4 * sizeof(tcflag_t) &&
                               offsetof(termios, c_cc) == offsetof(termios, c_line) + 1 && NCCS >= 19;

int set_terminal_modes(int fd, int when, const termios& modes) {
    if constexpr (kernel_layout) {
        const unsigned long request = when == TCSANOW ? TCSETS : when == TCSADRAIN ? TCSETSW : TCSETSF;
        return ::ioctl(fd, request, &modes);
    } else {
        return ::tcsetattr(fd, when, &modes);
    }
}

}  // namespace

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

bool TerminalModes::open(const char*& reason) {
    // The view never waits for a slow terminal while the listing runs: a write
    // takes what the terminal takes now. The descriptor is this open's own, so
    // no other user of the terminal sees the flag.
    OwnedFd fd{::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (!fd.is_open()) {
        reason = std::strerror(errno);
        return false;
    }
    termios found{};
    if (::tcgetattr(fd.get(), &found) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    fd_ = std::move(fd);
    lost_ = false;
    found_modes_ = found;
    run_modes_ = raw_modes(found);
    return true;
}

TerminalSize TerminalModes::reported_size() const {
    winsize size{};
    TerminalSize result;
    if (::ioctl(fd_.get(), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        result.columns = size.ws_col;
        result.rows = size.ws_row;
    }
    return result;
}

// A terminal without a foreground process group (0) or one that cannot say
// (-1) has no other job in the foreground to wait behind.
bool TerminalModes::in_foreground() const {
    const pid_t foreground = ::tcgetpgrp(fd_.get());
    return foreground <= 0 || foreground == ::getpgrp();
}

// A terminal that has gone is hung up: poll() says so, and it takes no
// ioctl, the mere reading of its modes included.
bool TerminalModes::gone() const {
    if (hung_up_now(fd_.get())) {
        return true;
    }
    termios now{};
    return ::tcgetattr(fd_.get(), &now) != 0;
}

void TerminalModes::discard_input() const { ::tcflush(fd_.get(), TCIFLUSH); }

void TerminalModes::restore_after_crash() const {
    if (!fd_.is_open()) {
        return;
    }
    if (!lost_) {
        // The descriptor does not block: a crash on a terminal that has
        // stopped taking bytes sends what it takes now and still ends.
        [[maybe_unused]] const ssize_t ignored = ::write(fd_.get(), closing_bytes_.bytes.data(), closing_bytes_.length);
    }
    set_terminal_modes(fd_.get(), TCSANOW, found_modes_);
}

void TerminalModes::close() { fd_.reset(); }

void TerminalModes::set_modes(const termios& modes, int when) {
    while (set_terminal_modes(fd_.get(), when, modes) != 0 && errno == EINTR) {
    }
}

}  // namespace pp::platform
