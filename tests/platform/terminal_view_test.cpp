// The terminal view between the display and the terminal: an update is sent
// only when the display changed, a bell rung or a closing sequence asked for;
// the bells are the display's count, rung once per update that finds new ones;
// a frame the terminal takes only in part is kept and finished later, with the
// frames in between skipped, and only an update waits for it; the one write
// loop waits on a full descriptor only where its hooks say so.
#include "platform/linux/terminal/terminal_view.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/process/write_all.hpp"

namespace pp::platform {
namespace {

// A terminal that takes at most budget bytes until its reader goes on; each
// wait lets it take refill bytes more (0: the wait gives up).
class RecordingOutput final : public TerminalOutput {
public:
    std::size_t write_some(const char* bytes, std::size_t count) override {
        const std::size_t taken = std::min(count, budget);
        budget -= taken;
        if (taken > 0) {
            writes.emplace_back(bytes, taken);
        }
        return taken;
    }
    bool wait_writable_or_stop(int timeout_ms) override {
        ++waits;
        // A wait with a bound is a pause for the link, as a poll of nothing but
        // the signals' pipe would be.
        if (timeout_ms >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
            ++link_waits;
            return true;
        }
        budget += refill;
        return refill > 0;
    }
    std::string all() const {
        std::string bytes;
        for (const std::string& write : writes) {
            bytes += write;
        }
        return bytes;
    }

    static constexpr std::size_t unlimited = static_cast<std::size_t>(-1) / 2;
    std::vector<std::string> writes;
    std::size_t budget = unlimited;
    std::size_t refill = 0;
    int waits = 0;
    int link_waits = 0;
};

class TerminalViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_ansi_caps(view.caps(), 16);
        view.caps().string("bel").assign("<BEL>");
        build_attribute_strings(view.caps());
        display.set_size(10, 3);
        view.set_size({10, 3});
        view.update_or_stop(display, out);
        ASSERT_EQ(out.writes.size(), 1u) << "the first update repaints";
        out.writes.clear();
    }

    std::size_t bells_in(const std::string& bytes) const {
        std::size_t count = 0;
        for (std::size_t at = bytes.find("<BEL>"); at != std::string::npos; at = bytes.find("<BEL>", at + 1)) {
            ++count;
        }
        return count;
    }

    Display display;
    TerminalView view;
    RecordingOutput out;
};

TEST_F(TerminalViewTest, NothingChangedSendsNothing) {
    view.update_or_stop(display, out);
    EXPECT_TRUE(out.writes.empty());
}

TEST_F(TerminalViewTest, ABellRungInTheModelIsSentOnceAtTheNextUpdate) {
    display.bell();
    display.bell();
    EXPECT_TRUE(out.writes.empty()) << "the display tells no one";
    view.update_or_stop(display, out);
    ASSERT_EQ(out.writes.size(), 1u);
    EXPECT_EQ(bells_in(out.writes[0]), 1u);
    view.update_or_stop(display, out);
    EXPECT_EQ(out.writes.size(), 1u) << "a bell already rung is not rung again";
}

TEST_F(TerminalViewTest, AChangedCellIsSentAndTheClosingBytesFollowTheFrame) {
    display.set_cell(2, 1, Cell{'x', 0x1F});
    view.update_or_stop(display, out, "<END>");
    ASSERT_EQ(out.writes.size(), 1u);
    EXPECT_NE(out.writes[0].find('x'), std::string::npos);
    EXPECT_EQ(out.writes[0].substr(out.writes[0].size() - 5), "<END>");
    EXPECT_EQ(bells_in(out.writes[0]), 0u);

    view.update_or_stop(display, out, "<END>");
    ASSERT_EQ(out.writes.size(), 2u) << "the closing bytes go out even with nothing to draw";
    EXPECT_EQ(out.writes[1], "<END>");
}

// Two views of one display: the one under test, and a reference whose terminal
// always takes everything at once, so that the bytes each frame should carry
// are known.
class StalledTerminalTest : public TerminalViewTest {
protected:
    void SetUp() override {
        TerminalViewTest::SetUp();
        set_ansi_caps(reference.caps(), 16);
        build_attribute_strings(reference.caps());
        reference.set_size({10, 3});
        reference.update_or_stop(display, reference_out);
        reference_out.writes.clear();
    }
    // What the reference sends to bring its terminal up to date now.
    std::string reference_frame() {
        reference_out.writes.clear();
        reference.update_or_stop(display, reference_out);
        return reference_out.all();
    }
    void write_row(int row, const char* text) {
        display.write_cells(0, row, reinterpret_cast<const std::uint8_t*>(text), 10, 0x1F);
        display.set_cursor(3, row);
    }

    TerminalView reference;
    RecordingOutput reference_out;
};

