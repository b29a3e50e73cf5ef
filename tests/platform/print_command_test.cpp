// A print command as a printer port inside the test process: its words, the
// codes of its start, the clean start of the command, what it writes shown line
// by line within the store's bound, the report as a wait on a standard error
// that nobody reads, and how the command's end turns into the run's code.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/command_words.hpp"
#include "platform/linux/files/errno_codes.hpp"
#include "platform/linux/printer/job_output.hpp"
#include "platform/linux/printer/print_command.hpp"
#include "platform/linux/process/linux_process.hpp"
#include "platform/linux/process/signal_owner.hpp"
#include "platform/memory/memory_process.hpp"
#include "tests/support/processes.hpp"
#include "tests/support/test_files.hpp"

namespace pp::platform {
namespace {

using namespace std::chrono_literals;
using testing::open_files;
using testing::TemporaryFolder;

struct SplitCase {
    const char* command;
    CommandWords::Split result;
    std::vector<std::string> words;
};

TEST(CommandWords, SplitAtBlanksAndTabsWithNoQuotingAndNoExpansion) {
    const std::string many(CommandWords::word_limit + 1, 'w');
    std::string too_many_words;
    for (char c : many) {
        too_many_words += std::string(1, c) + " ";
    }
    const std::string too_long_text(CommandWords::text_limit, 'x');
    // At the limits: 64 words; 1023 bytes of words with their blanks.
    std::string most_words;
    for (std::size_t i = 0; i < CommandWords::word_limit; ++i) {
        most_words += "w ";
    }
    const std::string longest_word(CommandWords::text_limit - 1, 'x');
    const std::string longest_pair = std::string(511, 'a') + " " + std::string(511, 'b');
    const std::string too_long_pair = std::string(512, 'a') + " " + std::string(511, 'b');
    const SplitCase cases[] = {
        {"lp -d office -o raw", CommandWords::Split::ok, {"lp", "-d", "office", "-o", "raw"}},
        {"  lpr\t-l  -P\tQ \t", CommandWords::Split::ok, {"lpr", "-l", "-P", "Q"}},
        {"echo a;rm x", CommandWords::Split::ok, {"echo", "a;rm", "x"}},
        {"echo 'a b' \"$HOME\" `id` *", CommandWords::Split::ok, {"echo", "'a", "b'", "\"$HOME\"", "`id`", "*"}},
        {"", CommandWords::Split::empty, {}},
        {" \t ", CommandWords::Split::empty, {}},
        {too_many_words.c_str(), CommandWords::Split::too_many_words, {}},
        {too_long_text.c_str(), CommandWords::Split::too_long, {}},
        {most_words.c_str(), CommandWords::Split::ok, std::vector<std::string>(CommandWords::word_limit, "w")},
        {longest_word.c_str(), CommandWords::Split::ok, {longest_word}},
        {longest_pair.c_str(), CommandWords::Split::ok, {std::string(511, 'a'), std::string(511, 'b')}},
        {too_long_pair.c_str(), CommandWords::Split::too_long, {}},
    };
    for (const SplitCase& c : cases) {
        CommandWords words;
        EXPECT_EQ(words.split(c.command), c.result) << c.command;
        std::vector<std::string> found;
        for (std::size_t i = 0; i < words.count(); ++i) {
            found.emplace_back(words.word(i));
        }
        EXPECT_EQ(found, c.words) << c.command;
        EXPECT_EQ(words.argv()[words.count()], nullptr) << c.command;
    }
}

// The run's standard error, in memory.
class Report {
public:
    ProcessService& process() { return process_; }
    const std::string& text() const { return process_.standard_error; }
    // How the run's standard error is read: its locale's character set.
    void read_as(TextEncoding encoding) { process_.encoding = encoding; }

private:
    MemoryProcess process_;
};

// What a command writes, put in the store as the collector puts it.
std::size_t write_as_the_command(int store, const std::string& text) {
    StoreFiller(store).take(text.data(), text.size());
    return text.size();
}

TEST(JobOutput, EveryLineIsShownWithThePrefixAndALastLineGetsItsEnd) {
    const std::string long_line(5000, 'L');
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"request id is Q-1 (0 file(s))\n", "primeprint: printer: request id is Q-1 (0 file(s))\n"},
        {"a\nb", "primeprint: printer: a\nprimeprint: printer: b\n"},
        {"\n\n", "primeprint: printer: \nprimeprint: printer: \n"},
        // Across the relay's chunks.
        {long_line + "\nend\n", "primeprint: printer: " + long_line + "\nprimeprint: printer: end\n"},
        // The command's words cannot drive the terminal: control bytes are shown
        // (tab aside), each line on its own; the CR of a CR LF line end is part
        // of the line end, any other CR is shown. UTF-8 stays, even where a chunk
        // of the relay cuts a character in two.
        {"\x1b[31mred\r\n\x9b" "2J\tdone\rgone\n", "primeprint: printer: \\033[31mred\nprimeprint: printer: \\233" "2J\tdone\\rgone\n"},
        {std::string(4095, 'a') + "\r\nend\r", "primeprint: printer: " + std::string(4095, 'a') + "\nprimeprint: printer: end\\r\n"},
        {"\r\n" "cr\r\r\n" "\rstart\n", "primeprint: printer: \nprimeprint: printer: cr\\r\nprimeprint: printer: \\rstart\n"},
        {"\xc2\x9b" "2J caf\xc3\xa9\n", "primeprint: printer: \\302\\233" "2J caf\xc3\xa9\n"},
        {std::string(4095, 'a') + "\xe2\x86\x92\n", "primeprint: printer: " + std::string(4095, 'a') + "\xe2\x86\x92\n"},
        {std::string(4094, 'a') + "\xf0\x9f\x96\xa8\n", "primeprint: printer: " + std::string(4094, 'a') + "\xf0\x9f\x96\xa8\n"},
    };
    for (const auto& [written, shown] : cases) {
        const OwnedFd owned_store = create_job_output_store();
        const int store = owned_store.get();
        ASSERT_GE(store, 0);
        ASSERT_EQ(write_as_the_command(store, written), written.size());
        Report report;
        JobReport(report.process()).relay(store);
        EXPECT_EQ(report.text(), shown);
    }
}

