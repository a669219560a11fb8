// Dialog windows: copying the callers' data into edit buffers, field editing with history recall,
// completion and the clipboard, check boxes, radio groups and buttons, focus, the mouse, drawing,
// validation and the copy back on OK. Layouts are in dialog_layout.cpp.
#include "dialogs/dialog.h"

#include <cstring>

#include "core/codepages.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/os.h"
#include "core/strings.h"
#include "core/texts.h"
#include "dialogs/dialog_layout.h"
#include "dialogs/menu.h"
#include "dialogs/message_box.h"

namespace norvo {

namespace {

constexpr unsigned char normal_attribute = 56;
constexpr unsigned char field_attribute = 7;
constexpr unsigned char focused_attribute = 71;
// Editing commands with negative codes: they fall outside the key >= 32 test in edit_field, so
// they are not inserted as text.
constexpr int key_copy = -324, key_paste = -325, key_cut = -326, key_complete = -322;

bool is_field(const dialog_item_state &item) {
    return item.spec->kind == item_field || item.spec->kind == item_password;
}

// Letters must be passed in upper case: the comparison is exact, and it ignores modifiers other
// than ctrl.
bool is_ctrl_key(const input_event *event, char letter) {
    return event->x == letter && (event->y & modifier_ctrl);
}

// The embedded head doubles as the end marker of the circular list, so a walk ends when it is back
// at this address, not at null.
input_history_line *history_end(dialog_item_state *item) {
    return &item->history;
}

// The count stops at data_length, so a buffer that has lost its terminating zero is not read past
// its end.
int text_size(const dialog_item_state *item) {
    return static_cast<int>(strnlen(item->buffer, static_cast<std::size_t>(item->spec->data_length)));
}

// Replaces the whole text and puts the cursor at its end. The view goes back to byte 0 here;
// display_dlg_item then shifts it as far as the cursor requires.
void put_field_text(dialog_item_state *item, const char *text) {
    int capacity = item->spec->data_length;
    if (capacity <= 0) return;
    copy_bounded(item->buffer, text, static_cast<std::size_t>(capacity));
    item->cursor = text_size(item);
    item->view_offset = 0;
}

// A null next means copy_history never linked the head, so nothing is owned. The loop unlinks the
// first line before freeing it, which leaves the prev links stale until the head is closed on
// itself at the end.
void free_history_copy(dialog_item_state *item) {
    input_history_line *head = history_end(item);
    if (!head->next) return;
    while (head->next != head) {
        input_history_line *line = head->next;
        head->next = line->next;
        mem_free(line->text);
        mem_free(line);
    }
    head->prev = head;
}

// The copy runs from the oldest line to the newest: each line of the history (newest first) is
// put at the front.
void copy_history(dialog_item_state *item) {
    input_history_line *head = history_end(item);
    // The ring is closed before the early return below, so a field without a history still has a
    // valid empty list. Up and down in edit_field follow these links without a null check.
    head->next = head->prev = head;
    item->current_line = head;
    input_history *history = item->spec->history;
    if (!history || !history->lines.next) return;
    for (input_history_line *line = history->lines.next; line != &history->lines; line = line->next) {
        auto *copy = static_cast<input_history_line *>(mem_alloc(sizeof(input_history_line)));
        // Text and links are duplicated, so changes to the shared history while the dialog is open
        // cannot leave current_line or a completion menu row pointing at a freed line.
        copy->text = mem_strdup(line->text);
        copy->next = head->next;
        copy->prev = head;
        head->next->prev = copy;
        head->next = copy;
    }
}

// Gives each item its own buffer filled from the caller's data, or zeroed when there is none.
// Editing touches only these buffers, which is why a cancelled dialog leaves the caller's data as
// it was.
void start_items(dialog_state *dialog) {
    for (int i = 0; i < dialog->count; ++i) {
        dialog_item_state *item = &dialog->items[i];
        *item = {};
        item->spec = &dialog->spec->items[i];
        int length = item->spec->data_length > 0 ? item->spec->data_length : 0;
        item->buffer = static_cast<char *>(mem_alloc(static_cast<std::size_t>(length)));
        if (length && item->spec->data)
            std::memcpy(item->buffer, item->spec->data, static_cast<std::size_t>(length));
        else if (length)
            std::memset(item->buffer, 0, static_cast<std::size_t>(length));
        if (item->spec->kind == item_checkbox) {
            int value = 0;
            if (length) std::memcpy(&value, item->buffer, static_cast<std::size_t>(length < 4 ? length : 4));
            // Radio buttons of one group hold the same number and differ in spec->value. With
            // values 0, 1 and 2 and a stored 1, only the second starts checked. A plain check box
            // is checked for any nonzero number.
            item->checked = item->spec->group ? value == item->spec->value : value != 0;
        } else if (is_field(*item)) {
            // The caller's text must end inside its buffer.
            if (length) item->buffer[length - 1] = 0;
            copy_history(item);
            item->cursor = text_size(item);
        }
    }
}

void finish_items(dialog_state *dialog) {
    for (int i = 0; i < dialog->count; ++i) {
        dialog_item_state *item = &dialog->items[i];
        // The state block comes zeroed from open_dialog, so a null spec marks an item start_items
        // never reached.
        if (!item->spec) continue;
        if (item->buffer) mem_free(item->buffer);
        item->buffer = nullptr;
        if (is_field(*item)) free_history_copy(item);
    }
}

void paint_whole_dialog(terminal *term, void *data) {
    repaint_dialog(term, static_cast<dialog_state *>(data));
}

// Carries the arguments of display_dlg_item through the single data pointer that paint_in_window
// hands to its callback.
struct item_paint {
    dialog_state *dialog;
    dialog_item_state *item;
    int focused;
};

void paint_one_item(terminal *, void *data) {
    auto *p = static_cast<item_paint *>(data);
    display_dlg_item(p->dialog, p->item, p->focused);
}

// Writes at most 4 bytes, and nothing when the row has no data; the item's checked flag still
// changes in that case.
void store_int(dialog_item_state *item, int value) {
    int length = item->spec->data_length;
    if (length > 0) std::memcpy(item->buffer, &value, static_cast<std::size_t>(length < 4 ? length : 4));
}

// Row of the first item counted from the dialog's top edge. It relies on the coordinates of the
// last layout, and is 0 for a dialog without items.
int first_item_row(const dialog_state *dialog) {
    return dialog->count ? dialog->items[0].y - dialog->y : 0;
}

// The index must be valid, as it is not checked. The old item is redrawn without focus only when
// it differs from the new one and lies in range.
void focus_item(dialog_state *dialog, int index) {
    int old = dialog->focused;
    dialog->focused = index;
    if (old != index && old >= 0 && old < dialog->count) repaint_dialog_item(dialog, &dialog->items[old], 0);
    repaint_dialog_item(dialog, &dialog->items[index], 1);
}

void move_focus(dialog_state *dialog, int step) {
    terminal *term = dialog->window->term;
    bool braille = is_braille_terminal(term);
    // A single item normally has nowhere to pass the focus to. On a braille terminal the move
    // still goes through, because it brings the cursor back from the message text to that item.
    if (dialog->count <= 0 || (dialog->count <= 1 && !braille)) return;
    // At this value repaint_dialog no longer puts the cursor on a text line, so it stays with the
    // focused item.
    if (braille) dialog->first_shown_line = first_item_row(dialog) - 3;
    // Adding count before the second remainder keeps the index from going negative: with 3 items,
    // a step of -1 from item 0 gives (-1 + 3) % 3 = 2, the last one.
    int index = ((dialog->focused + step) % dialog->count + dialog->count) % dialog->count;
    focus_item(dialog, index);
}

// Focuses and presses the first button with the flag; false when there is none.
bool press_flagged_button(dialog_state *dialog, int flag) {
    for (int i = 0; i < dialog->count; ++i) {
        dialog_item_state *item = &dialog->items[i];
        if (item->spec->kind == item_button && (item->spec->group & flag)) {
            focus_item(dialog, i);
            press_checkbox(dialog, item);
            // The action may have removed the dialog, so the loop must not go on to read count or
            // items.
            return true;
        }
    }
    return false;
}

// Both sides of the comparison in press_button_by_letter are folded with the same page. Codes
// above 255 have a meaning only in UTF-8 and otherwise stay as they are.
int upcase_key(int c, int page) {
    if (c < 0) return c;
    if (c > 255) return page == utf8_codepage ? upcase_unicode_char(c) : c;
    return upcase_codepage_char(c, page);
}

int first_char_upcased(const char *text, int page) {
    if (!*text) return 0;
    if (page == utf8_codepage) {
        const char *p = text;
        return upcase_unicode_char(decode_utf8_char(&p));
    }
    return upcase_codepage_char(static_cast<unsigned char>(*text), page);
}

// Compares the key with the first character of each translated caption; the first match in row
// order wins. Like press_flagged_button, it leaves the loop as soon as the action has run.
bool press_button_by_letter(dialog_state *dialog, int key) {
    terminal *term = dialog->window->term;
    int page = display_charset(term);
    int wanted = upcase_key(key, page);
    for (int i = 0; i < dialog->count; ++i) {
        dialog_item_state *item = &dialog->items[i];
        if (item->spec->kind != item_button) continue;
        if (first_char_upcased(translate_text(item->spec->label, term), page) == wanted) {
            focus_item(dialog, i);
            press_checkbox(dialog, item);
            return true;
        }
    }
    return false;
}

// A range that does not lie wholly within the text is ignored, so delete at the end of the text
// does nothing: from equals length, and from + 1 exceeds it. The extra byte in the move is the
// terminating zero.
void delete_bytes(dialog_item_state *item, int from, int n) {
    int length = text_size(item);
    if (from < 0 || n <= 0 || from + n > length) return;
    std::memmove(item->buffer + from, item->buffer + from + n,
                 static_cast<std::size_t>(length - from - n + 1));
}

// Does not check for room: the caller must make sure that the text, the n new bytes and the zero
// fit in data_length. The tail moves together with its zero before the gap is filled.
void insert_bytes(dialog_item_state *item, const char *bytes, int n) {
    int length = text_size(item);
    std::memmove(item->buffer + item->cursor + n, item->buffer + item->cursor,
                 static_cast<std::size_t>(length - item->cursor + 1));
    std::memcpy(item->buffer + item->cursor, bytes, static_cast<std::size_t>(n));
    item->cursor += n;
}

// The part of the text the key moves to the clipboard; a password field loses it without
// copying, so that a secret never reaches the program-wide clipboard.
void copy_part(terminal *term, dialog_item_state *item, int from, int n) {
    if (item->spec->kind == item_password) return;
    char *part = mem_dupz(item->buffer + from, static_cast<std::size_t>(n));
    store_clipboard_text(term, part);
    mem_free(part);
}

void paste_into_field(terminal *term, dialog_item_state *item) {
    char *text = fetch_clipboard_text(term);
    if (!text) return;
    // A field is a single line, so line breaks become spaces.
    for (char *p = text; *p; ++p)
        if (*p == '\n') *p = ' ';
    int length = text_size(item);
    int capacity = item->spec->data_length > length ? item->spec->data_length : length;
    int n = static_cast<int>(std::strlen(text));
    // The paste goes in whole or not at all. In a field of capacity 10 that holds 6 bytes, 3 more
    // fit (9 < 10), while 4 would leave no byte for the zero.
    if (n > 0 && static_cast<long long>(length) + n < capacity) insert_bytes(item, text, n);
    mem_free(text);
}

// Offers the history lines that begin with the field's text; an empty field matches them all. One
// match is filled in directly, several open a menu whose rows call fill_field_from_history.
void complete_from_history(dialog_state *dialog, dialog_item_state *item) {
    terminal *term = dialog->window->term;
    int page = display_charset(term);
    const char *typed = item->buffer;
    std::size_t typed_length = static_cast<std::size_t>(text_size(item));
    menu_entry *menu = nullptr;
    int matches = 0;
    input_history_line *match = nullptr;
    for (input_history_line *line = item->history.next; line != history_end(item); line = line->next) {
        // Lines are compared in the terminal's code page, the one the typed bytes are in. The
        // converted text is freed here when it does not match and otherwise becomes the menu row's
        // text.
        char *shown = convert_between_codepages(utf8_codepage, page, line->text, nullptr);
        if (std::strncmp(shown, typed, typed_length) != 0) {
            mem_free(shown);
            continue;
        }
        if (!menu) menu = create_menu(menu_frees_rows | menu_frees_texts);
        append_menu_item(&menu, shown, "", "", fill_field_from_history, line, 0, -1);
        ++matches;
        match = line;
    }
    if (!matches) return;
    // The menu is never opened for a single match, so its row text and the menu itself have to be
    // freed here.
    if (matches == 1) {
        char *text = fit_text_to_width(term, match, item->spec->data_length);
        put_field_text(item, text);
        mem_free(text);
        mem_free(const_cast<char *>(menu[0].text));
        mem_free(menu);
        return;
    }
    // The dialog's copy runs from oldest to newest, so index matches - 1 is the most recent match.
    open_menu_at(term, menu, dialog->window, matches - 1, nullptr, nullptr);
}

// Step 3 of the key handling: true when the field used the key.
bool edit_field(dialog_state *dialog, dialog_item_state *item, input_event *event) {
    terminal *term = dialog->window->term;
    int key = event->x, modifiers = event->y;
    int length = text_size(item);
    int capacity = item->spec->data_length;
    input_history_line *head = history_end(item);
    if (capacity <= 0) return false;
    // The text may have become shorter since the last key, for example through a hook; the
    // insertions and deletions below need a cursor within it.
    if (item->cursor > length) item->cursor = length;
    if (key == key_up) {
        // The head's prev is the newest line, so the first press recalls that one and further
        // presses go back in time. Past the oldest line the key is refused, and handle_key moves
        // the focus to the previous item instead.
        input_history_line *older = item->current_line->prev;
        if (older == head) return false;
        item->current_line = older;
        recall_history_line(term, item);
        return true;
    }
    if (key == key_down) {
        // With no line recalled, the key is left to handle_key, which moves to the next item.
        // Stepping down from the newest line reaches the head, and recall_history_line then
        // empties the field.
        if (item->current_line == head) return false;
        item->current_line = item->current_line->next;
        recall_history_line(term, item);
        return true;
    }
    if (key == key_right) {
        if (item->cursor < length) ++item->cursor;
    } else if (key == key_left) {
        if (item->cursor > 0) --item->cursor;
    } else if (key == key_home || is_ctrl_key(event, 'A')) {
        item->cursor = 0;
    } else if (key == key_end || is_ctrl_key(event, 'E')) {
        item->cursor = length;
    } else if (key >= 32 && !(modifiers & (modifier_ctrl | modifier_alt))) {
        // One byte stays reserved for the zero, so a capacity of 8 holds 7 bytes. A character that
        // is not inserted still counts as used; otherwise handle_key would take it for a button
        // letter.
        if (key <= 255 && byte_to_code_point(key, display_charset(term)) >= 0 && length < capacity - 1) {
            char byte = static_cast<char>(key);
            insert_bytes(item, &byte, 1);
        }
    } else if (key == key_backspace) {
        if (item->cursor > 0) {
            delete_bytes(item, item->cursor - 1, 1);
            --item->cursor;
        }
    } else if (key == key_delete || is_ctrl_key(event, 'D')) {
        delete_bytes(item, item->cursor, 1);
    } else if (is_ctrl_key(event, 'U')) {
        // The clipboard copy has to come before the deletion, since it reads from the buffer.
        copy_part(term, item, 0, item->cursor);
        delete_bytes(item, 0, item->cursor);
        item->cursor = 0;
    } else if (is_ctrl_key(event, 'K')) {
        copy_part(term, item, item->cursor, length - item->cursor);
        item->buffer[item->cursor] = 0;
    } else if (is_ctrl_key(event, 'B') || (key == key_insert && (modifiers & modifier_ctrl)) ||
               key == key_copy) {
        copy_part(term, item, 0, length);
        if (item->spec->kind == item_password) {
            item->buffer[0] = 0;
            item->cursor = 0;
        }
    } else if (is_ctrl_key(event, 'X') || key == key_cut) {
        copy_part(term, item, 0, length);
        item->buffer[0] = 0;
        item->cursor = 0;
    } else if (is_ctrl_key(event, 'V') || (key == key_insert && (modifiers & modifier_shift)) ||
               key == key_paste) {
        paste_into_field(term, item);
    } else if (is_ctrl_key(event, 'W') || key == key_complete) {
        complete_from_history(dialog, item);
    } else {
        return false;
    }
    return true;
}

// Braille message boxes scroll their text with the cursor keys; true when the key did that.
bool scroll_by_line(dialog_state *dialog, input_event *event) {
    int key = event->x;
    int row = first_item_row(dialog);
    int &line = dialog->first_shown_line;
    if (key == key_up) {
        if (line > 0) --line;
    } else if (key == key_down) {
        if (line < row - 3) ++line;
    } else if (key == key_home || key == key_page_up || is_ctrl_key(event, 'A') || is_ctrl_key(event, 'B')) {
        line = 0;
    } else if (key == key_end || is_ctrl_key(event, 'E')) {
        line = row - 4;
    } else if (key == key_page_down || is_ctrl_key(event, 'F')) {
        line = row - 3;
    } else {
        return false;
    }
    paint_in_window(dialog->window, paint_whole_dialog, dialog);
    return true;
}

// The order of the steps decides who gets a key: braille scrolling, then the focused field, then
// the focused button or check box, then button letters, enter and escape, and last the focus
// movement. Each press returns at once because the dialog may be gone afterwards.
void handle_key(dialog_state *dialog, input_event *event) {
    bool has_focus = dialog->focused >= 0 && dialog->focused < dialog->count;
    dialog_item_state *item = has_focus ? &dialog->items[dialog->focused] : nullptr;
    bool in_field = item && is_field(*item);
    int key = event->x, modifiers = event->y;
    if (modifiers & modifier_pasted) {
        // Pasted input may only type characters into a field. Without this filter a pasted letter
        // or control code could press a button or move the focus.
        if (!in_field || key < 32 || (modifiers & (modifier_ctrl | modifier_alt))) return;
    }
    if (dialog_scrolls_by_line(dialog) && scroll_by_line(dialog, event)) return;
    if (in_field && edit_field(dialog, item, event)) {
        repaint_dialog_item(dialog, item, 1);
        return;
    }
    if (item && !in_field) {
        // Enter presses the focused button but does not toggle a check box; there it goes on to
        // the button flagged button_on_enter.
        if ((key == key_enter && item->spec->kind == item_button) || key == ' ') {
            press_checkbox(dialog, item);
            return;
        }
    }
    if (key > 32 && press_button_by_letter(dialog, key)) return;
    if (key == key_enter) {
        press_flagged_button(dialog, button_on_enter);
        return;
    }
    if (key == key_escape) {
        press_flagged_button(dialog, button_on_escape);
        return;
    }
    // Tab with any modifier goes backwards. Arrow keys arrive here only if neither the scrolling
    // nor the field used them.
    if ((key == key_tab && !modifiers) || key == key_down || key == key_right)
        move_focus(dialog, 1);
    else if (key == key_tab || key == key_up || key == key_left)
        move_focus(dialog, -1);
}

// Must agree with what display_dlg_item draws, as handle_mouse uses it for hit testing. A button
// adds 4 cells for its brackets and spaces, so "OK" takes 6.
int item_cells(terminal *term, const dialog_item_state &item) {
    switch (item.spec->kind) {
    case item_checkbox:
        return 3;
    case item_button:
        return static_cast<int>(std::strlen(translate_text(item.spec->label, term))) + 4;
    default:
        return item.width;
    }
}

// Pressing or dragging over an item gives it the focus; a button or check box acts only on the
// release over it. Codes 3 and 4 move the focus back and forward, and 5 presses the enter button.
void handle_mouse(dialog_state *dialog, input_event *event) {
    terminal *term = dialog->window->term;
    int code = static_cast<int>(event->b);
    if ((code & mouse_release) && (code & mouse_drag)) return;
    int button = code & 15;
    bool press = !(code & (mouse_release | mouse_drag));
    if (button == 3 || button == 4 || button == 5) {
        if (!press) return;
        if (button == 5)
            press_flagged_button(dialog, button_on_enter);
        else
            move_focus(dialog, button == 3 ? -1 : 1);
        return;
    }
    for (int i = 0; i < dialog->count; ++i) {
        dialog_item_state *item = &dialog->items[i];
        if (event->y != item->y || event->x < item->x || event->x >= item->x + item_cells(term, *item))
            continue;
        int old = dialog->focused;
        dialog->focused = i;
        if (is_field(*item)) {
            // The column is turned into a byte position by adding the scrolled-off part: with the
            // field at column 10 and view_offset 4, a click at column 13 gives byte 7, or the end
            // of a shorter text.
            int at = event->x - item->x + item->view_offset;
            int length = text_size(item);
            item->cursor = at < length ? at : length;
        }
        if (old != i && old >= 0 && old < dialog->count) repaint_dialog_item(dialog, &dialog->items[old], 0);
        repaint_dialog_item(dialog, item, 1);
        if ((code & mouse_release) && !is_field(*item)) {
            press_checkbox(dialog, item);
            return;
        }
        break;
    }
    // The loop above may just have moved the focus and cursor to the clicked field, so the paste
    // lands there. A middle click outside all items pastes into the field that already has the
    // focus.
    if (press && button == mouse_middle && dialog->focused >= 0 && dialog->focused < dialog->count &&
        is_field(dialog->items[dialog->focused])) {
        dialog_item_state *item = &dialog->items[dialog->focused];
        paste_into_field(term, item);
        repaint_dialog_item(dialog, item, 1);
    }
}

} // namespace

dialog_spec *new_dialog_spec(int rows, std::size_t extra_bytes, void **extra) {
    // Rounds the header up to the alignment of the rows that follow it in the block; a header of
    // 84 bytes with alignment 8 would give 88.
    std::size_t head = (sizeof(dialog_spec) + alignof(dialog_item_spec) - 1) / alignof(dialog_item_spec) *
                       alignof(dialog_item_spec);
    // The additional row is the end marker. It needs no filling in, because the zeroed block
    // already makes its kind item_end.
    std::size_t items =
        checked_array_size(static_cast<std::size_t>(rows < 0 ? 0 : rows) + 1, sizeof(dialog_item_spec));
    std::size_t size = checked_sum_size(head + items, extra_bytes);
    auto *block = static_cast<unsigned char *>(mem_calloc(size));
    auto *spec = reinterpret_cast<dialog_spec *>(block);
    spec->items = reinterpret_cast<dialog_item_spec *>(block + head);
    if (extra) *extra = block + head + items;
    return spec;
}

// The rows must end with item_end, or the count runs on. The spec is referenced, not copied, so it
// has to stay valid until the window has closed; listing it in pointers lets the close event free
// it.
ui_window *open_dialog(terminal *term, dialog_spec *spec, pointer_list *pointers) {
    int n = 0;
    while (spec->items[n].kind != item_end) ++n;
    std::size_t size = checked_sum_size(
        sizeof(dialog_state), checked_array_size(static_cast<std::size_t>(n), sizeof(dialog_item_state)));
    auto *dialog = static_cast<dialog_state *>(mem_calloc(size));
    dialog->spec = spec;
    dialog->count = n;
    dialog->pointers = pointers;
    dialog->items = reinterpret_cast<dialog_item_state *>(dialog + 1);
    return push_window(term, dialog_window_handler, dialog);
}

void dialog_window_handler(ui_window *window, input_event *event, int) {
    auto *dialog = static_cast<dialog_state *>(window->data);
    // Drawing and the button actions reach the terminal and the window through this field, so it
    // is set before the hook or anything else runs.
    dialog->window = window;
    // The hook sees every event first, but the items are set up and released whatever it
    // answers, so that no buffer is used unallocated or leaked.
    if (event->kind == event_start) {
        start_items(dialog);
        dialog->focused = 0;
    }
    bool go_on = !dialog->spec->event_hook || dialog->spec->event_hook(dialog, event);
    if (event->kind == event_close) {
        // The close hook still finds the buffers in place. finish_items must run before the
        // pointer list is freed, because it reads the item specs, which may belong to that list.
        if (dialog->spec->close_hook) dialog->spec->close_hook(dialog);
        finish_items(dialog);
        free_pointer_list(dialog->pointers);
        dialog->pointers = nullptr;
        return;
    }
    if (!go_on) return;
    switch (event->kind) {
    case event_start:
    case event_redraw:
    case event_resize:
        paint_in_window(window, paint_whole_dialog, dialog);
        break;
    case event_key:
        handle_key(dialog, event);
        break;
    case event_mouse:
        handle_mouse(dialog, event);
        break;
    default:
        break;
    }
}

// Draws one item at the coordinates set by the layout. On braille terminals all items share one
// attribute, so there the focus shows only in the cursor position.
void display_dlg_item(dialog_state *dialog, dialog_item_state *item, int focused) {
    terminal *term = dialog->window->term;
    bool braille = is_braille_terminal(term);
    switch (item->spec->kind) {
    case item_checkbox:
        put_text_cells(term, item->x, item->y, 3, item->checked ? "[X]" : "[ ]",
                       braille ? focused_attribute : normal_attribute);
        if (focused) place_cursor(term, item->x + 1, item->y, item->x + 1, item->y);
        break;
    case item_field:
    case item_password: {
        unsigned char attribute = braille ? focused_attribute : field_attribute;
        int width = item->width;
        fill_cells(term, item->x, item->y, width, 1, ' ', attribute);
        // Scrolls the view by the least amount that shows the cursor. With width 10, view_offset 0
        // and cursor 12, the offset becomes 3 and the cursor stands in the last cell.
        if (item->cursor < item->view_offset) item->view_offset = item->cursor;
        if (width <= 0)
            item->view_offset = item->cursor;
        else if (item->cursor - item->view_offset >= width)
            item->view_offset = item->cursor - width + 1;
        int length = text_size(item);
        for (int i = 0; i < width && item->view_offset + i < length; ++i) {
            char c = item->spec->kind == item_password ? '*' : item->buffer[item->view_offset + i];
            // The cast keeps bytes from 128 up from turning into negative character codes where
            // char is signed.
            put_cell(term, item->x + i, item->y, static_cast<unsigned char>(c), attribute);
        }
        if (focused) {
            int x = item->x + item->cursor - item->view_offset;
            place_cursor(term, x, item->y, x, item->y);
        }
        break;
    }
    case item_button: {
        unsigned char attribute = braille || focused ? focused_attribute : normal_attribute;
        const char *caption = translate_text(item->spec->label, term);
        int length = static_cast<int>(std::strlen(caption));
        put_text_cells(term, item->x, item->y, 2, "[ ", attribute);
        put_text_cells(term, item->x + 2, item->y, length, caption, attribute);
        put_text_cells(term, item->x + 2 + length, item->y, 2, " ]", attribute);
        if (focused) place_cursor(term, item->x + 2, item->y, item->x + 2, item->y);
        break;
    }
    default:
        internal_error("display_dlg_item: unknown item: %d", item->spec->kind);
    }
    if (focused) place_window(dialog->window, item->x, item->y);
}

void draw_dialog_items(terminal *, dialog_state *dialog) {
    for (int i = 0; i < dialog->count; ++i) display_dlg_item(dialog, &dialog->items[i], i == dialog->focused);
}

void repaint_dialog(terminal *term, dialog_state *dialog) {
    // The layout has to run first, since the items are drawn at the coordinates it assigns.
    dialog->spec->layout(dialog);
    draw_dialog_items(term, dialog);
    // Runs after the items are drawn, so that the cursor placed by the focused one moves to the
    // text line being read.
    if (dialog_scrolls_by_line(dialog) && dialog->first_shown_line < first_item_row(dialog) - 3)
        place_cursor(term, dialog->x + 6, dialog->y + dialog->first_shown_line + 3, dialog->x + 6,
                     dialog->y + dialog->first_shown_line + 3);
}

void repaint_dialog_item(dialog_state *dialog, dialog_item_state *item, int focused) {
    // The record lives on the stack and is valid only during this call.
    item_paint paint = {dialog, item, focused};
    paint_in_window(dialog->window, paint_one_item, &paint);
}

void press_checkbox(dialog_state *dialog, dialog_item_state *item) {
    dialog_item_spec *spec = item->spec;
    if (spec->kind == item_button) {
        // The action may remove the dialog: draw first, then hand over.
        repaint_dialog_item(dialog, item, 1);
        if (spec->function) spec->function(dialog, item);
        return;
    }
    if (spec->kind != item_checkbox) return;
    if (!spec->group) {
        item->checked = !item->checked;
        // The stored number becomes exactly 1 or 0: a box that started with 5 holds 0 after one
        // press and 1 after two.
        store_int(item, item->checked ? 1 : 0);
    } else {
        for (int i = 0; i < dialog->count; ++i) {
            dialog_item_state *other = &dialog->items[i];
            if (other->spec->kind != item_checkbox || other->spec->group != spec->group) continue;
            // The buffers of the whole group get the new value, because copy_back_dialog_data
            // writes each of them, possibly to the same variable. If one kept the old value and
            // came last, it would undo the choice.
            store_int(other, spec->value);
            other->checked = 0;
            if (other != item) repaint_dialog_item(dialog, other, 0);
        }
        item->checked = 1;
    }
    repaint_dialog_item(dialog, item, 1);
}

// Stops at the first item whose validator refuses, gives it the focus and returns 1; 0 means that
// all accepted. Buttons are skipped because their function is the action, and calling it would
// press them.
int validate_dialog_items(dialog_state *dialog) {
    for (int i = 0; i < dialog->count; ++i) {
        dialog_item_state *item = &dialog->items[i];
        int kind = item->spec->kind;
        if ((kind != item_checkbox && kind != item_field && kind != item_password) || !item->spec->function)
            continue;
        if (item->spec->function(dialog, item)) {
            dialog->focused = i;
            for (int j = 0; j < dialog->count; ++j) repaint_dialog_item(dialog, &dialog->items[j], j == i);
            return 1;
        }
    }
    return 0;
}

// Copies data_length bytes per item, including whatever follows a field's zero. Rows without a
// caller's buffer are left out.
void copy_back_dialog_data(dialog_state *dialog) {
    for (int i = 0; i < dialog->count; ++i) {
        dialog_item_state *item = &dialog->items[i];
        if (item->spec->data && item->spec->data_length > 0)
            std::memcpy(item->spec->data, item->buffer, static_cast<std::size_t>(item->spec->data_length));
    }
}

// Validation comes before the copy, so a refusal leaves the caller's data untouched and the dialog
// open. after_ok runs when the new data is in place, and before the window is removed, as the spec
// may be released with it.
int confirm_dialog(dialog_state *dialog, dialog_item_state *) {
    if (validate_dialog_items(dialog)) return 1;
    copy_back_dialog_data(dialog);
    if (dialog->spec->after_ok) dialog->spec->after_ok(dialog->spec->after_ok_argument);
    remove_window(dialog->window);
    return 0;
}

int dismiss_dialog(dialog_state *dialog, dialog_item_state *) {
    remove_window(dialog->window);
    return 0;
}

// A button with this action leaves the dialog open, as press_checkbox disregards the result.
int ignore_action(dialog_state *, dialog_item_state *) {
    return 0;
}

// The head stands for no line and empties the field; text typed before the first recall is not
// kept.
void recall_history_line(terminal *term, dialog_item_state *item) {
    if (item->current_line == history_end(item)) {
        put_field_text(item, "");
        return;
    }
    char *text = fit_text_to_width(term, item->current_line, item->spec->data_length);
    put_field_text(item, text);
    mem_free(text);
}

void fill_field_from_history(terminal *term, void *history_line, void *dialog_window) {
    auto *window = static_cast<ui_window *>(dialog_window);
    auto *dialog = static_cast<dialog_state *>(window->data);
    // The menu row carries only the history line, so the target is whichever item has the focus
    // now, and it has to be checked again for being a field.
    if (dialog->focused < 0 || dialog->focused >= dialog->count) return;
    dialog_item_state *item = &dialog->items[dialog->focused];
    if (!is_field(*item)) return;
    char *text =
        fit_text_to_width(term, static_cast<input_history_line *>(history_line), item->spec->data_length);
    put_field_text(item, text);
    mem_free(text);
    redraw_one_window(window);
}

// Returns a new string that the caller must free with mem_free. The capacity counts bytes
// including the zero, so at most capacity - 1 bytes remain.
char *fit_text_to_width(terminal *term, const input_history_line *line, int capacity) {
    int page = display_charset(term);
    char *text = convert_between_codepages(utf8_codepage, page, line->text, nullptr);
    int limit = capacity - 1;
    if (limit < 0) limit = 0;
    int length = static_cast<int>(std::strlen(text));
    if (length > limit) {
        int cut = limit;
        // Keep whole characters: never end inside a UTF-8 sequence.
        if (page == utf8_codepage)
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text[cut] = 0;
    }
    return text;
}

int display_charset(terminal *term) {
    return terminal_code_page(term);
}

// A message box is recognised by its layout function, so a dialog with a different layout does not
// scroll by line.
bool dialog_scrolls_by_line(const dialog_state *dialog) {
    return is_braille_terminal(dialog->window->term) && dialog->spec->layout == lay_out_message_box;
}

} // namespace norvo
