// The printer as a print command, against a private CUPS scheduler: whole runs
// reach the queue byte for byte, refusals and failures of the spooler become
// codes with the spooler's own words on standard error after the terminal is
// put back, and the job ends once, whatever ends the run.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/child/built_program.hpp"
#include "tests/support/test_files.hpp"
#include "tests/support/tmux_driver.hpp"
#include "tests/spooler/private_cups.hpp"
#include "tests/support/processes.hpp"

namespace pp::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* title_prompt = "Press any key when ready";
constexpr const char* note_prefix = "primeprint: printer: ";

// The name of a table's case in the test's name.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& c) const {
        return c.param.name;
    }
};

class SpoolerRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The queues' printer listens on the loopback interface, which a
        // package build's machine may have down or lack.
        if (listener.port() == 0) {
            GTEST_SKIP() << "nothing can listen on the loopback interface: " << listener.error();
        }
        ASSERT_TRUE(cups.start()) << cups.error();
        ASSERT_TRUE(cups.add_raw_queue("Q", listener)) << cups.error() << cups.log();
    }

    // The record of a whole run over the range, from a run into a plain file.
    static std::string plain_file_record(const std::string& first, const std::string& last) {
        PtyDriver run(built_program());
        EXPECT_TRUE(run.wait_for_output(title_prompt));
        run.type("x" + first + "\r" + last + "\rx");
        EXPECT_TRUE(run.wait_for_exit(60s));
        EXPECT_EQ(run.exit_status(), 0);
        return read_file(run.directory() + "/LPT1");
    }

    // A run whose printer is the command, with the scheduler in its environment.
    PtyDriver command_run(const std::string& command, std::vector<std::string> more = {}) {
        more.push_back("LPT1=" + command);
        more.push_back(cups.server_environment());
        return PtyDriver(built_program({.environment = more}));
    }

    PrivateCups cups;
    JobListener listener;
};

// ------------------------------------------------------------- whole runs

struct WholeRun {
    const char* name;
    const char* command;
    const char* last;
};

class WholeRunThroughTheSpooler : public SpoolerRun, public ::testing::WithParamInterface<WholeRun> {};

