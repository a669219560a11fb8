// Dialog windows driven through the terminal pipe: field editing as a table of (text, cursor, key)
// -> (text, cursor, clipboard), password fields that never fill the clipboard, pasted keys, history
// recall and completion, buttons by flag and letter, focus, radio groups, copy back on OK only,
// mouse clicks, and drawing of items.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/memory.h"
#include "dialog_fixture.h"

namespace norvo {
namespace {

using testing::DialogFixture;

constexpr int ctrl = modifier_ctrl, alt = modifier_alt, shift = modifier_shift, pasted = modifier_pasted;

// The hook is a plain function, so its count lives in a global. A test that reads it must set it
// to zero first.
int after_ok_calls = 0;
void count_after_ok(void *) {
    ++after_ok_calls;
}

// A dialog of one field (text or password) and the buttons OK (Enter) and Cancel (Escape).
struct FieldDialog : DialogFixture {
    // What the dialog edits is a separate buffer; this array changes only when OK copies that
    // buffer back. Texts passed to open() must fit here, at most nine characters and the
    // terminating null.
    char data[10] = {};
    input_history history{};

    // Closes a dialog the test left open before freeing the history whose address its spec holds,
    // and only then runs the base cleanup.
    void TearDown() override {
        if (top_dialog()) remove_window(top());
        free_history_lines(&history);
        DialogFixture::TearDown();
    }
    // Returns the state of the new dialog, which is valid until that dialog closes. The tests
    // compare it with top_dialog() to prove that the dialog is still open.
    dialog_state *open(int kind, const char *text, int capacity = 10, bool with_history = false) {
        std::strcpy(data, text);
        // The item order is fixed: 0 is the field, 1 is OK and 2 is Cancel. The focus numbers in
        // the tests depend on it.
        dialog_spec *spec = new_dialog_spec(3);
        spec->title = "Test";
        spec->layout = lay_out_input_dialog;
        spec->udata = const_cast<char *>("Label");
        spec->after_ok = count_after_ok;
        spec->items[0] = {.kind = kind,
                          .history = with_history ? &history : nullptr,
                          .data_length = capacity,
                          .data = data};
        // For a button, group holds the keys that press it, whereas for check boxes it is the
        // radio group number.
        spec->items[1] = {
            .kind = item_button, .group = button_on_enter, .function = confirm_dialog, .label = "OK"};
        spec->items[2] = {
            .kind = item_button, .group = button_on_escape, .function = dismiss_dialog, .label = "Cancel"};
        // The pointer list hands the spec over to the dialog, which frees it on closing, so the
        // tests never free it themselves.
        open_dialog(t.term, spec, collect_pointer_list(spec));
        return top_dialog();
    }
    std::string clipboard() { return clipboard_text ? clipboard_text : "<none>"; }
};

struct edit_case {
    const char *text;
    int cursor;
    int key, modifiers;
    const char *want_text;
    int want_cursor;
    const char *want_clipboard; // the clipboard starts as "CLIP"
};

// Each case gets a dialog and clipboard of its own, so the rows are independent and may be
// reordered.
void run_edit_cases(FieldDialog &f, int kind, const std::vector<edit_case> &cases) {
    for (const auto &c : cases) {
        dialog_state *d = f.open(kind, c.text);
        ASSERT_TRUE(d);
        store_clipboard_text(f.t.term, "CLIP");
        // Set after opening, so that the case decides the starting position and not the dialog.
        d->items[0].cursor = c.cursor;
        f.key(c.key, c.modifiers);
        // Checks that the key did not close the dialog before d is read again. A failure here
        // leaves only this helper, not the calling test.
        ASSERT_EQ(f.top_dialog(), d) << c.text << " key " << c.key;
        EXPECT_STREQ(d->items[0].buffer, c.want_text) << c.text << " key " << c.key << "/" << c.modifiers;
        EXPECT_EQ(d->items[0].cursor, c.want_cursor) << c.text << " key " << c.key << "/" << c.modifiers;
        EXPECT_EQ(f.clipboard(), c.want_clipboard) << c.text << " key " << c.key << "/" << c.modifiers;
        // Without this the dialogs would pile up, one on top of another, until the end of the
        // test.
        remove_window(f.top());
    }
}

TEST_F(FieldDialog, TextFieldEditingKeys) {
    // With "abcdef" and the cursor at 2, Ctrl+U cuts "ab" and Ctrl+K cuts "cdef", while Ctrl+B
    // copies and Ctrl+X cuts the whole text. The rows give -324, -326 and -325 the effects of
    // copy, cut and paste. For the capacity, 6 + 4 characters exceed nine and are refused whole,
    // but 5 + 4 just fit.
    run_edit_cases(*this, item_field,
                   {
                       {"abc", 3, 'd', 0, "abcd", 4, "CLIP"},
                       {"abc", 0, 'x', 0, "xabc", 1, "CLIP"},
                       {"abc", 1, ' ', 0, "a bc", 2, "CLIP"},
                       {"abc", 1, key_left, 0, "abc", 0, "CLIP"},
                       {"abc", 0, key_left, 0, "abc", 0, "CLIP"},
                       {"abc", 1, key_right, 0, "abc", 2, "CLIP"},
                       {"abc", 3, key_right, 0, "abc", 3, "CLIP"},
                       {"abc", 2, key_home, 0, "abc", 0, "CLIP"},
                       {"abc", 2, 'A', ctrl, "abc", 0, "CLIP"},
                       {"abc", 0, key_end, 0, "abc", 3, "CLIP"},
                       {"abc", 0, 'E', ctrl, "abc", 3, "CLIP"},
                       {"abc", 2, key_backspace, 0, "ac", 1, "CLIP"},
                       {"abc", 0, key_backspace, 0, "abc", 0, "CLIP"},
                       {"abc", 1, key_delete, 0, "ac", 1, "CLIP"},
                       {"abc", 3, key_delete, 0, "abc", 3, "CLIP"},
                       {"abc", 1, 'D', ctrl, "ac", 1, "CLIP"},
                       {"abcdef", 2, 'U', ctrl, "cdef", 0, "ab"},
                       {"abcdef", 2, 'K', ctrl, "ab", 2, "cdef"},
                       {"abcdef", 2, 'B', ctrl, "abcdef", 2, "abcdef"},
                       {"abcdef", 2, key_insert, ctrl, "abcdef", 2, "abcdef"},
                       {"abcdef", 2, -324, 0, "abcdef", 2, "abcdef"},
                       {"abcdef", 2, 'X', ctrl, "", 0, "abcdef"},
                       {"abcdef", 2, -326, 0, "", 0, "abcdef"},
                       {"ab", 1, 'V', ctrl, "aCLIPb", 5, "CLIP"},
                       {"ab", 1, key_insert, shift, "aCLIPb", 5, "CLIP"},
                       {"ab", 2, -325, 0, "abCLIP", 6, "CLIP"},
                       // Capacity 10: nine characters at most; a paste that would not fit inserts nothing.
                       {"123456789", 9, 'x', 0, "123456789", 9, "CLIP"},
                       {"123456", 6, 'V', ctrl, "123456", 6, "CLIP"},
                       {"12345", 5, 'V', ctrl, "12345CLIP", 9, "CLIP"},
                       // A byte the terminal's code page has no character for is not typed.
                       {"abc", 3, 0xE9, 0, "abc", 3, "CLIP"},
                       // Keys with Alt are not typed; with no button of that letter nothing happens.
                       {"abc", 1, 'q', alt, "abc", 1, "CLIP"},
                       {"abc", 1, 'q', pasted, "aqbc", 2, "CLIP"},
                       {"abc", 1, key_enter, pasted, "abc", 1, "CLIP"},
                   });
}

TEST_F(FieldDialog, PasswordFieldsDeleteWithoutFillingTheClipboard) {
    // The copying keys Ctrl+B, Ctrl+Insert and -324 empty a password field instead of leaving it
    // alone, and "CLIP" must survive each deletion. Pasting into the field still works.
    run_edit_cases(*this, item_password,
                   {
                       {"secret", 2, 'U', ctrl, "cret", 0, "CLIP"},
                       {"secret", 2, 'K', ctrl, "se", 2, "CLIP"},
                       {"secret", 2, 'B', ctrl, "", 0, "CLIP"},
                       {"secret", 2, key_insert, ctrl, "", 0, "CLIP"},
                       {"secret", 2, -324, 0, "", 0, "CLIP"},
                       {"secret", 2, 'X', ctrl, "", 0, "CLIP"},
                       {"secret", 2, -326, 0, "", 0, "CLIP"},
                       {"se", 2, 'V', ctrl, "seCLIP", 6, "CLIP"},
                       {"secret", 6, 'x', 0, "secretx", 7, "CLIP"},
                   });
}

TEST_F(FieldDialog, APasswordIsDrawnAsStars) {
    dialog_state *d = open(item_password, "abc");
    const dialog_item_state &f = d->items[0];
    // Only the three typed characters become stars; the rest of the field is blank but keeps the
    // field's colour, as the check of the fifth cell shows.
    EXPECT_EQ(cells(f.x, f.y, 5), "***  ");
    EXPECT_EQ(attribute(f.x, f.y), 7);
    EXPECT_EQ(attribute(f.x + 4, f.y), 7);
}

TEST_F(FieldDialog, ALongTextScrollsToKeepTheCursorVisible) {
    // The resize comes before opening because the field's width is worked out from the terminal's
    // width.
    resize(20, 10);
    dialog_state *d = open(item_field, "", 40);
    // Content width 20 * 9 / 10 - 12 = 6, raised to the widest button (10): a 10-cell field.
    ASSERT_EQ(d->items[0].width, 10);
    // After 15 characters the cursor is at 15. Keeping it inside 10 cells needs an offset of 15 -
    // 10 + 1 = 6, which shows characters 6 to 14 and leaves the last cell blank for the cursor, at
    // f.x + 9.
    type("abcdefghijklmno");
    const dialog_item_state &f = d->items[0];
    EXPECT_EQ(f.view_offset, 6);
    EXPECT_EQ(cells(f.x, f.y, 10), "ghijklmno ");
    EXPECT_EQ(t.term->cursor_x, f.x + 9);
    // Home moves the cursor to 0, left of the visible part, so the view has to scroll back to the
    // start.
    key(key_home);
    EXPECT_EQ(f.view_offset, 0);
    EXPECT_EQ(cells(f.x, f.y, 10), "abcdefghij");
    EXPECT_EQ(t.term->cursor_x, f.x);
}

TEST_F(FieldDialog, PastedTextIsTypedButPastedEnterDoesNotPressOk) {
    dialog_state *d = open(item_field, "");
    // A line break or tab inside pasted text must not act as a command. Enter and Tab marked as
    // pasted are dropped, so the focus stays on the field and "c" joins "ab".
    type("ab", pasted);
    key(key_enter, pasted);
    key(key_tab, pasted);
    type("c", pasted);
    ASSERT_EQ(top_dialog(), d);
    EXPECT_STREQ(d->items[0].buffer, "abc");
    EXPECT_EQ(d->focused, 0);
    // Still empty because OK was never pressed; the three letters exist only in the dialog's
    // buffer.
    EXPECT_STREQ(data, "");
}

TEST_F(FieldDialog, EnterPressesOkWhichCopiesBackEscapePressesCancelWhichDoesNot) {
    after_ok_calls = 0;
    open(item_field, "old");
    // The cursor starts at the end of the initial text, so "er" turns "old" into "older".
    type("er");
    key(key_escape);
    EXPECT_FALSE(top_dialog());
    EXPECT_STREQ(data, "old");
    // Cancel skips after_ok as well as the copy back, so the count rises only in the second half.
    EXPECT_EQ(after_ok_calls, 0);
    open(item_field, "old");
    type("er");
    key(key_enter);
    EXPECT_FALSE(top_dialog());
    EXPECT_STREQ(data, "older");
    EXPECT_EQ(after_ok_calls, 1);
}

TEST_F(FieldDialog, LettersPressButtonsUnlessAFieldTakesThem) {
    dialog_state *d = open(item_field, "");
    type("c");
    ASSERT_EQ(top_dialog(), d);
    EXPECT_STREQ(d->items[0].buffer, "c");
    key('C', alt); // Alt+C presses Cancel
    EXPECT_FALSE(top_dialog());
    EXPECT_STREQ(data, "");

    // The earlier pointer went away with the first dialog, so d must be taken anew.
    d = open(item_field, "x");
    key(key_tab); // to OK
    EXPECT_EQ(d->focused, 1);
    type("c"); // a button has the focus: the letter presses Cancel
    EXPECT_FALSE(top_dialog());
    EXPECT_STREQ(data, "x");
}

TEST_F(FieldDialog, FocusMovesWithTabArrowsAndWraps) {
    dialog_state *d = open(item_field, "");
    // The steps run on from one another. Left and Right appear only while a button has the focus,
    // because in the field they move the cursor. Up leaves the field here because this one has no
    // history.
    const struct {
        int key, modifiers, want;
    } steps[] = {
        {key_tab, 0, 1},  {key_tab, 0, 2},   {key_tab, 0, 0},  {key_tab, shift, 2},
        {key_left, 0, 1}, {key_right, 0, 2}, {key_down, 0, 0}, {key_up, 0, 2},
    };
    // For example, the first three Tabs go 0, 1, 2 and wrap to 0, and Shift+Tab from there wraps
    // back to 2.
    for (const auto &s : steps) {
        key(s.key, s.modifiers);
        EXPECT_EQ(d->focused, s.want) << s.key;
    }
    // The focused button is drawn bright; the other one is not.
    EXPECT_EQ(attribute(d->items[2].x, d->items[2].y), 71);
    EXPECT_EQ(attribute(d->items[1].x, d->items[1].y), 56);
}

TEST_F(DialogFixture, TabOnADialogWithOneItemDoesNothing) {
    message_box(t.term, nullptr, "Test", 1, "Text", nullptr, nullptr, 1, "OK", nullptr, 3);
    dialog_state *d = top_dialog();
    // With a single item, the next one is the item itself, so the focus stays at 0.
    key(key_tab);
    EXPECT_EQ(d->focused, 0);
    EXPECT_EQ(top_dialog(), d);
    key(key_enter);
    EXPECT_FALSE(top_dialog());
}

TEST_F(FieldDialog, UpAndDownWalkTheHistoryCopy) {
    // Lines are added oldest first, so "three" is the newest and the first one that Up recalls.
    remember_input(nullptr, &history, "one");
    remember_input(nullptr, &history, "two");
    remember_input(nullptr, &history, "three");
    dialog_state *d = open(item_field, "typed", 10, true);
    // Stepping down past the newest line leaves the field empty; the "typed" it started with does
    // not return. Only then, with no line current, does another Down move the focus to OK.
    const struct {
        int key;
        const char *text;
        int focused;
    } steps[] = {
        {key_up, "three", 0},   {key_up, "two", 0}, {key_up, "one", 0}, {key_down, "two", 0},
        {key_down, "three", 0}, {key_down, "", 0},  {key_down, "", 1}, // no current line: Down moves the
                                                                       // focus
    };
    for (const auto &s : steps) {
        key(s.key);
        EXPECT_STREQ(d->items[0].buffer, s.text) << s.key;
        EXPECT_EQ(d->focused, s.focused) << s.text;
    }
    // Two Tabs go from OK over Cancel back to the field.
    key(key_tab);
    key(key_tab);
    ASSERT_EQ(d->focused, 0);
    // The walk restarts at the newest line: "three", "two", then "one", the oldest.
    for (int i = 0; i < 3; ++i) key(key_up);
    EXPECT_STREQ(d->items[0].buffer, "one");
    EXPECT_EQ(d->items[0].cursor, 3);
    key(key_up); // at the oldest line Up moves the focus to the previous item
    EXPECT_EQ(d->focused, 2);
    EXPECT_STREQ(d->items[0].buffer, "one");
}

TEST_F(FieldDialog, RecalledLinesAreCutToTheCapacity) {
    remember_input(nullptr, &history, "0123456789abcdef");
    dialog_state *d = open(item_field, "", 10, true);
    key(key_up);
    // Sixteen characters are cut to nine, since the capacity of 10 includes the terminating null.
    EXPECT_STREQ(d->items[0].buffer, "012345678");
}

TEST_F(FieldDialog, CompletionMenuOffersMatchingLinesNewestSelected) {
    for (const char *line : {"abc", "xyz", "abd"}) remember_input(nullptr, &history, line);
    dialog_state *d = open(item_field, "ab", 10, true);
    // Ctrl+W offers the lines that begin with the field's text, so "ab" leaves out "xyz".
    key('W', ctrl);
    popup_menu_state *menu = top_popup();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->count, 2);
    EXPECT_STREQ(menu->entries[0].text, "abc");
    EXPECT_STREQ(menu->entries[1].text, "abd");
    // Entries are listed oldest first, so the newest match is the last one, index 1 of two.
    EXPECT_EQ(menu->selected, 1);
    // The menu opens at the focused field.
    EXPECT_EQ(menu->x, d->items[0].x);
    EXPECT_EQ(menu->y, d->items[0].y);
    // Up moves the selection from "abd" to "abc". Enter then puts that line in the field and
    // closes the menu, leaving the same dialog on top.
    key(key_up);
    key(key_enter);
    ASSERT_EQ(top_dialog(), d);
    EXPECT_STREQ(d->items[0].buffer, "abc");
    EXPECT_EQ(d->items[0].cursor, 3);
}

TEST_F(FieldDialog, CompletionWithOneMatchFillsTheFieldAndNoneDoesNothing) {
    for (const char *line : {"hello", "world"}) remember_input(nullptr, &history, line);
    dialog_state *d = open(item_field, "he", 10, true);
    // This key completes as Ctrl+W does. "he" has the single match "hello", which is filled in at
    // once without a menu.
    key(-322);
    ASSERT_EQ(top_dialog(), d);
    EXPECT_STREQ(d->items[0].buffer, "hello");
    key(key_end);
    type("x");
    // No remembered line begins with "hellox", so the dialog must still be the top window and its
    // text unchanged.
    key('W', ctrl);
    ASSERT_EQ(top_dialog(), d);
    EXPECT_STREQ(d->items[0].buffer, "hellox");
}

TEST_F(FieldDialog, AClickFocusesTheFieldAndPlacesTheCursor) {
    dialog_state *d = open(item_field, "abcdef");
    key(key_tab);
    ASSERT_EQ(d->focused, 1);
    const dialog_item_state &f = d->items[0];
    // Pressing alone is enough to move the focus and place the cursor: cell 2 of an unscrolled
    // field is position 2.
    mouse(f.x + 2, f.y, mouse_left);
    EXPECT_EQ(d->focused, 0);
    EXPECT_EQ(f.cursor, 2);
    // Cell 9 lies beyond the six characters, so the cursor stops at the end of the text.
    mouse(f.x + 9, f.y, mouse_left | mouse_release);
    EXPECT_EQ(f.cursor, 6);
    // A middle click pastes.
    store_clipboard_text(t.term, "Z");
    // The middle button places the cursor before pasting, so the "Z" lands at position 1 and not
    // at the old position 6.
    mouse(f.x + 1, f.y, mouse_middle);
    EXPECT_STREQ(f.buffer, "aZbcdef");
    // Releasing on a button presses it.
    click(d->items[2].x + 3, d->items[2].y);
    EXPECT_FALSE(top_dialog());
    // Item 2 is Cancel, so the pasted "Z" is dropped with the dialog's buffer.
    EXPECT_STREQ(data, "abcdef");
}

TEST_F(FieldDialog, ExtraMouseButtonsMoveTheFocusAndPressEnter) {
    dialog_state *d = open(item_field, "abc");
    // Button 4 moves the focus forward and button 3 moves it back. The two presses of button 3
    // below go from 1 to 0 and then wrap to 2.
    mouse(0, 0, 4);
    EXPECT_EQ(d->focused, 1);
    mouse(0, 0, 4 | mouse_release); // releases do nothing
    EXPECT_EQ(d->focused, 1);
    mouse(0, 0, 3);
    mouse(0, 0, 3);
    EXPECT_EQ(d->focused, 2);
    mouse(0, 0, mouse_release | mouse_drag); // ignored
    ASSERT_EQ(top_dialog(), d);
    mouse(0, 0, 5); // as Enter: OK
    EXPECT_FALSE(top_dialog());
    EXPECT_STREQ(data, "abc");
}

struct RadioDialog : DialogFixture {
    int choice = 1, flag = 0;
    // One label per check box, in item order, ended by a null. The buttons carry their labels in
    // their own items.
    const char *labels[5] = {"One", "Two", "Three", "Flag", nullptr};
    void open() {
        dialog_spec *spec = new_dialog_spec(6);
        spec->title = "Test";
        spec->layout = lay_out_checkbox_dialog;
        spec->udata = labels;
        // The three share group 1 and the address of choice but have the values 1, 2 and 3. The
        // one whose value equals choice starts checked, and OK stores the value of the one checked
        // last.
        for (int i = 0; i < 3; ++i)
            spec->items[i] = {
                .kind = item_checkbox, .group = 1, .value = i + 1, .data_length = 4, .data = &choice};
        // With group left at zero this is an independent check box, which stores 0 or 1 in flag.
        spec->items[3] = {.kind = item_checkbox, .data_length = 4, .data = &flag};
        spec->items[4] = {
            .kind = item_button, .group = button_on_enter, .function = confirm_dialog, .label = "OK"};
        spec->items[5] = {
            .kind = item_button, .group = button_on_escape, .function = dismiss_dialog, .label = "Cancel"};
        open_dialog(t.term, spec, collect_pointer_list(spec));
    }
};

TEST_F(RadioDialog, RadioButtonsOfAGroupExcludeEachOtherAndCopyBackOnOk) {
    open();
    dialog_state *d = top_dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->items[0].checked, 1);
    EXPECT_EQ(cells(d->items[0].x, d->items[0].y, 3), "[X]");
    // Checking the third button has to clear the first, both in the state and in the cells redrawn
    // on the screen.
    click(d->items[2].x + 1, d->items[2].y);
    EXPECT_EQ(d->items[0].checked, 0);
    EXPECT_EQ(d->items[2].checked, 1);
    EXPECT_EQ(cells(d->items[0].x, d->items[0].y, 3), "[ ]");
    EXPECT_EQ(cells(d->items[2].x, d->items[2].y, 3), "[X]");
    // The click also moved the focus to item 2, so one Down reaches item 3.
    key(key_down); // to the check box
    key(' ');
    EXPECT_EQ(d->items[3].checked, 1);
    EXPECT_EQ(choice, 1); // nothing is written before OK
    EXPECT_EQ(flag, 0);
    key(key_enter); // Enter on a check box presses the Enter button
    EXPECT_FALSE(top_dialog());
    EXPECT_EQ(choice, 3);
    EXPECT_EQ(flag, 1);
}

