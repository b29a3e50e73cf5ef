// The controlling terminal's modes: /dev/tty opened, put in raw mode for the
// run, and given back as it was found, also from inside a crash.
#pragma once

#include <termios.h>

#include <string_view>

#include "platform/linux/process/owned_fd.hpp"
#include "platform/linux/process/crash_restore.hpp"
#include "platform/terminal_caps.hpp"
#include "platform/terminal_size.hpp"

namespace pp::platform {

// What every end of the run sends before the modes go back: sgr0 and cnorm.
using ClosingBytes = FixedBytes<2 * sizeof(CapString{}.bytes)>;

// The terminal's modes for the run, from the modes it was found in.
termios raw_modes(const termios& found);

class TerminalModes final : public CrashRestore {
public:
    // Opens /dev/tty and reads its modes; on failure returns false with reason.
    bool open(const char*& reason);
    bool is_open() const { return fd_.is_open(); }
    int fd() const { return fd_.get(); }
    // Whether no other process group than this process's is the terminal's
    // foreground one.
    bool in_foreground() const;
    // Whether the terminal has really gone (hung up, its other side closed): a
    // call that failed on it (EIO from a background read, an error of the
    // driver) says nothing by itself.
    bool gone() const;

    // The modes as open() found them, read once.
    const termios& found_modes() const { return found_modes_; }
    // The size the terminal reports; one that reports none counts as 80x25.
    TerminalSize reported_size() const;
    // That size, no larger than the display can hold.
    TerminalSize read_size() const { return within_model(reported_size()); }

    void enter_run_modes() { set_modes(run_modes_); }
    void give_back_modes() { set_modes(found_modes_); }
    // At once, without waiting for the output still queued to drain: for a stop
    // that gave its wait for the terminal up.
    void give_back_modes_now() { set_modes(found_modes_, TCSANOW); }
    // The input the terminal holds and nobody has read yet is thrown away.
    void discard_input() const;

    // Written by a crash before the modes go back.
    void set_closing_bytes(const ClosingBytes& bytes) { closing_bytes_ = bytes; }
    std::string_view closing_bytes() const { return closing_bytes_.view(); }
    // The terminal went away, or cannot be used (an orphaned job in the
    // background): nothing is sent to it again, but its modes are still put
    // back, which is harmless on a terminal that has gone.
    void mark_lost() { lost_ = true; }
    bool lost() const { return lost_; }

    // Async-signal-safe: one write (none on a lost terminal) and one tcsetattr
    // of what open() prepared.
    void restore_after_crash() const override;
    void close();

private:
    void set_modes(const termios& modes, int when = TCSADRAIN);

    OwnedFd fd_;
    bool lost_ = false;
    termios found_modes_{};
    termios run_modes_{};
    ClosingBytes closing_bytes_;
};

}  // namespace pp::platform
