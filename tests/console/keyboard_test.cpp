// Single keys and Ctrl-Break: the codes read_key gives, and when and how a pending
// break stops the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/console.hpp"
#include "console/keyboard.hpp"
#include "console/screen.hpp"
#include "platform/memory/memory_process.hpp"
#include "platform/memory/process_run.hpp"
#include "runtime/channel.hpp"
#include "runtime/channel_read.hpp"
#include "runtime/channel_write.hpp"
#include "runtime/io_result.hpp"
#include "runtime/stop.hpp"
#include "tests/support/memory_run.hpp"

namespace pp::console {
namespace {

using platform::KeyCode;
using platform::make_key;
using platform::ProcessExit;
using Position = std::pair<int, int>;

// A character code of 0 marks an extended key, so read_key gives these as two bytes: 0, then the
// scan code (0x48 or 0x44).
constexpr KeyCode up = make_key(0, 0x48);
constexpr KeyCode f10 = make_key(0, 0x44);

// A run of its own, which a break stops.
class KeyboardTest : public ::testing::Test, protected testing::MemoryRun<> {
protected:
    // Three rows are few enough that row 2 is the bottom one, where the line end after a break
    // notice has to scroll.
    KeyboardTest() : MemoryRun(10, 3) {}

    void SetUp() override { attach_console(console, hardware, run); }

    // Runs what must end the run, and tells how it ended.
    template <typename Action>
    ProcessExit stop_of(Action action) {
        // An action that returns instead of ending the run gives another way than exited. The {-1,
        // -1} handed back then cannot match the status 255 that expect_break_stop wants, so the
        // test fails there too.
        const platform::RunEnd end = platform::run_as_process(action);
        if (end.way != platform::RunEnd::Way::exited) {
            ADD_FAILURE() << "the run went on";
            return {-1, -1};
        }
        return end.exit;
    }
    // The whole outcome of a break: exit status 255 rather than death by a signal, nothing written
    // to standard output, and exactly one restore. The notice itself belongs on the screen, which
    // each test checks separately.
    void expect_break_stop(const ProcessExit& exit) {
        EXPECT_EQ(exit.status, 255);
        EXPECT_EQ(exit.signal, 0);
        EXPECT_EQ(process.standard_output, "") << "a break prints no message";
        EXPECT_EQ(process.output_writes, 0);
        EXPECT_EQ(process.restores(), 1);
    }
    Position cursor() { return {hardware.display().cursor_column(), hardware.display().cursor_row()}; }
    // Draws straight on the screen without a channel, so tests that bind no channels can still
    // place text before a break.
    void put(const std::string& bytes) {
        for (const char byte : bytes) {
            put_screen_char(console, static_cast<std::uint8_t>(byte));
        }
    }