TEST_F(RadioDialog, CancelLeavesTheDataAsItWas) {
    open();
    dialog_state *d = top_dialog();
    click(d->items[1].x, d->items[1].y);
    // Unlike a check box, a radio button is not toggled off by a second press; otherwise the group
    // could end up with nothing chosen.
    key(' '); // Space presses the focused radio button again: still the same
    EXPECT_EQ(d->items[1].checked, 1);
    key(key_escape);
    EXPECT_FALSE(top_dialog());
    EXPECT_EQ(choice, 1);
}

int refusals = 0;
// A nonzero result refuses. The first call refuses whatever the text is, and later calls accept
// only "ok".
int refuse_first(dialog_state *, dialog_item_state *item) {
    if (refusals++ == 0) return 1;
    return std::strcmp(item->buffer, "ok") != 0;
}

TEST_F(FieldDialog, ARefusingValidatorKeepsTheDialogOpenWithItsFieldFocused) {
    refusals = 0;
    std::strcpy(data, "bad");
    dialog_spec *spec = new_dialog_spec(2);
    spec->title = "Test";
    spec->layout = lay_out_input_dialog;
    spec->udata = const_cast<char *>("Label");
    // On a field, function is a validator run before OK copies anything back; on a button it is
    // the action.
    spec->items[0] = {.kind = item_field, .function = refuse_first, .data_length = 10, .data = data};
    spec->items[1] = {
        .kind = item_button, .group = button_on_enter, .function = confirm_dialog, .label = "OK"};
    open_dialog(t.term, spec, collect_pointer_list(spec));
    dialog_state *d = top_dialog();
    // Moves the focus to OK first, so that finding it on item 0 after the refusal shows that the
    // dialog moved it back.
    key(key_tab);
    key(key_enter);
    ASSERT_EQ(top_dialog(), d);
    EXPECT_EQ(d->focused, 0);
    EXPECT_STREQ(data, "bad");
    // Ctrl+U deletes what stands before the cursor, here the whole "bad", and the corrected text
    // then passes the validator's second call.
    key('U', ctrl);
    type("ok");
    key(key_enter);
    EXPECT_FALSE(top_dialog());
    EXPECT_STREQ(data, "ok");
}

