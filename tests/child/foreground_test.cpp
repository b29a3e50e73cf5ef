// A run started in the background of its terminal: it waits, stopped, until it
// is brought to the foreground, and then runs as usual; where it cannot be
// brought there (an orphaned job) it says so and ends before it draws or creates
// the printer, and so does an orphaned run that is continued in the background.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/child/message_location.hpp"
#include "tests/child/built_program.hpp"
#include "tests/support/terminal_modes.hpp"
#include "tests/support/test_files.hpp"

namespace pp::testing {
namespace {

constexpr const char* title_prompt = "Press any key when ready";

struct BackgroundCase {
    const char* name;
    bool ignore_terminal_stops;
};

void PrintTo(const BackgroundCase& c, std::ostream* out) { *out << c.name; }

const BackgroundCase background_cases[] = {
    // As in a tmux pane, whose programs begin with both ignored.
    {"terminal_stops_ignored", true},
    {"default_dispositions", false},
};

class BackgroundJob : public ::testing::TestWithParam<BackgroundCase> {};

TEST_P(BackgroundJob, StopsUntilBroughtToTheForegroundThenRunsAsUsual) {
    PtyDriver run(built_program({.keep_terminal_modes = true,
                                  .job = PtyJob::background,
                                  .ignore_terminal_stops = GetParam().ignore_terminal_stops}));
    ASSERT_TRUE(run.wait_for_output(title_prompt, output_bound)) << run.standard_error();
    EXPECT_EQ(run.stop_signal(), SIGTTOU);
    run.type("x1\r10\rx");
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 0) << "signal " << run.exit_signal();
    EXPECT_EQ(run.standard_error(), "");
    EXPECT_TRUE(same_modes(run.modes(), run.found_modes()));
    EXPECT_EQ(read_file(run.directory() + "/LPT1"),
              "Enter Starting Integer:1\r\nEnter Ending Integer:10\r\nPrimes between 1 and 10:\r\n"
              "2\r\n3\r\n5\r\n7\r\nDone!\r\n");
}

INSTANTIATE_TEST_SUITE_P(Jobs, BackgroundJob, ::testing::ValuesIn(background_cases),
                         [](const ::testing::TestParamInfo<BackgroundCase>& c) { return std::string(c.param.name); });

class OrphanedJob : public ::testing::TestWithParam<BackgroundCase> {};

TEST_P(OrphanedJob, SaysItIsNotTheForegroundJobAndEndsWithOneBeforeAnythingChanges) {
    // The job's status, from the shell that runs it: nobody else can wait for it.
    PtyDriver run(built_program({.command = {"/bin/sh", "-c", "\"$0\"; echo $? >status"},
                                 .keep_terminal_modes = true,
                                 .job = PtyJob::orphaned_background,
                                 .ignore_terminal_stops = GetParam().ignore_terminal_stops}));
    const std::string status_path = run.directory() + "/status";
    struct stat status {};
    ASSERT_TRUE(run.wait_until([&] { return read_file(status_path).find('\n') != std::string::npos; }))
        << run.standard_error();
    run.wait_until([&] { return run.standard_error().find('\n') != std::string::npos; });
    EXPECT_EQ(read_file(status_path), "1\n");
    EXPECT_EQ(run.standard_error(), "primeprint: not the terminal's foreground job\n");
    EXPECT_EQ(run.terminal_output(), "");
    EXPECT_TRUE(same_modes(run.modes(), run.found_modes()));
    EXPECT_NE(::stat((run.directory() + "/LPT1").c_str(), &status), 0) << "the printer was created";
}

INSTANTIATE_TEST_SUITE_P(Jobs, OrphanedJob, ::testing::ValuesIn(background_cases),
                         [](const ::testing::TestParamInfo<BackgroundCase>& c) { return std::string(c.param.name); });


// The terminal's foreground process group, as /proc/PID/stat gives it.
pid_t terminal_group_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) {
        return -1;
    }
    std::istringstream fields(line.substr(name_end + 2));
    std::string field;
    for (int i = 0; i < 6 && fields >> field; ++i) {
    }
    return static_cast<pid_t>(std::stol(field));
}

// The test process adopts the orphans of its descendants, so that it can see
// how the run ended; its own parent is outside the run's session, so the run's
// process group stays orphaned.
struct AdoptedOrphans {
    AdoptedOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~AdoptedOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

// The run starts in the foreground as an orphaned job (its parent ends at once);
// then the session's leader takes the terminal, someone stops and continues the
// run, and it finds itself in the background with no one who could bring it
// back: it is refused there, as at start-up.
TEST(OrphanedJobContinuedInTheBackground, SaysItIsNotTheForegroundJobAndEndsWithOne) {
    const AdoptedOrphans adopted;
    int go[2] = {-1, -1};
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    PtyDriver run({.child = [&go] {
        ::signal(SIGTTOU, SIG_IGN);
        const pid_t middle = ::fork();
        if (middle == 0) {
            ::setpgid(0, 0);
            ::tcsetpgrp(STDIN_FILENO, ::getpid());
            const pid_t job = ::fork();
            if (job == 0) {
                ::signal(SIGTTOU, SIG_DFL);
                char* argv[] = {const_cast<char*>(PRIMEPRINT_BINARY), nullptr};
                ::execv(argv[0], argv);
                ::_exit(127);
            }
            std::ofstream("job") << job << "\n";
            ::_exit(0);
        }
        ::waitpid(middle, nullptr, 0);
        char byte = 0;
        while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
        for (;;) {
            ::pause();
        }
    }});
    ::close(go[0]);
    ASSERT_TRUE(run.wait_for_output(title_prompt, output_bound)) << run.standard_error();
    pid_t job = -1;
    // The whole line, and the program itself, before anything is sent to it.
    ASSERT_TRUE(run.wait_until([&] {
        const std::string line = read_file(run.directory() + "/job");
        job = !line.empty() && line.back() == '\n' ? std::atoi(line.c_str()) : -1;
        return job > 0 && read_file("/proc/" + std::to_string(job) + "/comm") == "primeprint\n";
    }));
    struct EndJob {
        pid_t pid;
        ~EndJob() {
            if (pid > 0 && ::kill(pid, SIGKILL) == 0) {
                ::waitpid(pid, nullptr, 0);
            }
        }
    } end_job{job};
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    ASSERT_TRUE(run.wait_until([&] { return terminal_group_of(job) == run.pid(); }));
    ASSERT_EQ(::kill(job, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(job, &status, WUNTRACED), job);
    ASSERT_TRUE(WIFSTOPPED(status));
    ASSERT_EQ(::kill(job, SIGCONT), 0);
    ASSERT_EQ(::waitpid(job, &status, 0), job);
    end_job.pid = 0;  // reaped: nothing to end
    EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    ASSERT_TRUE(run.wait_until([&] { return run.standard_error().find('\n') != std::string::npos; }));
    EXPECT_EQ(run.standard_error(), "primeprint: not the terminal's foreground job\n");
}

}  // namespace
}  // namespace pp::testing
