// Drawing document views into a terminal in memory, compared cell by cell.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/screen.h"
#include "core/memory.h"
#include "view/draw_view.h"
#include "view_fixture.h"

namespace norvo {
namespace {

using testing::synthetic_document;
using testing::view_fixture;

// The attribute bit that marks a cell as part of a border. It is added to the colour when a cell
// is put and masked out to test for it.
constexpr unsigned char frame = attribute_frame;

TEST(DrawView, ViewWithoutDocumentIsAnEmptyRectangleWithTheCursorAtItsCorner) {
    view_fixture f(12, 6);
    // Filling the screen first makes any cell drawn outside the view's rectangle show up as a
    // missing 'x'.
    fill_cells(f.term(), 0, 0, 12, 6, 'x', 0x38);
    // Zeroed, so it has neither a document nor a view state.
    document_view frame_view{};
    frame_view.owner = &f.ses;
    frame_view.parent = &f.root;
    frame_view.x = 3;
    frame_view.y = 2;
    frame_view.width = 4;
    frame_view.height = 2;
    frame_view.active = 1;
    draw_document_view(f.term(), &frame_view);
    EXPECT_EQ(f.row(1), "xxxxxxxxxxxx");
    EXPECT_EQ(f.row(2), "xxx    xxxxx");
    EXPECT_EQ(f.row(3), "xxx    xxxxx");
    EXPECT_EQ(f.row(4), "xxxxxxxxxxxx");
    // The blanks carry the plain attribute 7 instead of the 0x38 of the filling.
    EXPECT_EQ(f.attribute(3, 2), 7);
    EXPECT_EQ(f.term()->cursor_x, 3);
    EXPECT_EQ(f.term()->cursor_y, 2);
    f.root.active = 1;
    destroy_vs(f.root.vs);
    f.root.vs = nullptr;
    draw_document_view(f.term(), &f.root);
    EXPECT_EQ(f.row(1), "            ");
    EXPECT_EQ(f.term()->cursor_x, 0);
    EXPECT_EQ(f.term()->cursor_y, 0);
}

TEST(DrawView, LinesAreCopiedFromTheViewPosition) {
    view_fixture f(8, 5); // root view 8 x 3 at line 1
    synthetic_document doc({"0123456789", "abc", "", "ABCDEFGHIJKL"}, 0x03);
    f.show(doc.d);
    doc.index();
    f.root.vs->view_column = f.root.vs->requested_column = 2;
    f.root.vs->view_line = f.root.vs->requested_line = 1;
    draw_document_view(f.term(), &f.root);
    EXPECT_EQ(f.row(1), "c       ");
    EXPECT_EQ(f.row(2), "        ");
    EXPECT_EQ(f.row(3), "CDEFGHIJ");
    EXPECT_EQ(f.attribute(0, 1), 0x03);
    // Cells past the end of a line take the document's background, not the attribute of its text.
    EXPECT_EQ(f.attribute(1, 1), doc.d->background);
    // The drawn position is remembered in the view. SelectedEntry below shows its use: an
    // unchanged position keeps the text, a changed one repaints it.
    EXPECT_EQ(f.root.last_drawn_line, 1);
    EXPECT_EQ(f.root.last_drawn_column, 2);
}

TEST(DrawView, RequestedLineBeyondTheEndStepsBackByViewHeightsUntilTheDocumentHasIt) {
    view_fixture f(10, 22); // a view of 20 lines
    // Line n begins with the letter n % 26, so one cell tells which line was drawn: 25 gives 'Z'
    // and 29 gives 'D'.
    synthetic_document doc(synthetic_document::numbered_lines(30));
    f.show(doc.d);
    doc.index();
    f.root.vs->requested_line = 65; // End was pressed while the page was still arriving
    draw_document_view(f.term(), &f.root);
    EXPECT_EQ(f.root.vs->view_line, 25); // 65, 45, 25
    EXPECT_EQ(f.root.vs->requested_line, 65);
    EXPECT_EQ(f.row(1, 0, 1), "Z"); // line 25
    EXPECT_EQ(f.row(5, 0, 1), "D"); // line 29
    EXPECT_EQ(f.row(6, 0, 1), " ");
    // More of the document arrived: the requested line exists now.
    doc.set_lines(synthetic_document::numbered_lines(90));
    // The index is built again after the lines are replaced and before the next paint.
    doc.index();
    draw_document_view(f.term(), &f.root);
    EXPECT_EQ(f.root.vs->view_line, 65);
    EXPECT_EQ(f.row(1, 0, 1), "N"); // 65 % 26 = 13
}

TEST(DrawView, FarRequestedLineIsReachedWithoutSpinning) {
    view_fixture f(10, 3); // a view of one line
    synthetic_document doc(synthetic_document::numbered_lines(3));
    f.show(doc.d);
    doc.index();
    f.root.vs->requested_line = 2147483000;
    draw_document_view(f.term(), &f.root);
    EXPECT_EQ(f.root.vs->view_line, 2);
}

// Two entries on one line and a text field below: "see [one] and [two]".
struct selected_entry : ::testing::Test {
    view_fixture f{20, 6};
    synthetic_document doc{{"see one and two", "name _____"}, 0x07};
    form_item *field = nullptr;
    void SetUp() override {
        doc.add_link(0, synthetic_document::run(4, 0, 3), 0x38, nullptr, "http://h/one");
        doc.add_link(0, synthetic_document::run(12, 0, 3), 0x38, nullptr, "http://h/two");
        field = doc.add_form_item(1, "abcdefgh");
        // Five cells for eight letters, so the field has to scroll to show its end.
        field->size = 5;
        doc.add_link(4, synthetic_document::run(5, 1, 5), 0x3F, field);
        doc.index();
        f.show(doc.d);
        f.root.active = 1;
    }
};

using SelectedEntry = selected_entry;

TEST_F(SelectedEntry, HighlightAndCursorThenOnlyTheColoursMoveWithTheSelection) {
    // Current and requested link are set together, so the paint has no pending move to another
    // link.
    f.root.vs->current_link = f.root.vs->requested_link = 0;
    draw_document_view(f.term(), &f.root);
    EXPECT_EQ(f.row(1), "see one and two     ");
    // Past the line's end the document's background.
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(f.attribute(x, 1), x >= 4 && x < 7 ? 0x38 : x < 15 ? 0x07 : 0) << x;
    EXPECT_EQ(f.term()->cursor_x, 4);
    EXPECT_EQ(f.term()->cursor_y, 1);
    // The three cells under "one" are saved with their own attribute 0x07, from which the colours
    // can be put back when the selection moves on.
    ASSERT_EQ(f.root.link_background_count, 3);
    EXPECT_EQ(f.root.link_background[0].x, 4);
    EXPECT_EQ(f.root.link_background[0].attribute, 0x07);

    // A cell changed behind the view's back shows that the text is not rewritten.
    put_cell(f.term(), 0, 1, 'Z', 0x07);
    f.root.vs->current_link = f.root.vs->requested_link = 1;
    draw_document_view(f.term(), &f.root);
    EXPECT_EQ(f.row(1), "Zee one and two     ");
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(f.attribute(x, 1), x >= 12 && x < 15 ? 0x38 : x < 15 ? 0x07 : 0) << x;
    EXPECT_EQ(f.term()->cursor_x, 12);

    // Scrolling repaints everything.
    f.root.vs->requested_column = 1;
    draw_document_view(f.term(), &f.root);
    EXPECT_EQ(f.row(1), "ee one and two      ");
    EXPECT_EQ(f.attribute(11, 1), 0x38);
}

TEST_F(SelectedEntry, TextFieldScrollsToItsCursorAndCarriesTheTerminalCursor) {
    f.root.vs->current_link = f.root.vs->requested_link = 2;
    draw_document_view(f.term(), &f.root);
    // Eight letters in five cells with the cursor at the end: e to h and one "_".
    EXPECT_EQ(f.row(2), "name efgh_          ");
    EXPECT_EQ(f.term()->cursor_x, 9);
    EXPECT_EQ(f.term()->cursor_y, 2);
    // The cursor stands after the eighth letter. Scrolled by 4, it is at offset 4, the last of the
    // field's five cells, and on the screen at 5 + 4 = 9.
    EXPECT_EQ(f.root.vs->fields[0].horizontal_scroll, 4);
    EXPECT_EQ(f.attribute(5, 2), 0x3F);
    // Cursor moved to the start: the field scrolls back.
    f.root.vs->fields[0].state = 0;
    // Position and selection are unchanged, and an ordinary paint would then leave the text alone,
    // so the full one is called.
    draw_view_fully(f.term(), &f.root);
    EXPECT_EQ(f.row(2), "name abcde          ");
    EXPECT_EQ(f.term()->cursor_x, 5);
}

TEST(DrawView, FormControlValues) {
    view_fixture f(20, 8);
    synthetic_document doc({"pw ______", "[ ] [ ]", "sel _____", "area ____", "     ____", "     ____"});
    // The literal is split because 'b' is a hexadecimal digit and would otherwise become part of
    // the escape before it. The value has three bytes, hence three stars in the row.
    form_item *password = doc.add_form_item(2, "\xC3\xA4"
                                               "b");
    password->size = 6;
    doc.add_link(4, synthetic_document::run(3, 0, 6), 0x38, password);
    form_item *check = doc.add_form_item(5);
    check->checked = 1;
    doc.add_link(2, synthetic_document::run(0, 1, 3), 0x38, check);
    form_item *radio = doc.add_form_item(6);
    doc.add_link(2, synthetic_document::run(4, 1, 3), 0x38, radio);
    // The select starts with value "b", whose option has a null label, so its cells stay
    // underscores until "a" is chosen.
    form_item *select = doc.add_form_item(7, "b");
    testing::set_options(select, {{"a", "Apple"}, {"b", nullptr}});
    doc.add_link(3, synthetic_document::run(4, 2, 5), 0x38, select);
    // Wrapped at four columns, "one two" breaks at its space and the newline starts "x" on the
    // third row. Each row is filled up with underscores.
    form_item *area = doc.add_form_item(4, "one two\nx");
    area->columns = 4;
    area->rows = 3;
    area->wrap = 1;
    // The area spans three lines, so its cells are listed row by row in place of a single run.
    std::vector<cell_position> area_cells;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) area_cells.push_back({5 + c, 3 + r});
    doc.add_link(5, area_cells, 0x38, area);
    doc.index();
    f.show(doc.d);
    draw_document_view(f.term(), &f.root);
    EXPECT_EQ(f.row(1, 0, 9), "pw ***___"); // not UTF-8 output: every byte is a character
    EXPECT_EQ(f.row(2, 0, 7), "[X] [ ]");
    EXPECT_EQ(f.row(3, 0, 9), "sel _____"); // the chosen option has no label
    EXPECT_EQ(f.row(4, 0, 9), "area one_");
    EXPECT_EQ(f.row(5, 0, 9), "     two_");
    EXPECT_EQ(f.row(6, 0, 9), "     x___");
    // Fields are numbered in the order the form items were added: password, check, radio, select,
    // area. For a select, state is the index of the chosen option, and value must name the same
    // one.
    f.root.vs->fields[3].state = 0; // choose Apple
    // The old value is freed before it is replaced, and the new one comes from mem_strdup to
    // match.
    mem_free(f.root.vs->fields[3].value);
    f.root.vs->fields[3].value = mem_strdup("a");
    draw_view_fully(f.term(), &f.root);
    EXPECT_EQ(f.row(3, 0, 9), "sel Apple");
}

TEST(DrawView, FragmentPositionsTheViewAtItsAnchor) {
    view_fixture f(10, 6);
    synthetic_document doc(synthetic_document::numbered_lines(40));
    doc.index();
    auto *a = static_cast<anchor_mark *>(mem_calloc(sizeof(anchor_mark)));
    a->line = 12;
    // The anchor keeps its name with the leading '#' and in escaped form, while the fragments
    // below come without '#', one escaped and one not.
    a->name = mem_strdup("#Part%20Two");
    doc.d->anchors = a;
    f.show(doc.d);
    // No such anchor yet: the fragment waits for a later paint.
    f.root.fragment = mem_strdup("later");
    draw_document_view(f.term(), &f.root);
    EXPECT_EQ(f.root.vs->view_line, 0);
    EXPECT_STREQ(f.root.fragment, "later");
    mem_free(f.root.fragment);
    // Escaped or not, compared ignoring case.
    for (const char *fragment : {"part%20two", "part two"}) {
        // Back to the top each time, so the second fragment has to move the view by itself.
        f.root.vs->view_line = f.root.vs->requested_line = 0;
        f.root.fragment = mem_strdup(fragment);
        draw_document_view(f.term(), &f.root);
        EXPECT_EQ(f.root.vs->view_line, 12);
        EXPECT_EQ(f.root.vs->requested_line, 12);
        // Once the anchor is found, the text passes from fragment to pending_fragment. With
        // fragment null, a later paint does not jump again.
        EXPECT_EQ(f.root.fragment, nullptr);
        ASSERT_NE(f.root.pending_fragment, nullptr);
        EXPECT_STREQ(f.root.pending_fragment, fragment);
        // 12 % 26 is 'M', so the anchor's line is the first row of the view.
        EXPECT_EQ(f.row(1, 0, 1), "M");
    }
    mem_free(f.root.pending_fragment);
}

TEST(DrawView, FramesetBordersWithTheirJunctions) {
    view_fixture f(16, 11);
    // A surrounding border as an enclosing frameset would have drawn it, with a tee down where a
    // later vertical border ends, and a plain letter where one would meet ordinary text.
    for (int x = 4; x <= 13; ++x) {
        // The ring runs along columns 4 and 13 and rows 2 and 8, just outside the root view, which
        // is set below to columns 5 to 12 and rows 3 to 7.
        put_cell(f.term(), x, 2, 0xC4, 7 | frame);
        put_cell(f.term(), x, 8, 0xC4, 7 | frame);
    }
    for (int y = 3; y <= 7; ++y) {
        put_cell(f.term(), 4, y, 0xB3, 7 | frame);
        put_cell(f.term(), 13, y, 0xB3, 7 | frame);
    }
    // This tee lies in column 9, where the inner vertical border comes down. The arm from above
    // turns it into the cross expected in row 8.
    put_cell(f.term(), 9, 8, 0xC2, 7 | frame);
    synthetic_document doc({});
    auto *layout = static_cast<frameset_layout *>(mem_calloc(sizeof(frameset_layout)));
    layout->columns = layout->rows = 2;
    layout->slot_count = 4;
    layout->slots = mem_calloc_array<frame_slot>(4);
    const int widths[] = {4, 3}, heights[] = {2, 2};
    for (int i = 0; i < 4; ++i) {
        // Slots are stored row by row, so i % 2 is the column and i / 2 the row. Widths 4 and 3
        // with one border column make 8; heights 2 and 2 with one border row make 5.
        layout->slots[i].width = widths[i % 2];
        layout->slots[i].height = heights[i / 2];
    }
    doc.d->frameset = layout;
    f.show(doc.d);
    f.root.x = 5;
    f.root.y = 3;
    f.root.width = 8;
    f.root.height = 5;
    document_view children[4] = {};
    for (int i = 0; i < 4; ++i) {
        children[i].owner = &f.ses;
        children[i].parent = &f.root;
        // The second column starts at 5 + 4 + 1 = 10 and the second row at 3 + 2 + 1 = 6, which
        // leaves column 9 and row 5 to the borders.
        children[i].x = i % 2 ? 10 : 5;
        children[i].y = i / 2 ? 6 : 3;
        children[i].width = widths[i % 2];
        children[i].height = 2;
        children[i].next = i < 3 ? &children[i + 1] : nullptr;
    }
    f.root.first_child = &children[0];
    f.root.last_child = &children[3];
    f.root.child_count = 4;
    draw_document_view(f.term(), &f.root);
    // Hand-drawn: the inner cross, tees where the borders meet the enclosing ones, a cross where the
    // vertical border meets the tee already there.
    const char *want[] = {
        "\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4", // y 2
        "\xB3    \xB3   \xB3",                      // y 3
        "\xB3    \xB3   \xB3",                      // y 4
        "\xC3\xC4\xC4\xC4\xC4\xC5\xC4\xC4\xC4\xB4", // y 5
        "\xB3    \xB3   \xB3",                      // y 6
        "\xB3    \xB3   \xB3",                      // y 7
        "\xC4\xC4\xC4\xC4\xC4\xC5\xC4\xC4\xC4\xC4", // y 8
    };
    for (int y = 2; y <= 8; ++y) {
        // Names the row in each failure message inside the loop.
        SCOPED_TRACE(y);
        EXPECT_EQ(f.row(y, 4, 10), want[y - 2]);
        for (int x = 4; x <= 13; ++x)
            EXPECT_EQ(f.attribute(x, y) & frame, want[y - 2][x - 4] == ' ' ? 0 : frame) << x;
    }
    // The children live on this function's stack, so they are detached before the fixture is
    // destroyed.
    f.root.first_child = f.root.last_child = nullptr;
}

TEST(DrawView, JunctionsChangeOnlyFrameCells) {
    view_fixture f(6, 4);
    // The direction names the arm to be added: 0 right, 1 left, 2 down, 3 up. A vertical line with
    // a right arm becomes 0xC3, and a tee given its missing arm becomes the cross 0xC5. A
    // horizontal line already has a right arm and stays as it is. Without the frame bit even 0xB3
    // is left alone, being ordinary text.
    struct {
        unsigned char character, attribute;
        int direction;
        unsigned char want;
    } cases[] = {
        {0xB3, 7 | frame, 0, 0xC3}, {0xB3, 7 | frame, 1, 0xB4}, {0xC4, 7 | frame, 2, 0xC2},
        {0xC4, 7 | frame, 3, 0xC1}, {0xB4, 7 | frame, 0, 0xC5}, {0xC3, 7 | frame, 1, 0xC5},
        {0xC1, 7 | frame, 2, 0xC5}, {0xC2, 7 | frame, 3, 0xC5}, {0xC4, 7 | frame, 0, 0xC4},
        {0xB3, 7, 0, 0xB3},         {'x', 7, 2, 'x'},
    };
    for (const auto &c : cases) {
        put_cell(f.term(), 1, 1, c.character, c.attribute);
        fix_frame_junction(f.term(), 1, 1, c.direction);
        // The cast prints the character's number; an unsigned char would be printed as a raw byte.
        EXPECT_EQ(cell_at(f.term(), 1, 1).character, c.want) << int(c.character) << " " << c.direction;
        EXPECT_EQ(cell_at(f.term(), 1, 1).attribute, c.attribute);
    }
    fix_frame_junction(f.term(), -1, 0, 0); // off the screen: nothing
}

TEST(TitleLine, PageCounterAndTitle) {
    view_fixture f(40, 22); // a view of 20 lines
    synthetic_document doc(synthetic_document::numbered_lines(100));
    doc.index();
    f.show(doc.d);
    mem_free(doc.d->title);
    doc.d->title = mem_strdup("Title");
    struct {
        int line;
        const char *want;
    } cases[] = {{0, "Title (p1 of 5)"},  {9, "Title (p1 of 5)"},  {10, "Title (p2 of 5)"},
                 {50, "Title (p4 of 5)"}, {80, "Title (p5 of 5)"}, {75, "Title (p5 of 5)"}};
    for (const auto &c : cases) {
        f.root.vs->view_line = c.line;
        char *t = title_line_text(&f.ses);
        EXPECT_STREQ(t, c.want) << c.line;
        mem_free(t);
    }
    f.root.vs->view_line = 50;
    update_window_title(&f.ses);
    // Right-aligned, ending one column before the edge.
    EXPECT_EQ(f.row(0), "                        Title (p4 of 5) ");
    mem_free(doc.d->title);
    doc.d->title = mem_strdup("");
    char *t = title_line_text(&f.ses);
    // An empty title leaves the counter without a space before it.
    EXPECT_STREQ(t, "(p4 of 5)");
    mem_free(t);
}

TEST(TitleLine, ShortDocumentLongTitleAndNoDocument) {
    view_fixture f(20, 12); // a view of 10 lines
    synthetic_document doc(synthetic_document::numbered_lines(10));
    doc.index();
    f.show(doc.d);
    mem_free(doc.d->title);
    doc.d->title = mem_strdup("A rather long title of a page");
    char *t = title_line_text(&f.ses);
    // Lines equal to the height: no counter; the title alone is cut to the width less one.
    EXPECT_STREQ(t, "A rather long title");
    mem_free(t);
    // One line more than the height makes a second page, and the counter now takes its room from
    // the title.
    doc.set_lines(synthetic_document::numbered_lines(11));
    doc.index();
    t = title_line_text(&f.ses);
    // 19 columns: " (p1 of 2)" takes 10, the title keeps 9.
    EXPECT_STREQ(t, "A rather  (p1 of 2)");
    mem_free(t);
    // A view without height must not lead to a division by zero; the counter falls back to one
    // page of one.
    f.root.height = 0;
    t = title_line_text(&f.ses);
    EXPECT_STREQ(t, "A rather  (p1 of 1)");
    mem_free(t);
    // Without a document there is no text at all: the result is null, not an empty string.
    f.root.document = nullptr;
    EXPECT_EQ(title_line_text(&f.ses), nullptr);
}

TEST(ActiveFrame, FollowsTheFramePositions) {
    view_fixture f;
    // The tree is the root with children a and b, and b with children b1 and b2. Only a and b get
    // view states of their own, since b's frame position is needed to go one level deeper.
    document_view a{}, b{}, b1{}, b2{};
    view_state *va = create_view_state(), *vb = create_view_state();
    a.vs = va;
    b.vs = vb;
    f.root.first_child = &a;
    a.next = &b;
    f.root.last_child = &b;
    f.root.child_count = 2;
    b.first_child = &b1;
    b1.next = &b2;
    b.last_child = &b2;
    b.child_count = 2;
    EXPECT_EQ(active_frame(&f.ses), &f.root); // frame position -1
    // Position 1 in the root selects b, and position 1 in b selects b2, so the search goes down
    // until a view has no chosen child.
    f.root.vs->frame_position = 1;
    vb->frame_position = 1;
    EXPECT_EQ(active_frame(&f.ses), &b2);
    // Asks whether the second view is the one chosen at its level. It holds for b, although the
    // active frame is b2 inside it, and not for a or b1.
    EXPECT_EQ(view_is_active(&f.root, &b), 1);
    EXPECT_EQ(view_is_active(&f.root, &a), 0);
    EXPECT_EQ(view_is_active(&f.root, &b1), 0);
    f.root.vs->frame_position = 9; // past the end: the first one
    EXPECT_EQ(active_frame(&f.ses), &a);
    destroy_vs(va);
    destroy_vs(vb);
    // Takes the stack views out of the tree before the fixture is destroyed.
    f.root.first_child = f.root.last_child = nullptr;
}

TEST(DrawView, InternalErrors) {
    view_fixture f;
    synthetic_document doc({"ab"});
    // The two broken links serve one check each: link 0 is a form field with a null item, link 1
    // has a kind that the drawing does not know.
    doc.add_link(4, synthetic_document::run(0, 0, 2)); // a text field without its form item
    doc.add_link(9, synthetic_document::run(0, 0, 1));
    doc.index();
    f.show(doc.d);
    // EXPECT_EXIT runs the call in a child process and checks both the exit code and the message
    // on the error stream. This process keeps its views unchanged for the next check.
    EXPECT_EXIT(draw_link_forms(f.term(), &f.root), ::testing::ExitedWithCode(127), "link 0 has no form");
    EXPECT_EXIT(draw_current_link(f.term(), &f.root, 1), ::testing::ExitedWithCode(127), "bad link type");
    EXPECT_EXIT(
        {
            draw_current_link(f.term(), &f.root, -1);
            f.root.link_background = static_cast<link_background_cell *>(mem_alloc(8));
            draw_current_link(f.term(), &f.root, -1);
        },
        ::testing::ExitedWithCode(127), "link background not empty");
    // Cleared before the helpers are destroyed at the end of the scope, where doc goes first
    // because it was declared last.
    doc.d->locked = 0;
}

} // namespace
} // namespace norvo
