// Forms in the document view: the field editor of text fields and text areas, activating check
// boxes, radio buttons and selects, form reset, and the submission URL with its encoders
// (urlencoded and multipart bodies, uploaded files). Values live in the view state's field states;
// the form_item records are what the document declared and are never changed here.
#include "view/forms.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "console/input_event.h"
#include "console/terminal.h"
#include "console/vpipe.h"
#include "core/codepages.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "core/strings.h"
#include "core/texts.h"
#include "data/text_ids.h"
#include "dialogs/menu.h"
#include "dialogs/message_box.h"
#include "html/document.h"
#include "html/elements_form.h"
#include "net/content_type.h"
#include "view/document_keys.h"
#include "view/document_view.h"
#include "view/draw_view.h"
#include "view/session.h"
#include "view/view_state.h"

namespace norvo {

namespace {

// Edits and submits the form controls of a document view. Events enter through edit_form_field,
// which packs the control, its field state and the code pages into a field_edit for edit_key or
// edit_mouse; these change the value and the cursor, a byte offset kept in the field's state.
// Activation toggles check boxes, opens select menus, moves to the next link or submits.
// Submission goes from link_target_url to build_submit_url, which collects the controls to send,
// encodes them by the form's method and joins them to the action URL.
bool braille_view(const document_view *view) {
    return view->owner && braille_terminal(view->owner->term);
}

// The length is in bytes, not characters, and a null value counts as empty.
int value_length(const form_field_state *st) {
    return st->value ? static_cast<int>(std::strlen(st->value)) : 0;
}

// For text controls state is the cursor's byte offset. It is clamped at each use because a value
// can get shorter while state still holds an old offset: 9 on a value of 4 bytes gives 4.
int clamped_cursor(const form_field_state *st) {
    return std::clamp(st->state, 0, value_length(st));
}

int output_codepage_of(const document_view *view) {
    return view->document ? view->document->options.output_codepage : 0;
}

// Replaces value[from, to) with n bytes of text; the cursor is left to the caller. Every change of
// a value drops the text-area layout.
void replace_range(form_field_state *st, int from, int to, const char *text, int n) {
    // The range must satisfy 0 <= from <= to <= length; nothing here checks it. Replacing [1, 3)
    // of "abcd" with "X" allocates 4 - 2 + 1 + 1 = 4 bytes and gives "aXd" with its terminator,
    // which the last copy brings along.
    const int length = value_length(st);
    const std::size_t size =
        checked_sum_size(static_cast<std::size_t>(length - (to - from)) + 1, static_cast<std::size_t>(n));
    char *v = static_cast<char *>(mem_alloc(size));
    const char *old = st->value ? st->value : "";
    std::memcpy(v, old, static_cast<std::size_t>(from));
    std::memcpy(v + from, text, static_cast<std::size_t>(n));
    std::memcpy(v + from + n, old + to, static_cast<std::size_t>(length - to) + 1);
    // The old value is freed only after its head and tail have been copied. Pointers into it that
    // a caller still holds are stale from here on, so text for the clipboard has to be copied
    // before this call.
    if (st->value) mem_free(st->value);
    st->value = v;
    drop_textarea_layout(st);
}

// The offset one character before or after the cursor in the output code page.
int previous_char_offset(const char *value, int offset, int codepage) {
    if (offset <= 0) return 0;
    --offset;
    // UTF-8 continuation bytes have the form 10xxxxxx. From offset 2 in C3 A9 the first step lands
    // on A9, and the loop goes on to C3 at offset 0, so the cursor does not stop inside a
    // character.
    if (codepage == utf8_codepage)
        while (offset > 0 && (static_cast<unsigned char>(value[offset]) & 0xC0) == 0x80) --offset;
    return offset;
}

int next_char_offset(const char *value, int offset, int codepage) {
    return static_cast<int>(skip_chars(value + offset, 1, codepage) - value);
}

// The clipboard never receives a password.
void copy_to_clipboard(session *ses, const form_item *item, const char *text, int n) {
    if (item->type == control_password) return;
    // The range need not end in a zero byte, since cut_line passes a single layout line, so a
    // terminated copy is made for the clipboard call and freed after it.
    char *copy = static_cast<char *>(mem_alloc(static_cast<std::size_t>(n) + 1));
    std::memcpy(copy, text, static_cast<std::size_t>(n));
    copy[n] = 0;
    store_clipboard_text(ses->term, copy);
    mem_free(copy);
}

// The context of one event, built anew by edit_form_field. terminal_page serves to decode typed
// input and to count characters against the maximum length; output_page serves to step through the
// value and to measure columns. The pointers are borrowed and nothing here frees them.
struct field_edit {
    session *ses;
    document_view *view;
    doc_link *link;
    const form_item *item;
    form_field_state *st;
    int terminal_page;
    int output_page;
    bool read_only;
    bool area;
};

// The count is in characters, so with a UTF-8 terminal a two-byte letter uses up one place of
// maximum_length, not two.
int chars_of_value(const field_edit &f) {
    const char *v = f.st->value ? f.st->value : "";
    return count_chars(v, v + std::strlen(v), f.terminal_page);
}

// The layout line holding the cursor, or -1.
int cursor_line(const field_edit &f, textarea_layout **layout) {
    *layout = textarea_layout_of(f.view, f.item, f.st);
    return find_textarea_line(*layout, clamped_cursor(f.st));
}

// The offset at the character column on a layout line, at most the line's end.
int offset_at_column(const char *value, const textarea_line &line, int column, int codepage) {
    const char *p = skip_chars(value + line.start, column, codepage);
    // skip_chars knows nothing of layout lines and can run on into the next one. On a line from
    // offset 3 to 7, column 10 in ASCII text would lead to offset 13, and the cap brings it back
    // to 7.
    return std::min(static_cast<int>(p - value), line.end);
}

void insert_character(field_edit &f, int code) {
    // A key without a code point in the terminal's page, a read-only field and a full field leave
    // the value untouched. The caller is not told, and edit_key reports the key as taken all the
    // same.
    if (byte_to_code_point(code, f.terminal_page) == -1 || f.read_only) return;
    if (chars_of_value(f) >= f.item->maximum_length) return;
    const int code_point = byte_to_code_point(code, f.terminal_page);
    char encoded[16];
    int n;
    if (f.output_page == utf8_codepage) {
        const char *u = code_point_to_utf8(code_point);
        n = static_cast<int>(std::strlen(u));
        if (n > 10) return;
        std::memcpy(encoded, u, static_cast<std::size_t>(n));
    } else if (code < 256) {
        encoded[0] = static_cast<char>(code);
        n = 1;
    } else {
        // A code point from a UTF-8 terminal for a single-byte document: its byte there, if any.
        const char *b = code_point_to_bytes(code_point, f.output_page, false);
        // A character with no single-byte form in the document's page is dropped, not spelled out
        // with several letters.
        if (!b || std::strlen(b) != 1) return;
        encoded[0] = b[0];
        n = 1;
    }
    const int cursor = clamped_cursor(f.st);
    replace_range(f.st, cursor, cursor, encoded, n);
    // The cursor moves by the bytes inserted, not by one, so that it ends up behind a multi-byte
    // character.
    f.st->state = cursor + n;
}

void paste_clipboard(field_edit &f) {
    char *text = fetch_clipboard_text(f.ses->term);
    if (!text) return;
    if (!f.area)
        for (char *p = text; *p; ++p)
            if (*p == '\n') *p = ' ';
    const int n = static_cast<int>(std::strlen(text));
    // A paste fits whole or not at all: with 8 characters present and a maximum of 10, a paste of
    // 3 makes 11 and is refused. The sum is taken as long long so that two large counts cannot
    // overflow an int.
    const long long total =
        static_cast<long long>(chars_of_value(f)) + count_chars(text, text + n, f.terminal_page);
    if (!f.read_only && total <= f.item->maximum_length) {
        const int cursor = clamped_cursor(f.st);
        replace_range(f.st, cursor, cursor, text, n);
        f.st->state = cursor + n;
    }
    mem_free(text);
}

void delete_at_cursor(field_edit &f) {
    const int cursor = clamped_cursor(f.st);
    if (f.read_only || cursor >= value_length(f.st)) return;
    // The range ends at the next character's offset, so a multi-byte character goes as a whole.
    // The cursor keeps its offset and then stands before what followed.
    replace_range(f.st, cursor, next_char_offset(f.st->value, cursor, f.output_page), "", 0);
    f.st->state = cursor;
}

// In a one-line field the cut runs from the cursor to the end; in a text area it takes the whole
// layout line, wherever the cursor is on it. The read-only check is left to the caller, edit_key.
void cut_line(field_edit &f) {
    const int cursor = clamped_cursor(f.st);
    if (!f.area) {
        copy_to_clipboard(f.ses, f.item, f.st->value + cursor, value_length(f.st) - cursor);
        replace_range(f.st, cursor, value_length(f.st), "", 0);
        f.st->state = cursor;
        return;
    }
    textarea_layout *l;
    const int line = cursor_line(f, &l);
    if (line < 0) return;
    // The line is copied out of the layout because replace_range drops the layout, while
    // here.start is still needed afterwards for the cursor.
    const textarea_line here = l->lines[line];
    copy_to_clipboard(f.ses, f.item, f.st->value + here.start, here.end - here.start);
    // With lines at 0..2 and 3..5, to grows to 3 and bytes 0 to 2 go. With lines at 0..2 and 2..4
    // the next line starts at this one's end, and to stays 2.
    int to = here.end;
    // The byte that parts this line from the next goes too (not the shared byte of a hard break).
    if (line + 1 < l->line_count && l->lines[line + 1].start > here.end) ++to;
    replace_range(f.st, here.start, to, "", 0);
    f.st->state = here.start;
}

// Up (-1) or Down (1) in a text area; false on the first or last line.
bool move_line(field_edit &f, int step) {
    textarea_layout *l;
    const int line = cursor_line(f, &l);
    if (line < 0) return false;
    const int target = line + step;
    if (target < 0 || target >= l->line_count) return false;
    const char *v = f.st->value ? f.st->value : "";
    const int cursor = clamped_cursor(f.st);
    // The column is counted in characters from the line's start, and the max keeps the counted
    // range from running backwards. Nothing remembers the column between moves, so passing through
    // a shorter line loses it.
    const int column =
        count_chars(v + l->lines[line].start, v + std::max(cursor, l->lines[line].start), f.output_page);
    f.st->state = offset_at_column(v, l->lines[target], column, f.output_page);
    return true;
}

// After an edit the whole text area should be on the screen; the view scrolls the least needed.
void show_whole_area(field_edit &f) {
    if (!f.link->cell_count) return;
    view_state *vs = f.view->vs;
    const int left = f.link->cells[0].x, top = f.link->cells[0].y;
    const int right = left + f.item->columns, bottom = top + f.item->rows;
    if (bottom > vs->view_line + f.view->height) vs->view_line = bottom - f.view->height;
    if (top < vs->view_line) vs->view_line = top;
    if (right > vs->view_column + f.view->width) vs->view_column = right - f.view->width;
    if (left < vs->view_column) vs->view_column = left;
    vs->view_line = std::max(vs->view_line, 0);
    vs->view_column = std::max(vs->view_column, 0);
    // The requested position follows the new one, so that the two do not disagree after the
    // scroll.
    vs->requested_line = vs->view_line;
    vs->requested_column = vs->view_column;
}

// The document cell of the field's cursor: what the terminal cursor shows.
bool field_cursor_cell(document_view *view, doc_link *link, form_field_state *st, int *column, int *line) {
    // m is an index into the link's cells. In a one-line field it is the number of characters
    // between the scroll offset and the cursor: scroll 2 and cursor 5 in ASCII text give cell 3.
    // An index outside the cells gives false and leaves the outputs unset.
    int m = 0;
    if (link->kind == link_field) {
        const char *v = st->value ? st->value : "";
        const int length = value_length(st);
        m = count_chars(v + std::clamp(st->horizontal_scroll, 0, length), v + clamped_cursor(st),
                        output_codepage_of(view));
    } else {
        m = textarea_cursor_cell(view, link->form, st);
    }
    if (m < 0 || m >= link->cell_count) return false;
    *column = link->cells[m].x;
    *line = link->cells[m].y;
    return true;
}

// Braille mode: the reading cursor follows the field's cursor.
void braille_cursor_from_field(document_view *view, doc_link *link, form_field_state *st) {
    if (!braille_view(view)) return;
    int column, line;
    if (!field_cursor_cell(view, link, st, &column, &line)) return;
    view_state *vs = view->vs;
    vs->braille_column = vs->requested_braille_column = column;
    vs->braille_line = vs->requested_braille_line = line;
}

bool ctrl_key(const input_event *e, int lower) {
    // lower - 32 is the ASCII capital, so 'a' (97) also matches 'A' (65); the key may arrive in
    // either case.
    return (e->y & modifier_ctrl) && (e->x == lower || e->x == lower - 32);
}

bool key_with(const input_event *e, int code, int modifiers) {
    // One of the given modifiers is enough; they need not all be held.
    return e->x == code && (e->y & modifiers);
}

// The rows of the editor's key table; 1 taken, 0 not taken, -1 not taken and nothing else to do.
int edit_key(field_edit &f, const input_event *e, bool *up_down) {
    view_state *vs = f.view->vs;
    const bool braille = braille_view(f.view);
    // Outside braille mode the field always counts as entered. In braille mode the arrow keys and
    // Enter belong to the field only while cursor_in_field is set; before that they are returned
    // as not taken.
    const bool in_field = !braille || vs->cursor_in_field;
    const int x = e->x, mods = e->y;
    const char *v = f.st->value;
    const int cursor = clamped_cursor(f.st);
    // A printable key without Ctrl or Alt is taken even if insert_character refuses it, so typing
    // into a read-only or full field is swallowed and not handed back to the caller as a command.
    if (x > 31 && !(mods & (modifier_ctrl | modifier_alt))) {
        braille_enter_field(f.view, f.link);
        insert_character(f, x);
        return 1;
    }
    // in_field holds here, so braille_enter_field returns without moving the cursor, and the
    // offset read at the top is still the right one to add 1 to.
    if (x == key_enter && !(mods & (modifier_shift | modifier_ctrl | modifier_alt)) && f.area && in_field) {
        braille_enter_field(f.view, f.link);
        if (!f.read_only && value_length(f.st) < f.item->maximum_length) {
            replace_range(f.st, clamped_cursor(f.st), clamped_cursor(f.st), "\n", 1);
            f.st->state = cursor + 1;
        }
        return 1;
    }
    // This has to stand after the text and newline cases and before the rest: the keys below are
    // editing commands, and pasted input must not set them off.
    if (mods & modifier_pasted) return 0;
    if ((x == key_left || x == key_right) && in_field) {
        braille_enter_field(f.view, f.link);
        const int c = clamped_cursor(f.st);
        f.st->state = x == key_left ? previous_char_offset(f.st->value, c, f.output_page)
                                    : next_char_offset(f.st->value, c, f.output_page);
        return 1;
    }
    if (x == key_home || ctrl_key(e, 'a')) {
        braille_enter_field(f.view, f.link);
        if (f.area) {
            textarea_layout *l;
            const int line = cursor_line(f, &l);
            if (line >= 0) f.st->state = l->lines[line].start;
        } else {
            f.st->state = 0;
        }
        return 1;
    }
    if (x == key_end || ctrl_key(e, 'e')) {
        braille_enter_field(f.view, f.link);
        if (f.area) {
            textarea_layout *l;
            const int line = cursor_line(f, &l);
            if (line < 0) {
                f.st->state = value_length(f.st);
            } else {
                int end = l->lines[line].end;
                if (line + 1 < l->line_count && l->lines[line + 1].start == end && end > l->lines[line].start)
                    --end;
                f.st->state = end;
            }
        } else {
            f.st->state = value_length(f.st);
        }
        return 1;
    }
    if (x == key_up || x == key_down) {
        if (!f.area || !in_field) return 0;
        braille_enter_field(f.view, f.link);
        // On the first or last line the key is given back as not taken, so it can act outside the
        // area. For a move that succeeds outside braille mode, up_down tells edit_form_field not
        // to scroll the whole area into view.
        if (!move_line(f, x == key_up ? -1 : 1)) return 0;
        *up_down = !braille;
        return 1;
    }
    if (key_with(e, key_insert, modifier_ctrl) || ctrl_key(e, 'b') || x == -324) {
        braille_enter_field(f.view, f.link);
        copy_to_clipboard(f.ses, f.item, v, value_length(f.st));
        return 1;
    }
    if (key_with(e, key_delete, modifier_shift) || ctrl_key(e, 'x') || x == -326) {
        braille_enter_field(f.view, f.link);
        // The copy comes before the replacement because v points into the old value, which
        // replace_range frees. A read-only field keeps its value but still gives the text to the
        // clipboard, and its cursor goes to the start.
        copy_to_clipboard(f.ses, f.item, v, value_length(f.st));
        if (!f.read_only) replace_range(f.st, 0, value_length(f.st), "", 0);
        f.st->state = 0;
        return 1;
    }
    if (key_with(e, key_insert, modifier_shift) || ctrl_key(e, 'v') || x == -325) {
        braille_enter_field(f.view, f.link);
        paste_clipboard(f);
        return 1;
    }
    if (x == key_enter) return 0;
    if (x == key_backspace) {
        braille_enter_field(f.view, f.link);
        const int c = clamped_cursor(f.st);
        if (!f.read_only && c > 0) {
            // The start of the previous character is found in the old value and kept, since it is
            // both the start of the range to remove and the new cursor.
            const int from = previous_char_offset(f.st->value, c, f.output_page);
            replace_range(f.st, from, c, "", 0);
            f.st->state = from;
        }
        return 1;
    }
    if (x == key_delete) {
        // Until field_edited is set, Delete is not the field's key. Returning -1 rather than 0
        // makes edit_form_field leave at once, without clearing cursor_in_field or moving the
        // reading cursor.
        if (!f.view->field_edited) return -1;
        braille_enter_field(f.view, f.link);
        delete_at_cursor(f);
        return 1;
    }
    if (ctrl_key(e, 'd')) {
        braille_enter_field(f.view, f.link);
        delete_at_cursor(f);
        return 1;
    }
    if (ctrl_key(e, 'u')) {
        braille_enter_field(f.view, f.link);
        // The cursor is read again because braille_enter_field may just have moved it to the
        // reading position; the value from the top of the function could be old.
        const int c = clamped_cursor(f.st);
        copy_to_clipboard(f.ses, f.item, f.st->value, c);
        if (!f.read_only) {
            replace_range(f.st, 0, c, "", 0);
            f.st->state = 0;
        }
        return 1;
    }
    if (ctrl_key(e, 'k')) {
        braille_enter_field(f.view, f.link);
        if (!f.read_only) cut_line(f);
        return 1;
    }
    return 0;
}

// The mouse wheel over a selected text area scrolls its window; the cursor stays inside it.
int edit_mouse(field_edit &f, const input_event *e) {
    // The low four bits select the wheel action. 8 and 10 scroll up, 9 and 11 down, 12 and 14
    // left, 13 and 15 right; the first pair of each direction axis moves by up to 5, the second by
    // 1. Other buttons are not taken.
    const int button = e->b & 0x0f;
    if (!f.area || button < 8 || button > 15) return 0;
    textarea_layout *l = textarea_layout_of(f.view, f.item, f.st);
    form_field_state *st = f.st;
    const int rows = f.item->rows, columns = f.item->columns;
    const char *v = st->value;
    if (button <= 11) {
        const int step = button <= 9 ? std::min(rows, 5) : 1;
        const bool up = button == 8 || button == 10;
        st->vertical_scroll += up ? -step : step;
        // The last line does not scroll above the window's bottom row: 10 lines in 4 rows allow 0
        // to 6. If the text is shorter than the window, the max makes the range 0 to 0 rather than
        // negative.
        st->vertical_scroll = std::clamp(st->vertical_scroll, 0, std::max(l->line_count - rows, 0));
        int line = find_textarea_line(l, clamped_cursor(st));
        if (line >= 0 && (line < st->vertical_scroll || line >= st->vertical_scroll + rows)) {
            const int column =
                count_chars(v + l->lines[line].start, v + std::max(clamped_cursor(st), l->lines[line].start),
                            f.output_page);
            const int target = line < st->vertical_scroll
                                   ? st->vertical_scroll
                                   : std::min(st->vertical_scroll + rows - 1, l->line_count - 1);
            st->state = offset_at_column(v, l->lines[target], column, f.output_page);
        }
    } else {
        const int step = button <= 13 ? std::min(columns, 5) : 1;
        const bool left = button == 12 || button == 14;
        int longest = 0;
        for (int i = st->vertical_scroll; i < st->vertical_scroll + rows && i < l->line_count; ++i)
            longest = std::max(longest, l->lines[i].chars);
        st->horizontal_scroll += left ? -step : step;
        // The limit leaves one column beyond the longest visible line, for a cursor behind its
        // last character: 30 characters in 20 columns allow a scroll of up to 11, which shows
        // columns 11 to 30.
        st->horizontal_scroll = std::clamp(st->horizontal_scroll, 0, std::max(longest - columns + 1, 0));
        const int line = find_textarea_line(l, clamped_cursor(st));
        if (line >= 0) {
            const int column =
                count_chars(v + l->lines[line].start, v + std::max(clamped_cursor(st), l->lines[line].start),
                            f.output_page);
            // With a scroll of 5 and 20 columns the window holds columns 5 to 24, so a cursor at
            // column 2 is pulled to 5. If the column is already inside, state is not written.
            const int pulled = std::clamp(column, st->horizontal_scroll, st->horizontal_scroll + columns - 1);
            if (pulled != column) st->state = offset_at_column(v, l->lines[line], pulled, f.output_page);
        }
    }
    return 1;
}

} // namespace

// When editing begins in braille mode, the field's cursor is put where the reading cursor stands;
// place_field_cursor changes nothing if that is not on the field. Once cursor_in_field is set this
// does nothing, so later keys continue from the field's own cursor. edit_key calls it before it
// reads the cursor for an edit.
void braille_enter_field(document_view *view, doc_link *link) {
    if (!braille_view(view) || view->vs->cursor_in_field) return;
    place_field_cursor(view, link, view->vs->braille_column, view->vs->braille_line);
}

// Returns nonzero if the event was used and 0 if the caller may give it another meaning. A
// disabled control, or one whose state has no value, takes nothing. A read-only one still gets its
// events, so that moving the cursor and copying work; the editing steps check read_only
// themselves.
int edit_form_field(session *ses, document_view *view, doc_link *link, const input_event *event) {
    const form_item *item = link->form;
    if (!item || !view->document || item->state == control_disabled) return 0;
    form_field_state *st = field_state_of(view, item);
    if (!st->value) return 0;
    field_edit f{.ses = ses,
                 .view = view,
                 .link = link,
                 .item = item,
                 .st = st,
                 .terminal_page = terminal_charset(ses->term),
                 .output_page = output_codepage_of(view),
                 .read_only = item->state == control_read_only,
                 .area = item->type == control_textarea};
    bool up_down = false;
    int taken;
    if (event->kind == event_mouse) {
        taken = edit_mouse(f, event);
        if (!taken) braille_cursor_from_field(view, link, st);
        return taken;
    }
    if (event->kind != event_key) return 0;
    taken = edit_key(f, event, &up_down);
    if (taken < 0) return 0;
    if (!taken) {
        // A key the field does not take ends the stay in the field, so the next arrow key in
        // braille mode is not an editing key. Enter and pasted events leave the flag as it was.
        if (!(event->y & modifier_pasted) && event->x != key_enter) view->vs->cursor_in_field = 0;
        braille_cursor_from_field(view, link, st);
        return 0;
    }
    if (f.area && !up_down) show_whole_area(f);
    return 1;
}

// column and line are document coordinates, as in the link's cells, not screen positions.
void place_field_cursor(document_view *view, doc_link *link, int column, int line) {
    if ((link->kind != link_field && link->kind != link_area) || !link->form || !link->cell_count) return;
    bool found = false;
    int left = link->cells[0].x, top = link->cells[0].y;
    // The loop does two jobs: it finds the control's upper left corner over all its runs, and it
    // checks that the position lies on one of them. A miss leaves both the cursor and field_edited
    // unchanged.
    for (const cell_run &r : link_runs(*link)) {
        left = std::min(left, r.x);
        top = std::min(top, r.y);
        if (r.y == line && column >= r.x && column - r.x < r.length) found = true;
    }
    if (!found) return;
    form_field_state *st = field_state_of(view, link->form);
    if (!st->value) return;
    int dx = column - left, dy = line - top;
    const int codepage = output_codepage_of(view);
    const char *v = st->value;
    if (link->kind == link_field) {
        // In a one-line field horizontal_scroll is a byte offset into the value, whereas for a
        // text area the two scrolls count columns and layout lines. They can't be used alike.
        const char *from = v + std::clamp(st->horizontal_scroll, 0, value_length(st));
        st->state = static_cast<int>(skip_chars(from, dx, codepage) - v);
    } else {
        textarea_layout *l = textarea_layout_of(view, link->form, st);
        dx += st->horizontal_scroll;
        dy += st->vertical_scroll;
        // A position below the text goes to the last line: with 3 lines, dy 6 becomes 2. A layout
        // without lines makes dy -1, and the cursor then goes to the end of the value.
        dy = std::min(dy, l->line_count - 1);
        st->state = dy >= 0 ? offset_at_column(v, l->lines[dy], dx, codepage) : value_length(st);
    }
    // From now on edit_key treats Delete as an editing key of this view.
    view->field_edited = 1;
}

// Moves the cursor to the first layout line if direction is negative and to the last one
// otherwise, keeping its character column as far as the line reaches. Disabled areas and braille
// mode are left alone.
void enter_textarea_line(document_view *view, doc_link *link, int direction) {
    if (link->kind != link_area || !link->form || link->form->state == control_disabled || braille_view(view))
        return;
    form_field_state *st = field_state_of(view, link->form);
    if (!st->value) return;
    textarea_layout *l = textarea_layout_of(view, link->form, st);
    const int line = find_textarea_line(l, clamped_cursor(st));
    if (line < 0) return;
    const int codepage = output_codepage_of(view);
    const char *v = st->value;
    const int column = count_chars(v + l->lines[line].start,
                                   v + std::max(clamped_cursor(st), l->lines[line].start), codepage);
    st->state = offset_at_column(v, l->lines[direction < 0 ? 0 : l->line_count - 1], column, codepage);
}

// The view must have a document; build_submit_url checks this before it calls here for a reset
// button.
void reset_form(document_view *view, int form_number) {
    for (form_item *item = view->document->form_items; item; item = item->next)
        if (item->form_number == form_number) reset_field_state(item, field_state_of(view, item));
}

// Submit and image buttons count; reset and plain buttons do not. item has to be on the document's
// own list, or its form number is not met and internal_error is raised. activate_form_control uses
// the answer to decide whether a text field moves on or submits by itself.
int form_has_submit(const formatted_document *document, const form_item *item) {
    bool on_list = false;
    for (const form_item *f = document->form_items; f; f = f->next) {
        if (f->form_number != item->form_number) continue;
        on_list = true;
        if (f->type == control_submit || f->type == control_image) return 1;
    }
    if (!on_list) internal_error("form is not on list");
    return 0;
}

namespace {

// Menu callbacks carry the session's id in the pointer, not its address. If the session has gone
// by the time a hook runs, find_session finds nothing, and the hook answers -1 or does nothing
// instead of following a dangling pointer.
void *session_key(const session *ses) {
    return reinterpret_cast<void *>(static_cast<std::intptr_t>(ses->id));
}

void toggle_radio(document_view *view, const form_item *item) {
    for (form_item *f = view->document->form_items; f; f = f->next) {
        if (f->type != control_radio || f->form_number != item->form_number) continue;
        // Radio buttons form a group if they share the form number and the name; two without a
        // name also match. The whole group is cleared before the chosen one is set, so activating
        // a button that is already on leaves it on.
        const bool same =
            (!f->name && !item->name) || (f->name && item->name && !std::strcmp(f->name, item->name));
        if (same) field_state_of(view, f)->state = 0;
    }
    field_state_of(view, item)->state = 1;
}

void open_option_menu(session *ses, const form_item *item) {
    if (!item->option_menu) return;
    menu_entry *copy = duplicate_menu(item->option_menu);
    // The document (and its menu) may be reformatted while the menu is open: the menu shows a copy,
    // freed by the window under it at the next key or click after the menu closed.
    push_dismiss_window(ses->term, free_menu_copy, copy);
    open_select_menu(ses->term, copy, session_key(ses));
}

session *session_of_key(void *key) {
    return find_session(static_cast<int>(reinterpret_cast<std::intptr_t>(key)));
}

int hook_selected_option(void *menu_data) {
    session *ses = session_of_key(menu_data);
    return ses ? selected_option_index(ses) : -1;
}

void hook_choose_option(terminal *, int index, void *menu_data) {
    if (session *ses = session_of_key(menu_data)) choose_select_option(ses, index);
}

} // namespace

// Returns 2 after it has followed a URL and 1 otherwise, also for a control that is read-only or
// disabled and so did not change.
int activate_form_control(session *ses, document_view *view, doc_link *link) {
    const form_item *item = link->form;
    if (!item) return 1;
    const bool usable = item->state != control_read_only && item->state != control_disabled;
    switch (link->kind) {
    case link_check:
        if (!usable) return 1;
        if (item->type == control_checkbox) {
            form_field_state *st = field_state_of(view, item);
            st->state = !st->state;
        } else if (item->type == control_radio) {
            toggle_radio(view, item);
        }
        return 1;
    case link_select:
        if (usable) open_option_menu(ses, item);
        return 1;
    case link_field:
    case link_area: {
        // If the form has a submit or image button, activating a text control only moves to the
        // next link. Without one, a one-line field sends the form itself, while a text area does
        // nothing.
        if (form_has_submit(view->document, item)) {
            if (braille_view(view)) {
                view_state *vs = view->vs;
                // On the last link there is nowhere to go and the position stays. Otherwise the
                // reading cursor has to move along with the link, to its first cell, or the two
                // would point to different places.
                if (vs->current_link + 1 < view->document->link_count) {
                    vs->current_link = vs->requested_link = vs->current_link + 1;
                    const doc_link *next = &view->document->links[vs->current_link];
                    if (next->cell_count) {
                        vs->braille_column = vs->requested_braille_column = next->cells[0].x;
                        vs->braille_line = vs->requested_braille_line = next->cells[0].y;
                    }
                }
            } else {
                next_link(view);
            }
            return 1;
        }
        if (link->kind == link_area) return 1;
        char *url = link_target_url(ses, view, link);
        if (!url) return 1;
        follow_url(ses, nullptr, url, link->target, view, 0, 0);
        mem_free(url);
        return 2;
    }
    default:
        return 1;
    }
}

// The choice arrives after the menu was open for a while, so nothing from its opening is relied
// on: the view, its current link and the index are checked again, and a mismatch drops the choice.
// It is applied to the link that is current now.
void choose_select_option(session *ses, int index) {
    document_view *view = active_frame(ses);
    if (!view || !view->vs || !view->document) return;
    doc_link *link = current_link(view);
    if (!link || link->kind != link_select || !link->form) return;
    const form_item *item = link->form;
    if (index < 0 || index >= item->option_count) return;
    form_field_state *st = field_state_of(view, item);
    drop_textarea_layout(st);
    st->state = index;
    if (st->value) mem_free(st->value);
    // An option without a value of its own is stored as an empty string, so that st->value is not
    // null afterwards.
    const char *value = item->option_values && item->option_values[index] ? item->option_values[index] : "";
    st->value = mem_strdup(value);
    match_select_value(item, st);
    redraw_frame_view(view);
}

int selected_option_index(session *ses) {
    document_view *view = active_frame(ses);
    if (!view || !view->vs || !view->document) return -1;
    doc_link *link = current_link(view);
    if (!link || link->kind != link_select || !link->form) return -1;
    return field_state_of(view, link->form)->state;
}

// Connects the menu code to this one: through these hooks an open select menu asks for the marked
// option and reports the chosen one.
void register_select_menu_hooks() {
    set_select_menu_hooks(
        {.selected_option_index = hook_selected_option, .choose_option = hook_choose_option});
}

// Rows end at the first one without text, and that row is copied too: 3 options take 4 entries.
// The texts are duplicated, and for rows that open a further select menu the nested rows as well,
// by recursion. The item_data of other rows stays shared with the original.
menu_entry *duplicate_menu(const menu_entry *rows) {
    int n = 0;
    while (rows[n].text) ++n;
    auto *copy = mem_alloc_array<menu_entry>(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        copy[i] = rows[i];
        // The original's flags describe its own memory and must not carry over to the copy.
        copy[i].free_bits = 0;
        if (i == n) break;
        copy[i].text = mem_strdup(rows[i].text);
        if (rows[i].function == open_select_menu)
            copy[i].item_data = duplicate_menu(static_cast<const menu_entry *>(rows[i].item_data));
    }
    return copy;
}

void free_menu_copy(void *rows) {
    free_select_menu(static_cast<menu_entry *>(rows));
}

// Encoders.

void urlencode_append(const char *text, char **out, int *length) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        const unsigned char c = *p;
        // The output is appended to what is there already. In UTF-8, "a b&" followed by C3 A9
        // gives "a+b%26%C3%A9": each byte outside the list is escaped on its own, whatever the
        // code page.
        if (c == ' ') {
            str_append_char(out, length, '+');
        } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                   c == '.' || c == '_') {
            str_append_char(out, length, c);
        } else {
            const char escaped[3] = {'%', hex[c >> 4], hex[c & 15]};
            str_append_bytes(out, length, escaped, 3);
        }
    }
}

