// The built program in tmux while its terminal changes size: the screen is the
// same model cut to the terminal, the listing goes on without a lost line, and no
// key wait is needed for the program to act on a resize.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_steps.hpp"

namespace pp::e2e {
namespace {

TEST(Resize, TitleScreenIsTheSameModelCutToTheNewSize) {
    TmuxSession session;
    ASSERT_TRUE(shows(session, key_prompt_shown, "the title's key-wait prompt"));
    session.resize(60, 20);
    const std::string cut_title = std::string(29, ' ') + std::string(title.substr(0, 31));
    ASSERT_TRUE(shows(session, row_is(10, cut_title), "the title cut at column 60"));
    // The model's cursor (row 25) is below the terminal: it stands on the last row.
    EXPECT_EQ(session.cursor(), (Cursor{1, 20}));

    session.resize(80, 25);
    ASSERT_TRUE(shows(
        session,
        [](const Screen& screen) {
            return key_prompt_shown(screen) && screen.text(10) == std::string(29, ' ') + std::string(title);
        },
        "the whole title screen again"));
    EXPECT_EQ(session.cursor(), (Cursor{1, 25}));
}

// No key is waited for during a listing: the resize is acted on from the output,
// and a break then leaves the model's rows 1-20 as they stood.
TEST(Resize, ResizeDuringAListingIsActedOnWithoutAKeyWait) {
    TmuxSession session;
    ASSERT_TRUE(enter_range(session, "1", std::to_string(endless_last)));
    ASSERT_TRUE(shows(session, listing_fills_twenty_rows, "a screenful of the listing", long_bound));
    session.resize(60, 20);
    ASSERT_TRUE(shows(
        session, [](const Screen& screen) { return screen.rows() == 20 && listing_fills_twenty_rows(screen); },
        "the listing going on at 60x20"));
    session.send_key("C-c");
    ASSERT_TRUE(session.wait_for_exit()) << session.capture().dump();
    EXPECT_EQ(session.exit_status(), 255);
    // The model's rows 1-20 as they stood at the break; the rest is cut off.
    const Screen screen = session.capture();
    EXPECT_TRUE(rows_hold_consecutive_primes(screen, 1, 20)) << screen.dump();
    EXPECT_EQ(session.cursor(), (Cursor{1, 20}));
}

struct ResizeCase {
    const char* name;
    std::vector<Cursor> sizes;  // column = columns, row = rows
    int count;
    // Let the listing draw between two resizes, or resize as fast as tmux can.
    bool spaced;
};

void PrintTo(const ResizeCase& c, std::ostream* out) { *out << c.name; }

const ResizeCase resize_cases[] = {
    {"a_few_resizes", {{60, 20}, {100, 30}, {20, 5}, {132, 50}, {80, 25}}, 5, true},
    {"a_storm_of_resizes", {{81, 25}, {79, 24}, {40, 12}, {120, 40}, {10, 3}}, 150, false},
};

class ResizeTest : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(ResizeTest, ListingGoesOnWithoutALostLine) {
    const ResizeCase& c = GetParam();
    TmuxSession session;
    ASSERT_TRUE(enter_range(session, "1", std::to_string(long_last)));
    ASSERT_TRUE(listing_under_way(session));
    for (int i = 0; i < c.count; ++i) {
        const Cursor size = c.sizes[static_cast<std::size_t>(i) % c.sizes.size()];
        session.resize(size.column, size.row);
        if (c.spaced) {
            // The listing draws at the new size before the next resize.
            const std::string resized = session.capture().dump();
            ASSERT_TRUE(session.wait_until(
                [&](const Screen& s) { return s.dump() != resized || s.contains(done_mark); }, long_bound))
                << session.capture().dump();
        }
    }
    session.resize(80, 25);
    ASSERT_TRUE(at_final_key_wait(session));
    EXPECT_EQ(final_screen_mismatches(session.capture(), printer_stream(1, long_last)), "");
    ASSERT_TRUE(finish(session));
    EXPECT_TRUE(same_bytes(read_file(session.path("LPT1")), printer_stream(1, long_last)));
    EXPECT_EQ(session.stty_after(), session.stty_before());
}

INSTANTIATE_TEST_SUITE_P(Resizes, ResizeTest, ::testing::ValuesIn(resize_cases), CaseName());

}  // namespace
}  // namespace pp::e2e
