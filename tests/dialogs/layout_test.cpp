// Dialog layout geometry: text wrapping (also at widths of 0 and below), button rows, item groups,
// and where the message-box, input, check-box and group layouts put the dialog and its items at
// several terminal sizes, braille included. Every expected number follows from the layout rules.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "dialogs/dialog_layout.h"

namespace norvo {
namespace {

using testing::DialogFixture;

// Tests that call no resize count on the fixture's terminal being 80 by 25: a 42 by 8 box lands at
// (19, 8) because (80 - 42) / 2 = 19 and (25 - 8) / 2 = 8, rounded down.
struct LayoutTest : DialogFixture {};

// A break swallows one blank and no more, so in "hello  world" at width 5 the second blank opens
// the next line as " worl" and pushes "d" to a third.
TEST_F(LayoutTest, WrappingBreaksAtBlanksCutsLongWordsAndAlwaysEnds) {
    const struct {
        const char *text;
        int width;
        std::vector<std::string> lines;
        // The result is the length of the last line plus 1: "world" gives 6, "gh" gives 3, and
        // empty text gives 1 with no row used. A newline at the very end adds no row, so
        // "a\n\nb\n" takes 3 rows.
        int widest, result;
    } cases[] = {
        {"hello world", 5, {"hello", "world"}, 5, 6},
        {"hello world", 11, {"hello world"}, 11, 12},
        {"hello big world", 9, {"hello big", "world"}, 9, 6},
        {"abcdefgh", 3, {"abc", "def", "gh"}, 3, 3},
        {"hello  world", 5, {"hello", " worl", "d"}, 5, 2},
        {"a\n\nb\n", 10, {"a", "", "b"}, 1, 2},
        {"", 10, {}, 0, 1},
        // A 0-column or negative width still consumes the text, a character a line.
        {"ab cd", 0, {"a", "b", "c", "d"}, 1, 2},
        {"ab cd", -3, {"a", "b", "c", "d"}, 1, 2},
    };
    for (const auto &c : cases) {
        // The dots make untouched cells visible, and refilling for each case keeps the text of the
        // previous one out of the comparison.
        fill_cells(t.term, 0, 0, 80, 25, '.', 7);
        int row = 2, widest = 0;
        int result = wrap_dialog_text(nullptr, t.term, c.text, 1, &row, c.width, &widest, 7, 0);
        EXPECT_EQ(row - 2, static_cast<int>(c.lines.size())) << c.text << " / " << c.width;
        EXPECT_EQ(widest, c.widest) << c.text;
        EXPECT_EQ(result, c.result) << c.text;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            // The qualified name is needed because the local int row hides the fixture's row().
            // Text starts at column 1, and the substring takes one cell more than the line, so the
            // dot expected there proves that nothing, not even the swallowed blank, was drawn past
            // its end.
            std::string drawn = DialogFixture::row(static_cast<int>(2 + i)).substr(1, c.lines[i].size() + 1);
            EXPECT_EQ(drawn, c.lines[i] + ".") << c.text << " line " << i;
        }
        // Measuring alone counts the same rows.
        int measured = 0;
        // Without a terminal nothing is drawn, yet the row counter must advance just as it does
        // when drawing, since a box height taken from measuring has to match the text drawn later.
        wrap_dialog_text(nullptr, nullptr, c.text, 0, &measured, c.width, nullptr, 0, 0);
        EXPECT_EQ(measured, static_cast<int>(c.lines.size())) << c.text;
    }
}

// The offset is (width - length) / 2 for each line by itself: in 10 columns "ab" moves by 4 and
// "abcd" by 3, both counted from x = 10.
TEST_F(LayoutTest, CentredWrappingOffsetsEachLineByHalfTheRoom) {
    int row = 0;
    fill_cells(t.term, 0, 0, 80, 25, '.', 7);
    wrap_dialog_text(nullptr, t.term, "ab\nabcd", 10, &row, 10, nullptr, 7, 1);
    EXPECT_EQ(cells(10, 0, 10), "....ab....");
    EXPECT_EQ(cells(10, 1, 10), "...abcd...");
}

struct button_row_case {
    std::vector<const char *> captions;
    int width;
    std::vector<std::pair<int, int>> positions; // (x, row) of each button
    // rows_after is the row below the last button row, which is 2 per row used. widest is the
    // widest row, held to the width given: "Alpha" needs 9 cells, but in 8 columns the value is 8.
    int rows_after, widest;
};

// A button takes its caption plus 4 cells, with 2 blanks between neighbours. In 24 columns "Yes"
// and "No" need 7 + 2 + 6 = 15, and adding "Never" would make 26, so it goes to the next row. Each
// row is centred alone: (24 - 15) / 2 = 4 and (24 - 9) / 2 = 7.
TEST_F(LayoutTest, ButtonsFillRowsGreedilyTwoRowsApart) {
    const button_row_case cases[] = {
        {{"OK"}, 30, {{12, 0}}, 2, 6},
        {{"OK", "Cancel"}, 18, {{0, 0}, {8, 0}}, 2, 18},
        {{"Yes", "No", "Never"}, 24, {{4, 0}, {13, 0}, {7, 2}}, 4, 15},
        {{"Alpha", "Beta", "Gamma"}, 8, {{0, 0}, {0, 2}, {0, 4}}, 6, 8},
    };
    for (const auto &c : cases) {
        int n = static_cast<int>(c.captions.size());
        // The states point into this vector, so it gets its full size here and must not grow
        // afterwards, or those pointers would dangle.
        std::vector<dialog_item_spec> specs(static_cast<std::size_t>(n));
        std::vector<dialog_item_state> states(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            specs[static_cast<std::size_t>(i)] = {.kind = item_button,
                                                  .label = c.captions[static_cast<std::size_t>(i)]};
            states[static_cast<std::size_t>(i)].spec = &specs[static_cast<std::size_t>(i)];
        }
        int row = 0, widest = 0;
        place_button_rows(nullptr, t.term, states.data(), n, 0, &row, c.width, &widest, 1);
        EXPECT_EQ(row, c.rows_after) << c.width;
        EXPECT_EQ(widest, c.widest) << c.width;
        for (int i = 0; i < n; ++i) {
            const auto &s = states[static_cast<std::size_t>(i)];
            EXPECT_EQ(std::make_pair(s.x, s.y), c.positions[static_cast<std::size_t>(i)])
                << c.captions[static_cast<std::size_t>(i)];
            EXPECT_EQ(s.width, static_cast<int>(std::strlen(c.captions[static_cast<std::size_t>(i)])) + 4);
        }
        int total = 0;
        sum_button_widths(t.term, states.data(), n, &total);
        // Each button counts its width and a gap of 2, which is caption plus 6; starting at -2
        // takes off the gap after the last one. "OK" and "Cancel" give 8 + 12 - 2 = 18, the width
        // of both on one row.
        int sum = -2;
        for (const char *caption : c.captions) sum += static_cast<int>(std::strlen(caption)) + 6;
        EXPECT_EQ(total, sum);
    }
}

// A line may fill 9/10 of the columns less 12: 60 of 80, 24 of 40. A longer word widens that up to
// the columns less 12, so a 30-character word on 40 columns gives 28. On 12 columns the limit
// falls below zero and the minimum takes over.
TEST_F(LayoutTest, ContentWidthRule) {
    const struct {
        int columns, line, word, minimum, want;
    } cases[] = {
        {80, 30, 5, 1, 30}, {80, 100, 5, 1, 60}, {40, 30, 30, 1, 28}, {40, 30, 10, 1, 24},
        {40, 0, 0, 1, 1},   {40, 0, 0, 5, 5},    {12, 10, 0, 1, 1},
    };
    for (const auto &c : cases) {
        // The width is set directly, with no dialog open that would have to be laid out again.
        t.term->width = c.columns;
        EXPECT_EQ(dialog_content_width(t.term, c.line, c.word, c.minimum), c.want)
            << c.columns << " " << c.line;
    }
    // The loop leaves 12 columns behind, so the usual width is put back.
    t.term->width = 80;
}

struct box_geometry {
    int columns, rows;
    const char *text;
    std::vector<const char *> buttons;
    int x, y, width, height;
    // Screen cells, not offsets within the box, in the order of the captions.
    std::vector<std::pair<int, int>> button_positions;
};

void noop(void *) {}

// The dialog is 12 columns wider than its content, 6 on each side. Its height is the text rows, 1
// empty row, 2 rows per button row and 4 more. With three buttons on 40 columns the content
// shrinks to the widest button row, 15, so the box is 27 wide and 1 + 1 + 4 + 4 = 10 high.
TEST_F(LayoutTest, MessageBoxSizePositionAndButtons) {
    const box_geometry cases[] = {
        // One line of 30 characters and one two-letter button: 42 by 8, centred.
        {80, 25, "abcdefghij abcdefghij abcdefgh", {"OK"}, 19, 8, 42, 8, {{37, 13}}},
        // A 30-character word on 40 columns widens the content to 28 and is cut there.
        {40, 20, "abcdefghijklmnopqrstuvwxyzABCD", {"OK"}, 0, 5, 40, 9, {{17, 11}}},
        // Three buttons that do not fit one row take two, 2 rows apart.
        {40, 25, "Hi", {"Yes", "No", "Never"}, 6, 7, 27, 10, {{12, 12}, {21, 12}, {15, 14}}},
        {20, 10, "Hi", {"OK"}, 1, 1, 18, 8, {{7, 6}}},
    };
    for (const auto &c : cases) {
        resize(c.columns, c.rows);
        // The count before the first caption has to match the groups of caption, function and
        // number after it, so each count needs its own call. The second branch reads three
        // captions, hence a case must have one button or three.
        if (c.buttons.size() == 1)
            message_box(t.term, nullptr, "Test", 1, c.text, nullptr, nullptr, 1, c.buttons[0], noop, 3);
        else
            message_box(t.term, nullptr, "Test", 1, c.text, nullptr, nullptr, 3, c.buttons[0], noop, 1,
                        c.buttons[1], noop, 0, c.buttons[2], noop, 2);
        dialog_state *d = top_dialog();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->x, c.x) << c.text << " " << c.columns;
        EXPECT_EQ(d->y, c.y) << c.text << " " << c.columns;
        EXPECT_EQ(d->width, c.width) << c.text << " " << c.columns;
        EXPECT_EQ(d->height, c.height) << c.text << " " << c.columns;
        // This has to stop the test on a mismatch, because the loop below indexes the expected
        // positions by the dialog's own count.
        ASSERT_EQ(d->count, static_cast<int>(c.buttons.size()));
        for (int i = 0; i < d->count; ++i)
            EXPECT_EQ(std::make_pair(d->items[i].x, d->items[i].y),
                      c.button_positions[static_cast<std::size_t>(i)])
                << c.text << " button " << i;
        // Closing the box keeps top_dialog() from finding an old one in the next case.
        remove_window(top());
    }
}

