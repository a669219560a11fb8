// View states, form field states, text-area layout and keeping a view state inside a document.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/codepages.h"
#include "view/document_keys.h"
#include "view/search.h"
#include "view_fixture.h"

namespace norvo {
namespace {

using testing::synthetic_document;
using testing::view_fixture;

TEST(ViewState, NewStateHasNothingSelected) {
    view_state *vs = create_view_state();
    EXPECT_EQ(vs->refcount, 1);
    EXPECT_EQ(vs->current_link, -1);
    EXPECT_EQ(vs->requested_link, -1);
    EXPECT_EQ(vs->frame_position, -1);
    EXPECT_EQ(vs->document_kind, -1);
    EXPECT_EQ(vs->field_count, 0);
    // An empty array is the zero_size_block marker, not null, the same value add_link gives links
    // before its first mem_realloc_array.
    EXPECT_EQ(vs->fields, zero_size_block);
    EXPECT_EQ(vs->view_line, 0);
    destroy_vs(vs);
}

TEST(ViewState, SharedStateLivesUntilTheLastReleaseAndUnderflowIsAnInternalError) {
    view_state *vs = create_view_state();
    // Holders are counted by hand: whoever keeps a second pointer raises refcount itself, and
    // destroy_vs gives back one share per call. The first call therefore only lowers 2 to 1 and
    // must leave the contents alone.
    ++vs->refcount; // a location and the view that shows it
    vs->view_line = 7;
    destroy_vs(vs);
    EXPECT_EQ(vs->refcount, 1);
    EXPECT_EQ(vs->view_line, 7);
    destroy_vs(vs);
    // The statement runs in a child process, so the exit with code 127 ends only that child, and
    // the message is matched against its error output.
    EXPECT_EXIT(
        {
            view_state *v = create_view_state();
            v->refcount = 0; // released by every holder, then released once more
            destroy_vs(v);
        },
        ::testing::ExitedWithCode(127), "destroy_vs: view_state refcount underflow");
}

// Field states are indexed by the control's sequence number. add_form_item hands out 0 and 1 to
// the first two controls, so two lookups give a field_count of 2.
TEST(FieldState, ArrayGrowsToTheSequenceNumberWithZeroedEntries) {
    view_fixture f;
    synthetic_document doc({"x"});
    f.show(doc.d);
    form_item *a = doc.add_form_item(1, "a");
    form_item *b = doc.add_form_item(1, "b");
    field_state_of(&f.root, a);
    field_state_of(&f.root, b);
    ASSERT_EQ(f.root.vs->field_count, 2);
    form_item *later = doc.add_form_item(1, "hello");
    // Overwrites the number 2 that add_form_item assigned. The lookup must then grow the array to
    // 5 + 1 = 6 entries, and 2 to 4 become a gap that no control has filled.
    later->sequence_number = 5;
    form_field_state *s = field_state_of(&f.root, later);
    ASSERT_EQ(f.root.vs->field_count, 6);
    for (int i = 2; i <= 4; ++i) {
        EXPECT_EQ(f.root.vs->fields[i].type, 0);
        EXPECT_EQ(f.root.vs->fields[i].value, nullptr);
    }
    EXPECT_STREQ(s->value, "hello");
    // For a text control the state is the cursor, and it starts behind the last character: "hello"
    // gives 5.
    EXPECT_EQ(s->state, 5);
    // Growing has to carry the filled entries over, so b still finds its value at index 1.
    EXPECT_STREQ(f.root.vs->fields[1].value, "b");
}

TEST(FieldState, AnotherControlAtTheSameSequenceNumberStartsFromItsDefaults) {
    view_fixture f;
    synthetic_document doc({"x"});
    f.show(doc.d);
    form_item *text = doc.add_form_item(1, "typed");
    text->position = 40;
    form_field_state *s = field_state_of(&f.root, text);
    // The field state owns its value as a heap string, so the old one is freed before a new one is
    // put in its place.
    mem_free(s->value);
    s->value = mem_strdup("changed by the user");
    // A second lookup for the same control must return the edited value. Falling back to the
    // default here would lose the user's typing on the next access.
    EXPECT_STREQ(field_state_of(&f.root, text)->value, "changed by the user");
    // The page changed: sequence number 0 is now a check box elsewhere.
    form_item *check = doc.add_form_item(5);
    // Forces the clash: the check box would have got number 1 but now shares 0 with the text
    // field, while type (5 against 1) and position (90 against 40) both differ.
    check->sequence_number = 0;
    check->position = 90;
    check->checked = 1;
    s = field_state_of(&f.root, check);
    EXPECT_EQ(s->value, nullptr);
    EXPECT_EQ(s->state, 1);
    // The entry also takes over the type and position of the new control, so it now describes the
    // check box and no longer the text field.
    EXPECT_EQ(s->type, 5);
    EXPECT_EQ(s->position, 90);
}

TEST(FieldState, DefaultsByType) {
    synthetic_document doc({"x"});
    // Types 1, 2 and 4 copy the default and put the cursor at its end, so "secret" gives state 6.
    // Type 3 ignores its default and starts with an empty string. Types 5 and 6 have no value and
    // take their state from checked.
    struct {
        int type;
        const char *default_value;
        int checked;
        const char *value; // null: none
        int state;
        int scroll;
    } cases[] = {
        {1, "abc", 0, "abc", 3, 0},  {2, "secret", 0, "secret", 6, 0}, {4, "a\nb", 0, "a\nb", 3, 0},
        {3, "ignored", 0, "", 0, 0}, {5, nullptr, 1, nullptr, 1, 9},   {6, nullptr, 0, nullptr, 0, 9},
        {1, nullptr, 0, "", 0, 0},   {8, "Submit", 0, nullptr, 4, 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        form_item *item = doc.add_form_item(c.type, c.default_value);
        item->checked = c.checked;
        form_field_state s{};
        // The field starts with leftovers, so the table shows what a reset writes and what it
        // leaves. The type 8 row loses the old string but keeps state 4 and scroll 9; types 5 and
        // 6 keep only the scroll. The string must come from the heap because the reset has to
        // dispose of it.
        s.value = mem_strdup("old");
        s.state = 4;
        s.horizontal_scroll = 9;
        reset_field_state(item, &s);
        if (c.value)
            EXPECT_STREQ(s.value, c.value);
        else
            EXPECT_EQ(s.value, nullptr);
        EXPECT_EQ(s.state, c.state);
        EXPECT_EQ(s.horizontal_scroll, c.scroll);
        if (s.value) mem_free(s.value);
    }
}

TEST(FieldState, SelectAgreesWithItsOptions) {
    synthetic_document doc({"x"});
    struct {
        const char *default_value;
        // Goes into item->checked, which for type 7 carries an option index and not a yes or no.
        int preselected;
        std::vector<std::pair<const char *, const char *>> options;
        int index;
        const char *value;
    } cases[] = {
        {"b", 1, {{"a", "A"}, {"b", "B"}}, 1, "b"},
        {"b", 0, {{"a", "A"}, {"b", "B"}}, 1, "b"},  // the value wins over a wrong index
        {"zz", 7, {{"a", "A"}, {"b", "B"}}, 0, "a"}, // names no option, index out of range
        {"zz", -1, {}, 0, ""},                       // no options at all
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.default_value);
        form_item *item = doc.add_form_item(7, c.default_value);
        item->checked = c.preselected;
        testing::set_options(item, c.options);
        form_field_state s{};
        // The default value is looked up among the options first: "b" gives index 1 even when the
        // preselected index says 0. With "zz" and index 7 neither helps, so the first option is
        // taken. Without options the value is an empty string, not null, and the index is 0.
        reset_field_state(item, &s);
        EXPECT_EQ(s.state, c.index);
        EXPECT_STREQ(s.value, c.value);
        mem_free(s.value);
    }
}

struct layout_case {
    const char *value;
    int columns;
    int wrap;
    // Start and end are byte offsets into the value, with end exclusive; chars counts characters
    // and can be smaller than end - start in UTF-8.
    std::vector<textarea_line> lines;
};

// Writes a layout as text such as "{0,4,4}{5,14,9}", so a whole layout is compared in one check
// and a failure prints both sides readably.
std::string describe(const textarea_layout *l) {
    std::string s;
    for (int i = 0; i < l->line_count; ++i)
        s += "{" + std::to_string(l->lines[i].start) + "," + std::to_string(l->lines[i].end) + "," +
             std::to_string(l->lines[i].chars) + "}";
    return s;
}

// Must produce exactly the same format as the overload for layouts, since the two strings are
// compared with each other.
std::string describe(const std::vector<textarea_line> &lines) {
    std::string s;
    for (const auto &l : lines)
        s +=
            "{" + std::to_string(l.start) + "," + std::to_string(l.end) + "," + std::to_string(l.chars) + "}";
    return s;
}

TEST(TextAreaLayout, LinesByWrapMode) {
    // Wrap 0 breaks only at newlines, while 1 and 2 also break at the column limit and lay out
    // alike. A newline at the very end opens one more empty line: "ab\n\ncd\n" has 7 bytes and
    // ends with {7,7,0}.
    const layout_case cases[] = {
        // Breaks at the space before the eleventh character; the space belongs to neither line.
        {"aaaa bbbbbb cc", 10, 1, {{0, 4, 4}, {5, 14, 9}}},
        {"aaaa bbbbbb cc", 10, 2, {{0, 4, 4}, {5, 14, 9}}},
        {"aaaa bbbbbb cc", 10, 0, {{0, 14, 14}}},
        // A full line without a space stays one line; one more character breaks inside the word.
        {"abcdefghij", 10, 1, {{0, 10, 10}}},
        {"abcdefghijk", 10, 1, {{0, 10, 10}, {10, 11, 1}}},
        // A space right at the limit ends the full line.
        {"aaaaaaaaaa bb", 10, 1, {{0, 10, 10}, {11, 13, 2}}},
        {"", 10, 1, {{0, 0, 0}}},
        {"ab\n\ncd\n", 10, 0, {{0, 2, 2}, {3, 3, 0}, {4, 6, 2}, {7, 7, 0}}},
        {"abc", 0, 1, {{0, 3, 3}}}, // no columns: nothing to wrap at
    };
    view_fixture f;
    synthetic_document doc({"x"});
    f.show(doc.d);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.value) + " wrap " + std::to_string(c.wrap));
        form_item *item = doc.add_form_item(4, c.value);
        item->columns = c.columns;
        item->wrap = c.wrap;
        // The row count does not cut the layout: one case expects four lines although only 3 rows
        // are set.
        item->rows = 3;
        form_field_state *s = field_state_of(&f.root, item);
        EXPECT_EQ(describe(textarea_layout_of(&f.root, item, s)), describe(c.lines));
        EXPECT_STREQ(s->value, c.value); // laying out never changes the value
    }
}

