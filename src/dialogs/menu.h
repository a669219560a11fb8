// Popup menus (pull-downs, submenus, context menus) and the menu bar: windows built from a table of
// menu_entry rows, with a hotkey letter per entry, keyboard and mouse handling, and the call of the
// chosen entry's function. The browser's own menu tables live with the browser, not here.
#pragma once

#include "console/terminal.h"

namespace norvo {

// Braille terminals: the toolkit's windows fill the screen and the cursor follows the text.
inline bool is_braille_terminal(const terminal *term) {
    return term && term->profile && term->profile->braille;
}

// Called when an entry is chosen: (terminal, the entry's item data, the menu's data).
using menu_function = void (*)(terminal *term, void *item_data, void *menu_data);

// The hotkey text that makes a row a separator: compared by address, never read.
extern const char menu_separator[];

// What a menu owns and frees when it closes (free bits of its rows).
constexpr int menu_frees_rows = 1;        // the row array itself (read from the first row)
constexpr int menu_frees_texts = 2;       // each row's text
constexpr int menu_frees_right_texts = 4; // each row's right text
constexpr int menu_frees_hotkeys = 8;     // each row's hotkey text

// One row of a menu table; a table ends with a row whose text is null.
struct menu_entry {
    const char *text{};        // text_id or plain text, translated when drawn
    const char *right_text{};  // shown at the right edge; "" for none
    const char *hotkey_text{}; // letters to pick the hotkey from, or menu_separator
    menu_function function{};
    void *item_data{};
    int opens_submenu{}; // set: choosing it leaves the open menus in place
    int free_bits{};
};

struct popup_menu_state {
    int selected; // -1: none
    int first_shown;
    int shown_lines;
    int parent_x, parent_y;
    int x, y, width, height; // the box, frame included
    int count;
    void *menu_data;
    ui_window *window;
    const menu_entry *entries;
    void (*on_close)(void *argument); // run as a deferred call after the menu closed
    void *on_close_argument;
    int *hotkeys; // one code per entry, 0 for none; owned
};

struct menu_bar_state {
    int selected;
    int selected_x;
    int count;
    void *menu_data;
    ui_window *window;
    const menu_entry *entries;
    int *hotkeys; // owned
};

// The entry tables are read, never changed; a table whose free bits say so is freed when its menu
// closes, so callers must not use it afterwards.
void open_menu_at(terminal *term, const menu_entry *entries, void *menu_data, int selected,
                  void (*on_close)(void *argument), void *argument);
void open_menu(terminal *term, const menu_entry *entries, void *menu_data);
void open_menu_bar(terminal *term, const menu_entry *entries, void *menu_data, int selected);

// A growable table of one end row carrying the free bits.
menu_entry *create_menu(int free_bits);
// Inserts a row before the end row; position is the row count or -1 (at the end), anything else is
// an internal error. The table may move.
void append_menu_item(menu_entry **table, const char *text, const char *right_text, const char *hotkey_text,
                      menu_function function, void *item_data, int opens_submenu, int position);

int assign_menu_hotkey(terminal *term, const char *display_text, const char *hotkey_text,
                       const int *earlier_hotkeys, int count);
void move_menu_selection(popup_menu_state *menu, int step);
void lay_out_popup_menu(terminal *term, popup_menu_state *menu);
void draw_popup_menu(terminal *term, void *menu);
void draw_menu_bar(terminal *term, void *bar);
// Both may remove the menu windows (and so free the state) before the entry's function runs.
void choose_popup_item(terminal *term, popup_menu_state *menu);
void activate_menu_item(terminal *term, menu_bar_state *bar);

void popup_menu_handler(ui_window *window, input_event *event, int forwarded);
void menu_bar_handler(ui_window *window, input_event *event, int forwarded);

} // namespace norvo
