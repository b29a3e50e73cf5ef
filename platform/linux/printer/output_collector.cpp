#include "platform/linux/printer/output_collector.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/linux/printer/job_output.hpp"

namespace pp::platform {
namespace {

// What the collector says on the link once it has taken its place, and what the
// run says there when the command has ended.
constexpr char ready_byte = 'r';
constexpr char finish_byte = 'f';

using Piece = std::array<char, 16 * 1024>;

// Every descriptor but those kept, which the collector must not hold: the
// terminal, the printer pipe (its command would never see the end of its
// input), the signal pipe.
void close_range_or_each(unsigned first, unsigned last) {
    if (::close_range(first, last, 0) == 0) {
        return;
    }
    // A kernel without close_range: each descriptor the limit allows.
    rlimit limit{};
    const unsigned open_max = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                                  ? static_cast<unsigned>(limit.rlim_cur)
                                  : 65536u;
    for (unsigned fd = first; fd <= last && fd < open_max; ++fd) {
        ::close(static_cast<int>(fd));
    }
}

void close_all_but(std::array<int, 3> kept) {
    std::sort(kept.begin(), kept.end());
    unsigned next = 0;
    for (const int fd : kept) {
        if (static_cast<unsigned>(fd) > next) {
            close_range_or_each(next, static_cast<unsigned>(fd) - 1);
        }
        next = static_cast<unsigned>(fd) + 1;
    }
    close_range_or_each(next, ~0u);
}

// The command has ended, so all it wrote is in the pipe already: that much is
// taken, and no more, since whatever still holds the pipe and writes on is not
// the command.
void take_what_is_there(int output, StoreFiller& filler, Piece& piece) {
    int pending = 0;
    if (::ioctl(output, FIONREAD, &pending) != 0) {
        return;
    }
    ::fcntl(output, F_SETFL, O_NONBLOCK);
    while (pending > 0) {
        const ssize_t got = ::read(output, piece.data(), std::min(piece.size(), static_cast<std::size_t>(pending)));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return;
        }
        filler.take(piece.data(), static_cast<std::size_t>(got));
        pending -= static_cast<int>(got);
    }
}

[[noreturn]] void collect(int store, int output, int link) {
    // Out of the run's session and process group: no key, job-control signal or
    // hang-up of the terminal's reaches it. Every signal stays blocked, as the
    // run left them for the fork.
    ::setsid();
    close_all_but({store, output, link});
    while (::send(link, &ready_byte, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    StoreFiller filler(store);
    Piece piece{};
    bool run_there = true;
    for (;;) {
        std::array<pollfd, 2> watched{{{output, POLLIN, 0}, {run_there ? link : -1, POLLIN, 0}}};
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            continue;
        }
        if (watched[1].revents != 0) {
            char said = 0;
            const ssize_t got = ::read(link, &said, 1);
            if (got > 0 && said == finish_byte) {
                take_what_is_there(output, filler, piece);
                ::_exit(0);
            }
            // The run has gone (or closed the link and left the command
            // running): the command's writes must still succeed to their end.
            if (got == 0 || (got < 0 && errno != EINTR)) {
                run_there = false;
            }
        }
        if (watched[0].revents != 0) {
            const ssize_t got = ::read(output, piece.data(), piece.size());
            if (got > 0) {
                filler.take(piece.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::_exit(0);  // nothing holds the pipe any more
            }
        }
    }
}

}  // namespace

OwnedFd start_output_collector(int store, int output) {
    int link[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0) {
        return OwnedFd{};
    }
    OwnedFd ours{link[0]};
    OwnedFd theirs{link[1]};
    // Blocked from before the fork, so that no handler of the run's ever runs in
    // the collector; the run gets its own mask back at once.
    sigset_t every;
    sigset_t found;
    sigfillset(&every);
    ::sigprocmask(SIG_SETMASK, &every, &found);
    const pid_t middle = ::fork();
    if (middle == 0) {
        // The collector is the middle process's child, which ends at once: the
        // system, not the run, then waits for the collector's end.
        const pid_t collector = ::fork();
        if (collector == 0) {
            collect(store, output, theirs.get());
        }
        ::_exit(collector < 0 ? errno : 0);
    }
    int error = errno;
    ::sigprocmask(SIG_SETMASK, &found, nullptr);
    theirs.reset();
    int status = 0;
    if (middle > 0) {
        while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
        }
    }
    char said = 0;
    ssize_t got = -1;
    while (middle > 0 && (got = ::read(ours.get(), &said, 1)) < 0 && errno == EINTR) {
    }
    if (got == 1 && said == ready_byte) {
        return ours;
    }
    // No collector: the fork that was to make it failed (its error is the
    // middle process's status), or it ended before it was ready.
    if (middle > 0) {
        error = WIFEXITED(status) && WEXITSTATUS(status) != 0 ? WEXITSTATUS(status) : EAGAIN;
    }
    ours.reset();
    errno = error;
    return OwnedFd{};
}

void finish_output_collector(OwnedFd link) {
    const char said = finish_byte;
    while (::send(link.get(), &said, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    // The collector ends as soon as it has stored what is in the pipe: the link
    // then reads as ended (or fails, if it had already gone).
    char answer = 0;
    while (::read(link.get(), &answer, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace pp::platform