    Console console;
};

// --- read_key ---------------------------------------------------------------

struct KeyCase {
    const char* name;
    std::vector<KeyCode> typed;
    // The length of this list also sets how many times read_key is called, so an extended key
    // needs two entries here for its one entry in typed.
    std::vector<std::uint8_t> results;
    // Counts waits for a key, not calls: {up, f10} takes four calls but only two waits, since each
    // scan code comes from the stored state.
    int waits;
};

class ReadKeyTest : public KeyboardTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ReadKeyTest, GivesTheCharacterCodeAndAnnouncesExtendedKeys) {
    for (const KeyCode key : GetParam().typed) {
        hardware.type_key(key);
    }
    std::vector<std::uint8_t> results;
    for (std::size_t i = 0; i < GetParam().results.size(); ++i) {
        results.push_back(read_key(console));
    }
    EXPECT_EQ(results, GetParam().results);
    EXPECT_EQ(hardware.waits(), GetParam().waits);
    // A scan code still stored here would be handed out as the first byte of the next read.
    EXPECT_EQ(console.state.pending_scan_code, 0);
}

// Only a character code of 0 announces a scan code: 0xE0 with scan code 0x48 is read as the single
// byte 0xE0. The Ctrl-Break key code by itself is read as 3 and does not stop the run, because
// break_pending is what stops it.
INSTANTIATE_TEST_SUITE_P(
    Keys, ReadKeyTest,
    ::testing::Values(KeyCase{"Character", {make_key('a', 0x1E)}, {'a'}, 1},
                      KeyCase{"CharacterWithoutScanCode", {make_key('a', 0)}, {'a'}, 1},
                      KeyCase{"ControlCharacter", {make_key(0x03, 0x2E)}, {3}, 1},
                      KeyCase{"PrefixedCursorKeyIsItsCharacter", {make_key(0xE0, 0x48)}, {0xE0}, 1},
                      KeyCase{"ExtendedKeyIsZeroThenItsScanCode", {up}, {0, 0x48}, 1},
                      KeyCase{"TwoExtendedKeys", {up, f10}, {0, 0x48, 0, 0x44}, 2},
                      KeyCase{"ExtendedThenCharacter", {f10, make_key('x', 0x2D)}, {0, 0x44, 'x'}, 2},
                      KeyCase{"CtrlBreakCodeIsThree", {platform::ctrl_break_key}, {3}, 1},
                      KeyCase{"CtrlBreakCodeStoresNoScanCode", {platform::ctrl_break_key, make_key('x', 0)},
                              {3, 'x'}, 2}),
    [](const auto& test) { return std::string(test.param.name); });

// The first call takes the key and stores 0x48; the second hands that out and leaves 'z' in the
// type-ahead, hence one key waiting after both calls and a single wait.
TEST_F(KeyboardTest, ScanCodeIsAnnouncedWithoutWaitingAgain) {
    hardware.type_keys({up, make_key('z', 0)});
    EXPECT_EQ(read_key(console), 0);
    EXPECT_EQ(console.state.pending_scan_code, 0x48);
    EXPECT_EQ(hardware.keys_waiting(), 1u);
    EXPECT_EQ(read_key(console), 0x48);
    EXPECT_EQ(hardware.keys_waiting(), 1u);
    EXPECT_EQ(hardware.waits(), 1);
}

// --- Ctrl-Break -------------------------------------------------------------

TEST_F(KeyboardTest, AnnouncedScanCodeAlsoActsOnABreak) {
    hardware.type_keys({up, make_key('z', 0)});
    EXPECT_EQ(read_key(console), 0);
    // The break arrives between the two halves of the extended key. The second call needs no new
    // key, yet it must still act on the flag, and the stop throws away the waiting 'z'.
    console.state.break_pending.store(true);
    expect_break_stop(stop_of([&] { read_key(console); }));
    EXPECT_EQ(hardware.waits(), 1);
    EXPECT_EQ(hardware.keys_waiting(), 0u);
}

// Without the flag the check must leave everything alone: the three typed keys, the drawn text and
// the cursor behind it.
TEST_F(KeyboardTest, BreakCheckWithoutABreakReturns) {
    hardware.type_text("abc");
    put("xy");
    break_check(console);
    EXPECT_EQ(hardware.keys_waiting(), 3u);
    EXPECT_EQ(hardware.row_text(0), "xy");
    EXPECT_EQ(cursor(), (Position{2, 0}));
}

TEST_F(KeyboardTest, PendingBreakDiscardsTypeAheadDrawsTheNoticeAndStopsWith255) {
    hardware.display().set_cursor(0, 1);
    put("xyz");
    hardware.type_text("abc");
    // Set after "xyz" is drawn, so that 0x4E on the two notice cells proves the notice uses the
    // attribute current at the stop.
    console.state.current_attribute = 0x4E;
    console.state.break_pending.store(true);

    expect_break_stop(stop_of([&] { break_check(console); }));
    EXPECT_EQ(hardware.keys_waiting(), 0u);
    EXPECT_EQ(hardware.row_text(1), "xyz^C");
    EXPECT_EQ(hardware.display().cell(3, 1), (platform::Cell{'^', 0x4E}));
    EXPECT_EQ(hardware.display().cell(4, 1), (platform::Cell{'C', 0x4E}));
    // "xyz" ends at column 3, so '^' and 'C' take columns 3 and 4, and a line end then moves the
    // cursor to the start of row 2.
    EXPECT_EQ(cursor(), (Position{0, 2}));
    EXPECT_FALSE(console.state.break_pending.load());
}

// "end^C" is drawn on row 2, the last one; the line end behind it scrolls the text up to row 1 and
// leaves the cursor on an empty bottom row.
TEST_F(KeyboardTest, BreakNoticeOnTheBottomRowScrolls) {
    hardware.display().set_cursor(0, 2);
    put("end");
    console.state.break_pending.store(true);
    expect_break_stop(stop_of([&] { break_check(console); }));
    EXPECT_EQ(hardware.row_text(1), "end^C");
    EXPECT_EQ(hardware.row_text(2), "");
    EXPECT_EQ(cursor(), (Position{0, 2}));
}

TEST_F(KeyboardTest, HookOnlyRecordsTheBreak) {
    hardware.type_text("ab");
    // The hook sets the flag and nothing else. Discarding keys, drawing and stopping are left to
    // the next operation that checks for a break, here read_key.
    ctrl_break_hook(console);
    EXPECT_TRUE(console.state.break_pending.load());
    EXPECT_EQ(hardware.row_text(0), "");
    EXPECT_EQ(hardware.keys_waiting(), 2u);

    // The next key read acts on it.
    expect_break_stop(stop_of([&] { read_key(console); }));
    EXPECT_EQ(hardware.keys_waiting(), 0u);
    EXPECT_EQ(hardware.row_text(0), "^C");
}

// As the interrupt key does: the hook runs and the Ctrl-Break code enters the
// type-ahead while the editor waits for the third key.
TEST_F(KeyboardTest, BreakWhileANumberIsTypedStopsRightAfterTheTypedText) {
    runtime::TextChannel input{run.io, run.integer_text};
    runtime::TextChannel output{run.io, run.integer_text};
    bind_console_channels(console, input, output);
    runtime::write_text(output, "?");
    runtime::end_write(output);
    // Five keys are queued, so the waits see 5, 4 and then 3 keys. At 3 the next key is the
    // Ctrl-Break code, and the hook sets the flag just before the editor takes it.
    hardware.type_keys({make_key('1', 0x02), make_key('2', 0x03), platform::ctrl_break_key, make_key('3', 0x04),
                        make_key('4', 0x05)});
    hardware.on_wait([this](platform::MemoryConsole& h) {
        if (h.keys_waiting() == 3) {
            ctrl_break_hook(console);
        }
    });

    expect_break_stop(stop_of([&] { runtime::read_integer(input); }));
    EXPECT_EQ(hardware.row_text(0), "?12^C");
    EXPECT_EQ(cursor(), (Position{0, 1}));
    EXPECT_EQ(hardware.keys_waiting(), 0u);
    // The run ends at the third wait, so '3' and '4' are never read as input; they are discarded
    // with the type-ahead.
    EXPECT_EQ(hardware.waits(), 3);
}

class BreakDuringOutputTest : public KeyboardTest {
protected:
    void SetUp() override {
        // The base attaches the console first, and only then are the channels bound to it.
        KeyboardTest::SetUp();
        bind_console_channels(console, input, output);
    }