TEST(JobOutput, TheStoreKeepsAtMost64KiBAndTheRelaySaysHowManyBytesWereLeftOut) {
    const OwnedFd owned_store = create_job_output_store();
    const int store = owned_store.get();
    ASSERT_GE(store, 0);
    // Line by line, as a command writes, twice what the store keeps and a few
    // bytes more.
    StoreFiller filler(store);
    const std::string line(99, 'y');
    for (std::size_t i = 0; i < 2 * job_output_bound / 100; ++i) {
        filler.take((line + "\n").data(), line.size() + 1);
    }
    filler.take("tail", 4);
    struct stat status {};
    ASSERT_EQ(::fstat(store, &status), 0);
    EXPECT_LE(static_cast<std::size_t>(status.st_blocks) * 512, job_output_bound + 4096) << "no page past the bound";
    Report report;
    JobReport(report.process()).relay(store);
    const std::string prefix = std::string(message_prefix) + std::string(printer_label);
    std::string expected;
    for (std::size_t i = 0; i < job_output_bound / 100; ++i) {
        expected += prefix + line + "\n";
    }
    // The bound cuts a line: it is given its end.
    expected += prefix + line.substr(0, job_output_bound % 100) + "\n";
    const std::size_t left_out = 2 * (job_output_bound / 100) * 100 + 4 - job_output_bound;
    expected += prefix + std::to_string(left_out) + " more bytes of the command's output were left out\n";
    const std::string shown = report.text();
    EXPECT_EQ(shown.size(), expected.size());
    EXPECT_TRUE(shown == expected) << shown.substr(shown.size() - 300);
}

// The note counts what the store could not keep, in words that fit the count.
TEST(JobOutput, TheLeftOutNoteSaysByteOrBytesAsItsCountNeeds) {
    const std::pair<std::size_t, std::string> cases[] = {
        {1, "1 more byte of the command's output was left out\n"},
        {2, "2 more bytes of the command's output were left out\n"},
    };
    for (const auto& [beyond, words] : cases) {
        const OwnedFd owned_store = create_job_output_store();
        ASSERT_GE(owned_store.get(), 0);
        const std::string output(job_output_bound + beyond, 'y');
        ASSERT_EQ(write_as_the_command(owned_store.get(), output), output.size());
        Report report;
        JobReport(report.process()).relay(owned_store.get());
        const std::string shown = report.text();
        const std::string last_line = std::string(message_prefix) + std::string(printer_label) + words;
        ASSERT_GE(shown.size(), last_line.size());
        EXPECT_EQ(shown.substr(shown.size() - last_line.size()), last_line) << beyond;
    }
}

