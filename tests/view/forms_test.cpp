// Forms in the document view: the encoders, the submission URL built from a synthetic document's
// controls, the field editor's keys, and the copy of a select's option menu.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/input_event.h"
#include "core/codepages.h"
#include "core/os.h"
#include "core/strings.h"
#include "dialogs/menu.h"
#include "view/forms.h"
#include "view_fixture.h"

namespace norvo {
namespace {

using testing::synthetic_document;
using testing::view_fixture;

// Takes over a string from the library's allocator: copies it, frees it and answers the copy, so a
// test can compare it in one expression. Null becomes "(null)", which keeps "no URL at all" apart
// from an empty string.
std::string take(char *s) {
    std::string out = s ? s : "(null)";
    if (s) mem_free(s);
    return out;
}

// The append functions grow the buffer through the pointer and keep its length beside it, so both
// go in by address, the length starts at 0 for the fresh string, and `out` is read only after the
// call, when it may have moved.
std::string urlencoded(const char *text) {
    char *out = str_new();
    int length = 0;
    urlencode_append(text, &out, &length);
    return take(out);
}

// The three marks are '-', '.' and '_'; even '~' is escaped. A space turns into '+', so a real '+'
// has to become %2B to stay distinct. Bytes from 0x80 up are escaped one by one with two uppercase
// hex digits.
TEST(FormEncoders, UrlencodeKeepsOnlyLettersDigitsAndThreeMarks) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"a b", "a+b"},
        {"x&y=z", "x%26y%3Dz"},
        {"Az09-._", "Az09-._"},
        {"~*'()/?#%+", "%7E%2A%27%28%29%2F%3F%23%25%2B"},
        {"\r\n\t", "%0D%0A%09"},
        {"\xe9\xff", "%E9%FF"},
        {"", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(urlencoded(c.in), c.out) << c.in;
}

TEST(FormEncoders, LineFeedsBecomeCrLf) {
    EXPECT_EQ(take(lf_to_crlf("a\nb\n\nc")), "a\r\nb\r\n\r\nc");
    // Each line feed gets a carriage return without a look at the byte before it, so text that
    // already has CR LF ends up with two carriage returns. The function expects text with bare
    // line feeds.
    EXPECT_EQ(take(lf_to_crlf("a\r\nb")), "a\r\r\nb");
    EXPECT_EQ(take(lf_to_crlf("")), "");
}

// A double quote would close the quoted parameter and a line break would begin a new header line,
// so those three bytes are escaped as %22, %0D and %0A. Colon, slash, space and backslash pass
// through unchanged.
TEST(FormEncoders, PartNamesCannotEndTheirParameterOrStartAHeader) {
    char *out = str_new();
    int length = 0;
    append_quoted_part_name("a\"b\r\nContent-Type: evil\r\n\r\nx\\y", &out, &length);
    EXPECT_EQ(take(out), "a%22b%0D%0AContent-Type: evil%0D%0A%0D%0Ax\\y");
}

// The boundary is exactly 56 bytes and is read by length, not as a terminated string; the array
// has no room for a final zero.
std::string boundary_for(const std::string &body) {
    char b[56];
    choose_multipart_boundary(body.data(), body.size(), b);
    return std::string(b, 56);
}

// Builds the expected boundary: 27 dashes, then the number padded with zeros to 29 digits, 56
// bytes in all. counter("12") is 27 dashes, 27 zeros and "12". `digits` must not be longer than
// 29, or the unsigned subtraction wraps.
std::string counter(const std::string &digits) {
    return std::string(27, '-') + std::string(29 - digits.size(), '0') + digits;
}

TEST(FormEncoders, BoundaryIsTheFirstCounterValueNotInTheBody) {
    EXPECT_EQ(boundary_for(""), counter("0"));
    EXPECT_EQ(boundary_for("abc" + counter("0") + "def"), counter("1"));
    // Occurrences in any order; a longer run of dashes still holds the boundary at its end.
    EXPECT_EQ(boundary_for(counter("1") + "--" + counter("0") + "x" + counter("3")), counter("2"));
    // The body starts with 31 dashes, so the match begins at offset 4. A search that tried only
    // the first dash of a run would miss it and answer 0.
    EXPECT_EQ(boundary_for("----" + counter("0")), counter("1"));
    // The boundary at the very end of the body counts; one digit short does not.
    EXPECT_EQ(boundary_for(counter("0").substr(0, 55)), counter("0"));
    // Values far above the number of occurrences are never in the way.
    EXPECT_EQ(boundary_for(std::string(27, '-') + "1" + std::string(28, '0')), counter("0"));
    // Many consecutive values: one pass, then the first free one.
    std::string many;
    // The body holds the values 0 to 1999 without a gap, which makes 2000 the first free one.
    for (int i = 0; i < 2000; ++i) many += counter(std::to_string(i)) + "\r\n";
    EXPECT_EQ(boundary_for(many), counter("2000"));
}

// A document with one form whose controls the tests add in source order.
struct form_document {
    // Members are built in this order, so both the view and the document exist when the
    // constructor body shows one in the other; they are destroyed in reverse, the document first.
    view_fixture f;
    synthetic_document doc{{"x"}};
    // Grows by 10 with each added control, and the source position is always 100 more: the first
    // control gets 10 and 110, the second 20 and 120. The order of the add calls is therefore the
    // source order that submission must follow.
    int next_position = 10;