TEST_P(WholeRunThroughTheSpooler, ReachesTheQueueByteForByteAsARunIntoAPlainFile) {
    const WholeRun& c = GetParam();
    const std::string expected = plain_file_record("1", c.last);
    PtyDriver run = command_run(c.command);
    ASSERT_TRUE(run.wait_for_output(title_prompt)) << run.standard_error();
    run.type(std::string("x1\r") + c.last + "\r");
    ASSERT_TRUE(run.wait_for_output("Done!", 60s));
    run.type("x");
    ASSERT_TRUE(run.wait_for_exit(60s));
    EXPECT_EQ(run.exit_status(), 0) << run.standard_error();
    EXPECT_EQ(run.standard_output(), "");
    ASSERT_TRUE(listener.wait_for_jobs(1)) << cups.log();
    const std::string job = listener.jobs().front();
    EXPECT_EQ(job.size(), expected.size());
    EXPECT_TRUE(job == expected) << "the job differs from the plain file's record";
    // What the spooler's client says is kept off the terminal, at any time.
    EXPECT_EQ(run.terminal_output().find("request id"), std::string::npos);
    if (std::string(c.command).rfind("|lp ", 0) == 0) {
        EXPECT_EQ(run.standard_error().rfind(std::string(note_prefix) + "request id is Q-", 0), 0u)
            << run.standard_error();
    } else {
        EXPECT_EQ(run.standard_error(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, WholeRunThroughTheSpooler,
                         ::testing::Values(WholeRun{"lp_short", "|lp -d Q -o raw", "10"},
                                           WholeRun{"lp_thousands_of_lines", "|lp -d Q -o raw", "30000"},
                                           WholeRun{"lpr_short", "|lpr -l -P Q", "10"},
                                           WholeRun{"lpr_tab_between_words", "|lpr\t-l -P\tQ", "100"}),
                         CaseName{});

// ------------------------------------------------------ refusals at a write

struct Refusal {
    const char* name;
    const char* command;
    bool reject_jobs;      // the queue exists but refuses jobs (cupsreject)
    bool no_scheduler;     // CUPS_SERVER names a socket nobody listens on
};

class RefusedJob : public SpoolerRun, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedJob, StopsWith152AtTheFirstPrinterStatementWithTheSpoolersWordsAfterTheTerminalIsBack) {
    const Refusal& c = GetParam();
    if (c.reject_jobs) {
        std::string output;
        ASSERT_EQ(cups.run_client({"/usr/sbin/cupsreject", "Q"}, &output), 0) << output;
    }
    e2e::TmuxSession session(
        {.environment = {std::string("LPT1=") + c.command,
                         c.no_scheduler ? cups.absent_server_environment() : cups.server_environment()}});
    ASSERT_TRUE(session.wait_for_text(title_prompt)) << session.capture().dump();
    // The command has given up before the first key, so the failure shows at the
    // first printer statement whatever the timing.
    const pid_t command = wait_for_child(session.program_pid());
    ASSERT_GT(command, 0);
    ASSERT_TRUE(wait_until({command}, &has_ended));
    session.send_literal("x");
    ASSERT_TRUE(session.wait_for_exit());
    EXPECT_EQ(session.exit_status(), 152);
    EXPECT_EQ(session.standard_output().rfind("Runtime error 152 at ", 0), 0u) << session.standard_output();
    EXPECT_EQ(session.stty_after(), session.stty_before());
    // The first printer statement echoes the first prompt, which the screen shows.
    EXPECT_TRUE(session.capture().contains("Enter Starting Integer:")) << session.capture().dump();
    const std::string errors = session.standard_error();
    EXPECT_NE(errors.find(std::string(note_prefix) + "lp: "), std::string::npos) << errors;
    EXPECT_NE(errors.find(std::string(note_prefix) + "'" + (c.command + 1) + "' failed (exit status "),
              std::string::npos)
        << errors;
    EXPECT_TRUE(listener.jobs().empty());
}

INSTANTIATE_TEST_SUITE_P(Spooler, RefusedJob,
                         ::testing::Values(Refusal{"no_such_queue", "|lp -d NOPE -o raw", false, false},
                                           Refusal{"queue_rejects_jobs", "|lp -d Q -o raw", true, false},
                                           Refusal{"no_scheduler", "|lp -d Q -o raw", false, true}),
                         CaseName{});

// --------------------------------------------------------- the job's close

// The run has closed its writing end of the command's pipe and waits for the
// command.
bool waits_at_the_close(pid_t program, pid_t command) {
    const std::vector<std::string> command_files = open_files(command);
    const auto input = std::find_if(command_files.begin(), command_files.end(),
                                    [](const std::string& f) { return f.rfind("pipe:", 0) == 0; });
    return input != command_files.end() && !open_files(program).empty() && !writes_to(program, *input);
}

// Typed fast or pasted, every key comes before lp has heard from the scheduler
// that the queue is missing: the test holds the scheduler until the run waits at
// its close. The refusal is 152 there too, as it is at a write.
TEST_F(SpoolerRun, AMissingQueueGives152AlsoWhenEveryKeyCameBeforeLpLearnedOfIt) {
    cups.hold();
    PtyDriver run = command_run("|lp -d NOPE -o raw");
    ASSERT_TRUE(run.wait_for_output(title_prompt)) << run.standard_error();
    const pid_t command = wait_for_child(run.pid());
    ASSERT_GT(command, 0);
    run.type("x1\r10\rx");
    ASSERT_TRUE(run.wait_until([&] { return waits_at_the_close(run.pid(), command); }))
        << "the run never reached its close";
    EXPECT_FALSE(has_ended(command)) << "lp learned of the missing queue before the close";
    cups.release();
    ASSERT_TRUE(run.wait_for_exit(30s));
    EXPECT_EQ(run.exit_status(), 152);
    // A close failure has no place in the program: no run-time error message.
    EXPECT_EQ(run.standard_output(), "");
    const std::string errors = run.standard_error();
    EXPECT_NE(errors.find(std::string(note_prefix) + "lp: "), std::string::npos) << errors;
    EXPECT_NE(errors.find(std::string(note_prefix) + "'lp -d NOPE -o raw' failed (exit status 1)\n"),
              std::string::npos)
        << errors;
    EXPECT_TRUE(listener.jobs().empty());
}


// lp reads the whole job, then finds no scheduler: a refusal, as at a write.
TEST_F(SpoolerRun, TheSchedulerStoppedAtTheFinalKeyMakesTheCloseFailWith152) {
    e2e::TmuxSession session({.environment = {"LPT1=|lp -d Q -o raw", cups.server_environment()}});
    ASSERT_TRUE(session.wait_for_text(title_prompt)) << session.capture().dump();
    session.send_literal("x1\r10\r");
    ASSERT_TRUE(session.wait_for_text("Done!")) << session.capture().dump();
    cups.stop();
    session.send_literal("x");
    ASSERT_TRUE(session.wait_for_exit());
    EXPECT_EQ(session.exit_status(), 152);
    // A close failure has no place in the program: no run-time error message.
    EXPECT_EQ(session.standard_output(), "");
    EXPECT_EQ(session.stty_after(), session.stty_before());
    EXPECT_NE(session.standard_error().find(std::string(note_prefix) + "'lp -d Q -o raw' failed (exit status "),
              std::string::npos)
        << session.standard_error();
}

// The values of a listing from 1 on, line by line, as far as the job goes: the
// count of whole lines that are the primes in order, or -1 at the first line
// that is not the next prime or not whole.
long whole_listing_lines(const std::string& job, const std::string& header) {
    if (job.rfind(header, 0) != 0) {
        return -1;
    }
    std::size_t at = header.size();
    long value = 1;
    long lines = 0;
    while (at < job.size()) {
        const std::size_t end = job.find("\r\n", at);
        if (end == std::string::npos) {
            return -1;
        }
        const long listed = std::stol(job.substr(at, end - at));
        for (;;) {
            ++value;
            bool prime = true;
            for (long d = 2; prime && d * d <= value; ++d) {
                prime = value % d != 0;
            }
            if (prime) {
                break;
            }
        }
        if (listed != value) {
            return -1;
        }
        ++lines;
        at = end + 2;
    }
    return lines;
}

// The value a screen shows on the row above the interrupt's "^C", 0 when none.
long value_above_break(const e2e::Screen& screen) {
    for (int row = screen.rows(); row > 1; --row) {
        if (screen.text(row) == "^C") {
            const std::string above = screen.text(row - 1);
            return above.empty() || above.find_first_not_of("0123456789") != std::string::npos ? 0 : std::stol(above);
        }
    }
    return 0;
}

TEST_F(SpoolerRun, AnInterruptMidListingEndsWith255AndTheJobHoldsWholeStatementsOnly) {
    e2e::TmuxSession session({.environment = {"LPT1=|lp -d Q -o raw", cups.server_environment()}});
    ASSERT_TRUE(session.wait_for_text(title_prompt)) << session.capture().dump();
    // A range that never ends before the interrupt.
    session.send_literal("x1\r2147483647\r");
    ASSERT_TRUE(session.wait_until([](const e2e::Screen& screen) {
        // The row above the cursor's: five-digit values, well into the listing.
        const std::string last = screen.text(screen.rows() - 1);
        return last.size() >= 5 && last.find_first_not_of("0123456789") == std::string::npos;
    })) << session.capture().dump();
    session.send_key("C-c");
    ASSERT_TRUE(session.wait_for_exit());
    EXPECT_EQ(session.exit_status(), 255);
    ASSERT_TRUE(listener.wait_for_jobs(1)) << cups.log();
    const std::string job = listener.jobs().front();
    const long lines = whole_listing_lines(
        job, "Enter Starting Integer:1\r\nEnter Ending Integer:2147483647\r\nPrimes between 1 and 2147483647:\r\n");
    ASSERT_GE(lines, 1) << "values, each line whole, in order";
    // The interrupt is acted on at a screen statement: the value on the screen
    // above "^C" never reached the printer, and every value before it did.
    const e2e::Screen screen = session.capture();
    const long on_screen = value_above_break(screen);
    ASSERT_GT(on_screen, 0) << screen.dump();
    const std::size_t last_start = job.rfind("\r\n", job.size() - 3) + 2;
    const long printed = std::stol(job.substr(last_start));
    long next = printed;
    for (bool prime = false; !prime;) {
        ++next;
        prime = true;
        for (long d = 2; prime && d * d <= next; ++d) {
            prime = next % d != 0;
        }
    }
    EXPECT_EQ(next, on_screen) << "the job ends with " << printed;
}

struct TerminationCase {
    const char* name;
    int signal;
};

class TerminatedRun : public SpoolerRun, public ::testing::WithParamInterface<TerminationCase> {};

TEST_P(TerminatedRun, EndsByTheSignalAndTheSpoolerStillGetsEveryCompletedStatement) {
    const std::string expected = plain_file_record("1", "10");
    PtyDriver run = command_run("|lp -d Q -o raw");
    ASSERT_TRUE(run.wait_for_output(title_prompt));
    run.type("x1\r10\r");
    ASSERT_TRUE(run.wait_for_output("Done!"));
    run.send_signal(GetParam().signal);
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_signal(), GetParam().signal);
    ASSERT_TRUE(listener.wait_for_jobs(1)) << cups.log();
    EXPECT_EQ(listener.jobs().front(), expected);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminatedRun,
                         ::testing::Values(TerminationCase{"SIGTERM", SIGTERM}, TerminationCase{"SIGHUP", SIGHUP},
                                           TerminationCase{"SIGQUIT", SIGQUIT}),
                         CaseName{});

// ------------------------------------------ the printing guide's lp forms

// Where the text stands on a page of a PDF job, as poppler reads it: one box
// per word, in points from the sheet's top left corner.
struct WordBox {
    double left, top, right, bottom;
};

struct PageJob {
    std::string title;
    int pages = 0;
    std::vector<WordBox> words;
    // The rows of text: the distinct tops of the words.
    std::size_t rows() const {
        std::vector<double> tops;
        for (const WordBox& w : words) {
            if (std::none_of(tops.begin(), tops.end(), [&](double t) { return std::abs(t - w.top) < 1; })) {
                tops.push_back(w.top);
            }
        }
        return tops.size();
    }
};

double attribute(const std::string& line, const std::string& name) {
    const std::size_t at = line.find(name + "=\"");
    return at == std::string::npos ? -1 : std::strtod(line.c_str() + at + name.size() + 2, nullptr);
}

PageJob read_pdf_job(const PrivateCups& cups, const std::string& path) {
    PageJob job;
    std::string info;
    cups.run_client({"/usr/bin/pdfinfo", path}, &info);
    std::istringstream info_lines(info);
    for (std::string line; std::getline(info_lines, line);) {
        if (line.rfind("Title:", 0) == 0) {
            job.title = line.substr(line.find_first_not_of(' ', 6));
        } else if (line.rfind("Pages:", 0) == 0) {
            job.pages = std::atoi(line.c_str() + 6);
        }
    }
    std::string boxes;
    cups.run_client({"/usr/bin/pdftotext", "-bbox", "-f", "1", "-l", "1", path, "-"}, &boxes);
    std::istringstream box_lines(boxes);
    for (std::string line; std::getline(box_lines, line);) {
        if (line.find("<word ") != std::string::npos) {
            job.words.push_back({attribute(line, "xMin"), attribute(line, "yMin"), attribute(line, "xMax"),
                                 attribute(line, "yMax")});
        }
    }
    return job;
}

struct PageForm {
    const char* name;
    const char* command;
    const char* title;  // the job's title on the page printer
    bool header;        // prettyprint's row of title, date and page number
    bool margins;       // page-left, -right, -top and -bottom of 54 points
};

class PagePrinter : public SpoolerRun, public ::testing::WithParamInterface<PageForm> {
protected:
    void SetUp() override {
        SpoolerRun::SetUp();
        if (!IsSkipped() && !HasFatalFailure()) {
            ASSERT_TRUE(cups.add_pdf_queue("PDF", listener)) << cups.error() << cups.log();
        }
    }
};

// A whole run printed through the guide's lp forms on a PDF queue whose
// printer declares the whole sheet printable: the job is one A4 page of PDF
// with a row per printed line, and a header row with prettyprint; the text
// touches the sheet's edge without margins and keeps 54 points off every edge
// with them; -t names the job, which is "(stdin)" without it.
TEST_P(PagePrinter, LaysTheRecordOutAsTheGuideSays) {
    const PageForm& c = GetParam();
    PtyDriver run = command_run(c.command);
    ASSERT_TRUE(run.wait_for_output(title_prompt)) << run.standard_error();
    run.type("x1\r30\r");
    ASSERT_TRUE(run.wait_for_output("Done!", 60s));
    run.type("x");
    ASSERT_TRUE(run.wait_for_exit(60s));
    EXPECT_EQ(run.exit_status(), 0) << run.standard_error();
    ASSERT_TRUE(listener.wait_for_jobs(1)) << cups.log();
    const std::string bytes = listener.jobs().front();
    ASSERT_EQ(bytes.rfind("%PDF-", 0), 0u) << "the printer got no PDF: " << bytes.substr(0, 80);
    const TemporaryFolder folder("pp-page-job");
    std::ofstream(folder.path("job.pdf"), std::ios::binary) << bytes;
    const PageJob job = read_pdf_job(cups, folder.path("job.pdf"));

    EXPECT_EQ(job.pages, 1);
    EXPECT_EQ(job.title, c.title);
    constexpr std::size_t record_lines = 3 + 10 + 1;  // prompts and header, 2 to 29, "Done!"
    EXPECT_EQ(job.rows(), record_lines + (c.header ? 1 : 0));
    ASSERT_FALSE(job.words.empty());
    double left = 595, top = 842, right = 0, bottom = 0;
    for (const WordBox& w : job.words) {
        left = std::min(left, w.left);
        top = std::min(top, w.top);
        right = std::max(right, w.right);
        bottom = std::max(bottom, w.bottom);
    }
    if (c.margins) {
        EXPECT_GE(left, 54);
        EXPECT_GE(top, 54);
        EXPECT_LE(right, 595 - 54);
        EXPECT_LE(bottom, 842 - 54);
    } else {
        EXPECT_LT(left, 18) << "the text keeps off the sheet's edge on its own";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Guide, PagePrinter,
    ::testing::Values(PageForm{"plain", "|lp -d PDF", "(stdin)", false, false},
                      PageForm{"margins", "|lp -d PDF -o page-left=54 -o page-right=54 -o page-top=54 -o page-bottom=54",
                               "(stdin)", false, true},
                      PageForm{"header_and_title", "|lp -d PDF -o prettyprint -t primes", "primes", true, false},
                      PageForm{"everything",
                               "|lp -d PDF -o prettyprint -t primes -o page-left=54 -o page-right=54 -o page-top=54 "
                               "-o page-bottom=54",
                               "primes", true, true}),
    CaseName{});

// -o raw hands a page printer the bare lines, which it cannot print: the job
// is the record itself, not a page description.
TEST_F(SpoolerRun, RawOnAPagePrinterSendsTheBareLinesAndNoPage) {
    ASSERT_TRUE(cups.add_pdf_queue("PDF", listener)) << cups.error() << cups.log();
    const std::string expected = plain_file_record("1", "10");
    PtyDriver run = command_run("|lp -d PDF -o raw");
    ASSERT_TRUE(run.wait_for_output(title_prompt));
    run.type("x1\r10\rx");
    ASSERT_TRUE(run.wait_for_exit(60s));
    EXPECT_EQ(run.exit_status(), 0) << run.standard_error();
    ASSERT_TRUE(listener.wait_for_jobs(1)) << cups.log();
    EXPECT_EQ(listener.jobs().front(), expected);
}

// The guide's checks of the queue: lpstat -r tells whether the scheduler
// runs, and lpstat -o lists a job that waits (here on a queue that is
// stopped) until it is printed.
TEST_F(SpoolerRun, LpstatTellsTheSchedulerAndTheJobsThatWait) {
    std::string said;
    EXPECT_EQ(cups.run_client({"/usr/bin/lpstat", "-r"}, &said), 0);
    EXPECT_EQ(said, "scheduler is running\n");
    ASSERT_EQ(cups.run_client({"/usr/sbin/cupsdisable", "Q"}, &said), 0) << said;
    PtyDriver run = command_run("|lp -d Q -o raw -t primes");
    ASSERT_TRUE(run.wait_for_output(title_prompt));
    run.type("x1\r10\rx");
    ASSERT_TRUE(run.wait_for_exit(60s));
    EXPECT_EQ(run.exit_status(), 0) << run.standard_error();
    EXPECT_EQ(cups.run_client({"/usr/bin/lpstat", "-o"}, &said), 0);
    EXPECT_EQ(said.rfind("Q-", 0), 0u) << said;
    ASSERT_EQ(cups.run_client({"/usr/sbin/cupsenable", "Q"}, &said), 0) << said;
    ASSERT_TRUE(listener.wait_for_jobs(1)) << cups.log();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (cups.run_client({"/usr/bin/lpstat", "-o"}, &said) == 0 && !said.empty() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(said, "") << "the job is still listed once printed";

    // With the scheduler down lpstat -r still ends with 0: its words tell; and
    // lp's refusal names the queue as missing.
    cups.stop();
    EXPECT_EQ(cups.run_client({"/usr/bin/lpstat", "-r"}, &said), 0);
    EXPECT_EQ(said, "scheduler is not running\n");
    const TemporaryFolder folder("pp-lpstat");
    std::ofstream(folder.path("LPT1")) << "2\r\n";
    EXPECT_NE(cups.run_client({"/usr/bin/lp", "-d", "Q", folder.path("LPT1")}, &said), 0);
    EXPECT_NE(said.find("does not exist"), std::string::npos) << said;
}

}  // namespace
}  // namespace pp::testing
