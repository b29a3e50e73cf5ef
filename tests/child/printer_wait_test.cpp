// A printer that keeps the run waiting can be given up: a Ctrl-C ends the run
// with 255 and a termination signal by that signal, also when the printer took
// part of a statement before it stalled, and also at the instant the open of a
// FIFO without a reader begins. A path under /dev/ names a device that must be
// there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/child/built_program.hpp"
#include "tests/support/terminal_modes.hpp"
#include "tests/support/test_files.hpp"

namespace pp::testing {
namespace {

constexpr const char* title_prompt = "Press any key when ready";

std::string waiting_channel(pid_t pid) { return read_file("/proc/" + std::to_string(pid) + "/wchan"); }

// The traced program sits in the system call that strace holds, with the
// terminal already raw.
bool held_in_raw_mode_at(PtyDriver& run, pid_t program, int number) {
    return run.wait_until([&] {
        std::ifstream in("/proc/" + std::to_string(program) + "/syscall");
        int now = -1;
        return static_cast<bool>(in >> now) && now == number && !(run.modes().c_lflag & ICANON);
    });
}

void expect_terminal_as_found(const PtyDriver& run) {
    EXPECT_TRUE(same_modes(run.modes(), run.found_modes()))
        << "left " << describe_modes(run.modes()) << ", found " << describe_modes(run.found_modes());
}

// A pseudo-terminal as the printer (a serial or USB printer's driver behaves
// alike): it takes bytes until its buffers are full, then part of a statement,
// then nothing until someone reads the other side, which the test never does.
class PtyPrinter {
public:
    PtyPrinter() {
        char name[64] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) {
            path_ = name;
            termios raw{};
            ::tcgetattr(slave_, &raw);
            ::cfmakeraw(&raw);
            ::tcsetattr(slave_, TCSANOW, &raw);
            ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        }
    }
    ~PtyPrinter() {
        for (const int fd : {master_, slave_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    PtyPrinter(const PtyPrinter&) = delete;
    PtyPrinter& operator=(const PtyPrinter&) = delete;

    const std::string& path() const { return path_; }
    int pending() const {
        int count = 0;
        ::ioctl(master_, FIONREAD, &count);
        return count;
    }
    // Everything the printer took, once nobody writes to it any more: read until
    // the kernel's buffers have nothing more to hand over.
    std::string drain() {
        std::string taken;
        char bytes[4096];
        pollfd readable{master_, POLLIN, 0};
        while (::poll(&readable, 1, 200) > 0) {
            const ssize_t got = ::read(master_, bytes, sizeof bytes);
            if (got <= 0) {
                break;
            }
            taken.append(bytes, static_cast<std::size_t>(got));
        }
        return taken;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

struct GiveUp {
    const char* name;
    int signal;  // SIGINT: the interrupt key typed on the run's terminal
    int status;
    int end_signal;
};

void PrintTo(const GiveUp& c, std::ostream* out) { *out << c.name; }

const GiveUp give_ups[] = {
    {"interrupt_key", SIGINT, 255, 0},
    {"sigterm", SIGTERM, -1, SIGTERM},
    {"sighup", SIGHUP, -1, SIGHUP},
};

class StalledPartWay : public ::testing::TestWithParam<GiveUp> {};

// The stall comes part-way through a statement whenever the room left is not a
// whole number of statements; the run is tried until one does.
TEST_P(StalledPartWay, TheRunIsGivenUpAndThePrinterHoldsTheCutStatement) {
    const GiveUp& c = GetParam();
    bool cut = false;
    for (int attempt = 0; attempt < 5 && !cut; ++attempt) {
        PtyPrinter printer;
        ASSERT_FALSE(printer.path().empty());
        PtyDriver run(built_program({.environment = {"LPT1=" + printer.path()}, .keep_terminal_modes = true}));
        ASSERT_TRUE(run.wait_for_output(title_prompt, output_bound)) << run.standard_error();
        run.type("x1\r2147483647\r");
        ASSERT_TRUE(run.wait_until([&] {
            const std::string where = waiting_channel(run.pid());
            // The side that reads holds a page; the rest fills the kernel's buffers.
            return printer.pending() >= 4000 && where.find("poll") != std::string::npos;
        })) << "the printer never stalled: " << printer.pending() << " bytes, asleep in " << waiting_channel(run.pid());
        if (c.signal == SIGINT) {
            run.type("\x03");
        } else {
            run.send_signal(c.signal);
        }
        ASSERT_TRUE(run.wait_for_exit(exit_bound)) << "the stalled printer kept the run";
        EXPECT_EQ(run.exit_status(), c.status) << "signal " << run.exit_signal();
        EXPECT_EQ(run.exit_signal(), c.end_signal);
        expect_terminal_as_found(run);
        const std::string taken = printer.drain();
        cut = !taken.ends_with("\r\n");
    }
    EXPECT_TRUE(cut) << "no stall came part-way through a statement";
}

INSTANTIATE_TEST_SUITE_P(Printer, StalledPartWay, ::testing::ValuesIn(give_ups),
                         [](const ::testing::TestParamInfo<GiveUp>& c) { return std::string(c.param.name); });

// ------------------------------------------------- a FIFO without a reader

class FifoPrinter {
public:
    FifoPrinter() : path_(folder_.path("printer")) { ::mkfifo(path_.c_str(), 0600); }
    const std::string& path() const { return path_; }
    // A traced call that opens it for writing: the run opens the name inside
    // its folder, which it opened first.
    static bool opened_in(const std::string& call) { return call.find("\"printer\", O_WRONLY") != std::string::npos; }

private:
    TemporaryFolder folder_{"primeprint-fifo"};
    std::string path_;
};

TEST(FifoWithoutReader, TheRunWaitsForItsReaderAndGoesOnWhenOneComes) {
    FifoPrinter fifo;
    PtyDriver run(built_program({.environment = {"LPT1=" + fifo.path()}, .keep_terminal_modes = true}));
    // The terminal taken, the run asleep: it waits for the printer's reader.
    ASSERT_TRUE(run.wait_until([&] {
        const std::string stat = read_file("/proc/" + std::to_string(run.pid()) + "/stat");
        const std::size_t state = stat.rfind(')');
        return !(run.modes().c_lflag & ICANON) && state != std::string::npos && stat.compare(state, 3, ") S") == 0;
    }));
    const int reader = ::open(fifo.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(run.wait_for_output(title_prompt, output_bound));
    run.type("x1\r10\rx");
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 0);
    std::string taken(4096, '\0');
    const ssize_t got = ::read(reader, taken.data(), taken.size());
    ::close(reader);
    taken.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    EXPECT_EQ(taken, "Enter Starting Integer:1\r\nEnter Ending Integer:10\r\nPrimes between 1 and 10:\r\n"
                     "2\r\n3\r\n5\r\n7\r\nDone!\r\n");
}

class FifoGiveUp : public ::testing::TestWithParam<GiveUp> {};

TEST_P(FifoGiveUp, TheWaitForAReaderIsGivenUp) {
    const GiveUp& c = GetParam();
    FifoPrinter fifo;
    PtyDriver run(built_program({.environment = {"LPT1=" + fifo.path()}, .keep_terminal_modes = true}));
    ASSERT_TRUE(run.wait_until([&] { return !(run.modes().c_lflag & ICANON); })) << "the terminal never went raw";
    if (c.signal == SIGINT) {
        run.type("\x03");
    } else {
        run.send_signal(c.signal);
    }
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), c.status) << "signal " << run.exit_signal();
    EXPECT_EQ(run.exit_signal(), c.end_signal);
    expect_terminal_as_found(run);
}

INSTANTIATE_TEST_SUITE_P(Printer, FifoGiveUp, ::testing::ValuesIn(give_ups),
                         [](const ::testing::TestParamInfo<GiveUp>& c) { return std::string(c.param.name); });

// The calls of a run with LPT1 set to value under strace, numbered (strace -n),
// one line each, up to the printer's open (a call that opened() knows).
std::vector<std::string> traced_calls(const std::string& value, bool (*opened)(const std::string&)) {
    const TemporaryFolder folder("primeprint-trace");
    const std::string log = folder.path("log");
    {
        PtyDriver run(built_program({.command = {find_program("strace"), "-n", "-o", log, "-e", "signal=none"},
                                     .environment = {"LPT1=" + value},
                                     .keep_terminal_modes = true}));
        run.wait_until([&] { return opened(read_file(log)); });
        run.program_pid();
        run.send_signal(SIGKILL);
        run.wait_for_exit(exit_bound);
    }
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// "[ 257] openat(...": the number and the name of the call.
bool parse_call(const std::string& line, int& number, std::string& name) {
    const std::size_t close = line.find(']');
    const std::size_t paren = line.find('(', close);
    if (line.empty() || line[0] != '[' || close == std::string::npos || paren == std::string::npos) {
        return false;
    }
    number = std::stoi(line.substr(1, close - 1));
    name = line.substr(close + 2, paren - close - 2);
    return true;
}

// A termination signal that comes in the instant before the printer's open:
// held there by strace (the call before the open delayed on its way back),
// the signal has arrived before the open begins. The run must not then sleep
// in the open for ever.
TEST(FifoWithoutReader, ATerminationSignalJustBeforeTheOpenEndsTheRun) {
    if (find_program("strace").empty()) {
        GTEST_SKIP() << "no strace";
    }
    FifoPrinter fifo;
    const std::vector<std::string> calls = traced_calls(fifo.path(), &FifoPrinter::opened_in);
    int open_at = -1;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (FifoPrinter::opened_in(calls[i])) {
            open_at = static_cast<int>(i);
            break;
        }
    }
    ASSERT_GT(open_at, 0) << "the trace shows no open of the printer";
    int number = -1;
    std::string name;
    ASSERT_TRUE(parse_call(calls[static_cast<std::size_t>(open_at - 1)], number, name))
        << calls[static_cast<std::size_t>(open_at - 1)];
    int occurrence = 0;
    for (int i = 0; i < open_at; ++i) {
        int other = -1;
        std::string other_name;
        if (parse_call(calls[static_cast<std::size_t>(i)], other, other_name) && other == number) {
            ++occurrence;
        }
    }

    PtyDriver run(built_program({.command = {find_program("strace"), "-o", "/dev/null", "-e", "trace=" + name, "-e",
                                             "signal=none", "-e",
                                             "inject=" + name + ":delay_exit=3000000:when=" + std::to_string(occurrence)},
                                 .environment = {"LPT1=" + fifo.path()},
                                 .keep_terminal_modes = true}));
    const pid_t program = run.program_pid();
    ASSERT_GT(program, 0);
    ASSERT_TRUE(held_in_raw_mode_at(run, program, number)) << "the run was never held at " << name;
    run.send_signal(SIGTERM);
    ASSERT_TRUE(run.wait_for_exit(exit_bound)) << "the signal was left for after the open";
    EXPECT_EQ(run.exit_signal(), SIGTERM) << "status " << run.exit_status();
    expect_terminal_as_found(run);
}

// ------------------------------------------------- paths under /dev/

// Removes a path that a run should never have created, on every path.
struct StrayPath {
    std::string path;
    ~StrayPath() {
        ::unlink(path.c_str());
    }
};

struct DevicePath {
    const char* name;
    std::string path;  // under /dev/, where nothing may be created
    // The value of LPT1 (unset when empty) and the working directory, when
    // they are not the path itself.
    std::string value = path;
    std::string directory = "";
};

void PrintTo(const DevicePath& c, std::ostream* out) { *out << c.name; }

const DevicePath absent_devices[] = {
    {"a_node_directly_in_dev", "/dev/primeprint-absent-printer-" + std::to_string(::getpid())},
    {"a_node_in_a_missing_folder", "/dev/primeprint-absent-" + std::to_string(::getpid()) + "/lp0"},
    {"a_spelling_of_dev", "/dev/primeprint-absent-printer-" + std::to_string(::getpid()),
     "/dev/shm/../primeprint-absent-printer-" + std::to_string(::getpid())},
    // No device is called LPT1.
    {"unset_with_dev_the_working_directory", "/dev/LPT1", "", "/dev"},
};

class AbsentDevice : public ::testing::TestWithParam<DevicePath> {};

TEST_P(AbsentDevice, IsNotReadyAndNothingIsCreated) {
    const StrayPath stray{GetParam().path};
    struct stat status {};
    ASSERT_NE(::stat(GetParam().path.c_str(), &status), 0) << "the path is there already";
    const DevicePath& c = GetParam();
    std::vector<std::string> environment;
    if (!c.value.empty()) {
        environment.push_back("LPT1=" + c.value);
    }
    PtyDriver run(built_program({.environment = environment, .directory = c.directory, .keep_terminal_modes = true}));
    run.wait_for_output(title_prompt, std::chrono::seconds(5));
    run.type("x1\r10\rx");
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 152);
    EXPECT_NE(run.standard_output().find("Runtime error 152"), std::string::npos) << run.standard_output();
    EXPECT_NE(::stat(GetParam().path.c_str(), &status), 0) << "a file was created under /dev/";
    expect_terminal_as_found(run);
}

INSTANTIATE_TEST_SUITE_P(Printer, AbsentDevice, ::testing::ValuesIn(absent_devices),
                         [](const ::testing::TestParamInfo<DevicePath>& c) { return std::string(c.param.name); });

// The folder that the /dev rule was decided on is the folder that the file is
// created in. The run is held by strace on its way into the printer's create;
// meanwhile the folder's name is made a link to /dev. The file lands in the
// folder that was looked at (now under another name), and nothing under /dev.
TEST(FolderSwappedForDev, BeforeTheCreateLeavesDevUntouched) {
    if (find_program("strace").empty()) {
        GTEST_SKIP() << "no strace";
    }
    const TemporaryFolder scratch{"primeprint-swap"};
    const std::string name = "primeprint-absent-swapped-" + std::to_string(::getpid());
    const StrayPath stray{"/dev/" + name};
    ASSERT_FALSE(file_exists(stray.path)) << "the path is there already";
    const std::string folder = scratch.path("printer-folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string value = folder + "/" + name;

    // Which openat is the printer's create: the run opens the name in its
    // folder (or, as a path's text, the whole path) for writing.
    static std::string created;
    created = name;
    const auto creates = [](const std::string& call) {
        return call.find(created + "\", O_WRONLY") != std::string::npos;
    };
    const std::vector<std::string> calls = traced_calls(value, creates);
    int occurrence = 0;
    bool found = false;
    for (const std::string& call : calls) {
        int number = -1;
        std::string call_name;
        if (parse_call(call, number, call_name) && call_name == "openat") {
            ++occurrence;
            if (creates(call)) {
                found = true;
                break;
            }
        }
    }
    ASSERT_TRUE(found) << "the trace shows no create of the printer";
    ::unlink((folder + "/" + name).c_str());

    PtyDriver run(built_program({.command = {find_program("strace"), "-o", "/dev/null", "-e", "trace=openat", "-e",
                                             "signal=none", "-e",
                                             "inject=openat:delay_enter=2000000:when=" + std::to_string(occurrence)},
                                 .environment = {"LPT1=" + value},
                                 .keep_terminal_modes = true}));
    const pid_t program = run.program_pid();
    ASSERT_GT(program, 0);
    ASSERT_TRUE(held_in_raw_mode_at(run, program, SYS_openat)) << "the run was never held at the create";
    const std::string moved = scratch.path("moved");
    ASSERT_EQ(::rename(folder.c_str(), moved.c_str()), 0);
    ASSERT_EQ(::symlink("/dev", folder.c_str()), 0);
    ASSERT_TRUE(run.wait_for_output(title_prompt, output_bound)) << run.standard_output();
    run.type("x1\r10\rx");
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_FALSE(file_exists(stray.path)) << "a file was created under /dev/";
    EXPECT_EQ(run.exit_status(), 0);
    EXPECT_EQ(read_file(moved + "/" + name),
              "Enter Starting Integer:1\r\nEnter Ending Integer:10\r\nPrimes between 1 and 10:\r\n"
              "2\r\n3\r\n5\r\n7\r\nDone!\r\n");
}

TEST(SharedMemoryFolder, IsAFolderLikeAnyOtherAndTheFileIsCreated) {
    const StrayPath created{"/dev/shm/primeprint-printer-" + std::to_string(::getpid())};
    PtyDriver run(built_program({.environment = {"LPT1=" + created.path}, .keep_terminal_modes = true}));
    ASSERT_TRUE(run.wait_for_output(title_prompt, output_bound));
    run.type("x1\r10\rx");
    ASSERT_TRUE(run.wait_for_exit(exit_bound));
    EXPECT_EQ(run.exit_status(), 0);
    EXPECT_EQ(read_file(created.path), "Enter Starting Integer:1\r\nEnter Ending Integer:10\r\nPrimes between 1 and 10:\r\n"
                                       "2\r\n3\r\n5\r\n7\r\nDone!\r\n");
}

}  // namespace
}  // namespace pp::testing
