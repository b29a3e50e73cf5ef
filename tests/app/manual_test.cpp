// The man page and the program agree: every option that its OPTIONS section
// names is one that the command line answers (and the usage names), and every
// status that its EXIT STATUS section lists is one with which the program can
// end.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "platform/files.hpp"
#include "runtime/exit_codes.hpp"

namespace pp::app {
namespace {

std::string manual() {
    std::ifstream page(PRIMEPRINT_SOURCE_DIR "/primeprint.1");
    std::stringstream text;
    text << page.rdbuf();
    return text.str();
}

// The tags of a section's tagged paragraphs: the line after each .TP, up to the
// next .SH (the nested lists of .RS are tags too, and none is in these sections).
std::vector<std::string> section_tags(const std::string& page, const std::string& section) {
    std::vector<std::string> tags;
    std::istringstream lines(page);
    std::string line;
    bool inside = false;
    bool tag_next = false;
    while (std::getline(lines, line)) {
        if (line.rfind(".SH ", 0) == 0) {
            inside = line == ".SH " + section;
            continue;
        }
        if (!inside) {
            continue;
        }
        if (tag_next) {
            tags.push_back(line);
            tag_next = false;
        }
        tag_next = line.rfind(".TP", 0) == 0;
    }
    return tags;
}

// The options that a tag names, with roff's escaped hyphens as plain ones.
std::vector<std::string> options_in(const std::string& tag) {
    std::vector<std::string> found;
    const std::regex option(R"((\\-){1,2}[A-Za-z]*)");
    for (auto it = std::sregex_iterator(tag.begin(), tag.end(), option); it != std::sregex_iterator(); ++it) {
        found.push_back(std::regex_replace(it->str(), std::regex(R"(\\-)"), "-"));
    }
    return found;
}

CommandLineAnswer read(const std::string& option) {
    const char* argv[] = {"primeprint", option.c_str(), nullptr};
    return read_command_line(2, argv);
}

std::string usage() { return std::string(read({"--help"}).text); }

TEST(Manual, EveryOptionOfThePageIsOneTheProgramHas) {
    std::vector<std::string> options;
    for (const std::string& tag : section_tags(manual(), "OPTIONS")) {
        for (const std::string& option : options_in(tag)) {
            options.push_back(option);
        }
    }
    ASSERT_GE(options.size(), 5u) << "the OPTIONS section was not found";
    const std::string help = usage();
    for (const std::string& option : options) {
        SCOPED_TRACE(option);
        EXPECT_NE(read(option).action, CommandLineAction::unknown_argument);
        if (option != "--") {
            EXPECT_NE(help.find(option), std::string::npos) << "the usage does not name it";
        }
    }
    // A control: a spelling that the program does not know is told apart.
    EXPECT_EQ(read("--colour").action, CommandLineAction::unknown_argument);
}

TEST(Manual, EveryExitStatusOfThePageIsOneTheProgramHas) {
    const std::set<int> program_statuses = {
        runtime::normal_end,           runtime::refused_start,        runtime::usage_error,
        runtime::answer_not_written,   runtime::disk_write_short,     runtime::channel_not_assigned,
        runtime::channel_not_open,     runtime::channel_not_open_for_input,
        runtime::channel_not_open_for_output,                         runtime::invalid_numeric_format,
        runtime::division_by_zero,     runtime::float_overflow,       runtime::float_underflow,
        runtime::invalid_float_operation,                             runtime::ctrl_break,
        platform::file_not_found,      platform::path_not_found,      platform::too_many_open_files,
        platform::access_denied,       platform::invalid_handle,      platform::device_not_ready,
        platform::device_out_of_paper, platform::device_write_fault,  platform::device_read_fault,
        platform::device_general_failure,
    };
    std::vector<int> statuses;
    const std::regex status(R"(^\.B ([0-9]+)$)");
    for (const std::string& tag : section_tags(manual(), "EXIT STATUS")) {
        std::smatch number;
        ASSERT_TRUE(std::regex_match(tag, number, status)) << "a tag that is no status: " << tag;
        statuses.push_back(std::stoi(number[1]));
    }
    ASSERT_GE(statuses.size(), 10u) << "the EXIT STATUS section was not found";
    for (const int listed : statuses) {
        EXPECT_EQ(program_statuses.count(listed), 1u) << listed << " is not a status of the program";
    }
    EXPECT_EQ(program_statuses.count(7), 0u);
}

}  // namespace
}  // namespace pp::app