// Returns a new string that the caller frees. "a\nb" becomes "a\r\nb"; the input is expected to
// use bare line feeds, since other bytes are copied as they are.
char *lf_to_crlf(const char *text) {
    char *out = str_new();
    int length = 0;
    for (const char *p = text; *p; ++p) {
        if (*p == '\n') str_append_char(&out, &length, '\r');
        str_append_char(&out, &length, static_cast<unsigned char>(*p));
    }
    return out;
}

// A quote or a line break in a name would end the quoted header parameter early, so these three
// bytes are escaped. Other bytes, '%' among them, pass unchanged.
void append_quoted_part_name(const char *name, char **out, int *length) {
    for (const char *p = name; *p; ++p) {
        switch (*p) {
        case '"':
            str_append(out, length, "%22");
            break;
        case '\r':
            str_append(out, length, "%0D");
            break;
        case '\n':
            str_append(out, length, "%0A");
            break;
        default:
            str_append_char(out, length, static_cast<unsigned char>(*p));
        }
    }
}

// The boundary is 27 dashes and a 29-digit counter, and the counter gets the smallest value that
// does not follow 27 or more dashes in the body. Exactly 56 bytes are written, without a
// terminating zero, so callers must pass the length along.
void choose_multipart_boundary(const char *body, std::size_t length, char boundary[56]) {
    constexpr std::size_t dashes = 27, digits = 29, size = dashes + digits;
    // The counter's values that occur in the body, found in one pass: only those up to the number
    // of occurrences can be in the way, so values beyond 19 digits are ignored.
    std::size_t count = 0, capacity = 16;
    auto *seen = mem_alloc_array<unsigned long long>(capacity);
    std::size_t run = 0; // dashes ending just before position i
    for (std::size_t i = 0; i + digits <= length; ++i) {
        if (body[i] == '-') {
            ++run;
            continue;
        }
        // Digits matter only right after a run of at least 27 dashes. A longer run counts too,
        // because its last 27 dashes would already match the boundary.
        const bool candidate = run >= dashes;
        run = 0;
        if (!candidate) continue;
        unsigned long long value = 0;
        bool fits = true;
        std::size_t k = 0;
        for (; k < digits; ++k) {
            const char c = body[i + k];
            if (c < '0' || c > '9') break;
            // The first 29 - 19 = 10 digits must be zeros for the value to be kept. The remaining
            // 19 digits stay below 10^19 and fit in 64 bits; larger numbers may wrap in value, but
            // are thrown away.
            if (k < digits - 19 && c != '0') fits = false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (k < digits || !fits) continue;
        if (count == capacity) {
            capacity *= 2;
            seen = mem_realloc_array(seen, capacity);
        }
        seen[count++] = value;
    }
    std::sort(seen, seen + count);
    // Finds the first gap in the sorted values. For 0, 0, 1, 3 the value goes to 1, ignores the
    // second 0, goes to 2 and stops at 3, so 2 is used. An empty list gives 0.
    unsigned long long value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (seen[i] == value)
            ++value;
        else if (seen[i] > value)
            break;
    }
    mem_free(seen);
    std::memset(boundary, '-', dashes);
    // Digits are filled in from the right, from index 55 down to 27, which pads the number with
    // leading zeros.
    for (std::size_t k = size; k-- > dashes;) {
        boundary[k] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

namespace {

// One control that is sent, with its place in the document.
struct submit_entry {
    int type;
    char *name;  // owned
    char *value; // owned
    // The form number plus the control's position. The entries of one list share the form number,
    // so the position decides the order.
    long long sort_key;
};

struct submit_list {
    submit_entry *entries = nullptr;
    int count = 0;
    int capacity = 0;
};

// Takes over value, which free_entries frees later, and builds its own name from the item's name
// and the suffix. item->name must not be null, which is_sent has made sure of. The array starts at
// 16 entries and doubles when full.
void add_entry(submit_list &list, const form_item *item, const char *name_suffix, char *value) {
    if (list.count == list.capacity) {
        list.capacity = list.capacity ? list.capacity * 2 : 16;
        list.entries = list.entries ? mem_realloc_array(list.entries, static_cast<std::size_t>(list.capacity))
                                    : mem_alloc_array<submit_entry>(static_cast<std::size_t>(list.capacity));
    }
    char *name = str_new();
    int length = 0;
    str_append(&name, &length, item->name);
    str_append(&name, &length, name_suffix);
    list.entries[list.count++] = {item->type, name, value,
                                  static_cast<long long>(item->form_number) + item->position};
}

void free_entries(submit_list &list) {
    for (int i = 0; i < list.count; ++i) {
        mem_free(list.entries[i].name);
        mem_free(list.entries[i].value);
    }
    if (list.entries) mem_free(list.entries);
    // Resetting the list makes a second call harmless, as there is no old pointer left to free.
    list = {};
}

bool is_sent(document_view *view, const form_item *item, const form_item *submitting) {
    const int t = item->type;
    // Of several buttons only the one that was pressed goes along, so the receiver can tell which
    // it was. A plain button is left out even then, by the next test.
    if ((t == control_submit || t == control_image || t == control_reset || t == control_button) &&
        item != submitting)
        return false;
    if (t == control_button) return false;
    // Disabled controls and those without a name are left out; read-only ones are sent. An unset
    // check box is absent from the data rather than sent empty.
    if (!item->name || !*item->name || item->state == control_disabled) return false;
    if (t == control_checkbox || t == control_radio) return field_state_of(view, item)->state == 1;
    if (t == control_select) return item->option_count > 0;
    return true;
}

void collect_entries(document_view *view, const form_item *submitting, submit_list &list) {
    for (form_item *item = view->document->form_items; item; item = item->next) {
        if (item->form_number != submitting->form_number || !is_sent(view, item, submitting)) continue;
        form_field_state *st = field_state_of(view, item);
        switch (item->type) {
        case control_text:
        case control_password:
        case control_file:
            add_entry(list, item, "", mem_strdup(st->value ? st->value : ""));
            break;
        case control_textarea: {
            // The submission value is a string of its own; lf_to_crlf makes another one for the
            // entry, so the first is freed here.
            char *sent = textarea_submission_value(view, item, st);
            add_entry(list, item, "", lf_to_crlf(sent));
            mem_free(sent);
            break;
        }
        case control_select:
            match_select_value(item, st);
            add_entry(list, item, "", lf_to_crlf(st->value ? st->value : ""));
            break;
        case control_checkbox:
        case control_radio:
        case control_submit:
        case control_hidden:
            add_entry(list, item, "", lf_to_crlf(item->default_value ? item->default_value : ""));
            break;
        case control_image:
            // A fixed click position of 1, 1; the pieces go name.x, name.y, name.
            add_entry(list, item, ".x", mem_strdup("1"));
            add_entry(list, item, ".y", mem_strdup("1"));
            if (item->default_value && *item->default_value)
                add_entry(list, item, "", lf_to_crlf(item->default_value));
            break;
        // Reset and plain buttons do not get here: build_submit_url returns early for a reset, and
        // is_sent rejects plain buttons.
        default:
            internal_error("bad form control type");
        }
    }
    // One stable sort into document order; pieces of one image button keep their order.
    std::stable_sort(list.entries, list.entries + list.count,
                     [](const submit_entry &a, const submit_entry &b) { return a.sort_key < b.sort_key; });
}

bool text_typed(int type) {
    // Both encoders convert the values of these types from the terminal's code page to the
    // document's. Those of other types, such as declared defaults and select values, go out as
    // they are.
    return type == control_text || type == control_password || type == control_textarea;
}

// The box can stay open after the caller has freed its strings, so name and reason are copied and
// the copies put on the pointer list that goes with the box. owned may be null, in which case a
// new list is started.
void posting_error(terminal *term, pointer_list *owned, const char *name, const char *reason) {
    char *n = mem_strdup(name);
    char *r = mem_strdup(reason);
    if (owned)
        extend_pointer_list(&owned, n, r);
    else
        owned = collect_pointer_list(n, r);
    message_box(term, owned, text_error_while_posting_form, 1, text_could_not_get_file, " ", n, ": ", r,
                nullptr, nullptr, 1, text_cancel, nullptr, 3);
}

// Appends an uploaded file's bytes. Only regular files are read, opened without blocking (a FIFO
// or a device would stall the whole program) and up to upload_size_limit; a relative name is taken
// from the terminal's directory.
bool append_file(terminal *term, const char *name, char **body, int *length) {
    if (anonymous_mode) {
        message_box(term, nullptr, text_error_while_posting_form, 1, text_reading_files_is_not_allowed,
                    nullptr, nullptr, 1, text_cancel, nullptr, 3);
        return false;
    }
    char *path = str_new();
    int path_length = 0;
    // "a.txt" with the directory "/tmp/up" becomes "/tmp/up/a.txt", and a slash is added only if
    // the directory lacks one. Without a terminal or a known directory the name is used as it
    // stands.
    if (name[0] != '/' && term && term->cwd[0]) {
        str_append(&path, &path_length, term->cwd);
        if (term->cwd[std::strlen(term->cwd) - 1] != '/') str_append_char(&path, &path_length, '/');
    }
    str_append(&path, &path_length, name);
    const int fd = open_file(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    mem_free(path);
    if (fd < 0) {
        // The error text is handed to the message box through the pointer list and so is not freed
        // here.
        char *e = system_error_text(errno);
        posting_error(term, collect_pointer_list(e), name, e);
        return false;
    }
    struct stat st {};
    const char *problem = nullptr;
    if (fstat(fd, &st)) {
        char *e = system_error_text(errno);
        vpipe_close(fd);
        posting_error(term, collect_pointer_list(e), name, e);
        return false;
    }
    if (!S_ISREG(st.st_mode))
        problem = text_not_a_regular_file;
    else if (st.st_size > upload_size_limit)
        problem = text_file_too_large_to_send;
    long long total = 0;
    char buffer[65536];
    while (!problem) {
        const ssize_t n = vpipe_read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is not a failure and is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            char *e = system_error_text(errno);
            vpipe_close(fd);
            posting_error(term, collect_pointer_list(e), name, e);
            return false;
        }
        if (n == 0) break;
        total += n;
        // The file may grow while it is read.
        if (total > upload_size_limit) {
            problem = text_file_too_large_to_send;
            break;
        }
        str_append_bytes(body, length, buffer, static_cast<int>(n));
    }
    while (vpipe_close(fd) < 0 && errno == EINTR) {
    }
    // Bytes already appended stay in the body after a failure; the caller gives up the whole body
    // then.
    if (problem) {
        posting_error(term, nullptr, name, translate_text(problem, term));
        return false;
    }
    return true;
}

// The part of a file control's value after its last "/" or "\".
const char *base_name(const char *value) {
    // The result points into value and is not a copy. A value without separators is returned
    // whole, and one that ends in a separator gives an empty name.
    const char *base = value;
    for (const char *p = value; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

// 0 with the body and its boundary; -1 when a file could not be read (reported already).
int encode_multipart_body(session *ses, const submit_list &list, char **body_out, int *length_out,
                          char boundary[56], int terminal_page, int document_page) {
    char *body = str_new();
    int length = 0;
    std::size_t offset_count = 0, offset_capacity = 64;
    auto *offsets = mem_alloc_array<int>(offset_capacity);
    // The boundary can't be chosen until the whole body is known, so each delimiter first gets 56
    // 'x' bytes to be overwritten later. Their places are kept as offsets, not pointers, because
    // appending can move the body.
    auto placeholder = [&] {
        str_append(&body, &length, "--");
        if (offset_count == offset_capacity) {
            offset_capacity += 64;
            offsets = mem_realloc_array(offsets, offset_capacity);
        }
        offsets[offset_count++] = length;
        for (int i = 0; i < 56; ++i) str_append_char(&body, &length, 'x');
    };
    for (int i = 0; i < list.count; ++i) {
        const submit_entry &e = list.entries[i];
        placeholder();
        str_append(&body, &length, "\r\nContent-Disposition: form-data; name=\"");
        append_quoted_part_name(e.name, &body, &length);
        str_append(&body, &length, "\"");
        if (e.type == control_file) {
            str_append(&body, &length, "; filename=\"");
            append_quoted_part_name(base_name(e.value), &body, &length);
            str_append(&body, &length, "\"");
            // A file control left empty still sends its part, with filename="" and no content type
            // or data.
            if (*e.value) {
                char *type = content_type_of(nullptr, e.value);
                str_append(&body, &length, "\r\nContent-Type: ");
                str_append(&body, &length, type);
                if (std::strlen(type) >= 4 && !differs_nocase_n(type, "text", 4)) {
                    str_append(&body, &length, "; charset=");
                    str_append(&body, &length, codepage_primary_alias(terminal_page));
                }
                mem_free(type);
            }
        }
        str_append(&body, &length, "\r\n\r\n");
        if (e.type == control_file && *e.value) {
            if (!append_file(ses ? ses->term : nullptr, e.value, &body, &length)) {
                mem_free(offsets);
                mem_free(body);
                return -1;
            }
        } else if (text_typed(e.type)) {
            char *converted = convert_between_codepages(terminal_page, document_page, e.value, nullptr);
            str_append(&body, &length, converted);
            mem_free(converted);
        } else {
            str_append(&body, &length, e.value);
        }
        str_append(&body, &length, "\r\n");
    }
    placeholder();
    str_append(&body, &length, "--\r\n");
    // This comes after the last append and before the placeholders are filled. The 'x' bytes hold
    // neither dashes nor digits, so they do not count as occurrences. On success the body belongs
    // to the caller.
    choose_multipart_boundary(body, static_cast<std::size_t>(length), boundary);
    for (std::size_t i = 0; i < offset_count; ++i) std::memcpy(body + offsets[i], boundary, 56);
    mem_free(offsets);
    *body_out = body;
    *length_out = length;
    return 0;
}

// Each byte becomes two digits, so 00 FF gives "00ff". The count is passed in because an uploaded
// file can contain zero bytes, where a string length would stop short.
void append_hex(char **out, int *length, const char *bytes, int n) {
    static constexpr char hex[] = "0123456789abcdef";
    for (int i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const char two[2] = {hex[c >> 4], hex[c & 15]};
        str_append_bytes(out, length, two, 2);
    }
}

} // namespace

// Returns a new string that the caller frees, or null if there is nothing to follow: after a
// reset, without an action, or when a file could not be read.
char *build_submit_url(session *ses, document_view *view, const form_item *submitting) {
    if (!submitting || !view || !view->document) return nullptr;
    // The reset is handled before the action is looked at, so it also works in a form that has
    // none.
    if (submitting->type == control_reset) {
        reset_form(view, submitting->form_number);
        return nullptr;
    }
    if (!submitting->action) return nullptr;
    submit_list list;
    collect_entries(view, submitting, list);
    const int terminal_page = ses ? terminal_charset(ses->term) : utf8_codepage;
    const int document_page = view->document->codepage;
    char *body = nullptr;
    int body_length = 0;
    char boundary[56];
    if (submitting->method == form_post_multipart) {
        if (encode_multipart_body(ses, list, &body, &body_length, boundary, terminal_page, document_page)) {
            free_entries(list);
            return nullptr;
        }
    } else {
        body = str_new();
        for (int i = 0; i < list.count; ++i) {
            const submit_entry &e = list.entries[i];
            if (i) str_append_char(&body, &body_length, '&');
            urlencode_append(e.name, &body, &body_length);
            str_append_char(&body, &body_length, '=');
            if (text_typed(e.type)) {
                char *converted = convert_between_codepages(terminal_page, document_page, e.value, nullptr);
                urlencode_append(converted, &body, &body_length);
                mem_free(converted);
            } else {
                urlencode_append(e.value, &body, &body_length);
            }
        }
    }
    free_entries(list);
    const char *action = submitting->action;
    char *url = str_new();
    int length = 0;
    // A javascript: action is passed on as it stands; the encoded fields are not added to it.
    if (!differs_nocase_n(action, "javascript:", 11)) {
        str_append(&url, &length, action);
    } else if (submitting->method == form_post || submitting->method == form_post_multipart) {
        str_append(&url, &length, action);
        // Posted data travels inside the URL string: the action, a byte 1, the content type, a
        // newline and the body in hex. The body "a=1" is appended as "613d31", which keeps zero
        // bytes and line breaks out of the string.
        str_append_char(&url, &length, 1);
        if (submitting->method == form_post) {
            str_append(&url, &length, "application/x-www-form-urlencoded");
        } else {
            str_append(&url, &length, "multipart/form-data; boundary=");
            str_append_bytes(&url, &length, boundary, 56);
        }
        str_append_char(&url, &length, '\n');
        append_hex(&url, &length, body, body_length);
    } else {
        const char *post = std::strchr(action, 1);
        // Data after a byte 1 in the action is left out, and the '#' is looked for only before it.
        // The fields then go in front of the fragment: "p?x=1#top" with "q=2" keeps 5 bytes, adds
        // '&' because a '?' is present, and gives "p?x=1&q=2#top".
        const std::size_t data_length = post ? static_cast<std::size_t>(post - action) : std::strlen(action);
        const char *hash = static_cast<const char *>(std::memchr(action, '#', data_length));
        const std::size_t kept = hash ? static_cast<std::size_t>(hash - action) : data_length;
        str_append_bytes(&url, &length, action, static_cast<int>(kept));
        // No separator is added if the kept part already ends in '?' or '&', so "p?" with "q=2"
        // gives "p?q=2".
        if (!kept || (action[kept - 1] != '?' && action[kept - 1] != '&'))
            str_append_char(&url, &length, std::memchr(action, '?', kept) ? '&' : '?');
        str_append_bytes(&url, &length, body, body_length);
        if (hash) str_append_bytes(&url, &length, hash, static_cast<int>(data_length - kept));
    }
    mem_free(body);
    return url;
}

// The result is a new string for the caller to free, or null if the link leads nowhere. For a
// button or one-line field this runs the whole submission step, so asking for a reset button's URL
// resets the form and gives null.
char *link_target_url(session *ses, document_view *view, doc_link *link) {
    if (!link) return nullptr;
    switch (link->kind) {
    case link_hyperlink:
        if (link->url) return mem_strdup(link->url);
        return link->title ? mem_strdup(link->title) : nullptr;
    case link_button:
    case link_field:
        return build_submit_url(ses, view, link->form);
    default:
        return nullptr;
    }
}

} // namespace norvo