TEST(TextAreaLayout, UtfEightCountsCharacters) {
    view_fixture f;
    synthetic_document doc({"x"});
    // With this code page columns are counted in characters. The value is 8 bytes: three letters
    // of 2 bytes each, a space at 6 and x at 7. Two columns take bytes 0 to 4, the third letter
    // stands alone because "ä x" would need three columns, and the space at 6 is dropped at the
    // break.
    doc.d->options.output_codepage = utf8_codepage;
    f.show(doc.d);
    form_item *item = doc.add_form_item(4, "\xC3\xA4\xC3\xA4\xC3\xA4 x");
    item->columns = 2;
    item->wrap = 1;
    item->rows = 2;
    form_field_state *s = field_state_of(&f.root, item);
    EXPECT_EQ(describe(textarea_layout_of(&f.root, item, s)), "{0,4,2}{4,6,1}{7,8,1}");
    EXPECT_EQ(count_chars(s->value, s->value + 6, utf8_codepage), 3);
    EXPECT_EQ(skip_chars(s->value, 2, utf8_codepage) - s->value, 4);
    // Skipping more characters than there are stops at the end of the string, byte 8, and does not
    // run past it.
    EXPECT_EQ(skip_chars(s->value, 99, utf8_codepage) - s->value, 8);
}