TEST_F(StalledTerminalTest, AFrameTheTerminalTakesInPartIsFinishedOnceItTakesMoreAndTheNextShowsTheModelAsItIsThen) {
    write_row(0, "first-row!");
    const std::string first_frame = reference_frame();
    out.budget = 7;
    view.advance(display, out);
    EXPECT_EQ(out.all(), first_frame.substr(0, 7)) << "what the terminal took at once";
    EXPECT_TRUE(view.sending());

    // The listing goes on while the terminal takes nothing: no turn sends a byte
    // or starts another frame, and the states in between are never sent.
    write_row(1, "second-row");
    view.advance(display, out);
    write_row(2, "third-row!");
    view.advance(display, out);
    EXPECT_EQ(out.writes.size(), 1u);
    EXPECT_EQ(out.waits, 0) << "a turn never waits";
    const std::string next_frame = reference_frame();

    out.budget = RecordingOutput::unlimited;
    view.advance(display, out);
    ASSERT_EQ(out.writes.size(), 3u);
    EXPECT_EQ(out.writes[1], first_frame.substr(7)) << "the rest of the unfinished frame";
    EXPECT_EQ(out.writes[2], next_frame) << "then the frame of the model as it is now";
    EXPECT_FALSE(view.sending());
}

TEST_F(StalledTerminalTest, AnUpdateWaitsUntilTheTerminalHasTakenEveryByteOfTheFrameAndTheSuffix) {
    write_row(1, "slow-link!");
    const std::string frame = reference_frame();
    out.budget = 4;
    out.refill = 5;
    view.update_or_stop(display, out, "<END>");
    EXPECT_EQ(out.all(), frame + "<END>");
    EXPECT_GE(out.waits, static_cast<int>((frame.size() + 5 - 4) / 5));
    EXPECT_FALSE(view.sending());
}

TEST_F(StalledTerminalTest, AnUpdateThatGivesUpLeavesTheNextFrameToRepaintEveryCell) {
    write_row(1, "given-up..");
    out.budget = 3;
    out.refill = 0;
    view.update_or_stop(display, out);
    EXPECT_EQ(out.waits, 1);
    EXPECT_FALSE(view.sending());
    out.budget = RecordingOutput::unlimited;
    out.writes.clear();
    view.update_or_stop(display, out);
    ASSERT_EQ(out.writes.size(), 1u);
    EXPECT_NE(out.writes[0].find(view.caps().string("clear").view()), std::string::npos) << "a repaint clears first";
}

TEST_F(StalledTerminalTest, ATurnComesOnceTheIntervalHasPassed) {
    view.advance(display, out);
    const auto started = std::chrono::steady_clock::now();
    bool due = false;
    while (!due && std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) {
        due = view.turn_due();
    }
    EXPECT_TRUE(due);
    EXPECT_GE(std::chrono::steady_clock::now() - started,
              std::chrono::microseconds(TerminalView::update_interval_us) - std::chrono::milliseconds(5))
        << "the coarse clock moves by the kernel's tick";
}

// A link of a known rate (a serial line's speed): the view keeps what it has
// written and the link has not carried to about a tenth of a second of it, a
// frame in parts, each part built from the display as it is when its turn
// comes. So a stale frame's unsent rest never goes out once the display has
// moved on, and an update still ends with everything written.
class SlowLinkTest : public TerminalViewTest {
protected:
    static constexpr std::uint32_t rate = 9600;
    void SetUp() override {
        TerminalViewTest::SetUp();
        display.set_size(80, 25);
        view.set_size({80, 25});
        view.set_link_rate(rate);
        // The link is idle: the repaint of the resized view waits for nothing.
        view.update_or_stop(display, out);
        out.writes.clear();
    }
    void fill(char glyph, std::uint8_t attribute) {
        for (int row = 0; row < 25; ++row) {
            for (int column = 0; column < 80; ++column) {
                display.set_cell(column, row, Cell{static_cast<std::uint8_t>(glyph), attribute});
            }
        }
    }
};

TEST_F(SlowLinkTest, AStaleFramesUnsentRestGivesWayToTheDisplayAsItIsNow) {
    fill('A', 0x1F);
    view.advance(display, out);
    ASSERT_EQ(out.writes.size(), 1u);
    const std::size_t first_part = out.writes[0].size();
    EXPECT_LT(first_part, std::size_t{2000}) << "a screen of glyphs goes in parts, not at once";

    // At once, the link has not carried the part: nothing more goes.
    view.advance(display, out);
    EXPECT_EQ(out.writes.size(), 1u) << "nothing more while the link is a part behind";

    // The display moves on; the rest of the frame is drawn from it.
    fill('B', 0x1F);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (out.writes.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        view.advance(display, out);
    }
    ASSERT_GE(out.writes.size(), 2u) << "the link carried the first part";
    for (std::size_t i = 1; i < out.writes.size(); ++i) {
        EXPECT_EQ(out.writes[i].find('A'), std::string::npos) << "a stale cell after the display moved on";
    }
    EXPECT_EQ(out.waits, 0) << "a turn never waits";
}