int closed_hooks = 0;
void count_close(dialog_state *) {
    ++closed_hooks;
}

TEST_F(DialogFixture, ClosingRunsTheCloseHookAndFreesWhatTheListHolds) {
    closed_hooks = 0;
    dialog_spec *spec = new_dialog_spec(1);
    spec->title = "Test";
    spec->layout = lay_out_message_box;
    const char *texts[] = {"Text", nullptr};
    spec->udata = texts;
    spec->close_hook = count_close;
    // Group 3 makes the button answer both keys: Escape closes this dialog, and Enter closes the
    // one in the event hook test.
    spec->items[0] = {.kind = item_button, .group = 3, .function = dismiss_dialog, .label = "OK"};
    char *owned = mem_strdup("owned by the dialog");
    // The list takes over both the spec and the string, so the test must not free either of them.
    open_dialog(t.term, spec, collect_pointer_list(spec, owned));
    key(key_escape);
    EXPECT_FALSE(top_dialog());
    EXPECT_EQ(closed_hooks, 1); // the sanitizer build sees a leak or a double free here
}

std::vector<int> hooked;
// Returning 0 consumes the event, and a nonzero result lets the dialog handle it. The kind is
// recorded first, so consumed events appear in the list too.
int hook_swallowing_escape(dialog_state *, input_event *event) {
    hooked.push_back(event->kind);
    return !(event->kind == event_key && event->x == key_escape);
}