TEST(TextAreaLayout, HardWrapKeepsTheTypedValueAndBreaksOnlyWhenSubmitted) {
    view_fixture f;
    synthetic_document doc({"x"});
    f.show(doc.d);
    // The user's own line breaks (the empty line too) must survive any number of layouts.
    const char *typed = "one two three\n\nfour five";
    form_item *item = doc.add_form_item(4, typed);
    item->columns = 5;
    item->wrap = 2;
    item->rows = 4;
    form_field_state *s = field_state_of(&f.root, item);
    EXPECT_EQ(describe(textarea_layout_of(&f.root, item, s)),
              "{0,3,3}{4,7,3}{8,13,5}{14,14,0}{15,19,4}{20,24,4}");
    // Without the cached layout the cursor lookup has to lay the text out again from the value.
    // Had the first pass written its breaks into the value, they would show in the comparison that
    // follows.
    drop_textarea_layout(s);
    textarea_cursor_cell(&f.root, item, s);
    EXPECT_STREQ(s->value, typed);
    // The result is a separate string that the caller frees. With wrap 2 the spaces at the wrap
    // points, offsets 3, 7 and 19, come out as newlines, and the typed newlines stay.
    char *sent = textarea_submission_value(&f.root, item, s);
    EXPECT_STREQ(sent, "one\ntwo\nthree\n\nfour\nfive");
    mem_free(sent);
    item->wrap = 1; // soft wrap sends the value as typed
    sent = textarea_submission_value(&f.root, item, s);
    EXPECT_STREQ(sent, typed);
    mem_free(sent);
}