// The frame sits 3 columns and 1 row inside the dialog, so its far corner is at 22 + 35 = 57 and 9
// + 5 = 14. The title with its blanks is 6 wide and starts at 22 + (36 - 6) / 2 = 37.
TEST_F(LayoutTest, MessageBoxFrameTitleAndTextCells) {
    message_box(t.term, nullptr, "Test", 1, "abcdefghij abcdefghij abcdefgh", nullptr, nullptr, 1, "OK", noop,
                3);
    // Dialog (19, 8) 42 by 8; the double box at (22, 9) 36 by 6; title centred with a blank each side.
    EXPECT_EQ(cell_at(t.term, 22, 9).character, 201);
    EXPECT_EQ(cell_at(t.term, 57, 9).character, 187);
    EXPECT_EQ(cell_at(t.term, 22, 14).character, 200);
    EXPECT_EQ(cell_at(t.term, 57, 14).character, 188);
    EXPECT_EQ(attribute(22, 9), 56 | attribute_frame);
    EXPECT_EQ(cells(37, 9, 6), " Test ");
    EXPECT_EQ(attribute(37, 9), 7);
    EXPECT_EQ(attribute(42, 9), 7);
    EXPECT_EQ(cells(25, 11, 30), "abcdefghij abcdefghij abcdefgh");
    EXPECT_EQ(attribute(25, 11), 56);
    EXPECT_EQ(cells(37, 13, 6), "[ OK ]");
    EXPECT_EQ(attribute(37, 13), 71); // focused
    EXPECT_EQ(attribute(19, 8), 56);  // the background outside the box
    // (60, 15) is the dialog's last cell, 19 + 41 and 8 + 7; one column further the screen must
    // still be untouched.
    EXPECT_EQ(attribute(60, 15), 56);
    EXPECT_EQ(attribute(61, 15), 0);
    // The cursor rests on the first letter of the caption, 2 cells after the bracket at 37.
    EXPECT_EQ(t.term->cursor_x, 39);
    EXPECT_EQ(t.term->cursor_y, 13);
}

