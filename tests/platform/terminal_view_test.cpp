// The terminal view between the display and the terminal: an update is sent
// only when the display changed, a bell rung or a closing sequence asked for;
// the bells are the display's count, rung once per update that finds new ones;
// the one write-all loop waits on a full terminal but not on a full printer.
#include "platform/linux/terminal_view.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/write_all.hpp"

namespace pp::platform {
namespace {

class RecordingOutput final : public TerminalOutput {
public:
    bool write_all(const char* bytes, std::size_t count) override {
        writes.emplace_back(bytes, count);
        return true;
    }
    std::vector<std::string> writes;
};

class TerminalViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_ansi_caps(view.caps(), 16);
        view.caps().string("bel").assign("<BEL>");
        build_attribute_strings(view.caps());
        display.set_size(10, 3);
        view.set_size({10, 3});
        view.update(display, out);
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
    view.update(display, out);
    EXPECT_TRUE(out.writes.empty());
}

TEST_F(TerminalViewTest, ABellRungInTheModelIsSentOnceAtTheNextUpdate) {
    display.bell();
    display.bell();
    EXPECT_TRUE(out.writes.empty()) << "the display tells no one";
    view.update(display, out);
    ASSERT_EQ(out.writes.size(), 1u);
    EXPECT_EQ(bells_in(out.writes[0]), 1u);
    view.update(display, out);
    EXPECT_EQ(out.writes.size(), 1u) << "a bell already rung is not rung again";
}

TEST_F(TerminalViewTest, AChangedCellIsSentAndTheClosingBytesFollowTheFrame) {
    display.set_cell(2, 1, Cell{'x', 0x1F});
    view.update(display, out, "<END>");
    ASSERT_EQ(out.writes.size(), 1u);
    EXPECT_NE(out.writes[0].find('x'), std::string::npos);
    EXPECT_EQ(out.writes[0].substr(out.writes[0].size() - 5), "<END>");
    EXPECT_EQ(bells_in(out.writes[0]), 0u);

    view.update(display, out, "<END>");
    ASSERT_EQ(out.writes.size(), 2u) << "the closing bytes go out even with nothing to draw";
    EXPECT_EQ(out.writes[1], "<END>");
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
        bool wait_when_full() const { return true; }
    };
    const WriteOutcome outcome = write_all(pipe.ends[1], bytes.data(), bytes.size(), WaitingWrite{});
    reader.join();
    EXPECT_EQ(outcome.error, 0);
    EXPECT_EQ(outcome.done, bytes.size());
    EXPECT_EQ(received, bytes.size());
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