TEST(TextAreaLayout, CursorCellAndScrolling) {
    struct {
        const char *value;
        int columns, rows, wrap, cursor;
        int start_horizontal, start_vertical;
        int cell, horizontal, vertical;
    } cases[] = {
        {"abcdefghij", 10, 2, 1, 10, 0, 0, 9, 0, 0},   // after a full wrapped line: its last column
        {"abcdefghijk", 10, 2, 1, 10, 0, 0, 10, 0, 0}, // next line, column 0
        {"abcdefghijk", 10, 2, 0, 11, 0, 0, 9, 2, 0},  // no wrap: scrolls sideways
        {"abcdefghijk", 10, 2, 0, 0, 2, 0, 0, 0, 0},   // back left
        {"a\nb\nc\nd\ne", 4, 2, 0, 6, 0, 0, 4, 0, 2},  // line 3 in a window of 2 rows
        {"a\nb\nc\nd\ne", 4, 2, 0, 0, 0, 3, 0, 0, 0},  // above the window
        {"a\nb", 4, 3, 0, 2, 0, 5, 4, 0, 0},           // scroll past the last lines is lowered
    };
    view_fixture f;
    synthetic_document doc({"x"});
    f.show(doc.d);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.value) + " cursor " + std::to_string(c.cursor));
        form_item *item = doc.add_form_item(4, c.value);
        item->columns = c.columns;
        item->rows = c.rows;
        item->wrap = c.wrap;
        form_field_state *s = field_state_of(&f.root, item);
        // Cursor and scroll are set after the lookup, because that call fills a new field from its
        // defaults and would put the cursor at the end of the value.
        s->state = c.cursor;
        s->horizontal_scroll = c.start_horizontal;
        s->vertical_scroll = c.start_vertical;
        EXPECT_EQ(textarea_cursor_cell(&f.root, item, s), c.cell);
        EXPECT_EQ(s->horizontal_scroll, c.horizontal);
        EXPECT_EQ(s->vertical_scroll, c.vertical);
        // Unchanged inputs are answered from the cache.
        s->layout->cached_cell = 77;
        // The largest window here has 20 cells, so 77 cannot be computed and must have come from
        // cached_cell.
        EXPECT_EQ(textarea_cursor_cell(&f.root, item, s), 77);
    }
}

TEST(TextAreaLayout, FindLine) {
    textarea_line lines[] = {{0, 3, 3}, {4, 4, 0}, {5, 9, 4}};
    textarea_layout l{};
    l.lines = lines;
    l.line_count = 3;
    EXPECT_EQ(find_textarea_line(&l, 0), 0);
    EXPECT_EQ(find_textarea_line(&l, 3), 0);
    EXPECT_EQ(find_textarea_line(&l, 4), 1);
    EXPECT_EQ(find_textarea_line(&l, 9), 2);
    // A negative offset, or a layout with no lines, yields -1, so callers must check the result
    // before using it as an index.
    EXPECT_EQ(find_textarea_line(&l, -1), -1);
    l.line_count = 0;
    EXPECT_EQ(find_textarea_line(&l, 0), -1);
}

TEST(EntryIndex, EntriesWithoutCellsAreDroppedUnlessNumbered) {
    for (int numbered : {0, 1}) {
        SCOPED_TRACE(numbered);
        synthetic_document doc({"ab cd", "ef"});
        doc.d->options.numbered_links = numbered;
        doc.add_link(0, synthetic_document::run(0, 0, 2), 0x38, nullptr, "first");
        doc.add_link(0, {}, 0x38, nullptr, "empty");
        doc.add_link(0, {{3, 0}, {4, 0}, {0, 1}}, 0x38, nullptr, "third");
        doc.index();
        // Dropping the empty entry closes the gap, so "third" moves from index 2 to 1. With
        // numbered links the empty entry keeps its place and the later indices stay as they were.
        ASSERT_EQ(doc.d->link_count, numbered ? 3 : 2);
        EXPECT_STREQ(doc.d->links[numbered ? 2 : 1].url, "third");
        EXPECT_EQ(get_first_link(doc.d, 0, 1), &doc.d->links[0]);
        EXPECT_EQ(get_last_link(doc.d, 0, 1), &doc.d->links[numbered ? 2 : 1]);
        EXPECT_EQ(get_first_link(doc.d, 1, 1), &doc.d->links[numbered ? 2 : 1]);
    }
}