// The box is larger than the screen by 12 columns and 3 rows and starts at (-6, -1), which pushes
// the margins off the screen and puts the content at column 0, row 2. The 100 characters then wrap
// as 80 and 20, and after an empty row the button comes on row 5.
TEST_F(LayoutTest, BrailleMessageBoxCoversTheScreenAndRunsTextToItsWidth) {
    make_braille();
    std::string text(100, 'x');
    message_box(t.term, nullptr, "Test", 1, text.c_str(), nullptr, nullptr, 1, "OK", noop, 3);
    dialog_state *d = top_dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->x, -6);
    EXPECT_EQ(d->y, -1);
    EXPECT_EQ(d->width, 92);
    EXPECT_EQ(d->height, 28);
    EXPECT_EQ(row(2), std::string(80, 'x'));
    EXPECT_EQ(cells(0, 3, 21), std::string(20, 'x') + " ");
    EXPECT_EQ(attribute(0, 2), 7);
    EXPECT_EQ(d->items[0].y, 5);
    remove_window(top());
}

void ignore_text_for_braille(void *, char *) {}

TEST_F(LayoutTest, BrailleMessageBoxesScrollTheirTextWithTheCursorKeys) {
    make_braille();
    std::string text(100, 'x');
    message_box(t.term, nullptr, "Test", 1, text.c_str(), nullptr, nullptr, 1, "OK", noop, 3);
    dialog_state *d = top_dialog();
    ASSERT_TRUE(d);
    ASSERT_TRUE(dialog_scrolls_by_line(d));
    // The button's row is 6 below the dialog's top: the text line may go down to 3, where the
    // cursor stays on the button.
    const struct {
        // The steps run on one dialog, so each starts from the line the previous one left. In
        // every step the cursor row is the line plus 2, the screen row where the text begins. Down
        // and page down reach 3, the button's row, while End stops at 2.
        int key, modifiers, line, cursor_y;
    } steps[] = {
        {key_up, 0, 0, 2},   {key_down, 0, 1, 3},        {key_down, 0, 2, 4},
        {key_down, 0, 3, 5}, {key_down, 0, 3, 5},        {key_home, 0, 0, 2},
        {key_end, 0, 2, 4},  {'B', modifier_ctrl, 0, 2}, {key_page_down, 0, 3, 5},
    };
    for (const auto &s : steps) {
        // Moving the cursor away first shows that the key just sent put it on its row, even when
        // the line does not change, as in the second Down at 3.
        t.term->cursor_y = 2;
        key(s.key, s.modifiers);
        EXPECT_EQ(d->first_shown_line, s.line) << s.key;
        EXPECT_EQ(t.term->cursor_y, s.cursor_y) << s.key;
    }
    // Tab moves the focus even with one item, and puts the text line on the buttons.
    key(key_home);
    key(key_tab);
    EXPECT_EQ(d->first_shown_line, 3);
    EXPECT_EQ(top_dialog(), d);
    key(key_enter);
    EXPECT_FALSE(top_dialog());
}