// Under a locale of one byte to a character, the relay and the notes show every
// byte 80h-9Fh, also where it continues a UTF-8 character (U+201B here).
TEST(JobOutput, UnderASingleByteLocaleTheRelayAndTheNotesShowEveryC1Byte) {
    const OwnedFd owned_store = create_job_output_store();
    const int store = owned_store.get();
    ASSERT_GE(store, 0);
    write_as_the_command(store, "\xe2\x80\x9b" "2J\n");
    Report report;
    report.read_as(TextEncoding::single_byte);
    JobReport job(report.process());
    job.relay(store);
    job.note({"'", outside_text("lp \xe2\x80\x9b" "2J"), "' failed (exit status 1)"});
    EXPECT_EQ(report.text(), "primeprint: printer: \xe2\\200\\233" "2J\n"
                             "primeprint: printer: 'lp \xe2\\200\\233" "2J' failed (exit status 1)\n");
}

// A store that keeps all the command said has nothing to note, also when it is full.
TEST(JobOutput, AStoreThatKeptEverythingHasNoNote) {
    for (const std::size_t size : {std::size_t{60000}, job_output_bound}) {
        const OwnedFd owned_store = create_job_output_store();
        const int store = owned_store.get();
        ASSERT_GE(store, 0);
        write_as_the_command(store, std::string(size - 1, 'k') + "\n");
        Report report;
        JobReport(report.process()).relay(store);
        EXPECT_EQ(report.text(), "primeprint: printer: " + std::string(size - 1, 'k') + "\n") << size;
    }
}

// A note holds at most note_room bytes: the program's own words come whole, and
// only the quoted command is shortened, between characters and escapes, with a
// mark.
TEST(JobOutput, ANoteShortensOnlyTheQuotedCommandWithAMark) {
    const std::string start = std::string(message_prefix) + std::string(printer_label) + "'";
    const std::string end = "' failed (exit status 1)";
    // What the command's visible form may take in a note with these words.
    const std::size_t room = JobReport::note_room - start.size() - end.size() - 1;
    const std::string mark(shortened_mark);
    struct Case {
        const char* what;
        std::string command;
        std::string shown;
    };
    const Case cases[] = {
        {"fits exactly", std::string(room, 'c'), std::string(room, 'c')},
        {"one byte over", std::string(room + 1, 'c'), std::string(room - mark.size(), 'c') + mark},
        {"an escape is never cut", std::string(room - 5, 'c') + "\x1b\x1b",
         std::string(room - 5, 'c') + mark},
        {"control bytes, each shown as four", std::string(1000, '\x01'),
         [&] {
             std::string escapes;
             for (std::size_t i = 0; i < (room - mark.size()) / 4; ++i) {
                 escapes += "\\001";
             }
             return escapes + mark;
         }()},
        {"a UTF-8 character is never cut", std::string(room - 4, 'c') + "\xe2\x86\x92" "cc",
         std::string(room - 4, 'c') + mark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Report report;
        JobReport(report.process()).note({"'", outside_text(c.command), std::string_view(end)});
        EXPECT_EQ(report.text(), start + c.shown + end + "\n");
        EXPECT_LE(report.text().size(), JobReport::note_room);
    }
}

// The process's standard error is a pipe that nobody reads, already full: a
// signal is what gets the run out of its end.
class ReportOnAFullPipe : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::pipe2(ends_, O_CLOEXEC), 0);
        ::fcntl(ends_[1], F_SETFL, O_NONBLOCK);
        const std::string filler(4096, 'f');
        while (::write(ends_[1], filler.data(), filler.size()) > 0) {
        }
        ::fcntl(ends_[1], F_SETFL, 0);
        found_error_ = ::dup(STDERR_FILENO);
        ::dup2(ends_[1], STDERR_FILENO);
        signal_owner::save_dispositions();
        signal_owner::install_break_handler(recorder_);
        // Nothing left over from another test.
        signal_owner::take_events();
        signal_owner::take_termination_signal();
        store_ = create_job_output_store();
        ASSERT_TRUE(store_.is_open());
        write_as_the_command(store_.get(), "request id is Q-1 (0 file(s))\n");
    }
    void TearDown() override {
        signal_owner::restore_dispositions();
        ::dup2(found_error_, STDERR_FILENO);
        for (const int fd : {ends_[0], ends_[1], found_error_}) {
            ::close(fd);
        }
    }
    std::size_t unread() const {
        int count = 0;
        ::ioctl(ends_[0], FIONREAD, &count);
        return static_cast<std::size_t>(count);
    }

    struct NoRecord final : BreakRecorder {
        void record_break() override {}
    } recorder_;
    LinuxProcess process_;
    int ends_[2] = {-1, -1};
    int found_error_ = -1;
    OwnedFd store_;
};