// A view 10 columns by 4 lines over a 20-line document with entries on lines 1, 9 and 15.
struct validating : ::testing::Test {
    // The fixture takes two rows off the terminal height for the root view, so 6 rows leave 4
    // lines.
    view_fixture f{10, 6};
    // Each line holds a single letter, so the entry at columns 14 and 15 has positions but no
    // characters beneath it; only the positions matter here.
    synthetic_document doc{synthetic_document::numbered_lines(20)};
    void SetUp() override {
        doc.add_link(0, synthetic_document::run(0, 1, 1), 0x38, nullptr, "a");
        doc.add_link(0, synthetic_document::run(14, 9, 2), 0x38, nullptr, "b");
        doc.add_link(0, {{0, 15}, {0, 16}}, 0x38, nullptr, "c");
        doc.index();
        f.show(doc.d);
    }
};

TEST_F(validating, SelectedEntryOffScreenIsCentredAndBroughtIntoColumns) {
    view_state *vs = f.root.vs;
    vs->current_link = vs->requested_link = 1;
    vs->requested_line = 40;
    validate_view_state(&f.root);
    // (9 + 9 + 1) / 2 - 4 / 2 = 7; the entry's cells 14 and 15 fit with the view column at 6.
    EXPECT_EQ(vs->view_line, 7);
    EXPECT_EQ(vs->view_column, 6);
    EXPECT_EQ(vs->current_link, 1);
    EXPECT_EQ(vs->requested_line, 40); // the request stays for later paints
    vs->view_column = 0;
    vs->current_link = 2;
    validate_view_state(&f.root);
    // (15 + 16 + 1) / 2 - 2 = 14, at most 20 - 4 = 16.
    EXPECT_EQ(vs->view_line, 14);
}

TEST_F(validating, CurrentEntryIsClampedAndNoneSelectsTheFirstVisible) {
    view_state *vs = f.root.vs;
    vs->current_link = 9;
    vs->requested_link = 9;
    validate_view_state(&f.root);
    // Index 9 is lowered to the last of three entries, while requested_link keeps the number that
    // was asked for.
    EXPECT_EQ(vs->current_link, 2);
    EXPECT_EQ(vs->requested_link, 9);
    vs->current_link = -1;
    vs->view_line = 0;
    validate_view_state(&f.root);
    EXPECT_EQ(vs->current_link, 0);
    vs->current_link = -1;
    vs->view_line = 3; // lines 3 to 6: no entry
    validate_view_state(&f.root);
    EXPECT_EQ(vs->current_link, -1);
}

TEST(ValidateViewState, FramesetClampsTheFramePosition) {
    view_fixture f;
    synthetic_document doc({});
    doc.d->frameset = static_cast<frameset_layout *>(mem_calloc(sizeof(frameset_layout)));
    doc.d->frameset->slots = static_cast<frame_slot *>(zero_size_block);
    f.show(doc.d);
    // The two children live on the stack and only stand in for frames. With two of them the valid
    // positions are 0 and 1, so 5 becomes 1 and -1 becomes 0.
    document_view a{}, b{};
    f.root.first_child = &a;
    a.next = &b;
    f.root.last_child = &b;
    f.root.child_count = 2;
    for (int position : {5, -1, 1}) {
        f.root.vs->frame_position = position;
        validate_view_state(&f.root);
        EXPECT_EQ(f.root.vs->frame_position, position == 5 ? 1 : position < 0 ? 0 : 1);
    }
    // Unhooks the children before they go out of scope. They are destroyed before the document and
    // the fixture, and the root view would otherwise still point at them.
    f.root.first_child = f.root.last_child = nullptr;
}

TEST(SearchMarks, IndexIsComputedWideBeyondTwoToTheTwentyFiveLines) {
    EXPECT_EQ(search_mark_index(0, 0), 0u);
    EXPECT_EQ(search_mark_index(1, 3), 67u);
    EXPECT_EQ(search_mark_index(64, 5), 5u);
    // Here line * 64 is 2^31 + 64, which no longer fits a 32-bit int; computed wide, it leaves 64
    // + 3 = 67.
    EXPECT_EQ(search_mark_index((1 << 25) + 1, 3), 67u);
    EXPECT_EQ(search_mark_index(INT_MAX, 0), 4032u);
    EXPECT_EQ(search_mark_index(INT_MAX, INT_MAX), (4032u + 4095u) % 4096u);
}

} // namespace
} // namespace norvo