// The label takes 6 cells and one blank follows, so the field starts at 7 and gets the remaining
// 80 - 7 = 73 columns, although its capacity is only 8.
TEST_F(LayoutTest, ABrailleInputFieldFollowsItsLabelOnTheSameRow) {
    make_braille();
    open_input_dialog(t.term, nullptr, "Test", "Number", nullptr, nullptr, 8, nullptr, 0, 0, nullptr, 1, "OK",
                      ignore_text_for_braille);
    dialog_state *d = top_dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(cells(0, 2, 6), "Number");
    EXPECT_EQ(d->items[0].x, 7);
    EXPECT_EQ(d->items[0].y, 2);
    EXPECT_EQ(d->items[0].width, 73);
    EXPECT_EQ(attribute(7, 2), 71);
    remove_window(top());
}

void ignore_text(void *, char *) {}

// The content is as wide as the larger of field and button row. A capacity of 4 leaves it to the
// buttons, 18, and the dialog is 30 wide; a capacity of 4096 is cut to 60, and the buttons are
// centred in that at 10 + (60 - 18) / 2 = 31.
TEST_F(LayoutTest, InputDialogLabelFieldAndButtons) {
    const struct {
        int columns, rows, capacity;
        const char *label;
        int x, y, width, height, field_x, field_y, field_width;
        std::pair<int, int> ok, cancel;
    } cases[] = {
        {80, 25, 4, "Number", 25, 8, 30, 8, 31, 11, 4, {31, 13}, {39, 13}},
        // A long capacity is held to 9/10 of the terminal less 12.
        {80, 25, 4096, "URL", 4, 8, 72, 8, 10, 11, 60, {31, 13}, {39, 13}},
        {40, 20, 4096, "URL", 2, 6, 36, 8, 8, 9, 24, {11, 11}, {19, 11}},
    };
    for (const auto &c : cases) {
        resize(c.columns, c.rows);
        open_input_dialog(t.term, nullptr, "Test", c.label, nullptr, nullptr, c.capacity, nullptr, 0, 0,
                          nullptr, 2, "OK", ignore_text, "Cancel", ignore_text);
        dialog_state *d = top_dialog();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->x, c.x) << c.capacity << " " << c.columns;
        EXPECT_EQ(d->y, c.y) << c.capacity;
        EXPECT_EQ(d->width, c.width) << c.capacity;
        EXPECT_EQ(d->height, c.height) << c.capacity;
        EXPECT_EQ(d->items[0].x, c.field_x) << c.capacity;
        EXPECT_EQ(d->items[0].y, c.field_y) << c.capacity;
        EXPECT_EQ(d->items[0].width, c.field_width) << c.capacity;
        EXPECT_EQ(std::make_pair(d->items[1].x, d->items[1].y), c.ok) << c.capacity;
        EXPECT_EQ(std::make_pair(d->items[2].x, d->items[2].y), c.cancel) << c.capacity;
        // The label is on the row directly above the field and starts in the same column.
        EXPECT_EQ(cells(c.field_x, c.field_y - 1, static_cast<int>(std::strlen(c.label))), c.label);
        EXPECT_EQ(attribute(c.field_x, c.field_y), 7);
        remove_window(top());
    }
}

