// Popup menus and the menu bar: hotkey choice, selection movement with scrolling, layout, drawing,
// keyboard and mouse handling, and the call of the chosen entry. Choosing removes the menu windows
// (which frees their state and possibly their tables) before the entry's function runs.
#include "dialogs/menu.h"

#include <cstring>

#include "core/codepages.h"
#include "core/errors.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/texts.h"

namespace norvo {

// A menu runs as a stack of windows, each with its own state struct: open_menu_at and
// open_menu_bar fill one and push a window whose handler gets every later event. Keys and mouse
// events change the selection, repaint, and end in choose_popup_item or activate_menu_item, or
// close the window and hand the event to the one below. That hand-over is how an arrow or click in
// a pull-down reaches the bar or a parent popup. Layout must run before the selection moves,
// because scrolling depends on shown_lines. After any call that can remove windows, the state must
// not be touched.
const char menu_separator[] = "";

namespace {

constexpr unsigned char menu_attribute = 56;
constexpr unsigned char selected_attribute = 7;
constexpr unsigned char braille_hotkey_attribute = 71;

// A null hotkey text is not a separator: such a row gets no hotkey but can still be selected.
bool is_separator(const menu_entry &entry) {
    return entry.hotkey_text == menu_separator;
}

// The letter must be a capital, as it is compared with the event code without case folding.
bool is_ctrl_key(const input_event *event, char letter) {
    return event->x == letter && (event->y & modifier_ctrl);
}

// Negative codes stand for special keys and pass unchanged. Codes above 255 can only be characters
// on a UTF-8 page, so on other pages they are left alone too.
int upcase_in_page(int c, int page) {
    if (c < 0) return c;
    if (c > 255) return page == utf8_codepage ? upcase_unicode_char(c) : c;
    return upcase_codepage_char(c, page);
}

// The next character of a text (a code point on UTF-8 pages, a byte otherwise); 0 at the end.
int next_text_char(int page, const char **p) {
    // The end is tested before anything is read, so repeated calls at the end keep returning 0 and
    // the pointer never passes the terminating zero.
    if (!**p) return 0;
    if (page == utf8_codepage) return decode_utf8_char(p);
    return static_cast<unsigned char>(*(*p)++);
}

// Both branches return a block that the caller must release with mem_free.
char *upcased_copy(const char *text, int page) {
    if (page == utf8_codepage) return upcase_utf8_string(text);
    char *copy = mem_strdup(text);
    upcase_text_in_codepage(&copy, page);
    return copy;
}

// The end row is not counted, so the result is also the index of that row. The table itself must
// not be null.
int count_entries(const menu_entry *entries) {
    int n = 0;
    while (entries[n].text) ++n;
    return n;
}

// Rows are served in order, each seeing only the codes already given out, so an earlier row wins a
// contested letter. With "Save"/"S" and then "Search"/"SE", the first row takes S; the second
// finds S taken and gets E. Callers pass check_text as false when the letter need not occur in the
// entry's text.
int *assign_all_hotkeys(terminal *term, const menu_entry *entries, int count, bool check_text) {
    // The extra element keeps the request above zero for an empty menu.
    int *hotkeys = mem_calloc_array<int>(static_cast<std::size_t>(count) + 1);
    for (int i = 0; i < count; ++i)
        hotkeys[i] = assign_menu_hotkey(term, check_text ? entries[i].text : nullptr, entries[i].hotkey_text,
                                        hotkeys, i);
    return hotkeys;
}

// Separator rows share one static array as their hotkey text, which must never reach mem_free.
void free_owned(const char *text) {
    if (text && text != menu_separator) mem_free(const_cast<char *>(text));
}

// The menu owns what its free bits say; the tables of the browser's static menus have none.
void free_menu_table(const menu_entry *entries) {
    // The first row decides whether anything is freed at all; after that each row's own bits say
    // which of its texts go. Tables grown by append_menu_item carry the same bits on every row.
    // Bits of 3, for example, free the texts (2) and the row array (1).
    if (!entries || !entries[0].free_bits) return;
    for (int i = 0; entries[i].text; ++i) {
        const menu_entry &row = entries[i];
        if (row.free_bits & menu_frees_texts) free_owned(row.text);
        if (row.free_bits & menu_frees_right_texts) free_owned(row.right_text);
        if (row.free_bits & menu_frees_hotkeys) free_owned(row.hotkey_text);
    }
    // The array goes last because the loop above still reads the rows.
    if (entries[0].free_bits & menu_frees_rows) mem_free(const_cast<menu_entry *>(entries));
}

// The handler's address is what identifies a window's kind, and it also tells which state struct
// the window's data points to.
bool is_menu_window(const ui_window *window) {
    return window->handler == popup_menu_handler || window->handler == menu_bar_handler;
}

// Takes windows only from the top and stops at the first one that is not a menu, so menus lying
// under a dialog stay open.
void remove_menu_windows(terminal *term) {
    while (!is_window_stack_end(term, top_window(term)) && is_menu_window(top_window(term)))
        remove_window(top_window(term));
}

// With high below low, as for an empty menu (0 to -1), the result may be either bound, so callers
// must check the count before using it as an index.
int clamp_int(int v, int low, int high) {
    return v < low ? low : v > high ? high : v;
}

void repaint_popup(popup_menu_state *menu) {
    paint_in_window(menu->window, draw_popup_menu, menu);
}

void repaint_bar(menu_bar_state *bar) {
    paint_in_window(bar->window, draw_menu_bar, bar);
}

// Key events a popup passes to the window below behave as typed there.
void handle_popup_key(ui_window *window, popup_menu_state *menu, input_event *event) {
    terminal *term = window->term;
    // Pasted text is dropped, so its letters cannot trigger hotkeys.
    if (event->y & modifier_pasted) return;
    ui_window *below = window->next;
    // A popup with nothing beneath it is treated like one under a bar. The stack end is tested
    // first so that below->handler is read only for a real window.
    bool below_is_bar = is_window_stack_end(term, below) || below->handler == menu_bar_handler;
    bool below_is_popup = !is_window_stack_end(term, below) && below->handler == popup_menu_handler;
    int key = event->x;
    if (key == key_left || key == key_right) {
        if (below_is_bar) {
            remove_window_pass_event(window, event);
            return;
        }
        if (below_is_popup) {
            // In a submenu, Left closes just this level, while Right acts like Enter: it opens a
            // further submenu or runs a plain entry.
            if (key == key_left)
                remove_window(window);
            else
                choose_popup_item(term, menu);
            return;
        }
    }
    if (key == key_escape) {
        // Over a bar, Escape is passed on so that the bar sees it as well; elsewhere only this
        // popup closes.
        if (below_is_bar && !is_window_stack_end(term, below))
            remove_window_pass_event(window, event);
        else
            remove_window(window);
        return;
    }
    // These keys are not for the popup: it closes and the window below gets them. The return
    // matters, since the menu state is gone by then.
    if ((key >= -511 && key <= -288) || (event->y & modifier_alt)) {
        remove_window_pass_event(window, event);
        return;
    }
    bool hotkey_matched = false;
    if (key == key_up) {
        move_menu_selection(menu, -1);
    } else if (key == key_down) {
        move_menu_selection(menu, 1);
    } else if (key == key_home || is_ctrl_key(event, 'A')) {
        // Starts one place before the first row so that the step of 1 lands on row 0, or on the
        // next selectable row if row 0 is a separator. End mirrors this from one place past the
        // last row.
        menu->selected = -1;
        move_menu_selection(menu, 1);
    } else if (key == key_end || is_ctrl_key(event, 'E')) {
        menu->selected = menu->count;
        move_menu_selection(menu, -1);
    } else if (key == key_page_up || is_ctrl_key(event, 'B')) {
        menu->selected = menu->selected - (menu->height - 3);
        if (menu->selected < -1) menu->selected = -1;
        menu->first_shown -= menu->height - 2;
        if (menu->first_shown < 0) menu->first_shown = 0;
        move_menu_selection(menu, -1);
    } else if (key == key_page_down || is_ctrl_key(event, 'F')) {
        menu->selected = menu->selected + menu->height - 3;
        if (menu->selected > menu->count) menu->selected = menu->count;
        int first = menu->first_shown + menu->height - 2;
        // The last first line that still fills the box. It is negative when the list is shorter
        // than the box; move_menu_selection brings first_shown back to 0.
        int limit = menu->count - menu->height + 2;
        menu->first_shown = first < limit ? first : limit;
        move_menu_selection(menu, 1);
    } else if (key > 32) {
        // Stored hotkeys are already in upper case, so folding the typed key makes both cases
        // match.
        int wanted = upcase_in_page(key, terminal_code_page(term));
        for (int i = 0; i < menu->count; ++i)
            if (menu->hotkeys[i] && menu->hotkeys[i] == wanted) {
                menu->selected = i;
                // A step of 0 keeps the row and only scrolls it into view. Separators have hotkey
                // 0, so the row found here is always selectable.
                move_menu_selection(menu, 0);
                hotkey_matched = true;
            }
    }
    // Painting has to come before choosing, which may free the menu; nothing may use it after the
    // next line.
    repaint_popup(menu);
    if (hotkey_matched || key == ' ' || key == key_enter) choose_popup_item(term, menu);
}

// The frame cells do not count: a box at x 10 with width 20 accepts columns 11 to 28.
bool inside_popup_frame(const popup_menu_state *menu, int x, int y) {
    return x > menu->x && x < menu->x + menu->width - 1 && y > menu->y && y < menu->y + menu->height - 1;
}

void handle_popup_mouse(ui_window *window, popup_menu_state *menu, input_event *event) {
    terminal *term = window->term;
    int code = static_cast<int>(event->b);
    if ((code & mouse_release) && (code & mouse_drag)) return;
    // The low four bits hold the button; the release and drag flags are tested separately, and an
    // event with neither flag is a press.
    int button = code & 15;
    bool press = !(code & (mouse_release | mouse_drag));
    ui_window *below = window->next;
    bool below_is_popup = !is_window_stack_end(term, below) && below->handler == popup_menu_handler;
    if (button == 3 || button == 4) {
        if (!press) return;
        if (below_is_popup) {
            if (button == 4)
                remove_window_pass_event(window, event);
            else
                remove_window(window);
            return;
        }
        // Reached only when no popup lies below, so the made-up arrow key follows the same path as
        // a typed one, including the hand-over to a bar.
        input_event key = {event_key, button == 3 ? key_left : key_right, 0, 0};
        handle_popup_key(window, menu, &key);
        return;
    }
    if (button == 5) return;
    int x = event->x, y = event->y;
    if (x >= menu->x && x < menu->x + menu->width && y >= menu->y && y < menu->y + menu->height) {
        // Events on the frame are swallowed: they neither select anything nor close the menu.
        if (!inside_popup_frame(menu, x, y)) return;
        // Turns a screen row into a table index. With the box at y 3 and first_shown 5, a click on
        // row 6 gives 5 + (6 - 3 - 1) = 7.
        int index = menu->first_shown + (y - menu->y - 1);
        if (index < 0 || index >= menu->count || is_separator(menu->entries[index])) return;
        menu->selected = index;
        repaint_popup(menu);
        // Presses and drags only move the highlight; the entry runs on release, so the pointer can
        // still be moved to another row first.
        if (code & mouse_release) choose_popup_item(term, menu);
        return;
    }
    // Looks through the popups directly below for one under the pointer. If there is one, only
    // this window closes and the event is passed down, where the next popup repeats the search.
    // This lets a drag move back from a submenu to its parent. A bar claims only the top row.
    for (ui_window *w = below; !is_window_stack_end(term, w); w = w->next) {
        if (w->handler == popup_menu_handler) {
            auto *other = static_cast<popup_menu_state *>(w->data);
            if (other && inside_popup_frame(other, x, y)) {
                remove_window_pass_event(window, event);
                return;
            }
        } else if (w->handler == menu_bar_handler) {
            if (y <= 0) {
                remove_window_pass_event(window, event);
                return;
            }
            break;
        } else {
            break;
        }
    }
    // A press outside all menus closes this popup and goes on to the window below; drags and
    // releases there leave the menu open.
    if (press) remove_window_pass_event(window, event);
}

// Start and resize force a new layout; a plain redraw lays out again only if the window below has
// moved its origin.
void settle_popup(ui_window *window, popup_menu_state *menu, bool always_lay_out) {
    terminal *term = window->term;
    int px, py;
    origin_of_window_below(window, &px, &py);
    if (always_lay_out || px != menu->parent_x || py != menu->parent_y) {
        menu->parent_x = px;
        menu->parent_y = py;
        lay_out_popup_menu(term, menu);
    }
    // Stepping back and then forward keeps the same row (4 to 3 to 4) but runs the clamping,
    // separator skipping and scrolling against the new layout.
    --menu->selected;
    move_menu_selection(menu, 1);
    repaint_popup(menu);
}

// Must agree with draw_menu_bar, which also starts at column 2 and advances by text length plus 4;
// otherwise clicks would hit the wrong entry. "File" covers columns 2 to 9 and the next entry
// starts at 10.
int entry_cells(terminal *term, const menu_entry &entry) {
    return static_cast<int>(std::strlen(translate_text(entry.text, term))) + 4;
}

// The entry of the bar whose cells hold column x, or -1.
int bar_entry_at(terminal *term, const menu_bar_state *bar, int x) {
    int at = 2;
    for (int i = 0; i < bar->count; ++i) {
        int n = entry_cells(term, bar->entries[i]);
        if (x >= at && x < at + n) return i;
        at += n;
    }
    return -1;
}

void move_bar_selection(menu_bar_state *bar, int step) {
    if (bar->count <= 0) return;
    // The remainder of a negative number is negative in C++, hence the added count: with 5
    // entries, going left from 0 gives (-1 + 5) % 5 = 4.
    bar->selected = ((bar->selected + step) % bar->count + bar->count) % bar->count;
}

void handle_bar_key(ui_window *window, menu_bar_state *bar, input_event *event, int forwarded) {
    terminal *term = window->term;
    if (event->y & modifier_pasted) return;
    int key = event->x;
    if (key == key_enter || key == ' ' || key == key_up || key == key_down || key == key_page_up ||
        key == key_page_down || is_ctrl_key(event, 'B') || is_ctrl_key(event, 'F')) {
        activate_menu_item(term, bar);
        return;
    }
    if (key == key_left || key == key_right) {
        move_bar_selection(bar, key == key_left ? -1 : 1);
        repaint_bar(bar);
        // A forwarded arrow also activates the entry it moves to. An arrow sent to the bar
        // directly only moves the highlight.
        if (forwarded) activate_menu_item(term, bar);
        return;
    }
    if (key == key_home || is_ctrl_key(event, 'A')) {
        bar->selected = 0;
        repaint_bar(bar);
        return;
    }
    if (key == key_end || is_ctrl_key(event, 'E')) {
        bar->selected = bar->count - 1;
        repaint_bar(bar);
        return;
    }
    // This test comes before the Alt test below, unlike in the popup. So Alt with a letter makes a
    // pull-down close and pass the key on, and the bar then takes it as a hotkey.
    if (key > 32) {
        int wanted = upcase_in_page(key, terminal_code_page(term));
        bool matched = false;
        for (int i = 0; i < bar->count; ++i)
            if (bar->hotkeys[i] && bar->hotkeys[i] == wanted) {
                bar->selected = i;
                matched = true;
            }
        repaint_bar(bar);
        if (matched) activate_menu_item(term, bar);
        // A printable key that matches nothing is consumed and the bar stays open.
        return;
    }
    // Whatever is left closes the bar, but only these keys are also given to the window below.
    if ((key >= -511 && key <= -288) || (event->y & modifier_alt))
        remove_window_pass_event(window, event);
    else
        remove_window(window);
}

void handle_bar_mouse(ui_window *window, menu_bar_state *bar, input_event *event) {
    terminal *term = window->term;
    int code = static_cast<int>(event->b);
    if ((code & mouse_release) && (code & mouse_drag)) return;
    int button = code & 15;
    bool press = !(code & (mouse_release | mouse_drag));
    if (button == 3 || button == 4) {
        if (!press) return;
        input_event key = {event_key, button == 3 ? key_left : key_right, 0, 0};
        handle_bar_key(window, bar, &key, 0);
        return;
    }
    if (button == 5) return;
    if (event->y == 0) {
        int index = bar_entry_at(term, bar, event->x);
        if (index < 0) return;
        bar->selected = index;
        repaint_bar(bar);
        // Entry 0 stands for the whole bar: if it opens a submenu, a press is enough to pull the
        // menu down. Otherwise, and on braille terminals, activation waits for the release.
        if ((code & mouse_release) ||
            (bar->count > 0 && bar->entries[0].opens_submenu && !is_braille_terminal(term)))
            activate_menu_item(term, bar);
        return;
    }
    if (press) remove_window_pass_event(window, event);
}

} // namespace

// Hotkeys.

int assign_menu_hotkey(terminal *term, const char *display_text, const char *hotkey_text,
                       const int *earlier_hotkeys, int count) {
    // 0 means no hotkey. Giving it to separators keeps them out of the key loops, which skip zero
    // codes.
    if (!hotkey_text || hotkey_text == menu_separator) return 0;
    int page = terminal_code_page(term);
    const char *letters = translate_text(hotkey_text, term);
    // The text is folded to upper case like the candidate letters, so the search ignores case. A
    // null display_text turns this check off.
    char *upper_display = display_text ? upcased_copy(translate_text(display_text, term), page) : nullptr;
    int chosen = 0;
    const char *p = letters;
    while (int c = next_text_char(page, &p)) {
        int u = upcase_in_page(c, page);
        bool taken = false;
        for (int i = 0; i < count; ++i)
            if (earlier_hotkeys[i] == u) taken = true;
        if (taken) continue;
        // A letter missing from the visible text is rejected, since there would be no character to
        // highlight for it.
        if (upper_display && !find_char_in_text(page, upper_display, u)) continue;
        chosen = u;
        break;
    }
    if (upper_display) mem_free(upper_display);
    return chosen;
}

// Tables.

menu_entry *create_menu(int free_bits) {
    // The zeroed row has a null text, so it already serves as the end row of an empty table. The
    // bits stay on it until append_menu_item copies them to new rows.
    auto *table = mem_calloc_array<menu_entry>(1);
    table[0].free_bits = free_bits;
    return table;
}

void append_menu_item(menu_entry **table, const char *text, const char *right_text, const char *hotkey_text,
                      menu_function function, void *item_data, int opens_submenu, int position) {
    int n = count_entries(*table);
    // Only the end is a free place: a position past the end would write beyond the table.
    if (position != -1 && position != n) internal_error("invalid menu position %d", position);
    // Read before the reallocation, after which the old array may no longer exist.
    int bits = (*table)[n].free_bits;
    menu_entry *rows = mem_realloc_array<menu_entry>(*table, static_cast<std::size_t>(n) + 2);
    // The end row moves up first and its old place is then overwritten. From 2 rows the array
    // grows to 4: the end goes from index 2 to 3 and the new row takes 2. The texts are stored as
    // pointers, so they must outlive the table or belong to it through the free bits.
    rows[n + 1] = rows[n];
    rows[n] = {.text = text,
               .right_text = right_text,
               .hotkey_text = hotkey_text,
               .function = function,
               .item_data = item_data,
               .opens_submenu = opens_submenu,
               .free_bits = bits};
    *table = rows;
}

// Opening.

void open_menu_at(terminal *term, const menu_entry *entries, void *menu_data, int selected,
                  void (*on_close)(void *argument), void *argument) {
    auto *menu = static_cast<popup_menu_state *>(mem_calloc(sizeof(popup_menu_state)));
    menu->count = count_entries(entries);
    menu->entries = entries;
    menu->menu_data = menu_data;
    menu->selected = selected;
    menu->on_close = on_close;
    menu->on_close_argument = argument;
    // A negative origin means not yet known; the first event records the real one.
    menu->parent_x = -1;
    menu->parent_y = -1;
    menu->hotkeys = assign_all_hotkeys(term, entries, menu->count, !is_braille_terminal(term));
    // Pushed last because the handler needs the count, entries and hotkeys from its first event
    // on.
    push_window(term, popup_menu_handler, menu);
}

void open_menu(terminal *term, const menu_entry *entries, void *menu_data) {
    open_menu_at(term, entries, menu_data, 0, nullptr, nullptr);
}

void open_menu_bar(terminal *term, const menu_entry *entries, void *menu_data, int selected) {
    auto *bar = static_cast<menu_bar_state *>(mem_calloc(sizeof(menu_bar_state)));
    bar->count = count_entries(entries);
    bar->entries = entries;
    bar->menu_data = menu_data;
    // A negative selected opens the bar with entry 0 highlighted and activates nothing; zero or
    // more also activates that entry through the made-up Enter below.
    bar->selected = selected < 0 ? 0 : selected;
    bar->hotkeys = assign_all_hotkeys(term, entries, bar->count, false);
    ui_window *window = push_window(term, menu_bar_handler, bar);
    if (selected >= 0) {
        input_event enter = {event_key, key_enter, 0, 0};
        // Choosing an entry that opens no submenu removes the bar, so neither the window nor its
        // state may be used after this call.
        window->handler(window, &enter, 0);
    }
}

// Selection and layout.

void move_menu_selection(popup_menu_state *menu, int step) {
    // Lines kept visible between the selection and the edge of the box while scrolling: 2 from
    // five lines up, 1 for three or four, 0 for fewer.
    int margin = menu->shown_lines <= 4 ? (menu->shown_lines - 1) / 2 : 2;
    if (margin < 0) margin = 0;
    menu->selected += step;
    bool found = false;
    // One step is taken first, then further steps in the same direction pass over separators. The
    // number of tries is bounded because clamping can hold the selection on one row.
    for (int tries = 0; tries <= menu->count; ++tries) {
        menu->selected = clamp_int(menu->selected, 0, menu->count - 1);
        if (menu->count > 0 && !is_separator(menu->entries[menu->selected])) {
            found = true;
            break;
        }
        menu->selected += step;
    }
    if (!found) {
        // With no selectable row found, -1 marks the state; choose_popup_item refuses it.
        menu->selected = -1;
        menu->first_shown = 0;
        return;
    }
    if (menu->first_shown + margin > menu->selected) menu->first_shown = menu->selected - margin;
    if (menu->first_shown + menu->shown_lines - margin - 1 <= menu->selected)
        menu->first_shown = menu->selected - menu->shown_lines + margin + 1;
    if (menu->first_shown > menu->count - menu->shown_lines)
        menu->first_shown = menu->count - menu->shown_lines;
    // Has to come last: for a list shorter than the box the line above yields a negative value,
    // such as 3 - 10 = -7.
    if (menu->first_shown < 0) menu->first_shown = 0;
}

void lay_out_popup_menu(terminal *term, popup_menu_state *menu) {
    if (is_braille_terminal(term)) {
        // The box is one cell larger than the screen on each side, which leaves the frame outside
        // and gives the entries every line.
        menu->x = -1;
        menu->y = -1;
        menu->width = term->width + 2;
        menu->height = term->height + 2;
        menu->shown_lines = term->height;
        return;
    }
    int width = 4;
    for (int i = 0; i < menu->count; ++i) {
        const menu_entry &e = menu->entries[i];
        const char *right = e.right_text ? translate_text(e.right_text, term) : "";
        int w = static_cast<int>(std::strlen(translate_text(e.text, term)) + std::strlen(right)) + 4;
        // Two more cells keep the right text apart from the label: "Save" with "Ctrl-S" needs 4 +
        // 6 + 4 + 2 = 16.
        if (*right) w += 2;
        if (w > width) width = w;
    }
    if (width > term->width) width = term->width;
    int height = menu->count + 2;
    // Entries that do not fit are reached by scrolling: 30 entries on a 24-line terminal get a box
    // of 24 with 22 lines shown.
    if (height > term->height) height = term->height;
    menu->width = width;
    menu->height = height;
    menu->shown_lines = height - 2;
    int x = menu->parent_x < 0 ? 0 : menu->parent_x;
    int y = menu->parent_y < 0 ? 0 : menu->parent_y;
    // A box that would cross the edge is shifted back, not cut: origin 70 with width 20 on 80
    // columns becomes 60.
    if (x + width > term->width) x = term->width - width;
    if (y + height > term->height) y = term->height - height;
    menu->x = x < 0 ? 0 : x;
    menu->y = y < 0 ? 0 : y;
}

// Drawing.

void draw_popup_menu(terminal *term, void *data) {
    auto *menu = static_cast<popup_menu_state *>(data);
    bool braille = is_braille_terminal(term);
    // On braille terminals the attributes change roles: ordinary rows use the selected attribute,
    // and hotkeys get one of their own.
    unsigned char normal = braille ? selected_attribute : menu_attribute;
    unsigned char hotkey_attribute = braille ? braille_hotkey_attribute : selected_attribute;
    int page = terminal_code_page(term);
    int x = menu->x, y = menu->y, w = menu->width;
    fill_cells(term, x + 1, y + 1, w - 2, menu->height - 2, ' ', normal);
    draw_box(term, x, y, w, menu->height, normal, 1);
    place_window(menu->window, x, y);
    bool selected_shown = false;
    for (int line = 0; line < menu->shown_lines && menu->first_shown + line < menu->count; ++line) {
        int index = menu->first_shown + line;
        const menu_entry &e = menu->entries[index];
        int row = y + 1 + line;
        bool selected = index == menu->selected;
        unsigned char attribute = normal;
        if (selected) {
            selected_shown = true;
            place_cursor(term, braille ? x + 2 : x + 1, row, term->width - 1, term->height - 1);
            // Moves the window's origin to the right edge of the selected row, so a submenu, which
            // is laid out from the origin of the window below, opens beside that row.
            place_window(menu->window, x + w, row);
            fill_cells(term, x + 1, row, w - 2, 1, ' ', selected_attribute);
            attribute = selected_attribute;
        }
        const char *text = translate_text(e.text, term);
        // Only a separator with an empty text becomes a line across the box, frame cells included.
        // One with a text is drawn like a normal row, though it cannot be selected.
        if (is_separator(e) && !*text) {
            unsigned char frame = normal | attribute_frame;
            put_cell(term, x, row, 195, frame);
            for (int i = 1; i < w - 1; ++i) put_cell(term, x + i, row, 196, frame);
            put_cell(term, x + w - 1, row, 180, frame);
            continue;
        }
        int text_x = braille ? x + 4 : x + 2;
        int length = static_cast<int>(std::strlen(text));
        int shown = length < w - 4 ? length : w - 4;
        // Starting as done on the selected row leaves its hotkey unmarked; on other rows only the
        // first matching character is marked.
        bool hotkey_done = selected;
        for (int i = 0; i < shown; ++i) {
            auto c = static_cast<unsigned char>(text[i]);
            unsigned char a = attribute;
            if (!hotkey_done && menu->hotkeys[index] && upcase_in_page(c, page) == menu->hotkeys[index]) {
                a = hotkey_attribute;
                hotkey_done = true;
            }
            put_cell(term, text_x + i, row, c, a);
        }
        const char *right = e.right_text ? translate_text(e.right_text, term) : "";
        int r = static_cast<int>(std::strlen(right));
        if (braille) {
            put_text_cells(term, x + 6 + length, row, r, right, braille_hotkey_attribute);
            // The cell takes a single byte, so codes above 255 are not shown here.
            if (menu->hotkeys[index] > 0 && menu->hotkeys[index] < 256)
                put_cell(term, x + 2, row, static_cast<unsigned char>(menu->hotkeys[index]),
                         braille_hotkey_attribute);
        } else {
            for (int k = 0; k < r; ++k)
                if (r - k < w - 3)
                    put_cell(term, x + w - 2 - r + k, row, static_cast<unsigned char>(right[k]), attribute);
        }
    }
    // With no selected row on screen the cursor still goes to the first inner cell, so that it
    // stays within the menu.
    if (braille && !selected_shown) place_cursor(term, x + 1, y + 1, x + 1, y + 1);
}

void draw_menu_bar(terminal *term, void *data) {
    auto *bar = static_cast<menu_bar_state *>(data);
    bool braille = is_braille_terminal(term);
    unsigned char normal = braille ? selected_attribute : menu_attribute;
    fill_cells(term, 0, 0, term->width, 1, ' ', normal);
    int at = 2;
    for (int i = 0; i < bar->count; ++i) {
        const char *text = translate_text(bar->entries[i].text, term);
        int length = static_cast<int>(std::strlen(text));
        unsigned char attribute = normal;
        if (i == bar->selected) {
            attribute = selected_attribute;
            bar->selected_x = at;
            fill_cells(term, at, 0, length + 4, 1, ' ', attribute);
            place_cursor(term, at, 0, at, 0);
            // Sets the origin just under the selected entry, where its pull-down will be laid out.
            place_window(bar->window, at, 1);
        }
        put_text_cells(term, at + 2, 0, length, text, attribute);
        if (braille && bar->hotkeys[i] > 0 && bar->hotkeys[i] < 256)
            put_cell(term, at, 0, static_cast<unsigned char>(bar->hotkeys[i]), braille_hotkey_attribute);
        at += length + 4;
    }
}

// Choosing.

void choose_popup_item(terminal *term, popup_menu_state *menu) {
    // Covers the -1 of a menu without selectable rows as well as an empty table.
    if (menu->selected < 0 || menu->selected >= menu->count) return;
    const menu_entry &entry = menu->entries[menu->selected];
    if (is_separator(entry)) return;
    flush_terminal(term);
    // Removing the menus frees this state and maybe the table: keep what the call needs.
    menu_function function = entry.function;
    void *item_data = entry.item_data;
    void *menu_data = menu->menu_data;
    // An entry that opens a submenu keeps the current windows, so the new popup is stacked on top
    // of them.
    if (!entry.opens_submenu) remove_menu_windows(term);
    if (function) function(term, item_data, menu_data);
}

// Follows the same contract as choose_popup_item: bar and entry may be gone once the menu windows
// are removed, so callers must return without touching them.
void activate_menu_item(terminal *term, menu_bar_state *bar) {
    if (bar->selected < 0 || bar->selected >= bar->count) return;
    const menu_entry &entry = bar->entries[bar->selected];
    if (is_separator(entry)) return;
    menu_function function = entry.function;
    void *item_data = entry.item_data;
    void *menu_data = bar->menu_data;
    if (!entry.opens_submenu) remove_menu_windows(term);
    if (function) function(term, item_data, menu_data);
}

// Handlers.

void popup_menu_handler(ui_window *window, input_event *event, int) {
    auto *menu = static_cast<popup_menu_state *>(window->data);
    // Set on every event, the first included, because repainting and drawing reach the window
    // through the state.
    menu->window = window;
    switch (event->kind) {
    case event_start:
    case event_resize:
        settle_popup(window, menu, true);
        break;
    case event_redraw:
        settle_popup(window, menu, false);
        break;
    case event_close:
        free_menu_table(menu->entries);
        mem_free(menu->hotkeys);
        // Deferred so that the callback does not run in the middle of closing. Function and
        // argument are handed over by value here, as the state does not outlive the window.
        if (menu->on_close) schedule_deferred_call(menu->on_close, menu->on_close_argument);
        break;
    case event_key:
        handle_popup_key(window, menu, event);
        break;
    case event_mouse:
        handle_popup_mouse(window, menu, event);
        break;
    default:
        break;
    }
}

void menu_bar_handler(ui_window *window, input_event *event, int forwarded) {
    auto *bar = static_cast<menu_bar_state *>(window->data);
    bar->window = window;
    switch (event->kind) {
    case event_start:
    case event_redraw:
    case event_resize:
        repaint_bar(bar);
        break;
    case event_close:
        mem_free(bar->hotkeys);
        break;
    case event_key:
        handle_bar_key(window, bar, event, forwarded);
        break;
    case event_mouse:
        handle_bar_mouse(window, bar, event);
        break;
    default:
        break;
    }
}

} // namespace norvo
