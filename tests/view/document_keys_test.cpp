// The document and session keys on a synthetic page of 40 lines with one entry on each, shown in a
// view of 6 lines: typed counts, the digits that start them or not, the scrolling letters, the
// screen's first and last entries, the wheel and the Alt rule.
#include "view/document_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/input_event.h"
#include "core/options.h"
#include "view/draw_view.h"
#include "view/session.h"
#include "view/view_state.h"
#include "view_fixture.h"

namespace norvo {
namespace {

using testing::synthetic_document;
using testing::view_fixture;

struct DocumentKeys : ::testing::Test {
    view_fixture f{30, 8};
    synthetic_document doc{synthetic_document::numbered_lines(40)};
    view_state *vs = nullptr;

    void SetUp() override {
        for (int i = 0; i < 40; ++i) doc.add_link(link_hyperlink, synthetic_document::run(0, i, 1));
        doc.index();
        f.show(doc.d);
        vs = f.root.vs;
        vs->current_link = vs->requested_link = 0;
    }
    void TearDown() override { f.root.document = nullptr; }

    void key(int code, int modifiers = 0) {
        input_event e{event_key, code, modifiers, 0};
        session_input_handler(&f.ses, &e);
    }
    void type(const std::string &text) {
        for (char c : text) key(static_cast<unsigned char>(c));
    }
    // A mouse event at a screen cell (the view starts on row 1).
    void mouse(int button, int x = 2, int y = 3) {
        input_event e{event_mouse, x, y, button};
        session_input_handler(&f.ses, &e);
    }
};

TEST_F(DocumentKeys, TypedCountsRepeatMovesAndEndWithTheMove) {
    type("3");
    key(key_down);
    EXPECT_EQ(vs->current_link, 3);
    EXPECT_EQ(f.ses.count_typed, 0);
    // Thirty: past the screen the view steps a page at a time and selects its first entry.
    type("30");
    key(key_down);
    EXPECT_EQ(vs->current_link, 33);
    // A "0" that starts nothing is ignored: one move.
    type("0");
    EXPECT_EQ(f.ses.count_typed, 0);
    key(key_up);
    EXPECT_EQ(vs->current_link, 32);
    // More digits than a count holds saturate.
    type("9999999");
    EXPECT_EQ(f.ses.typed_count, 65536);
    key(key_home);
    EXPECT_EQ(vs->view_line, 0);
    EXPECT_EQ(f.ses.count_typed, 0);
}

TEST_F(DocumentKeys, NumberedEntriesTakeDigitsOnlyWithCtrlOrAlt) {
    doc.d->options.numbered_links = 1;
    key('2', modifier_ctrl);
    EXPECT_EQ(f.ses.count_typed, 1);
    EXPECT_EQ(f.ses.typed_count, 2);
    key(key_down);
    EXPECT_EQ(vs->current_link, 2);
    // A plain digit opens "Go to link" instead; the count stays untouched.
    key('4');
    EXPECT_EQ(f.ses.count_typed, 0);
    EXPECT_EQ(vs->current_link, 2);
}

TEST_F(DocumentKeys, ScrollingLettersAndTheScreensEntries) {
    vs->view_line = vs->requested_line = 10;
    vs->current_link = 12;
    type("p");
    EXPECT_EQ(vs->view_line, 8);
    key('p', modifier_ctrl);
    EXPECT_EQ(vs->view_line, 6);
    type("P"); // no row
    EXPECT_EQ(vs->view_line, 6);
    type("l");
    EXPECT_EQ(vs->view_line, 8);
    key(key_delete);
    EXPECT_EQ(vs->view_line, 10);
    // With a count each repetition scrolls one line.
    type("3l");
    EXPECT_EQ(vs->view_line, 13);
    type("L");
    EXPECT_EQ(vs->current_link, 18);
    type("H");
    EXPECT_EQ(vs->current_link, 13);
    // Scrolling down stops once the last line is on the screen.
    key(key_end);
    EXPECT_EQ(vs->view_line, 34);
    EXPECT_EQ(vs->current_link, 39);
    type("l");
    EXPECT_EQ(vs->view_line, 34);
}

TEST_F(DocumentKeys, PagesSelectTheFirstOrLastEntryOfTheNewScreen) {
    key(key_page_down);
    EXPECT_EQ(vs->view_line, 6);
    EXPECT_EQ(vs->current_link, 6);
    type(" ");
    EXPECT_EQ(vs->view_line, 12);
    type("b");
    EXPECT_EQ(vs->view_line, 6);
    EXPECT_EQ(vs->current_link, 11);
    // With Alt, Space and b are not scrolling keys.
    key(' ', modifier_alt);
    key('b', modifier_alt);
    EXPECT_EQ(vs->view_line, 6);
}

TEST_F(DocumentKeys, BookmarkKeysOpenTheManagerExceptWhenAnonymous) {
    static int opened;
    auto *installed = open_bookmarks_hook;
    open_bookmarks_hook = [](session *) { ++opened; };
    const struct {
        int code, modifiers, anonymous, want;
    } cases[] = {
        {'s', 0, 0, 1},
        {'S', modifier_shift, 0, 1},
        {-333, 0, 0, 1},
        {'s', modifier_ctrl, 0, 0},
        {'s', modifier_alt, 0, 0},
        {'s', 0, 1, 0},
        {'S', 0, 1, 0},
        {-333, 0, 1, 0},
    };
    for (const auto &c : cases) {
        opened = 0;
        anonymous_mode = c.anonymous;
        key(c.code, c.modifiers);
        EXPECT_EQ(opened, c.want) << c.code << " " << c.modifiers << " " << c.anonymous;
    }
    anonymous_mode = 0;
    open_bookmarks_hook = installed;
}

TEST_F(DocumentKeys, WheelScrollsSixLinesOrTheCount) {
    mouse(mouse_wheel_down);
    EXPECT_EQ(vs->view_line, 6);
    type("5");
    mouse(mouse_wheel_down);
    EXPECT_EQ(vs->view_line, 11);
    EXPECT_EQ(f.ses.count_typed, 0);
    mouse(mouse_wheel_up);
    EXPECT_EQ(vs->view_line, 5);
    // A click without an entry under it only selects nothing new.
    vs->current_link = vs->requested_link = 7;
    mouse(mouse_left, 20, 3);
    EXPECT_EQ(vs->current_link, 7);
    // A press on an entry selects it; following waits for the release.
    mouse(mouse_left, 0, 3);
    EXPECT_EQ(vs->current_link, 7);
    mouse(mouse_left | mouse_drag, 0, 4);
    EXPECT_EQ(vs->current_link, 8);
}

TEST(BrailleKeys, WordsLineEndsAndTheCursorKeys) {
    view_fixture f(30, 8);
    f.profile.braille = true;
    synthetic_document doc({"ab  cd", "", "~ef"});
    doc.index();
    f.show(doc.d);
    view_state *vs = f.root.vs;
    auto key = [&](int code) {
        input_event e{event_key, code, 0, 0};
        session_input_handler(&f.ses, &e);
        return std::make_pair(vs->braille_column, vs->braille_line);
    };
    using cell = std::pair<int, int>;
    // Word starts: a word cell after a cell that is not one ("~" and blanks are not), wrapping
    // from the widest column to the next line; the end of the document leaves the cursor.
    EXPECT_EQ(key('y'), cell(4, 0));
    EXPECT_EQ(key('y'), cell(1, 2));
    EXPECT_EQ(key('y'), cell(1, 2));
    EXPECT_EQ(key('t'), cell(4, 0));
    EXPECT_EQ(key('t'), cell(0, 0));
    EXPECT_EQ(key('}'), cell(5, 0));
    EXPECT_EQ(key(key_left), cell(4, 0));
    EXPECT_EQ(key('{'), cell(0, 0));
    EXPECT_EQ(key(key_right), cell(1, 0));
    f.root.document = nullptr;
}

TEST(FrameKeys, TabWalksTheFramesAndWrapsAndTheMouseFindsItsFrame) {
    view_fixture f(30, 8);
    synthetic_document top({});
    auto *layout = static_cast<frameset_layout *>(mem_calloc(sizeof(frameset_layout)));
    layout->slots = static_cast<frame_slot *>(zero_size_block);
    top.d->frameset = layout;
    f.show(top.d);
    synthetic_document frame_documents[3] = {synthetic_document{synthetic_document::numbered_lines(20)},
                                             synthetic_document{synthetic_document::numbered_lines(20)},
                                             synthetic_document{synthetic_document::numbered_lines(20)}};
    document_view children[3] = {};
    for (int i = 0; i < 3; ++i) {
        children[i].owner = &f.ses;
        children[i].parent = &f.root;
        children[i].x = 10 * i;
        children[i].y = 1;
        children[i].width = 9;
        children[i].height = 3;
        children[i].depth = 2;
        children[i].vs = create_view_state();
        children[i].document = frame_documents[i].d;
        frame_documents[i].d->locked = 1;
        children[i].next = i < 2 ? &children[i + 1] : nullptr;
    }
    f.root.first_child = &children[0];
    f.root.last_child = &children[2];
    f.root.child_count = 3;
    f.root.vs->frame_position = 0;
    auto tab = [&](int modifiers) {
        input_event e{event_key, key_tab, modifiers, 0};
        session_input_handler(&f.ses, &e);
        return static_cast<int>(active_frame(&f.ses) - children);
    };
    EXPECT_EQ(tab(0), 1);
    EXPECT_EQ(tab(0), 2);
    EXPECT_EQ(tab(0), 0);
    EXPECT_EQ(tab(modifier_shift), 2);
    EXPECT_EQ(tab(modifier_shift), 1);
    // A wheel step over the third frame makes it the active one and scrolls it, not the others.
    input_event wheel{event_mouse, 25, 2, mouse_wheel_down};
    session_input_handler(&f.ses, &wheel);
    EXPECT_EQ(active_frame(&f.ses), &children[2]);
    EXPECT_EQ(children[2].vs->view_line, 6);
    EXPECT_EQ(children[1].vs->view_line, 0);
    for (document_view &c : children) {
        destroy_vs(c.vs);
        c.document = nullptr;
    }
    f.root.first_child = f.root.last_child = nullptr;
    f.root.child_count = 0;
    f.root.document = nullptr;
}

// 60 lines with one two-cell entry at the start of each, in a view of 10 lines.
struct DocumentKeysOnTenLines : ::testing::Test {
    testing::view_fixture f{20, 12};
    synthetic_document doc{synthetic_document::numbered_lines(60)};
    void SetUp() override {
        for (int i = 0; i < 60; ++i) doc.add_link(0, synthetic_document::run(0, i, 1));
        doc.index();
        f.show(doc.d);
        f.root.active = 1;
        draw_document_view(f.term(), &f.root); // selects the first entry on the screen
    }
    void key(int code, int modifiers = 0) {
        input_event e{event_key, code, modifiers, 0};
        session_input_handler(&f.ses, &e);
    }
    void keys(const std::string &text) {
        for (char c : text) key(static_cast<unsigned char>(c));
    }
    void wheel(int button) {
        input_event e{event_mouse, 5, 5, button};
        session_input_handler(&f.ses, &e);
    }
    int current() const { return f.root.vs->current_link; }
    int line() const { return f.root.vs->view_line; }
};

TEST_F(DocumentKeysOnTenLines, TypedCountsRepeatTheMovement) {
    EXPECT_EQ(current(), 0);
    keys("3");
    key(key_down);
    EXPECT_EQ(current(), 3);
    EXPECT_EQ(f.ses.count_typed, 0);
    // Thirty more: the last entry of each screen scrolls a page and takes the first one there.
    keys("30");
    key(key_down);
    EXPECT_EQ(current(), 33);
    EXPECT_EQ(line(), 30);
    // "0" alone is no count.
    keys("0");
    EXPECT_EQ(f.ses.count_typed, 0);
    key(key_down);
    EXPECT_EQ(current(), 34);
    keys("9999999");
    EXPECT_EQ(f.ses.typed_count, 65536);
}

TEST_F(DocumentKeysOnTenLines, ScrollingKeys) {
    const struct {
        std::vector<std::pair<int, int>> keys; // code, modifiers
        int line, current;
    } cases[] = {
        {{{' ', 0}}, 10, 10},                   // a page down selects the first entry there
        {{{' ', modifier_alt}}, 0, 0},          // Space with Alt is not a scrolling key
        {{{key_page_down, 0}, {'b', 0}}, 0, 9}, // a page up selects the last entry
        {{{'l', 0}}, 2, 2},                     // down two lines: entry 0 is gone
        {{{'l', 0}, {'p', 0}}, 0, 2},           // and back up: entry 2 stays visible
        {{{'l', 0}, {'P', 0}}, 2, 2},           // "P" does nothing
        {{{'l', 0}, {'p', modifier_ctrl}}, 0, 2},
        {{{'L', 0}}, 0, 9}, // the last entry on the screen
        {{{key_end, 0}}, 50, 59},
        {{{key_end, 0}, {key_home, 0}}, 0, 0},
        {{{'5', 0}, {key_delete, 0}}, 5, 5}, // with a count: one line per repetition
    };
    for (const auto &c : cases) {
        f.root.vs->view_line = f.root.vs->requested_line = 0;
        f.root.vs->current_link = f.root.vs->requested_link = 0;
        f.ses.count_typed = 0;
        for (auto [code, modifiers] : c.keys) key(code, modifiers);
        EXPECT_EQ(line(), c.line) << c.keys.size() << " keys, first " << c.keys[0].first;
        EXPECT_EQ(current(), c.current) << c.keys.size() << " keys, first " << c.keys[0].first;
    }
}

TEST_F(DocumentKeysOnTenLines, WheelScrollsSixLinesOrOnePerRepetition) {
    wheel(9);
    EXPECT_EQ(line(), 6);
    wheel(8);
    EXPECT_EQ(line(), 0);
    keys("5");
    wheel(9);
    EXPECT_EQ(line(), 5);
    EXPECT_EQ(f.ses.count_typed, 0);
}

TEST_F(DocumentKeysOnTenLines, ClickSelectsTheEntryUnderThePointer) {
    input_event press{event_mouse, 0, 1 + 4, 0x20}; // a drag over line 4 only selects
    session_input_handler(&f.ses, &press);
    EXPECT_EQ(current(), 4);
    input_event miss{event_mouse, 10, 1 + 6, 0}; // no entry there: nothing changes
    session_input_handler(&f.ses, &miss);
    EXPECT_EQ(current(), 4);
}

} // namespace
} // namespace norvo
