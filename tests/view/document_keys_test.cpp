// Keys and the mouse in the document: typed counts, scrolling, moving between entries.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/input_event.h"
#include "view/document_keys.h"
#include "view/draw_view.h"
#include "view_fixture.h"

namespace norvo {
namespace {

using testing::synthetic_document;

// 60 lines with one two-cell entry at the start of each, in a view of 10 lines.
struct document_keys : ::testing::Test {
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

TEST_F(document_keys, TypedCountsRepeatTheMovement) {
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

TEST_F(document_keys, ScrollingKeys) {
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

TEST_F(document_keys, WheelScrollsSixLinesOrOnePerRepetition) {
    wheel(9);
    EXPECT_EQ(line(), 6);
    wheel(8);
    EXPECT_EQ(line(), 0);
    keys("5");
    wheel(9);
    EXPECT_EQ(line(), 5);
    EXPECT_EQ(f.ses.count_typed, 0);
}

TEST_F(document_keys, ClickSelectsTheEntryUnderThePointer) {
    input_event press{event_mouse, 0, 1 + 4, 0x20}; // a drag over line 4 only selects
    session_input_handler(&f.ses, &press);
    EXPECT_EQ(current(), 4);
    input_event miss{event_mouse, 10, 1 + 6, 0}; // no entry there: nothing changes
    session_input_handler(&f.ses, &miss);
    EXPECT_EQ(current(), 4);
}

} // namespace
} // namespace norvo