    runtime::TextChannel input{run.io, run.integer_text};
    runtime::TextChannel output{run.io, run.integer_text};
};

// The flag is set in the middle of a statement, while "17" is still buffered. The statement end
// draws "175" and its line end first and checks the break afterwards, so no text is lost and the
// notice lands on row 1.
TEST_F(BreakDuringOutputTest, ActsAfterTheStatementsTextIsDrawn) {
    runtime::write_text(output, "17");
    console.state.break_pending.store(true);
    runtime::write_integer(output, 5);
    EXPECT_EQ(hardware.row_text(0), "") << "items alone draw nothing and act on nothing";

    expect_break_stop(stop_of([&] { runtime::end_write_line(output); }));
    EXPECT_EQ(hardware.row_text(0), "175");
    EXPECT_EQ(hardware.row_text(1), "^C");
    EXPECT_EQ(cursor(), (Position{0, 2}));
}

TEST_F(BreakDuringOutputTest, OtherScreenOperationsDoNotActButAnEmptyStatementDoes) {
    console.state.break_pending.store(true);
    clear_window(console);
    // Window coordinates count from 1, so this puts the cursor at column 2 of row 1; the two
    // blanks before "^C" below come from that.
    move_cursor(console, 3, 2);
    set_text_colour(console, 14);
    set_text_background(console, 1);
    restore_normal_attribute(console);
    EXPECT_TRUE(console.state.break_pending.load());

    // No text is buffered, yet the statement end still checks the flag and ends the run.
    expect_break_stop(stop_of([&] { runtime::end_write(output); }));
    EXPECT_EQ(hardware.row_text(1), "  ^C");
}

}  // namespace
}  // namespace pp::console