// A check box takes 4 cells before its label, so "Beta gamma" sets the content to 14 and the
// dialog to 26. The boxes stay left-aligned on adjacent rows, while the button is centred: 33 +
// (14 - 6) / 2 = 37.
TEST_F(LayoutTest, CheckboxDialogColumnAndButtons) {
    // The items hold pointers to these variables, so both must stay alive until the window is
    // removed.
    int a = 1, b = 0;
    // Labels pair with the items by index; the button brings its own label and has no entry here.
    const char *labels[] = {"Alpha", "Beta gamma", nullptr};
    dialog_spec *spec = new_dialog_spec(3);
    spec->title = "Test";
    spec->layout = lay_out_checkbox_dialog;
    spec->udata = labels;
    spec->items[0] = {.kind = item_checkbox, .data_length = 4, .data = &a};
    spec->items[1] = {.kind = item_checkbox, .data_length = 4, .data = &b};
    spec->items[2] = {.kind = item_button, .group = 3, .function = dismiss_dialog, .label = "OK"};
    open_dialog(t.term, spec, collect_pointer_list(spec));
    dialog_state *d = top_dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->x, 27);
    EXPECT_EQ(d->y, 8);
    EXPECT_EQ(d->width, 26);
    EXPECT_EQ(d->height, 9);
    EXPECT_EQ(std::make_pair(d->items[0].x, d->items[0].y), std::make_pair(33, 11));
    EXPECT_EQ(std::make_pair(d->items[1].x, d->items[1].y), std::make_pair(33, 12));
    EXPECT_EQ(std::make_pair(d->items[2].x, d->items[2].y), std::make_pair(37, 14));
    EXPECT_EQ(cells(33, 11, 9), "[X] Alpha");
    EXPECT_EQ(cells(33, 12, 14), "[ ] Beta gamma");
    remove_window(top());
}

