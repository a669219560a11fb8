// The differential output: byte-exact sequences for the cases that matter (motion, short gaps,
// attributes, colour fixes, reverse video, frame modes, UTF-8 characters, the bottom-right cell), a
// second pass with nothing changed, and recovery after a failed write.
#include <csignal>
#include <gtest/gtest.h>
#include <string>

#include "console/screen.h"
#include "core/codepages.h"
#include "terminal_fixture.h"

namespace norvo {
namespace {

using testing::terminal_fixture;

// End of a pass on the default profile (colour, frame mode 2 with ESC[11m), then the cursor back home.
const std::string tail = "\033[37;40m\033[0m\033[10m\033[1;1H";

struct ScreenOutput : ::testing::Test {
    terminal_fixture t;
    void SetUp() override {
        t.start(10, 5);
        t.settle();
    }
};

TEST_F(ScreenOutput, OneChangedCellIsOneMotionOneAttributeAndTheCharacter) {
    put_cell(t.term, 4, 2, 'X', make_cell_attribute(1, 4));
    emit_screen_changes(t.term);
    EXPECT_EQ(t.written(), "\033[3;5H\033[10m\033[0;31;44mX" + tail);
}

TEST_F(ScreenOutput, NothingChangedWritesNothing) {
    emit_screen_changes(t.term);
    EXPECT_EQ(t.written(), "");
    // Drawing the same cells again makes the terminal dirty but sends nothing either.
    fill_cells(t.term, 0, 0, 10, 5, ' ', 0);
    emit_screen_changes(t.term);
    EXPECT_EQ(t.written(), "");
}

TEST_F(ScreenOutput, ShortGapsAreCrossedBySendingTheCellsAgain) {
    // Blanks of attribute 0 are black on black, sent as white on black: the same as attribute 7.
    put_cell(t.term, 3, 1, 'A', 7);
    put_cell(t.term, 8, 1, 'B', 7);
    emit_screen_changes(t.term);
    EXPECT_EQ(t.written(), "\033[2;4H\033[10m\033[0;37;40mA    B" + tail);
}

TEST(ScreenOutputGaps, NineCellsAreResentAndTenTakeAMotion) {
    terminal_fixture t;
    t.start(30, 3);
    t.settle();
    put_cell(t.term, 0, 0, 'A', 7);
    put_cell(t.term, 10, 0, 'B', 7);
    put_cell(t.term, 0, 1, 'C', 7);
    put_cell(t.term, 11, 1, 'D', 7);
    emit_screen_changes(t.term);
    EXPECT_EQ(t.written(), "\033[10m\033[0;37;40mA         B"
                           "\033[2;1HC\033[2;12HD" +
                               tail);
}

TEST_F(ScreenOutput, AttributesAreSentOnlyWhenTheyChange) {
    put_text_cells(t.term, 0, 0, 3, "abc", make_cell_attribute(3, 0));
    put_text_cells(t.term, 3, 0, 2, "de", make_cell_attribute(11, 0));
    emit_screen_changes(t.term);
    // The cursor is already at the first cell: no motion.
    EXPECT_EQ(t.written(), "\033[10m\033[0;33;40mabc\033[0;33;40;1mde" + tail);
}

TEST_F(ScreenOutput, EqualColoursAreMadeVisible) {
    const struct {
        int foreground, background;
        std::string sgr;
    } cases[] = {
        {1, 1, "\033[0;37;41m"},   // red on red: white, red has no green
        {2, 2, "\033[0;30;42m"},   // green on green: black
        {6, 6, "\033[0;30;46m"},   // cyan has green
        {4, 4, "\033[0;37;44m"},   // blue has not
        {9, 1, "\033[0;31;41;1m"}, // bright: left alone
    };
    for (const auto &c : cases) {
        put_cell(t.term, 4, 2, 'X', make_cell_attribute(c.foreground, c.background));
        emit_screen_changes(t.term);
        EXPECT_EQ(t.written(), "\033[3;5H\033[10m" + c.sgr + "X" + tail)
            << c.foreground << " on " << c.background;
        put_cell(t.term, 4, 2, ' ', 0);
        t.settle();
    }
}

TEST_F(ScreenOutput, MonochromeProfileReversesDarkOnLight) {
    t.term->profile->colour = false;
    put_cell(t.term, 0, 0, 'a', make_cell_attribute(4, 7));  // blue on white
    put_cell(t.term, 1, 0, 'b', make_cell_attribute(7, 4));  // white on blue
    put_cell(t.term, 2, 0, 'c', make_cell_attribute(15, 4)); // bright white on blue
    emit_screen_changes(t.term);
    EXPECT_EQ(t.written(), "\033[10m\033[0;7ma\033[0mb\033[0;1mc\033[0m\033[10m\033[1;1H");
}

TEST_F(ScreenOutput, ControlCharactersAreShownAsBlanksOrDots) {
    const unsigned char text[] = {0, 1, 31, 127, 'z'};
    for (int i = 0; i < 5; ++i) put_cell(t.term, i, 0, text[i], 7);
    emit_screen_changes(t.term);
    EXPECT_EQ(t.written(), "\033[10m\033[0;37;40m  ..z" + tail);
}

TEST_F(ScreenOutput, CursorAloneIsPlaced) {
    place_cursor(t.term, 3, 4, 0, 0);
    emit_screen_changes(t.term);
    EXPECT_EQ(t.written(), "\033[5;4H");
    place_cursor(t.term, 99, -5, 0, 0); // clamped into the screen
    emit_screen_changes(t.term);
    EXPECT_EQ(t.written(), "\033[1;10H");
}

TEST(ScreenOutputCorner, BottomRightCellIsNeverWrittenWhenItIsTheTerminals) {
    terminal_fixture t;
    t.start(4, 3);
    t.settle();
    fill_cells(t.term, 0, 0, 4, 3, 'a', 7);
    put_cell(t.term, 3, 2, 'Z', 7);
    emit_screen_changes(t.term);
    std::string out = t.written();
    EXPECT_EQ(out.find('Z'), std::string::npos) << out;
    EXPECT_NE(out.find("\033[3;1Haaa\033"), std::string::npos) << out;
    // A right margin leaves the terminal's corner free, so the corner of the usable area is sent.
    find_or_add_terminal_profile("margins")->right_margin = 1;
    t.start(5, 3, "margins");
    t.settle();
    put_cell(t.term, 3, 2, 'Z', 7);
    emit_screen_changes(t.term);
    EXPECT_EQ(t.written(), "\033[3;4H\033[10m\033[0;37;40mZ" + tail);
}

TEST(ScreenOutputMargins, PositionsIncludeTheOffsets) {
    terminal_fixture t;
    terminal_profile *p = find_or_add_terminal_profile("xterm");
    p->left_margin = 2;
    p->top_margin = 1;
    t.start(10, 5);
    t.settle();
    put_cell(t.term, 3, 2, 'Q', 7);
    emit_screen_changes(t.term);
    EXPECT_EQ(t.written(), "\033[4;6H\033[10m\033[0;37;40mQ\033[37;40m\033[0m\033[10m\033[2;3H");
}

TEST_F(ScreenOutput, FrameCharactersInLinuxModeAreBracketedAndRestricted) {
    draw_box(t.term, 0, 0, 3, 2, 7, 1);
    put_cell(t.term, 5, 0, 0xB5, 7 | attribute_frame); // missing from cp850: a single vertical line
    emit_screen_changes(t.term);
    EXPECT_EQ(t.written(), "\033[11m\033[0;37;40m\xDA\xC4\xBF\033[10m  \033[11m\xB3"
                           "\033[2;1H\xC0\xC4\xD9" +
                               tail);
}

TEST_F(ScreenOutput, FrameCharactersInTheOtherModes) {
    const struct {
        int mode;
        std::string row;
    } cases[] = {
        {frames_vt100, "\x0E\033[0;37;40mmqj"},      {frames_none, "\033[0;37;40m+-+"},
        {frames_koi8r, "\033[0;37;40m\x84\x80\x85"}, {frames_freebsd, "\033[0;37;40m\x8E\x92\x8B"},
        {frames_utf8, "\033[0;37;40m+-+"}, // not a UTF-8 terminal: ASCII substitutes
    };
    for (const auto &c : cases) {
        t.term->profile->frame_mode = c.mode;
        // One row high: the bottom corners overwrite the top ones.
        draw_box(t.term, 0, 0, 3, 1, 7, 1);
        emit_screen_changes(t.term);
        std::string end =
            c.mode == frames_vt100 ? "\033[37;40m\033[0m\x0F\033[1;1H" : "\033[37;40m\033[0m\033[1;1H";
        EXPECT_EQ(t.written(), c.row + end) << "mode " << c.mode;
        fill_cells(t.term, 0, 0, 3, 1, ' ', 0);
        t.settle();
    }
}

TEST_F(ScreenOutput, Utf8TerminalSendsAPlaceholderThenTheCharacterAndRepaintsTheNextCell) {
    t.term->profile->codepage = utf8_codepage;
    t.term->profile->frame_mode = frames_utf8;
    put_cell(t.term, 5, 2, 0xC4, 7 | attribute_frame);
    emit_screen_changes(t.term);
    std::string out = t.written();
    // Placeholder, a step back, U+2500, the cursor set after it, and the next cell sent again.
    std::string prefix = "\033[3;6H\033[0;37;40m";
    ASSERT_EQ(out.substr(0, prefix.size()), prefix) << out;
    EXPECT_GE(out[prefix.size()], 32);
    EXPECT_EQ(out.substr(prefix.size() + 1), "\b\xE2\x94\x80\033[3;7H \033[37;40m\033[0m\033[1;1H");

    // A Latin-1 character in the last column steps back with an explicit motion; the blank after the
    // row lands in the margin only when there is one, so none is sent here.
    put_cell(t.term, 9, 3, 0xE9, 7);
    emit_screen_changes(t.term);
    out = t.written();
    prefix = "\033[4;10H\033[0;37;40m";
    ASSERT_EQ(out.substr(0, prefix.size()), prefix) << out;
    EXPECT_EQ(out.substr(prefix.size() + 1), "\033[4;10H\xC3\xA9\033[4;11H\033[37;40m\033[0m\033[1;1H");
}

TEST(ScreenOutputUtf8, ARowEndingInAUtf8CharacterIsClosedWithABlankInTheMargin) {
    terminal_fixture t;
    terminal_profile *p = find_or_add_terminal_profile("xterm");
    p->codepage = utf8_codepage;
    p->right_margin = 1;
    t.start(6, 3);
    t.settle();
    put_cell(t.term, 4, 0, 0xE9, 7);
    emit_screen_changes(t.term);
    std::string out = t.written();
    EXPECT_NE(out.find("\xC3\xA9\033[1;6H\033[0m \033[37;40m"), std::string::npos) << out;
}

TEST_F(ScreenOutput, AFailedWriteMakesTheNextPassSendEverything) {
    std::signal(SIGPIPE, SIG_IGN);
    int broken[2];
    ASSERT_EQ(pipe(broken), 0);
    close(broken[0]);
    int good = t.term->output_fd;
    t.term->output_fd = broken[1];
    put_cell(t.term, 4, 2, 'X', 7);
    emit_screen_changes(t.term);
    close(broken[1]);
    t.term->output_fd = good;

    emit_screen_changes(t.term);
    std::string want = "\033[1;1H\033[10m\033[0;37;40m          ";
    for (int row = 2; row <= 5; ++row) {
        std::string cells = row == 3 ? "    X     " : row == 5 ? "         " : "          ";
        want += "\033[" + std::to_string(row) + ";1H" + cells;
    }
    EXPECT_EQ(t.written(), want + tail);
}

TEST_F(ScreenOutput, PrimitivesClipAndKeepFrameBits) {
    fill_cells(t.term, -3, -3, 5, 5, 'f', 7); // only 0..1 x 0..1 remain
    EXPECT_EQ(cell_at(t.term, 1, 1).character, 'f');
    EXPECT_EQ(cell_at(t.term, 2, 1).character, ' ');
    // cell_at clamps its coordinates into the screen.
    EXPECT_EQ(cell_at(t.term, -5, -5).character, 'f');
    put_cell(t.term, 9, 4, 'c', 7);
    EXPECT_EQ(cell_at(t.term, 100, 100).character, 'c');

    const screen_cell row[4] = {{'1', 1}, {'2', 2}, {'3', 3}, {'4', 4}};
    copy_cells_to_row(t.term, -1, 3, 4, row);
    EXPECT_EQ(cell_at(t.term, 0, 3).character, '2');
    EXPECT_EQ(cell_at(t.term, 2, 3).character, '4');
    copy_cells_to_row(t.term, 8, 3, 4, row);
    EXPECT_EQ(cell_at(t.term, 9, 3).character, '2');

    draw_box(t.term, 0, 0, 3, 3, 5, 2);
    EXPECT_EQ(cell_at(t.term, 0, 0).character, 201);
    EXPECT_EQ(cell_at(t.term, 0, 1).character, 186);
    EXPECT_EQ(cell_at(t.term, 1, 2).character, 205);
    EXPECT_EQ(cell_at(t.term, 2, 2).character, 188);
    recolour_cell(t.term, 0, 0, 0xFF & ~attribute_frame);
    EXPECT_EQ(cell_at(t.term, 0, 0).attribute, 0xFF);
    recolour_cell_run(t.term, 0, 1, 3, 3);
    EXPECT_EQ(cell_at(t.term, 0, 1).attribute, 3 | attribute_frame);
    EXPECT_EQ(cell_at(t.term, 1, 1).attribute, 3);
    put_cell_char(t.term, 0, 1, 'x', 0x3F);
    EXPECT_EQ(cell_at(t.term, 0, 1).character, 'x');
    EXPECT_EQ(cell_at(t.term, 0, 1).attribute, 3); // colours kept, frame bit from the argument
    put_text_cells(t.term, 7, 4, 9, "hello", 7);
    EXPECT_EQ(cell_at(t.term, 9, 4).character, 'l');
}

TEST(ScreenAttributes, MakeCellAttributePacksColours) {
    EXPECT_EQ(make_cell_attribute(7, 0), 7);
    EXPECT_EQ(make_cell_attribute(4, 7), 4 | 7 << 3);
    EXPECT_EQ(make_cell_attribute(9, 2), 1 | 2 << 3 | attribute_bright);
    EXPECT_EQ(make_cell_attribute(15, 15), 7 | 7 << 3 | attribute_bright);
}

TEST(ScreenRestrict, OnlyTheBoxesMissingFromCp850AndCp852Change) {
    const int expected[48] = {0,   0,   0,   0,   0,   179, 186, 186, 205, 0, 0, 0, 0, 186, 205, 0,
                              0,   0,   0,   0,   0,   0,   179, 186, 0,   0, 0, 0, 0, 0,   0,   205,
                              196, 205, 196, 186, 205, 205, 186, 186, 179, 0, 0, 0, 0, 0,   0,   0};
    for (int i = 0; i < 48; ++i) EXPECT_EQ(restricted_frame_character(0xB0 + i), expected[i]) << i;
}

TEST(ScreenBuffers, SizeGuardIsFatal) {
    EXPECT_EXIT(
        {
            terminal_fixture t;
            t.term->width = 40000;
            t.term->height = 40000;
            allocate_screen_buffers(t.term);
        },
        ::testing::ExitedWithCode(4), "too large block");
}

} // namespace
} // namespace norvo
