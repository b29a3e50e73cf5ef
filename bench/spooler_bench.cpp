// The private CUPS scheduler of the spooler tests: how long cupsd takes to answer
// on its socket, and how long a raw job takes from the end of lp to the device.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/spooler/private_cups.hpp"

namespace {

using pp::testing::JobListener;
using pp::testing::PrivateCups;

void cupsd_start(benchmark::State& state) {
    for (auto _ : state) {
        PrivateCups cups;
        if (!cups.start()) {
            state.SkipWithError(cups.error().c_str());
            return;
        }
        state.SetIterationTime(static_cast<double>(cups.startup_time().count()) / 1e6);
    }
}
BENCHMARK(cupsd_start)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// lp reads a short statement from a pipe, as from a print command; the time runs
// from lp's end to the whole job at the listener.
void raw_job_after_lp(benchmark::State& state) {
    PrivateCups cups;
    JobListener listener;
    if (!cups.start() || !cups.add_raw_queue("Q", listener)) {
        state.SkipWithError(cups.error().c_str());
        return;
    }
    std::size_t jobs = 0;
    for (auto _ : state) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        const std::string server = cups.socket_path();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(ends[0], STDIN_FILENO);
            const int null_output = ::open("/dev/null", O_WRONLY);
            ::dup2(null_output, STDOUT_FILENO);
            ::setenv("CUPS_SERVER", server.c_str(), 1);
            ::execl("/usr/bin/lp", "lp", "-d", "Q", "-o", "raw", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ends[0]);
        const char statement[] = "Enter Starting Integer:";
        [[maybe_unused]] const ssize_t written = ::write(ends[1], statement, sizeof statement - 1);
        ::close(ends[1]);
        ::waitpid(pid, nullptr, 0);
        const auto ended = std::chrono::steady_clock::now();
        if (!listener.wait_for_jobs(++jobs)) {
            state.SkipWithError("no job at the listener");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - ended).count());
    }
}
BENCHMARK(raw_job_after_lp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