// On 80 columns everything fits one line: "[ ] Bold" is 8 wide, then a blank, "Size", a blank and
// the 5 cells of the field, 19 in all. On 26 columns the widest row is 10, both for "Size" with
// its field and for "Cancel", so the dialog shrinks to 22 instead of using all 11.
TEST_F(LayoutTest, GroupDialogPlacesItemsWithLabelsAndBreaksLines) {
    int bold = 0;
    char size[5] = "12";
    const char *labels[] = {"Bold", "Size", nullptr};
    const struct {
        int columns;
        int x, y, width, height;
        std::pair<int, int> box, field, ok;
    } cases[] = {
        {80, 24, 8, 31, 8, {30, 11}, {44, 11}, {30, 13}},
        // 26 columns: the content width is 11, so the field takes a new line two rows down and the
        // buttons a row each.
        {26, 2, 6, 22, 12, {8, 9}, {13, 11}, {10, 13}},
    };
    for (const auto &c : cases) {
        resize(c.columns, 25);
        dialog_spec *spec = new_dialog_spec(4);
        spec->title = "Test";
        spec->layout = lay_out_group_dialog;
        spec->udata = labels;
        spec->items[0] = {.kind = item_checkbox, .data_length = 4, .data = &bold};
        spec->items[1] = {.kind = item_field, .data_length = 5, .data = size};
        spec->items[2] = {.kind = item_button, .group = 1, .function = confirm_dialog, .label = "OK"};
        spec->items[3] = {.kind = item_button, .group = 2, .function = dismiss_dialog, .label = "Cancel"};
        open_dialog(t.term, spec, collect_pointer_list(spec));
        dialog_state *d = top_dialog();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->x, c.x) << c.columns;
        EXPECT_EQ(d->y, c.y) << c.columns;
        EXPECT_EQ(d->width, c.width) << c.columns;
        EXPECT_EQ(d->height, c.height) << c.columns;
        EXPECT_EQ(std::make_pair(d->items[0].x, d->items[0].y), c.box) << c.columns;
        EXPECT_EQ(std::make_pair(d->items[1].x, d->items[1].y), c.field) << c.columns;
        EXPECT_EQ(d->items[1].width, 5);
        EXPECT_EQ(std::make_pair(d->items[2].x, d->items[2].y), c.ok) << c.columns;
        EXPECT_EQ(cells(c.box.first, c.box.second, 8), "[ ] Bold");
        // A field's label stands before it on the same line, so reading starts 5 cells to the
        // left: 4 letters and a blank. This holds after the line break too, where label and field
        // move down together.
        EXPECT_EQ(cells(c.field.first - 5, c.field.second, 7), "Size 12");
        remove_window(top());
    }
}