TEST_F(ReportOnAFullPipe, ATerminationSignalEndsTheReportAndIsKeptForTheEnd) {
    const std::size_t before = unread();
    signal_owner::post_termination(SIGTERM);
    JobReport report(process_);
    report.relay(store_.get());
    report.note({"'lp' failed (exit status 1)"});
    EXPECT_EQ(report.end_signal(), SIGTERM);
    EXPECT_EQ(unread(), before);
}

TEST_F(ReportOnAFullPipe, CtrlCGivesTheRestOfTheReportUp) {
    const std::size_t before = unread();
    ::raise(SIGINT);
    JobReport report(process_);
    report.relay(store_.get());
    report.note({"'lp' failed (exit status 1)"});
    EXPECT_EQ(report.end_signal(), 0);
    EXPECT_EQ(unread(), before);
    EXPECT_EQ(signal_owner::peek_events() & signal_owner::break_key, 0u) << "taken by the report";
}

// The run ignores SIGPIPE, so that a reader gone shows as EPIPE.
class PrintCommandPort : public ::testing::Test {
protected:
    void SetUp() override {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &found_);
    }
    void TearDown() override {
        for (const pid_t pid : started_) {
            if (::kill(pid, 0) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
        ::sigaction(SIGPIPE, &found_, nullptr);
    }

    std::uint16_t start(PrintCommand& port, const char* command) {
        port.set_command(command);
        const std::uint16_t code = port.open_or_stop();
        if (port.pid() > 0) {
            started_.push_back(port.pid());
        }
        return code;
    }
    static std::uint16_t write(PrintCommand& port, const std::string& text) {
        return port.write_or_stop(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
    // Until the command has ended, without reaping it: the port does that.
    static void wait_for_the_end(const PrintCommand& port) {
        siginfo_t info{};
        ::waitid(P_PID, static_cast<id_t>(port.pid()), &info, WEXITED | WNOWAIT);
    }

    Report report_;
    std::vector<pid_t> started_;
    struct sigaction found_ {};
};

TEST_F(PrintCommandPort, ACommandThatCannotStartGivesTheCodesOfItsStart) {
    const std::pair<const char*, std::uint16_t> cases[] = {
        {"no-such-command-for-primeprint -x", 3},
        {"/tmp", 5},
        {"/no-such-folder/lp", 3},
        {"   ", 162},
        {" \t ", 162},
    };
    for (const auto& [command, code] : cases) {
        PrintCommand port{report_.process(), 300ms};
        EXPECT_EQ(start(port, command), code) << command;
        EXPECT_EQ(port.close(0).exit_code, 0) << "a printer that never opened changes nothing";
    }
    EXPECT_EQ(report_.text(), "");
}

TEST_F(PrintCommandPort, TheStatementsReachTheCommandAndItsOutputIsShownAtTheClose) {
    PrintCommand port{report_.process(), 2s};
    ASSERT_EQ(start(port, "cat"), 0);
    EXPECT_EQ(write(port, "Enter Starting Integer:"), 0);
    EXPECT_EQ(write(port, "1\r\n"), 0);
    const PrinterEnd end = port.close(0);
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_EQ(end.end_signal, 0);
    EXPECT_EQ(report_.text(), "primeprint: printer: Enter Starting Integer:1\n");
    EXPECT_EQ(port.close(0).exit_code, 0) << "the job ends once";
}

TEST_F(PrintCommandPort, TheWordsGoToTheCommandAsTheyStandWithNoShell) {
    const TemporaryFolder scratch{"primeprint-command"};
    const std::string kept = scratch.path() + "/x";
    std::ofstream(kept) << "kept";
    const std::string command = "echo a;rm " + kept + " $HOME `id`";
    PrintCommand port{report_.process(), 2s};
    ASSERT_EQ(start(port, command.c_str()), 0);
    wait_for_the_end(port);
    // echo reads nothing: the first statement finds the pipe closed and the
    // command ended with 0, a write fault.
    EXPECT_EQ(write(port, "Enter Starting Integer:"), 160);
    port.close(160);
    EXPECT_EQ(report_.text(), "primeprint: printer: a;rm " + kept + " $HOME `id`\n");
    EXPECT_TRUE(std::filesystem::exists(kept));
}

TEST_F(PrintCommandPort, ABrokenPipeGives152WhenTheCommandFailedAnd160WhenItEndedWell) {
    const std::pair<const char*, std::uint16_t> cases[] = {{"false", 152}, {"true", 160}};
    for (const auto& [command, code] : cases) {
        PrintCommand port{report_.process(), 2s};
        ASSERT_EQ(start(port, command), 0);
        wait_for_the_end(port);
        EXPECT_EQ(write(port, "Enter Starting Integer:"), code) << command;
        port.close(code);
    }
}

// How the command's end bears on a run that would end with 0, and on one that
// already failed (106), and what the note says. <command> is the value as given.
struct CloseCase {
    const char* command;
    bool statement;  // a statement is written first
    bool ended;      // the test waits for the command's end before the close
    std::uint16_t code;
    const char* note;  // the last line of the report
};

TEST_F(PrintCommandPort, TheCommandsEndAtTheCloseTurnsANormalEndIntoItsCode) {
    const CloseCase cases[] = {
        // Reads the whole job, then refuses it, as lp does for a missing queue: a
        // refusal, whatever the timing.
        {"grep -q no-line-holds-this", true, false, 152, "'grep -q no-line-holds-this' failed (exit status 1)"},
        {" \tgrep  -q no-line-holds-this\t", true, false, 152,
         "' \tgrep  -q no-line-holds-this\t' failed (exit status 1)"},
        {"cat /no-such-file-for-primeprint", false, false, 152,
         "'cat /no-such-file-for-primeprint' failed (exit status 1)"},
        // The command is outside text: its control bytes are shown, not sent.
        {"grep -qF \x1b[31mred", true, false, 152, "'grep -qF \\033[31mred' failed (exit status 1)"},
        {"sleep 0.2", true, true, 160, "'sleep 0.2' ended without reading the last 23 bytes"},
        {"sleep 30", true, false, 152, "'sleep 30' still running after 300 ms; left running"},
    };
    for (const CloseCase& c : cases) {
        for (const std::uint16_t run_code : {std::uint16_t{0}, std::uint16_t{106}}) {
            Report report;
            PrintCommand port{report.process(), 300ms};
            ASSERT_EQ(start(port, c.command), 0);
            if (c.statement) {
                EXPECT_EQ(write(port, "Enter Starting Integer:"), 0) << c.command;
            }
            if (c.ended) {
                wait_for_the_end(port);
            }
            EXPECT_EQ(port.close(run_code).exit_code, run_code == 0 ? c.code : run_code) << c.command;
            const std::string text = report.text();
            EXPECT_TRUE(text.ends_with(std::string("primeprint: printer: ") + c.note + "\n")) << text;
        }
    }
}

TEST_F(PrintCommandPort, TheCommandsOwnWordsComeBeforeTheNote) {
    PrintCommand port{report_.process(), 2s};
    ASSERT_EQ(start(port, "cat /no-such-file-for-primeprint"), 0);
    port.close(0);
    EXPECT_EQ(report_.text().rfind("primeprint: printer: cat: /no-such-file-for-primeprint: ", 0), 0u)
        << report_.text();
}

// Each control byte of the command shows as four: the note shortens the command,
// never its status.
TEST_F(PrintCommandPort, TheStatusInTheNoteComesWholeWhateverTheCommandHolds) {
    const std::string command = "false " + std::string(1000, '\x01');
    PrintCommand port{report_.process(), 2s};
    ASSERT_EQ(start(port, command.c_str()), 0);
    EXPECT_EQ(port.close(0).exit_code, 152);
    const std::string text = report_.text();
    EXPECT_EQ(text.rfind("primeprint: printer: 'false \\001\\001", 0), 0u) << text;
    EXPECT_TRUE(text.ends_with(std::string(shortened_mark) + "' failed (exit status 1)\n")) << text;
    EXPECT_LE(text.size(), JobReport::note_room);
}

TEST_F(PrintCommandPort, ACommandKilledByASignalFailsTheCloseWith160AndTheNoteNamesTheSignal) {
    PrintCommand port{report_.process(), 2s};
    ASSERT_EQ(start(port, "sleep 30"), 0);
    ::kill(port.pid(), SIGKILL);
    wait_for_the_end(port);
    EXPECT_EQ(port.close(0).exit_code, 160);
    EXPECT_EQ(report_.text(), "primeprint: printer: 'sleep 30' failed (killed by signal 9)\n");
}

TEST_F(PrintCommandPort, ACommandStillRunningAfterTheBoundIsLeftRunning) {
    PrintCommand port{report_.process(), 1s};
    ASSERT_EQ(start(port, "sleep 30"), 0);
    EXPECT_EQ(port.close(0).exit_code, 152);
    EXPECT_EQ(::kill(port.pid(), 0), 0) << "left running";
    EXPECT_EQ(report_.text(), "primeprint: printer: 'sleep 30' still running after 1 s; left running\n");
}

// The relayed lines of seq 1 N, and how many bytes its output takes.
std::string shown_lines(std::size_t first, std::size_t last) {
    std::string shown;
    for (std::size_t n = first; n <= last; ++n) {
        shown += "primeprint: printer: " + std::to_string(n) + "\n";
    }
    return shown;
}

// A chatty command's writes all succeed: its job ends as it says. The store
// keeps 64 KiB, and only what it could not keep is noted, with its size.
TEST_F(PrintCommandPort, AChattyCommandEndsWellAndTheNoteSaysHowManyBytesWereLeftOut) {
    // 1-9: 18 bytes, 10-99: 270, 100-999: 3600, 1000-9999: 45000, then 6 a line.
    const auto output_size = [](std::size_t last) { return 48888 + (last - 9999) * 6; };
    {
        PrintCommand port{report_.process(), 20s};
        ASSERT_EQ(start(port, "seq 1 40000"), 0);
        EXPECT_EQ(port.close(0).exit_code, 0) << report_.text().substr(0, 200);
        // 64 KiB end inside the line of 12774: 1 to 12773 take 65532 bytes.
        ASSERT_EQ(output_size(12773), job_output_bound - 4);
        const std::string expected = shown_lines(1, 12773) + "primeprint: printer: 1277\n" +
                                     "primeprint: printer: " + std::to_string(output_size(40000) - job_output_bound) +
                                     " more bytes of the command's output were left out\n";
        EXPECT_TRUE(report_.text() == expected) << report_.text().substr(report_.text().size() - 200);
    }
    {
        Report report;
        PrintCommand port{report.process(), 20s};
        ASSERT_EQ(start(port, "seq 1 11851"), 0);
        EXPECT_EQ(port.close(0).exit_code, 0);
        ASSERT_EQ(output_size(11851), 60000u);
        EXPECT_TRUE(report.text() == shown_lines(1, 11851)) << report.text().substr(report.text().size() - 200);
    }
}

// Whoever started the run ignores SIGCHLD, so the system reaps the command and
// its status is lost: the port cannot tell that the job went well.
TEST_F(PrintCommandPort, ACommandWhoseStatusIsLostCountsAsAFailureAtTheClose) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction found {};
    ::sigaction(SIGCHLD, &ignore, &found);
    PrintCommand port{report_.process(), 5s};
    ASSERT_EQ(start(port, "cat"), 0);
    EXPECT_EQ(write(port, "Enter Starting Integer:"), 0);
    const std::uint16_t code = port.close(0).exit_code;
    ::sigaction(SIGCHLD, &found, nullptr);
    EXPECT_EQ(code, 160);
    EXPECT_TRUE(report_.text().ends_with("primeprint: printer: 'cat' ended with a status the run cannot know\n"))
        << report_.text();
}

std::string descriptor_target(pid_t pid, int fd) {
    std::error_code gone;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), gone).string();
}

