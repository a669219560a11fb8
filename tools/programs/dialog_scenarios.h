// The dialog-toolkit modes of consoletest, for the program tests of menus and dialogs: the terminal
// runs on the real console with a root window that logs what the user chose, and opens one of
//   msgbox TEXT  a message box titled "Test" with TEXT and one "OK" button
//   menu         the menu bar with two pull-downs, a submenu and hotkeys
//   dialog       a dialog with a check box, a radio group, a text and a password field and buttons
//   input        an input dialog with a number field (1 to 100) and a history
// "o" on the root window opens the scenario again, "q" quits.
#pragma once

#include "console_program.h"

#include <cstdio>
#include <cstring>

#include "console/dos_console.h"
#include "console/input_side.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "core/errors.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/os.h"
#include "core/texts.h"
#include "dialogs/dialog_layout.h"
#include "dialogs/menu.h"
#include "dialogs/message_box.h"

namespace dialog_scenarios {

using namespace norvo;

// The value none doubles as "no such mode": scenario_by_name returns it for an unknown name and
// handles tests for it.
enum class scenario { none, msgbox, menu, dialog, input };

inline scenario chosen_scenario = scenario::none;
inline const char *scenario_name = "";
inline const char *message_text = "";

// log_lines is a ring: the choice with index n, counted from zero, sits in slot n % kept_lines.
// log_count is the total ever logged and is not capped at 16, so it gives both the next slot and
// the number shown in front of a line.
constexpr int kept_lines = 16;
inline char log_lines[kept_lines][128];
inline int log_count = 0;

// Kept outside the input dialog so that each reopening with "o" is given the same history;
// release_scenario frees its lines.
inline input_history number_history{};

// The match is exact and case-sensitive, and name must not be null.
inline scenario scenario_by_name(const char *name) {
    if (!std::strcmp(name, "msgbox")) return scenario::msgbox;
    if (!std::strcmp(name, "menu")) return scenario::menu;
    if (!std::strcmp(name, "dialog")) return scenario::dialog;
    if (!std::strcmp(name, "input")) return scenario::input;
    return scenario::none;
}

inline bool handles(const char *name) {
    return scenario_by_name(name) != scenario::none;
}

// Repaints the whole window from the globals, clearing it first so that nothing of an earlier
// frame or a longer line remains. It can therefore serve every start, redraw, resize and new log
// entry.
inline void draw_root(terminal *term, void *) {
    char line[128];
    fill_cells(term, 0, 0, term->width, term->height, ' ', make_cell_attribute(7, 0));
    std::snprintf(line, sizeof line, "consoletest %s: o opens again, q quits", scenario_name);
    put_text_cells(term, 0, 0, term->width, line, make_cell_attribute(15, 0));
    // Oldest entry still in the ring. After 18 choices first is 2, so entries 2 to 17 are drawn,
    // read from slots 2 to 15 and then 0 and 1, and they land on rows 2 to 17.
    int first = log_count > kept_lines ? log_count - kept_lines : 0;
    for (int i = first; i < log_count; ++i)
        put_text_cells(term, 0, 2 + i - first, term->width, log_lines[i % kept_lines],
                       make_cell_attribute(7, 0));
    place_cursor(term, 0, term->height - 1, 0, term->height - 1);
}

// Stores one numbered line, overwriting the oldest once the ring is full, and repaints the root
// window. The count goes up before the paint because draw_root stops below log_count. Text that
// doesn't fit the 128-byte slot is cut by snprintf.
inline void log_choice(terminal *term, const char *text) {
    std::snprintf(log_lines[log_count % kept_lines], sizeof log_lines[0], "%d: %s", log_count + 1, text);
    ++log_count;
    ui_window *root = bottom_window(term);
    paint_in_window(root, draw_root, nullptr);
}

// The terminal the scenarios run on; there is only one.
inline terminal *the_terminal() {
    return first_terminal();
}

// The button callback gets no terminal, only the null data pointer given to message_box, so it
// asks the_terminal.
inline void pressed_ok(void *) {
    log_choice(the_terminal(), "msgbox: OK");
}

// item_data is the string set in the menu row, so each row using this function must carry a C
// string there; it is what the log shows.
inline void menu_chosen(terminal *term, void *item_data, void *) {
    char line[96];
    std::snprintf(line, sizeof line, "menu: %s", static_cast<const char *>(item_data));
    log_choice(term, line);
}

// The empty last entry, whose text is null, ends the table. The casts drop const only to fit the
// item_data type; menu_chosen just reads the string.
inline const menu_entry deeper_menu[] = {
    {.text = "Deep one",
     .right_text = "",
     .hotkey_text = "D",
     .function = menu_chosen,
     .item_data = (void *)"Deep one"},
    {.text = "Deep two",
     .right_text = "",
     .hotkey_text = "T",
     .function = menu_chosen,
     .item_data = (void *)"Deep two"},
    {},
};
inline void open_deeper(terminal *term, void *, void *) {
    open_menu(term, deeper_menu, nullptr);
}
// The separator row has an empty but non-null text, which keeps it distinct from the all-null
// entry that ends the table. "More" opens a further menu instead of logging, so its function is
// open_deeper and opens_submenu is set.
inline const menu_entry file_menu[] = {
    {.text = "Open",
     .right_text = "Ctrl-O",
     .hotkey_text = "O",
     .function = menu_chosen,
     .item_data = (void *)"Open"},
    {.text = "More", .right_text = ">", .hotkey_text = "M", .function = open_deeper, .opens_submenu = 1},
    {.text = "", .right_text = "", .hotkey_text = menu_separator},
    {.text = "Exit",
     .right_text = "",
     .hotkey_text = "X",
     .function = menu_chosen,
     .item_data = (void *)"Exit"},
    {},
};
inline const menu_entry edit_menu[] = {
    {.text = "Copy",
     .right_text = "",
     .hotkey_text = "C",
     .function = menu_chosen,
     .item_data = (void *)"Copy"},
    {.text = "Paste",
     .right_text = "",
     .hotkey_text = "P",
     .function = menu_chosen,
     .item_data = (void *)"Paste"},
    {.text = "Find",
     .right_text = "",
     .hotkey_text = "F",
     .function = menu_chosen,
     .item_data = (void *)"Find"},
    {},
};
inline void open_file_menu(terminal *term, void *, void *) {
    open_menu(term, file_menu, nullptr);
}
inline void open_edit_menu(terminal *term, void *, void *) {
    open_menu(term, edit_menu, nullptr);
}
inline const menu_entry bar_menu[] = {
    {.text = "File", .right_text = "", .hotkey_text = "F", .function = open_file_menu, .opens_submenu = 1},
    {.text = "Edit", .right_text = "", .hotkey_text = "E", .function = open_edit_menu, .opens_submenu = 1},
    {},
};

// The data the dialog scenario edits; written back only by OK.
struct dialog_data {
    // An int, as are the colour values, which is why their dialog items give a data_length of 4.
    int check;
    // Holds the value of the chosen radio item: 1 for Red, 2 for Green. It starts at 1, so Red is
    // chosen at first.
    int colour;
    char text[20];
    char password[20];
};
inline dialog_data edited = {0, 1, "", ""};
// In the order of items 0 to 4 of open_edit_dialog; a change of order there needs the same change
// here. The two buttons have their own labels in the spec.
inline const char *dialog_labels[] = {"Check", "Red", "Green", "Text", "Password", nullptr};

// Set as after_ok, so it reads the new values from edited. The password is logged by length only.
inline void dialog_confirmed(void *) {
    char line[96];
    std::snprintf(line, sizeof line, "dialog: check=%d colour=%d text=%s password=%d chars", edited.check,
                  edited.colour, edited.text, static_cast<int>(std::strlen(edited.password)));
    log_choice(the_terminal(), line);
}

// Removing the dialog frees it: the terminal is taken first.
inline int cancel_dialog(dialog_state *dialog, dialog_item_state *item) {
    terminal *term = dialog->window->term;
    dismiss_dialog(dialog, item);
    log_choice(term, "dialog: cancelled");
    return 0;
}

// Builds a fresh spec for each opening while the edited values stay in the global, so a confirmed
// value appears again the next time. The count of 7 must match the items filled in below, indexes
// 0 to 6.
inline void open_edit_dialog(terminal *term) {
    dialog_spec *spec = new_dialog_spec(7);
    spec->title = "Test dialog";
    spec->layout = lay_out_group_dialog;
    spec->udata = dialog_labels;
    spec->after_ok = dialog_confirmed;
    spec->items[0] = {.kind = item_checkbox, .data_length = 4, .data = &edited.check};
    // Items 1 and 2 form the radio pair: same group, same data address, different value. Item 0
    // has no group and stands alone as a plain check box.
    spec->items[1] = {
        .kind = item_checkbox, .group = 1, .value = 1, .data_length = 4, .data = &edited.colour};
    spec->items[2] = {
        .kind = item_checkbox, .group = 1, .value = 2, .data_length = 4, .data = &edited.colour};
    // The length is that of the whole 20-byte array, so it includes room for the terminating zero.
    spec->items[3] = {.kind = item_field, .data_length = sizeof edited.text, .data = edited.text};
    spec->items[4] = {.kind = item_password, .data_length = sizeof edited.password, .data = edited.password};
    // On the buttons, group carries the key the button answers to rather than a radio group
    // number.
    spec->items[5] = {
        .kind = item_button, .group = button_on_enter, .function = confirm_dialog, .label = "OK"};
    spec->items[6] = {
        .kind = item_button, .group = button_on_escape, .function = cancel_dialog, .label = "Cancel"};
    open_dialog(term, spec, collect_pointer_list(spec));
}

inline void number_entered(void *, char *text) {
    char line[96];
    std::snprintf(line, sizeof line, "input: %s", text);
    log_choice(the_terminal(), line);
}

inline void number_cancelled(void *, char *text) {
    char line[96];
    std::snprintf(line, sizeof line, "input cancelled: %s", text);
    log_choice(the_terminal(), line);
}

// Run both by the deferred call at start and by "o". The input case passes the limits 1 and 100
// along with validate_number_field, and a callback for each button so that either outcome is
// logged.
inline void open_scenario(terminal *term) {
    switch (chosen_scenario) {
    case scenario::msgbox:
        message_box(term, nullptr, "Test", 1, message_text, nullptr, nullptr, 1, "OK", pressed_ok, 3);
        break;
    case scenario::menu:
        open_menu_bar(term, bar_menu, nullptr, 0);
        break;
    case scenario::dialog:
        open_edit_dialog(term);
        break;
    case scenario::input:
        open_input_dialog(term, nullptr, "Test", "Number (1-100)", nullptr, &number_history, 8, nullptr, 1,
                          100, validate_number_field, 2, "OK", number_entered, "Cancel", number_cancelled);
        break;
    case scenario::none:
        break;
    }
}

// Gives open_scenario the void pointer signature that schedule_deferred_call needs.
inline void open_scenario_later(void *term) {
    open_scenario(static_cast<terminal *>(term));
}

inline void root_handler(ui_window *window, input_event *event, int) {
    terminal *term = window->term;
    switch (event->kind) {
    case event_start:
        paint_in_window(window, draw_root, nullptr);
        // The root window must be on the stack before anything is pushed over it.
        schedule_deferred_call(open_scenario_later, term);
        break;
    case event_redraw:
    case event_resize:
        paint_in_window(window, draw_root, nullptr);
        break;
    case event_key:
        // The key counts as a command only when y is zero; "q" or "o" with anything in y falls
        // through to the last branch and is logged as an ordinary key.
        if (event->x == 'q' && !event->y) {
            schedule_terminal_close(term);
        } else if (event->x == 'o' && !event->y) {
            open_scenario(term);
        } else {
            // Logging other keys makes it visible when a key reaches the root window instead of a
            // menu or dialog above it.
            char line[64];
            std::snprintf(line, sizeof line, "root got key %d %d", event->x, event->y);
            log_choice(term, line);
        }
        break;
    default:
        break;
    }
}

inline void start_up() {
    init_dialog_toolkit();
    console_program::open_console_terminal(root_handler);
}

// The whole program in these modes; its exit code.
inline void release_scenario() {
    // The counterpart of start_up, handed to console_program::run together with it.
    free_history_lines(&number_history);
    done_dialog_toolkit();
    free_translations();
    free_clipboard_text();
}

// Reads argv[1] without looking at argc, so the caller must have tested the name with handles. The
// globals point into argv rather than copying it, and must be set before the console program
// starts, since drawing and opening read them.
inline int run(int argc, char **argv) {
    chosen_scenario = scenario_by_name(argv[1]);
    scenario_name = argv[1];
    if (chosen_scenario == scenario::msgbox) message_text = argc > 2 ? argv[2] : "";
    return console_program::run(argv, start_up, release_scenario);
}

} // namespace dialog_scenarios
