// Message boxes and input dialogs as the rest of the program opens them, pointer lists, input
// history rules (newest first, duplicates replaced at a terminal, the 4096-line limit, UTF-8) and
// the validators with their messages; the address check binds only loopback addresses.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/codepages.h"
#include "core/memory.h"
#include "core/os.h"
#include "dialog_fixture.h"

namespace norvo {
namespace {

using testing::DialogFixture;

// Log of button callbacks in order, shared by the tests here and emptied in SetUp. An entry names
// the callback, then udata2, then for input dialogs the text.
std::vector<std::string> calls;
// Like the other three callbacks, it needs udata2 to be a non-null C string. Tests that pass a
// null udata2 therefore must not reach these callbacks.
void press_yes(void *udata2) {
    calls.push_back(std::string("yes:") + static_cast<const char *>(udata2));
}
void press_no(void *udata2) {
    calls.push_back(std::string("no:") + static_cast<const char *>(udata2));
}
void on_ok(void *udata2, char *text) {
    calls.push_back(std::string("ok:") + static_cast<const char *>(udata2) + ":" + text);
}
void on_cancel(void *udata2, char *text) {
    calls.push_back(std::string("cancel:") + static_cast<const char *>(udata2) + ":" + text);
}

// Gives each test its own input history and makes sure that nothing opened on top of the bottom
// window outlives it.
struct BoxTest : DialogFixture {
    input_history history{};
    void SetUp() override {
        DialogFixture::SetUp();
        calls.clear();
    }
    // The order matters: input dialogs are given a pointer to history, so the windows go first,
    // then the history lines, and the terminal last.
    void TearDown() override {
        while (window_count() > 1) remove_window(top());
        free_history_lines(&history);
        DialogFixture::TearDown();
    }
    // Copies the history, newest first. The list is circular with history.lines as its head, but
    // next is null until the first line is added, so that case is checked before walking.
    std::vector<std::string> lines() {
        std::vector<std::string> v;
        if (history.lines.next)
            for (input_history_line *l = history.lines.next; l != &history.lines; l = l->next)
                v.push_back(l->text);
        return v;
    }
};

TEST_F(BoxTest, ANullCaptionLeavesItsButtonOut) {
    // The count 3 includes the button with the null caption, because the arguments still hold its
    // three values: caption, function and flags. The text is given in pieces up to the first null
    // and joined to "Go on?".
    message_box(t.term, nullptr, "Question", 0, "Go ", "on?", nullptr, (void *)"u", 3, "Yes", press_yes, 1,
                nullptr, press_no, 0, "No", press_no, 2);
    dialog_state *d = top_dialog();
    ASSERT_TRUE(d);
    ASSERT_EQ(d->count, 2);
    EXPECT_STREQ(d->items[0].spec->label, "Yes");
    EXPECT_STREQ(d->items[1].spec->label, "No");
    EXPECT_EQ(top_message(), "Go on?");
    // Escape presses the button with flag 2, here No, and Enter in the second box presses Yes with
    // flag 1. calls is not cleared between the two, so both entries are expected at the end.
    key(key_escape);
    EXPECT_EQ(calls, std::vector<std::string>{"no:u"});
    EXPECT_FALSE(top_dialog());
    message_box(t.term, nullptr, "Question", 0, "Go on?", nullptr, (void *)"v", 2, "Yes", press_yes, 1, "No",
                press_no, 2);
    key(key_enter);
    EXPECT_EQ(calls, (std::vector<std::string>{"no:u", "yes:v"}));
}

// Match function for message_box_open. It compares contents, so equal strings at different
// addresses match; neither argument may be null.
bool same_text(void *argument, void *udata2) {
    return !std::strcmp(static_cast<const char *>(argument), static_cast<const char *>(udata2));
}

TEST_F(BoxTest, MessageBoxOpenMatchesTheTitlePointerAndTheMatchFunction) {
    // The title is compared by address, so the same array has to be used for opening and for
    // asking. A copy with equal characters does not match, as the last check shows.
    static const char title[] = "Question";
    EXPECT_EQ(message_box_open(t.term, title, nullptr, nullptr), 0);
    message_box(t.term, nullptr, title, 0, "Text", nullptr, (void *)"host-a", 1, "OK", nullptr, 3);
    EXPECT_EQ(message_box_open(t.term, title, nullptr, nullptr), 1);
    // With a match function, the title alone no longer suffices: the box must also have fitting
    // data. This tells apart boxes with one title for different hosts.
    EXPECT_EQ(message_box_open(t.term, title, same_text, (void *)"host-a"), 1);
    EXPECT_EQ(message_box_open(t.term, title, same_text, (void *)"host-b"), 0);
    std::string copy = title;
    EXPECT_EQ(message_box_open(t.term, copy.c_str(), nullptr, nullptr), 0);
}

TEST_F(BoxTest, ThePointerListOfABoxIsFreedWithIt) {
    char *piece = mem_strdup("owned text");
    pointer_list *list = collect_pointer_list(piece);
    // The list is passed by address because adding pointers may move it. The three strings now
    // belong to the list, and piece remains usable as the box's text while the list lives.
    extend_pointer_list(&list, mem_strdup("another"), mem_strdup("third"));
    EXPECT_EQ(list->count, 3);
    // Hands the list to the box. It may be read while the box is open, as below, but after the
    // closing key both list and piece are gone.
    message_box(t.term, list, "Test", 0, piece, nullptr, nullptr, 1, "OK", nullptr, 3);
    EXPECT_EQ(list->count, 4); // and the dialog_spec
    key(key_enter);
    EXPECT_FALSE(top_dialog()); // the sanitizer build reports anything left behind
}

// Announces two buttons and passes the three values of just one.
void bad_shape(terminal *term) {
    message_box(term, nullptr, "Test", 0, "Text", nullptr, nullptr, 2, "OK", nullptr, 3);
}

TEST(MessageBoxArguments, ACountThatDoesNotMatchTheButtonsIsAnInternalError) {
    EXPECT_EXIT(
        {
            testing::terminal_fixture t;
            t.start(80, 25);
            bad_shape(t.term);
        },
        ::testing::ExitedWithCode(127), "message_box: arguments out of order");
}

TEST_F(BoxTest, InputDialogEnterValidatesRemembersAndCallsOk) {
    // The capacity is 8, the start text "7" and the accepted range 1 to 100; these limits are
    // passed to the validator through the dialog.
    open_input_dialog(t.term, nullptr, "Test", "Number", (void *)"u", &history, 8, "7", 1, 100,
                      validate_number_field, 2, "OK", on_ok, "Cancel", on_cancel);
    dialog_state *d = top_dialog();
    ASSERT_TRUE(d);
    EXPECT_STREQ(d->items[0].buffer, "7");
    // The field now holds "7x", which is no number. Enter must therefore run neither the OK
    // function nor the history.
    type("x");
    key(key_enter);
    // Refused: a message box over the dialog, which stays with its field focused.
    EXPECT_EQ(top_title(), "Bad number");
    EXPECT_EQ(top_message(), "Number expected in field");
    // Closes the message box. The dialog beneath must be the same object with its text intact, so
    // Backspace removes the x and typing 2 gives "72".
    key(key_enter);
    ASSERT_EQ(top_dialog(), d);
    EXPECT_EQ(d->focused, 0);
    EXPECT_TRUE(calls.empty());
    key(key_backspace);
    type("2");
    key(key_enter);
    EXPECT_EQ(calls, std::vector<std::string>{"ok:u:72"});
    EXPECT_EQ(lines(), std::vector<std::string>{"72"});
    EXPECT_EQ(window_count(), 1);
}

TEST_F(BoxTest, InputDialogEscapeCallsCancelWithTheTextWithoutValidating) {
    open_input_dialog(t.term, nullptr, "Test", "Number", (void *)"u", &history, 8, nullptr, 1, 100,
                      validate_number_field, 2, "OK", on_ok, "Cancel", on_cancel);
    type("abc");
    // "abc" would be refused by the validator, yet Cancel gets it unchanged and it is not
    // remembered in the history.
    key(key_escape);
    EXPECT_EQ(calls, std::vector<std::string>{"cancel:u:abc"});
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(window_count(), 1);
}

TEST_F(BoxTest, InputDialogButtonsAndDefaultTextCutToTheCapacity) {
    open_input_dialog(t.term, nullptr, "Test", "Label", (void *)"u", nullptr, 4, "abcdef", 0, 0, nullptr, 3,
                      "OK", on_ok, "More", on_ok, "Cancel", on_cancel);
    dialog_state *d = top_dialog();
    ASSERT_EQ(d->count, 4);
    // The capacity of 4 counts the terminating zero, so three characters of "abcdef" remain.
    EXPECT_STREQ(d->items[0].buffer, "abc");
    // Item 0 is the field and the buttons follow. The first button answers Enter, the last of
    // several answers Escape, and one in between answers neither. The Escape button runs its
    // function directly, while the others go through the validating confirm_input_dialog.
    EXPECT_EQ(d->items[1].spec->group, button_on_enter);
    EXPECT_EQ(d->items[2].spec->group, 0);
    EXPECT_EQ(d->items[3].spec->group, button_on_escape);
    EXPECT_EQ(d->items[1].spec->function, confirm_input_dialog);
    EXPECT_EQ(d->items[2].spec->function, confirm_input_dialog);
    EXPECT_EQ(d->items[3].spec->function, run_input_button);
    remove_window(top());
    open_input_dialog(t.term, nullptr, "Test", "Label", (void *)"u", nullptr, 4, nullptr, 0, 0, nullptr, 1,
                      "OK", on_ok);
    d = top_dialog();
    // A lone button is both first and last; the Enter role wins, so it still validates and Escape
    // has nothing to press.
    EXPECT_EQ(d->items[1].spec->group, button_on_enter);
    EXPECT_EQ(d->items[1].spec->function, confirm_input_dialog);
    key(key_escape); // a single button is not pressed by Escape
    EXPECT_EQ(top_dialog(), d);
}

TEST_F(BoxTest, HistoryIsNewestFirstAndATerminalLineReplacesEqualOlderOnes) {
    remember_input(t.term, &history, "a");
    remember_input(t.term, &history, "b");
    // The second "a" removes the older one before going to the front, so the list becomes a, b and
    // the count stays at 2.
    remember_input(t.term, &history, "a");
    EXPECT_EQ(lines(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(history.count, 2);
    // Lines from the history file keep their duplicates.
    remember_input(nullptr, &history, "b");
    EXPECT_EQ(lines(), (std::vector<std::string>{"b", "a", "b"}));
    // An empty line, a null line and a null history are all ignored without harm, so callers need
    // not check for them.
    remember_input(t.term, &history, "");
    remember_input(t.term, &history, nullptr);
    remember_input(t.term, nullptr, "x");
    EXPECT_EQ(history.count, 3);
}

TEST_F(BoxTest, The4097thDistinctLineDropsTheOldest) {
    // The buffer is reused for each line, so the history has to keep its own copy of the text.
    char text[16];
    for (int i = 0; i < 4096; ++i) {
        std::snprintf(text, sizeof text, "line %d", i);
        remember_input(t.term, &history, text);
    }
    EXPECT_EQ(history.count, 4096);
    EXPECT_STREQ(history.lines.prev->text, "line 0");
    remember_input(t.term, &history, "newest");
    EXPECT_EQ(history.count, 4096);
    EXPECT_STREQ(history.lines.next->text, "newest");
    EXPECT_STREQ(history.lines.prev->text, "line 1");
}

TEST_F(BoxTest, ALineTypedAtATerminalIsStoredInUtf8AndRecalledInItsCodePage) {
    int latin1 = find_codepage_by_name("ISO-8859-1");
    ASSERT_GE(latin1, 0);
    // The terminal's code page decides how typed bytes are read: 0xe9 is one character in
    // ISO-8859-1 and is stored as the two bytes c3 a9.
    t.term->default_codepage = latin1;
    remember_input(t.term, &history, "caf\xe9");
    EXPECT_EQ(lines(), std::vector<std::string>{"caf\xc3\xa9"});
    // A line outside any list is enough here, since just its text is needed. The text is UTF-8, as
    // in a stored history line.
    input_history_line line = {nullptr, nullptr, const_cast<char *>("caf\xc3\xa9s")};
    // A width of 5 leaves room for 4 characters, so the final s is cut off. The result is a new
    // string in the terminal's code page, which the caller frees with mem_free.
    char *fitted = fit_text_to_width(t.term, &line, 5);
    EXPECT_STREQ(fitted, "caf\xe9");
    mem_free(fitted);
    t.term->default_codepage = utf8_codepage;
    fitted = fit_text_to_width(t.term, &line, 5); // 4 bytes would end inside the two-byte e
    EXPECT_STREQ(fitted, "caf");
    mem_free(fitted);
}

// One validator call with its limits and expected outcome. title and message are either both set
// or both null; the loop looks at title alone to decide whether a refusal is expected.
struct validator_case {
    int (*validator)(dialog_state *, dialog_item_state *);
    int minimum, maximum;
    const char *text;
    const char *title, *message; // null: accepted
};

TEST_F(BoxTest, ValidatorsAcceptOrExplain) {
    // Limits of fractions are in hundredths: "0.25" counts as 25 and is below 50, "1.5" as 150 is
    // above 100. Hex "100" is 256 and exceeds 255. The twenty nines do not fit in 64 bits and must
    // be reported as out of range, not wrapped around.
    const validator_case cases[] = {
        {validate_number_field, 1, 100, "42", nullptr, nullptr},
        {validate_number_field, 1, 100, "100", nullptr, nullptr},
        {validate_number_field, 1, 100, " 7", nullptr, nullptr},
        {validate_number_field, 1, 100, "", "Bad number", "Number expected in field"},
        {validate_number_field, 1, 100, "abc", "Bad number", "Number expected in field"},
        {validate_number_field, 1, 100, "4x", "Bad number", "Number expected in field"},
        {validate_number_field, 1, 100, "150", "Bad number", "Number out of range"},
        {validate_number_field, 1, 100, "0", "Bad number", "Number out of range"},
        {validate_number_field, 1, 100, "-5", "Bad number", "Number out of range"},
        {validate_number_field, 1, 100, "99999999999999999999", "Bad number", "Number out of range"},
        {validate_hex_field, 0, 255, "ff", nullptr, nullptr},
        {validate_hex_field, 0, 255, "0x10", nullptr, nullptr},
        {validate_hex_field, 0, 255, "100", "Bad number", "Number out of range"},
        {validate_hex_field, 0, 255, "g", "Bad number", "Number expected in field"},
        {validate_fraction_field, 0, 100, "0.5", nullptr, nullptr},
        {validate_fraction_field, 0, 100, "1", nullptr, nullptr},
        {validate_fraction_field, 0, 100, "0", nullptr, nullptr},
        {validate_fraction_field, 0, 100, "1.5", "Bad number", "Number out of range"},
        {validate_fraction_field, 0, 100, ".5", "Bad number", "Number expected in field"},
        {validate_fraction_field, 0, 100, "-1", "Bad number", "Number expected in field"},
        {validate_fraction_field, 0, 100, "1e1", "Bad number", "Number expected in field"},
        {validate_fraction_field, 0, 100, "", "Bad number", "Number expected in field"},
        {validate_fraction_field, 50, 100, "0.25", "Bad number", "Number out of range"},
        {validate_nonblank_field, 0, 0, " a", nullptr, nullptr},
        {validate_nonblank_field, 0, 0, "", "Bad string", "Empty string not allowed"},
        {validate_nonblank_field, 0, 0, "  \t", "Bad string", "Empty string not allowed"},
        {validate_ip_field, 0, 0, "", nullptr, nullptr},
        {validate_ip_field, 0, 0, "127.0.0.1", nullptr, nullptr},
        {validate_ip_field, 0, 0, "300.1.1.1", "Bad IP address", "Invalid IP address syntax"},
        {validate_ip_field, 0, 0, "1.2.3", "Bad IP address", "Invalid IP address syntax"},
        {validate_ip_field, 0, 0, "localhost", "Bad IP address", "Invalid IP address syntax"},
    };
    for (const auto &c : cases) {
        // The capacity of 32 holds the longest text of the table uncut, so the validator sees it
        // as written.
        open_input_dialog(t.term, nullptr, "Test", "Label", nullptr, nullptr, 32, c.text, c.minimum,
                          c.maximum, c.validator, 1, "OK", on_ok);
        dialog_state *d = top_dialog();
        // Called directly instead of through Enter, so the return value can be checked: 1 refuses
        // and has opened a message box, 0 accepts and opens nothing.
        int refused = c.validator(d, &d->items[0]);
        EXPECT_EQ(refused, c.title ? 1 : 0) << c.text;
        if (c.title) {
            EXPECT_EQ(top_title(), c.title) << c.text;
            EXPECT_EQ(top_message(), c.message) << c.text;
            ASSERT_EQ(top_dialog()->count, 1);
            // The label may be held in a form meant for translation, so it is turned into its
            // English text before comparing.
            EXPECT_STREQ(english_text(top_dialog()->items[0].spec->label), "Cancel");
            EXPECT_EQ(top_dialog()->items[0].spec->group, 3);
            remove_window(top());
        }
        // Holds in both cases: after a refusal the message box has just been removed, and after
        // acceptance there was none.
        EXPECT_EQ(top_dialog(), d) << c.text;
        remove_window(top());
    }
}

TEST_F(BoxTest, AnAddressCheckShortOfDescriptorsCountsAsAccepted) {
    open_input_dialog(t.term, nullptr, "Test", "Label", nullptr, nullptr, 32, "127.0.0.1", 0, 0,
                      validate_ip_field, 1, "OK", on_ok);
    dialog_state *d = top_dialog();
    // Makes the next attempts to get a descriptor fail, so the check cannot find out whether the
    // address is usable. That must not be held against the user's input.
    simulate_descriptor_shortage(1000);
    EXPECT_EQ(validate_ip_field(d, &d->items[0]), 0);
    // The simulated shortage is global state and has to be switched off again, or later tests in
    // the same process would run into it.
    simulate_descriptor_shortage(0);
    // The input dialog is still on top, which shows that no error box was opened.
    EXPECT_EQ(top_dialog(), d);
}

} // namespace
} // namespace norvo