// A process other than other_than that holds target open, looked for for a few
// seconds.
pid_t reader_of(const std::string& target, pid_t other_than) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == other_than) {
                continue;
            }
            for (const std::string& file : open_files(std::stoi(name))) {
                if (file == target) {
                    return std::stoi(name);
                }
            }
        }
        std::this_thread::sleep_for(5ms);
    }
    return -1;
}

// The signals of /proc/PID/status as a mask, signal N at bit N-1.
unsigned long long signal_field(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoull(line.substr(field.size() + 1), nullptr, 16);
        }
    }
    return ~0ull;
}

// Whether the collector has put text in the store, read through its own
// descriptor of it.
bool store_holds(pid_t collector, std::string_view text) {
    std::error_code ignored;
    const std::string folder = "/proc/" + std::to_string(collector) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        std::error_code gone;
        if (std::filesystem::read_symlink(entry.path(), gone).string().rfind("/memfd:primeprint-printer-output", 0) == 0) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            return bytes.find(text) != std::string::npos;
        }
    }
    return false;
}

TEST_F(PrintCommandPort, TheCommandStartsCleanInASessionOfItsOwnWithNoDescriptorOfTheRun) {
    // What a run has changed by the time it starts the command: handlers
    // installed, signals ignored and blocked, a descriptor left open on exec.
    struct sigaction caught {};
    caught.sa_handler = [](int) {};
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    struct sigaction found_usr1 {}, found_hup {};
    ::sigaction(SIGUSR1, &caught, &found_usr1);
    ::sigaction(SIGHUP, &ignored, &found_hup);
    sigset_t blocked, found_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigaddset(&blocked, SIGRTMIN + 1);
    ::sigprocmask(SIG_BLOCK, &blocked, &found_mask);
    const int inherited = ::open("/dev/null", O_RDONLY);

    PrintCommand port{report_.process(), 300ms};
    const std::uint16_t code = start(port, "cat");

    ::close(inherited);
    ::sigprocmask(SIG_SETMASK, &found_mask, nullptr);
    ::sigaction(SIGHUP, &found_hup, nullptr);
    ::sigaction(SIGUSR1, &found_usr1, nullptr);
    ASSERT_EQ(code, 0);
    const pid_t command = port.pid();
    // The command's own mark that it is loaded and at work: it copied a
    // statement to its output, which reached the store. What it holds open
    // from then on is its own, not its loader's.
    ASSERT_EQ(write(port, "loaded\n"), 0);
    const pid_t collector = reader_of(descriptor_target(command, 1), command);
    ASSERT_GT(collector, 0) << "nothing reads the command's output";
    ASSERT_TRUE(testing::wait_until({collector}, [](pid_t pid) { return store_holds(pid, "loaded\n"); }));
    EXPECT_EQ(::getsid(command), command) << "a session of its own";
    EXPECT_EQ(::getpgid(command), command);
    EXPECT_NE(::getpgid(command), ::getpgrp());
    // Nothing blocked, ignored or caught but the C library's own real-time
    // signals, which lie below SIGRTMIN and which it sets up itself.
    unsigned long long c_library_own = 0;
    for (int signal = 32; signal < SIGRTMIN; ++signal) {
        c_library_own |= 1ull << (signal - 1);
    }
    for (const char* field : {"SigBlk", "SigIgn", "SigCgt"}) {
        EXPECT_EQ(signal_field(command, field) & ~c_library_own, 0u) << field;
    }
    ASSERT_EQ(open_files(command).size(), 3u) << "only standard input, output and error";
    const std::string input = descriptor_target(command, 0);
    const std::string output = descriptor_target(command, 1);
    EXPECT_EQ(input.rfind("pipe:", 0), 0u) << input;
    EXPECT_EQ(output.rfind("pipe:", 0), 0u) << output;
    EXPECT_NE(output, input);
    EXPECT_EQ(descriptor_target(command, 2), output) << "standard output and error share one pipe";

    // The collector that drains that pipe into the store holds nothing else of
    // the run's: not the printer pipe, not the descriptor left open, in a
    // session of its own, where no handler of the run's can run.
    EXPECT_NE(collector, ::getpid());
    EXPECT_EQ(::getsid(collector), collector);
    std::vector<std::string> kept = open_files(collector);
    std::sort(kept.begin(), kept.end());
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].rfind("/memfd:primeprint-printer-output", 0), 0u) << kept[0];
    EXPECT_EQ(kept[1], output);
    EXPECT_EQ(kept[2].rfind("socket:", 0), 0u) << kept[2];
    const unsigned long long every = ~c_library_own & ~(1ull << (SIGKILL - 1)) & ~(1ull << (SIGSTOP - 1));
    EXPECT_EQ(signal_field(collector, "SigBlk") & every, every) << "every signal blocked";
}

}  // namespace
}  // namespace pp::platform