TEST_F(SlowLinkTest, AnUpdateWaitsForTheLinkBetweenPartsAndEndsWithTheWholeScreen) {
    fill('C', 0x4E);
    view.update_or_stop(display, out, "<END>");
    EXPECT_GT(out.link_waits, 0) << "a frame of several parts waits for the link between them";
    EXPECT_GT(out.writes.size(), 1u);
    const std::string all = out.all();
    EXPECT_EQ(std::count(all.begin(), all.end(), 'C'), 80 * 25) << "every cell, once";
    EXPECT_EQ(all.substr(all.size() - 5), "<END>");
    EXPECT_FALSE(view.sending());
}

// A terminal that is full on top of a slow link (a serial line stopped by flow
// control): its room is what the view waits for then, not the link's pause,
// which would not give it any.
TEST_F(SlowLinkTest, AFullTerminalIsWaitedForAsItsRoomNotAsTheLinksPause) {
    fill('D', 0x4E);
    out.budget = 100;
    out.refill = 300;
    view.update_or_stop(display, out);
    const std::string all = out.all();
    EXPECT_EQ(std::count(all.begin(), all.end(), 'D'), 80 * 25) << "every cell, once";
    EXPECT_GT(out.waits - out.link_waits, 1) << "the terminal's room waited for";
    EXPECT_FALSE(view.sending());
}

struct Pipe {
    Pipe() {
        if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
            ends[0] = ends[1] = -1;
        }
    }
    ~Pipe() {
        for (const int end : ends) {
            if (end >= 0) {
                ::close(end);
            }
        }
    }
    int ends[2];
};

// The printer's path: a full descriptor is an error of the call (not ready).
TEST(WriteAll, AFullNonBlockingDescriptorFailsWithWhatWasTaken) {
    Pipe pipe;
    ASSERT_GE(pipe.ends[1], 0);
    const int capacity = ::fcntl(pipe.ends[1], F_GETPIPE_SZ);
    const std::string bytes(static_cast<std::size_t>(capacity) + 100, 'p');
    const WriteOutcome outcome = write_all(pipe.ends[1], bytes.data(), bytes.size(), PlainWrite{});
    EXPECT_EQ(outcome.error, EAGAIN);
    EXPECT_EQ(outcome.done, static_cast<std::size_t>(capacity));
}

// The terminal's path: a full descriptor is waited on until every byte is taken.
TEST(WriteAll, AFullDescriptorIsWaitedOnWhenTheHooksSaySo) {
    Pipe pipe;
    ASSERT_GE(pipe.ends[1], 0);
    const std::string bytes(1 << 20, 't');
    std::size_t received = 0;
    std::thread reader([&] {
        const int fd = pipe.ends[0];
        ::fcntl(fd, F_SETFL, 0);
        char chunk[4096];
        while (received < bytes.size()) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got <= 0) {
                break;
            }
            received += static_cast<std::size_t>(got);
        }
    });
    struct WaitingWrite : PlainWrite {
        std::vector<std::size_t> early;
        void came_back_early(std::size_t done) { early.push_back(done); }
        bool wait_when_full(int fd) {
            pollfd out{fd, POLLOUT, 0};
            return ::poll(&out, 1, -1) == 1;
        }
    };
    WaitingWrite hooks;
    const WriteOutcome outcome = write_all(pipe.ends[1], bytes.data(), bytes.size(), hooks);
    reader.join();
    EXPECT_EQ(outcome.error, 0);
    EXPECT_EQ(outcome.done, bytes.size());
    EXPECT_EQ(received, bytes.size());
    ASSERT_FALSE(hooks.early.empty()) << "a pipe takes a megabyte in parts";
    EXPECT_TRUE(std::is_sorted(hooks.early.begin(), hooks.early.end()));
    EXPECT_LT(hooks.early.back(), bytes.size()) << "said only while bytes were left";
}

// The terminal went away: the rest is given up without an error and unwritten.
TEST(WriteAll, TheHooksCanGiveUpTheRest) {
    Pipe pipe;
    ASSERT_GE(pipe.ends[1], 0);
    struct TerminalGone : PlainWrite {
        bool before_write(std::size_t) const { return false; }
    };
    const std::string bytes(10, 'g');
    const WriteOutcome outcome = write_all(pipe.ends[1], bytes.data(), bytes.size(), TerminalGone{});
    EXPECT_EQ(outcome.error, 0);
    EXPECT_EQ(outcome.done, 0u);
    char byte = 0;
    EXPECT_EQ(::read(pipe.ends[0], &byte, 1), -1) << "nothing reached the descriptor";
    EXPECT_EQ(errno, EAGAIN);
}

}  // namespace
}  // namespace pp::platform