    form_document() { f.show(doc.d); }

    // Adds a control to the single form, number 100. Name and action are copied, so callers may
    // pass temporary strings; null stays null, which means a control without a name or a form
    // without an action.
    form_item *add(int type, const char *name, const char *value = nullptr, int method = form_get,
                   const char *action = "http://h/find") {
        form_item *item = doc.add_form_item(type, value);
        item->form_number = 100;
        item->position = next_position;
        item->source_position = 100 + next_position;
        next_position += 10;
        item->method = method;
        item->action = action ? mem_strdup(action) : nullptr;
        item->name = name ? mem_strdup(name) : nullptr;
        // No limit by default, so typing is never refused unless a test lowers this itself.
        item->maximum_length = no_maximum_length;
        return item;
    }
    // The view's state of a control is separate from the form item: the item keeps the default
    // value, the state what the user typed or chose. Repeated calls lead to the same state, which
    // is why tests can change it here and submit afterwards.
    form_field_state *state(form_item *item) { return field_state_of(&f.root, item); }
    // Replaces the typed value as if the user had entered it, leaving the cursor at its end. In
    // text controls `state` is the cursor's byte offset; in check boxes and radio buttons it is 1
    // or 0, and in a select the option's index. The layout is dropped because its line offsets
    // belong to the old text.
    void set(form_item *item, const char *value) {
        form_field_state *s = state(item);
        mem_free(s->value);
        s->value = mem_strdup(value);
        s->state = static_cast<int>(std::strlen(value));
        drop_textarea_layout(s);
    }
    std::string submit(form_item *button) { return take(build_submit_url(&f.ses, &f.root, button)); }
};

// The data goes in front of '#', joined by '?' when the action has no query, by '&' when it has
// one, and by nothing when it already ends in '?' or '&'. A javascript: action comes back without
// data. The button has no name and so adds no pair.
TEST(BuildSubmitUrl, GetAppendsTheDataBeforeTheFragment) {
    const struct {
        const char *action, *url;
    } cases[] = {
        {"http://h/find#top", "http://h/find?q=a+b&n=x%26y#top"},
        {"http://h/find?", "http://h/find?q=a+b&n=x%26y"},
        {"http://h/find?a=1&", "http://h/find?a=1&q=a+b&n=x%26y"},
        {"http://h/find?a=1", "http://h/find?a=1&q=a+b&n=x%26y"},
        {"http://h/find?a=1#f", "http://h/find?a=1&q=a+b&n=x%26y#f"},
        {"javascript:go()", "javascript:go()"},
    };
    // The form document lives inside the loop body, so each case starts with a fresh form and its
    // fixture is gone before the next one is built.
    for (const auto &c : cases) {
        form_document fd;
        fd.set(fd.add(control_text, "q", nullptr, form_get, c.action), "a b");
        fd.set(fd.add(control_text, "n", nullptr, form_get, c.action), "x&y");
        form_item *go = fd.add(control_submit, nullptr, "Go", form_get, c.action);
        EXPECT_EQ(fd.submit(go), c.url) << c.action;
    }
}

// Left out are the unchecked box and radio button, the select without options, the control with an
// empty name, the disabled one, the plain and reset buttons, and the submit and image buttons that
// were not pressed.
TEST(BuildSubmitUrl, WhichControlsAreSentAndInWhatOrder) {
    form_document fd;
    form_item *on = fd.add(control_checkbox, "on", "yes");
    form_item *off = fd.add(control_checkbox, "off", "no");
    form_item *r1 = fd.add(control_radio, "r", "1");
    form_item *r2 = fd.add(control_radio, "r", "2");
    fd.add(control_select, "empty"); // no options: left out
    form_item *sel = fd.add(control_select, "s", "b");
    testing::set_options(sel, {{"a", "A"}, {"b", "B"}});
    fd.add(control_hidden, "h", "line\nbreak");
    fd.add(control_text, "", "no name");
    form_item *disabled = fd.add(control_text, "d", "x");
    disabled->state = control_disabled;
    fd.add(control_button, "b", "never");
    fd.add(control_reset, "reset", "Reset");
    form_item *first = fd.add(control_submit, "first", "One");
    form_item *second = fd.add(control_submit, "second", "Two");
    form_item *image = fd.add(control_image, "go", "");
    form_item *named_image = fd.add(control_image, "im", "v");
    fd.state(on)->state = 1;
    fd.state(off)->state = 0;
    fd.state(r1)->state = 0;
    fd.state(r2)->state = 1;
    // The select contributes "b" although its state was never touched: its default value picks the
    // option. The hidden value's line feed is sent as CR LF.
    const std::string common = "http://h/find?on=yes&r=2&s=b&h=line%0D%0Abreak";
    EXPECT_EQ(fd.submit(second), common + "&second=Two");
    EXPECT_EQ(fd.submit(first), common + "&first=One");
    // An image button sends its name with .x and .y, both 1 here. A third pair with the plain name
    // follows only when the button has a value: "im" has "v", "go" has an empty one.
    EXPECT_EQ(fd.submit(image), common + "&go.x=1&go.y=1");
    EXPECT_EQ(fd.submit(named_image), common + "&im.x=1&im.y=1&im=v");
}

TEST(BuildSubmitUrl, ManyControlsComeInDocumentOrder) {
    // The document's list is newest first; one stable sort puts 3000 controls in source order.
    form_document fd;
    std::string want = "http://h/find?";
    for (int i = 0; i < 3000; ++i) {
        std::string name = "f" + std::to_string(i);
        fd.add(control_hidden, name.c_str(), "v");
        // Only the first pair goes without '&', since the '?' is already in `want`.
        want += (i ? "&" : "") + name + "=v";
    }
    form_item *go = fd.add(control_submit, nullptr, "Go");
    EXPECT_EQ(fd.submit(go), want);
}

// With 5 columns, "one two" is too long and breaks at its space, which the hard wrap (2) replaces
// with CR LF; "three" fits exactly and gets no extra break.
TEST(BuildSubmitUrl, HardWrappedTextAreaIsSentWithItsBreaks) {
    form_document fd;
    form_item *area = fd.add(control_textarea, "t");
    area->columns = 5;
    area->rows = 3;
    area->wrap = 2;
    fd.set(area, "one two\nthree");
    form_item *go = fd.add(control_submit, nullptr, "Go");
    EXPECT_EQ(fd.submit(go), "http://h/find?t=one%0D%0Atwo%0D%0Athree");
    // The typed value is kept; soft wrap sends it as typed.
    EXPECT_STREQ(fd.state(area)->value, "one two\nthree");
    // With soft wrap the break exists only on screen, so the space is sent as '+' and just the
    // typed newline becomes CR LF.
    area->wrap = 1;
    EXPECT_EQ(fd.submit(go), "http://h/find?t=one+two%0D%0Athree");
}

// The expected form of a POST body. The loop variable is unsigned because a negative char, such as
// 0xE9 where char is signed, would give an index outside the table.
std::string hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The text is typed in the terminal's UTF-8 and must be converted before it is escaped: C3 A9
// becomes the single byte E9, then "%E9". Escaping first would send %C3%A9. The result packs the
// request into one string: URL, a byte 1, the content type, a newline and the body in hex.
TEST(BuildSubmitUrl, PostConvertsTypedTextIntoTheDocumentsCodePage) {
    form_document fd;
    fd.f.profile.codepage = utf8_codepage;
    fd.doc.d->codepage = find_codepage_by_name("ISO-8859-1");
    // The lookup answers a negative number for an unknown name; without this stop the test would
    // go on with an invalid code page.
    ASSERT_GE(fd.doc.d->codepage, 0);
    fd.set(fd.add(control_text, "q", nullptr, form_post, "http://h/p"), "\xc3\xa9");
    form_item *go = fd.add(control_submit, nullptr, "Go", form_post, "http://h/p");
    EXPECT_EQ(fd.submit(go), std::string("http://h/p\1application/x-www-form-urlencoded\n") + hex("q=%E9"));
    // Checks the helper against a value worked out by hand: q is 71, = is 3d, % is 25, E is 45 and
    // 9 is 39. Otherwise a mistake in hex() could hide in both the helper and the expectation.
    EXPECT_EQ(hex("q=%E9"), "713d254539");
}

// Each part opens with two dashes and the boundary, and the last delimiter has two more dashes
// after it; the header names the boundary without them. Values go in unescaped, while the quote in
// the first name is escaped. An empty file control still sends its part, with an empty file name
// and no content.
TEST(BuildSubmitUrl, MultipartBody) {
    form_document fd;
    const char *action = "http://h/up";
    fd.set(fd.add(control_text, "a\"b", nullptr, form_post_multipart, action), "t\nx");
    fd.add(control_file, "f", nullptr, form_post_multipart, action); // empty: no file read
    form_item *go = fd.add(control_submit, "go", "Send", form_post_multipart, action);
    const std::string b = counter("0");
    const std::string body =
        "--" + b + "\r\nContent-Disposition: form-data; name=\"a%22b\"\r\n\r\nt\nx\r\n" + "--" + b +
        "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"\"\r\n\r\n\r\n" + "--" + b +
        "\r\nContent-Disposition: form-data; name=\"go\"\r\n\r\nSend\r\n" + "--" + b + "--\r\n";
    EXPECT_EQ(fd.submit(go), "http://h/up\1multipart/form-data; boundary=" + b + "\n" + hex(body));
}

// Building the URL for a reset button has a side effect: it puts the default values back, then
// answers null. Null also comes back for a missing button and for a button without an action, even
// though the text field of the same form has one.
TEST(BuildSubmitUrl, ResetButtonResetsAndNoActionSendsNothing) {
    form_document fd;
    form_item *q = fd.add(control_text, "q", "orig");
    form_item *reset = fd.add(control_reset, nullptr, "Reset");
    fd.set(q, "typed");
    EXPECT_EQ(fd.submit(reset), "(null)");
    EXPECT_STREQ(fd.state(q)->value, "orig");
    form_item *lone = fd.add(control_submit, nullptr, "Go", form_get, nullptr);
    EXPECT_EQ(fd.submit(lone), "(null)");
    EXPECT_EQ(take(build_submit_url(&fd.f.ses, &fd.f.root, nullptr)), "(null)");
}

// The field editor on a text field or area entry of a form document.
struct editor : form_document {
    form_item *item;
    doc_link *link;