TEST_F(LayoutTest, BoxesOnATerminalWithoutColumnsAreLaidOutAndEnd) {
    for (bool braille : {false, true}) {
        resize(0, 5);
        if (braille) make_braille();
        message_box(t.term, nullptr, "Test", 1, "some words to wrap", nullptr, nullptr, 1, "OK", noop, 3);
        dialog_state *d = top_dialog();
        ASSERT_TRUE(d);
        // The braille screen size; otherwise a character a line would be 15 rows of text, none of
        // which fit above the button on 5 rows, so only the frame, the empty row and the button remain.
        EXPECT_EQ(d->height, braille ? 5 + 3 : 0 + 1 + 2 + 4) << braille;
        // Centring 7 rows on 5 would give a negative row; the ordinary box is held at 0, whereas
        // the braille one starts at -1 on purpose.
        EXPECT_EQ(d->y, braille ? -1 : 0) << braille;
        // Opened on top of the message box, this one only has to finish its layout; the two
        // removals below close it first and then the message box.
        open_input_dialog(t.term, nullptr, "Test", "Label", nullptr, nullptr, 10, "x", 0, 0, nullptr, 1, "OK",
                          ignore_text_for_braille);
        ASSERT_TRUE(top_dialog());
        remove_window(top());
        remove_window(top());
    }
}

TEST_F(LayoutTest, AMessageBoxTallerThanTheScreenShowsTheTextThatFitsAboveItsButton) {
    std::string text;
    for (int i = 1; i <= 17; ++i) text += "line " + std::to_string(i) + (i < 17 ? "\n" : "");
    resize(70, 16);
    message_box(t.term, nullptr, "Test", 0, text.c_str(), nullptr, nullptr, 1, "OK", noop, 3);
    dialog_state *d = top_dialog();
    ASSERT_TRUE(d);
    // 17 + 1 + 2 + 4 = 24 rows do not fit 16: the text keeps 16 - 4 - 1 - 2 = 9 rows.
    // Content 7 wide ("line 17"): 19 by 16 at (25, 0).
    EXPECT_EQ(d->x, 25);
    EXPECT_EQ(d->y, 0);
    EXPECT_EQ(d->width, 19);
    EXPECT_EQ(d->height, 16);
    EXPECT_EQ(cell_at(t.term, 28, 1).character, 201);
    EXPECT_EQ(cell_at(t.term, 28, 14).character, 200);
    EXPECT_EQ(cells(31, 3, 7), "line 1 ");
    EXPECT_EQ(cells(31, 11, 7), "line 9 ");
    EXPECT_EQ(cells(31, 12, 7), "       ") << "line 10 and later are cut";
    // Text fills rows 3 to 11, row 12 stays empty, and the button keeps row 13, inside the frame
    // that ends on 14.
    EXPECT_EQ(std::make_pair(d->items[0].x, d->items[0].y), std::make_pair(31, 13));
    EXPECT_EQ(cells(31, 13, 6), "[ OK ]");
    // A screen that holds the whole box shows all of it again.
    resize(70, 25);
    EXPECT_EQ(d->height, 24);
    EXPECT_EQ(cells(31, 19, 7), "line 17");
    remove_window(top());
}

// The size stays 42 by 8 and only the position changes: (60 - 42) / 2 = 9 and (15 - 8) / 2 = 3,
// with the frame corner again 3 columns and 1 row further in.
TEST_F(LayoutTest, AResizeCentresAnOpenBoxAgain) {
    message_box(t.term, nullptr, "Test", 1, "abcdefghij abcdefghij abcdefgh", nullptr, nullptr, 1, "OK", noop,
                3);
    resize(60, 15);
    dialog_state *d = top_dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->x, 9);
    EXPECT_EQ(d->y, 3);
    EXPECT_EQ(cell_at(t.term, 12, 4).character, 201);
}

} // namespace
} // namespace norvo