TEST_F(FieldDialog, TheEventHookSeesEveryEventFirstAndMayConsumeIt) {
    hooked.clear();
    std::strcpy(data, "");
    dialog_spec *spec = new_dialog_spec(2);
    spec->title = "Test";
    spec->layout = lay_out_input_dialog;
    spec->udata = const_cast<char *>("Label");
    spec->event_hook = hook_swallowing_escape;
    spec->items[0] = {.kind = item_field, .data_length = 10, .data = data};
    spec->items[1] = {.kind = item_button, .group = 3, .function = dismiss_dialog, .label = "OK"};
    open_dialog(t.term, spec, collect_pointer_list(spec));
    // Without the hook this Escape would press OK, because the button's group 3 also covers
    // Escape.
    key(key_escape);
    ASSERT_TRUE(top_dialog());
    type("a");
    EXPECT_STREQ(top_dialog()->items[0].buffer, "a");
    key(key_enter);
    EXPECT_FALSE(top_dialog());
    // The five entries are the start event sent on opening, the swallowed Escape, the "a", the
    // Enter and the close event that Enter brings about.
    EXPECT_EQ(hooked, (std::vector<int>{event_start, event_key, event_key, event_key, event_close}));
}

// Kept in a function so that EXPECT_EXIT can run all of it in the child process, with a terminal
// created there.
void open_unknown_item() {
    testing::terminal_fixture t;
    t.start(80, 25);
    dialog_spec *spec = new_dialog_spec(1);
    spec->title = "Test";
    spec->layout = lay_out_message_box;
    static const char *texts[] = {"Text", nullptr};
    spec->udata = texts;
    spec->items[0] = {.kind = 7, .label = "?"};
    // No pointer list is given because the process is expected to exit during this call, so the
    // dialog never gets to free its spec.
    open_dialog(t.term, spec, nullptr);
}

TEST(DialogItems, AnUnknownItemKindIsAnInternalError) {
    // The message names the drawing function, so the unknown kind is noticed when the item is
    // first displayed, without any key being sent.
    EXPECT_EXIT(open_unknown_item(), ::testing::ExitedWithCode(127), "display_dlg_item: unknown item: 7");
}

} // namespace
} // namespace norvo