    // Serves both kinds of field: `size` is the width of a single-line field, `columns` and `rows`
    // the shape of an area. The link gets one cell for each place the field covers, row by row:
    // with 10 columns that is 10 cells for a text field and 30 for an area.
    explicit editor(int type, const char *value, int columns = 10, int wrap = 0) {
        item = add(type, "e", value);
        item->size = columns;
        item->columns = columns;
        item->rows = 3;
        item->wrap = wrap;
        int kind = type == control_textarea ? link_area : link_field;
        std::vector<cell_position> cells;
        for (int r = 0; r < (type == control_textarea ? 3 : 1); ++r)
            for (int c = 0; c < columns; ++c) cells.push_back({c, r});
        doc.set_lines({std::string(static_cast<std::size_t>(columns), '_'),
                       std::string(static_cast<std::size_t>(columns), '_'),
                       std::string(static_cast<std::size_t>(columns), '_')});
        doc.add_link(kind, cells, 0x38, item);
        doc.index();
        // Taken only after the link is added and indexed, since it points into the document's own
        // array. The entry is then made the current link.
        link = &doc.d->links[0];
        f.root.vs->current_link = 0;
    }
    // Sends one key to the editor. The answer 1 means the field took the key, even if nothing
    // changed; 0 leaves it to the caller, for example to scroll the document.
    int key(int code, int modifiers = 0) {
        input_event e{event_key, code, modifiers, 0};
        return edit_form_field(&f.ses, &f.root, link, &e);
    }
    form_field_state *st() { return state(item); }
    void cursor(int at) { st()->state = at; }
};

TEST(FieldEditor, CtrlUCutsBeforeTheCursor) {
    editor e(control_text, "hello");
    e.cursor(2);
    EXPECT_EQ(e.key('u', modifier_ctrl), 1);
    EXPECT_STREQ(e.st()->value, "llo");
    EXPECT_EQ(e.st()->state, 0);
    EXPECT_EQ(take(fetch_clipboard_text(e.f.term())), "he");
}

TEST(FieldEditor, PasswordsStayOffTheClipboard) {
    {
        editor e(control_password, "secret");
        // A known text in the clipboard makes any write by the password field visible, even an
        // empty one.
        store_clipboard_text(e.f.term(), "before");
        e.cursor(3);
        for (int k : {'b', 'x', 'u', 'k'}) {
            // Some of these keys cut text, so each round starts from the full value. The cursor
            // must be set afterwards because set() moves it to the end.
            e.set(e.item, "secret");
            e.cursor(3);
            EXPECT_EQ(e.key(k, modifier_ctrl), 1) << static_cast<char>(k);
            // The fetched text is a copy: take() frees it and the next fetch still finds "before".
            EXPECT_EQ(take(fetch_clipboard_text(e.f.term())), "before") << static_cast<char>(k);
        }
        EXPECT_EQ(e.key(key_insert, modifier_ctrl), 1);
        EXPECT_EQ(e.key(-324), 1);
        EXPECT_EQ(e.key(key_delete, modifier_shift), 1);
        EXPECT_STREQ(e.st()->value, ""); // the cut still empties the field
        EXPECT_EQ(take(fetch_clipboard_text(e.f.term())), "before");
    }
    // A text field copies. (One terminal fixture at a time.)
    editor t(control_text, "plain");
    EXPECT_EQ(t.key('b', modifier_ctrl), 1);
    EXPECT_EQ(take(fetch_clipboard_text(t.f.term())), "plain");
    free_clipboard_text();
}

TEST(FieldEditor, FullFieldAndReadOnlyTakeKeysWithoutChange) {
    editor e(control_text, "abc");
    e.item->maximum_length = 3;
    // A full field takes the key without inserting it; an answer of 0 would hand the letter to the
    // caller as if no field were there.
    EXPECT_EQ(e.key('d'), 1);
    EXPECT_STREQ(e.st()->value, "abc");
    e.item->maximum_length = no_maximum_length;
    e.item->state = control_read_only;
    EXPECT_EQ(e.key('d'), 1);
    EXPECT_EQ(e.key(key_backspace), 1);
    EXPECT_STREQ(e.st()->value, "abc");
    // The cursor starts at the end of the default value, offset 3, and the refused backspace has
    // not moved it, so one step left gives 2.
    EXPECT_EQ(e.key(key_left), 1); // the cursor still moves
    EXPECT_EQ(e.st()->state, 2);
    e.item->state = control_disabled;
    EXPECT_EQ(e.key('d'), 0);
}

// `field_edited` decides who gets Delete. At 0 the key is left to the document and the text stays;
// at 1 it removes the character under the cursor. Ctrl-D deletes whatever the flag says, as the
// last step shows with the flag back at 0.
TEST(FieldEditor, DeleteScrollsUntilTheFieldWasEdited) {
    editor e(control_text, "abc");
    e.cursor(0);
    e.f.root.field_edited = 0;
    EXPECT_EQ(e.key(key_delete), 0);
    EXPECT_STREQ(e.st()->value, "abc");
    e.f.root.field_edited = 1;
    EXPECT_EQ(e.key(key_delete), 1);
    EXPECT_STREQ(e.st()->value, "bc");
    e.f.root.field_edited = 0;
    EXPECT_EQ(e.key('d', modifier_ctrl), 1);
    EXPECT_STREQ(e.st()->value, "c");
}

TEST(FieldEditor, TypingMovingAndEditingAtTheCursor) {
    editor e(control_text, "ac");
    e.cursor(1);
    EXPECT_EQ(e.key('b'), 1);
    EXPECT_STREQ(e.st()->value, "abc");
    EXPECT_EQ(e.st()->state, 2);
    EXPECT_EQ(e.key(key_home), 1);
    EXPECT_EQ(e.st()->state, 0);
    EXPECT_EQ(e.key(key_left), 1); // taken at the start too
    EXPECT_EQ(e.st()->state, 0);
    EXPECT_EQ(e.key('e', modifier_ctrl), 1);
    EXPECT_EQ(e.st()->state, 3);
    EXPECT_EQ(e.key(key_backspace), 1);
    EXPECT_STREQ(e.st()->value, "ab");
    e.cursor(1);
    EXPECT_EQ(e.key('k', modifier_ctrl), 1);
    EXPECT_STREQ(e.st()->value, "a");
    // A single-line field has no use for Up, Enter or Alt with a letter, so they are passed back;
    // a text area does take Enter.
    EXPECT_EQ(e.key(key_up), 0);
    EXPECT_EQ(e.key(key_enter), 0);
    EXPECT_EQ(e.key('q', modifier_alt), 0);
    // Pasted text: newlines become spaces outside text areas.
    store_clipboard_text(e.f.term(), "x\ny");
    // The value is "a" with the cursor behind it, so the three pasted bytes follow and the newline
    // among them turns into a space.
    EXPECT_EQ(e.key('v', modifier_ctrl), 1);
    EXPECT_STREQ(e.st()->value, "ax y");
    free_clipboard_text();
}

// The layout has four lines: "one" starts at offset 0, "two" at 4, "abcde" at 8 and "fg" at 13;
// the text ends at 15. Moving down keeps the column, so 1 becomes 4 + 1 = 5 and then 8 + 1 = 9.
TEST(FieldEditor, TextAreaLinesUpDownEndAndCutLine) {
    // Columns 5, soft wrap: "one two" breaks at the space, "abcdefg" inside the word.
    editor e(control_textarea, "one two\nabcdefg", 5, 1);
    e.cursor(1); // "o|ne"
    EXPECT_EQ(e.key(key_down), 1);
    EXPECT_EQ(e.st()->state, 5); // "t|wo"
    EXPECT_EQ(e.key(key_down), 1);
    EXPECT_EQ(e.st()->state, 9); // "a|bcde"
    // Offset 13 would be the end of "abcde" but is already the start of "fg", so End stops at 12
    // to stay on its line.
    EXPECT_EQ(e.key(key_end), 1);
    EXPECT_EQ(e.st()->state, 12); // a hard break: one byte before the next line's start
    EXPECT_EQ(e.key(key_down), 1);
    EXPECT_EQ(e.st()->state, 15);  // "fg": column 4 is past its end, so its end
    EXPECT_EQ(e.key(key_down), 0); // last line
    EXPECT_EQ(e.key(key_home), 1);
    EXPECT_EQ(e.st()->state, 13);
    e.cursor(5);
    // In an area Ctrl-K cuts the whole line around the cursor, here offsets 4 to 7, and leaves the
    // cursor at the line's start. In a text field it cuts only from the cursor on.
    EXPECT_EQ(e.key('k', modifier_ctrl), 1); // "two" with its newline
    EXPECT_STREQ(e.st()->value, "one abcdefg");
    EXPECT_EQ(e.st()->state, 4);
    EXPECT_EQ(e.key(key_enter), 1);
    EXPECT_STREQ(e.st()->value, "one \nabcdefg");
    free_clipboard_text();
}

TEST(FieldEditor, ClickPutsTheCursorOnTheCharacter) {
    {
        editor e(control_textarea, "one two\nabcdefg", 5, 1);
        place_field_cursor(&e.f.root, e.link, 2, 2);
        EXPECT_EQ(e.st()->state, 10); // line "abcde", column 2
        // A click counts as editing, so a Delete after it works on the text instead of scrolling.
        EXPECT_EQ(e.f.root.field_edited, 1);
        place_field_cursor(&e.f.root, e.link, 4, 1);
        EXPECT_EQ(e.st()->state, 7); // past the end of "two": its end
    }
    editor t(control_text, "hello world", 5);
    // Six characters are scrolled out on the left, so the field shows "world"; column 2 is then
    // offset 6 + 2 = 8, the "r".
    t.st()->horizontal_scroll = 6;
    place_field_cursor(&t.f.root, t.link, 2, 0);
    EXPECT_EQ(t.st()->state, 8);
}

TEST(FieldEditor, WheelScrollsTheAreaAndPullsTheCursorIntoIt) {
    // Ten lines in an area of three rows and ten columns; the cursor on line 0, column 1.
    editor e(control_textarea, "a0\na1\na2\na3\na4\na5\na6\na7\na8\na9");
    e.cursor(1);
    input_event down{event_mouse, 0, 0, mouse_wheel_down};
    EXPECT_EQ(edit_form_field(&e.f.ses, &e.f.root, e.link, &down), 1);
    EXPECT_EQ(e.st()->vertical_scroll, 3);
    EXPECT_EQ(e.st()->state, 10); // line 3 ("a3" at 9), same column
    for (int i = 0; i < 5; ++i) edit_form_field(&e.f.ses, &e.f.root, e.link, &down);
    EXPECT_EQ(e.st()->vertical_scroll, 7); // at most line count - rows
    EXPECT_EQ(e.st()->state, 22);
    input_event up{event_mouse, 0, 0, 10}; // one line up
    EXPECT_EQ(edit_form_field(&e.f.ses, &e.f.root, e.link, &up), 1);
    EXPECT_EQ(e.st()->vertical_scroll, 6);
    EXPECT_EQ(e.st()->state, 22); // line 7 is still in the window
    input_event click{event_mouse, 0, 0, mouse_left};
    EXPECT_EQ(edit_form_field(&e.f.ses, &e.f.root, e.link, &click), 0);
}

// The direction picks the line, -1 the first and 1 the last, and the column is kept: offset 6 is
// column 2 of "def", which gives 2 on "abc" and 8 + 2 = 10 on "gh". A disabled area leaves the
// cursor where it was.
TEST(FieldEditor, EnteringATextAreaPutsTheCursorOnItsFirstOrLastLine) {
    editor e(control_textarea, "abc\ndef\ngh");
    e.cursor(6); // "de|f"
    enter_textarea_line(&e.f.root, e.link, -1);
    EXPECT_EQ(e.st()->state, 2);
    enter_textarea_line(&e.f.root, e.link, 1);
    EXPECT_EQ(e.st()->state, 10); // "gh" is shorter: its end
    e.item->state = control_disabled;
    e.cursor(5);
    enter_textarea_line(&e.f.root, e.link, -1);
    EXPECT_EQ(e.st()->state, 5);
}

// These functions get only the session and find the select through the current link, so that must
// be set first. An index past the last option, or a current link that is no select, changes
// nothing.
TEST(FormControls, ChoosingAnOptionOfTheCurrentSelect) {
    form_document fd;
    form_item *sel = fd.add(control_select, "s", "a");
    testing::set_options(sel, {{"a", "A"}, {"b", "B"}});
    form_item *text = fd.add(control_text, "q");
    fd.doc.add_link(link_select, {{0, 0}, {1, 0}}, 0x38, sel);
    fd.doc.add_link(link_field, {{3, 0}}, 0x38, text);
    fd.doc.index();
    fd.f.root.vs->current_link = 0;
    EXPECT_EQ(selected_option_index(&fd.f.ses), 0);
    choose_select_option(&fd.f.ses, 1);
    EXPECT_EQ(fd.state(sel)->state, 1);
    EXPECT_STREQ(fd.state(sel)->value, "b");
    EXPECT_EQ(selected_option_index(&fd.f.ses), 1);
    choose_select_option(&fd.f.ses, 2); // no such option
    EXPECT_EQ(fd.state(sel)->state, 1);
    fd.f.root.vs->current_link = 1;
    EXPECT_EQ(selected_option_index(&fd.f.ses), -1);
    choose_select_option(&fd.f.ses, 0); // not a select: nothing
    EXPECT_STREQ(fd.state(sel)->value, "b");
}

TEST(FormControls, CheckBoxRadioGroupAndSubmitLookup) {
    form_document fd;
    form_item *box = fd.add(control_checkbox, "c", "on");
    form_item *r1 = fd.add(control_radio, "r", "1");
    form_item *r2 = fd.add(control_radio, "r", "2");
    form_item *other = fd.add(control_radio, "o", "3");
    // Set before any state is looked up, because a control's first state comes from `checked`.
    r1->checked = 1;
    other->checked = 1;
    form_item *text = fd.add(control_text, "q");
    fd.doc.add_link(link_check, {{0, 0}}, 0x38, box);
    fd.doc.add_link(link_check, {{1, 0}}, 0x38, r2);
    fd.doc.index();
    EXPECT_EQ(activate_form_control(&fd.f.ses, &fd.f.root, &fd.doc.d->links[0]), 1);
    EXPECT_EQ(fd.state(box)->state, 1);
    EXPECT_EQ(activate_form_control(&fd.f.ses, &fd.f.root, &fd.doc.d->links[0]), 1);
    EXPECT_EQ(fd.state(box)->state, 0);
    EXPECT_EQ(fd.state(r1)->state, 1);
    // Radio buttons form a group by name: turning on r2 turns off r1, while the button named "o"
    // keeps its state.
    activate_form_control(&fd.f.ses, &fd.f.root, &fd.doc.d->links[1]);
    EXPECT_EQ(fd.state(r1)->state, 0);
    EXPECT_EQ(fd.state(r2)->state, 1);
    EXPECT_EQ(fd.state(other)->state, 1); // another group
    EXPECT_EQ(form_has_submit(fd.doc.d, text), 0);
    // An image button counts as a way to submit, so the answer changes as soon as one is added.
    fd.add(control_image, "i");
    EXPECT_EQ(form_has_submit(fd.doc.d, text), 1);
}

TEST(FormControls, OptionMenuCopyIsDeepAndOwnsNothingOfTheOriginal) {
    // Rows are collected between calls without a handle, and take_select_menu hands over the
    // finished menu. The row with -1 opens a group, so "b" lands in its submenu and not on the top
    // level, where "a", "group" and the closing row with null text remain.
    add_select_menu_row("a", 0, 1);
    add_select_menu_row("group", -1, 0);
    add_select_menu_row("b", 1, 0);
    add_select_menu_row(nullptr, 0, 0);
    menu_entry *rows = take_select_menu();
    menu_entry *copy = duplicate_menu(rows);
    ASSERT_NE(copy, rows);
    EXPECT_STREQ(copy[0].text, "a");
    EXPECT_NE(copy[0].text, rows[0].text);
    EXPECT_EQ(copy[0].function, static_cast<menu_function>(choose_select_option));
    EXPECT_EQ(copy[1].function, open_select_menu);
    ASSERT_NE(copy[1].item_data, rows[1].item_data);
    EXPECT_STREQ(static_cast<menu_entry *>(copy[1].item_data)[0].text, "b");
    EXPECT_EQ(copy[2].text, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(copy[i].free_bits, 0);
    // The original goes first, so the next check reads the copy on its own. Each menu has its own
    // release function: this one for the built menu, free_menu_copy for the duplicate.
    free_select_menu(rows);
    EXPECT_STREQ(copy[0].text, "a"); // still readable once the document's menu is gone
    free_menu_copy(copy);
}

} // namespace
} // namespace norvo
