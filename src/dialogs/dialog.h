// Dialog windows: a dialog_spec (title, layout, hooks, rows of check boxes, radio buttons, text and
// password fields and buttons) becomes a dialog_state whose window handler edits copies of the
// callers' data with keyboard and mouse, keeps input histories and the clipboard, and draws it.
#pragma once

#include <cstddef>

#include "console/terminal.h"

namespace norvo {

struct dialog_state;
struct dialog_item_state;
struct pointer_list;

// One line of an input history; the list is circular with a sentinel head.
struct input_history_line {
    input_history_line *next;
    input_history_line *prev;
    char *text;
};

// The lines typed into one kind of field, newest first; in UTF-8 when typed at a terminal.
struct input_history {
    int count;
    input_history_line lines; // sentinel head; null links mean an empty list not yet linked
};

constexpr int input_history_limit = 4096;

enum dialog_item_kind : int {
    item_end = 0,
    item_checkbox = 1, // a check box, or a radio button when its group is not 0
    item_field = 2,
    item_password = 3,
    item_button = 4,
};

// Button flags (in the group word of a button row).
constexpr int button_on_enter = 1;
constexpr int button_on_escape = 2;

// Check boxes and fields: a validator (nonzero refuses); buttons: the action.
using dialog_item_function = int (*)(dialog_state *dialog, dialog_item_state *item);
using message_button_function = void (*)(void *udata2);
using input_button_function = void (*)(void *udata2, char *text);

struct dialog_item_spec {
    int kind{};
    // Check box: 0, or the radio group; field: the validator's minimum; button: button flags.
    int group{};
    // Radio button: the value it stands for; field: the validator's maximum.
    int value{};
    dialog_item_function function{};
    input_history *history{}; // fields: the history to recall from and add to, or null
    int data_length{};        // bytes of data: a field's capacity with its zero, 4 for an int
    void *data{};             // the caller's buffer; written only when OK copies back
    void *unused{};           // a word the toolkit does not read
    // What message-box and input-dialog buttons call.
    union {
        message_button_function on_press;
        input_button_function on_text;
    } user{};
    const char *label{}; // button caption: text_id or text
};

struct dialog_spec {
    const char *title{};
    void (*layout)(dialog_state *dialog){};
    int (*event_hook)(dialog_state *dialog, input_event *event){}; // 0: consumed
    void (*close_hook)(dialog_state *dialog){};
    void *udata{};
    void *udata2{};
    int align{}; // low 5 bits 1: centre texts; 0x20: keep the given width on braille terminals
    void (*after_ok)(void *argument){};
    void *after_ok_argument{};
    dialog_item_spec *items{}; // ended by a row of kind item_end
};

struct dialog_item_state {
    int x, y;
    int width;       // fields: visible cells
    int view_offset; // fields: first byte shown
    int cursor;      // fields: byte position
    int checked;
    dialog_item_spec *spec;
    // Fields: a copy of the history, oldest line first, owned by the dialog; the head itself as the
    // current line means none.
    input_history_line history;
    input_history_line *current_line;
    char *buffer; // data_length bytes
};

struct dialog_state {
    ui_window *window;
    dialog_spec *spec;
    int x, y, width, height;
    int count;
    int focused;
    pointer_list *pointers;   // freed when the dialog closes
    int first_shown_line;     // braille message scrolling
    dialog_item_state *items; // count states, in the same block as the dialog state
};

// A dialog_spec with rows item rows (plus the end row) and extra zeroed bytes after them, in one block
// that mem_free releases; the extra bytes start at the returned *extra.
dialog_spec *new_dialog_spec(int rows, std::size_t extra_bytes = 0, void **extra = nullptr);

ui_window *open_dialog(terminal *term, dialog_spec *spec, pointer_list *pointers);
void dialog_window_handler(ui_window *window, input_event *event, int forwarded);

void display_dlg_item(dialog_state *dialog, dialog_item_state *item, int focused);
void draw_dialog_items(terminal *term, dialog_state *dialog);
void repaint_dialog(terminal *term, dialog_state *dialog);
void repaint_dialog_item(dialog_state *dialog, dialog_item_state *item, int focused);
// A button's action may remove the dialog: nothing of the dialog may be used after pressing one.
void press_checkbox(dialog_state *dialog, dialog_item_state *item);
int validate_dialog_items(dialog_state *dialog);
void copy_back_dialog_data(dialog_state *dialog);
int confirm_dialog(dialog_state *dialog, dialog_item_state *item);
int dismiss_dialog(dialog_state *dialog, dialog_item_state *item);
int ignore_action(dialog_state *dialog, dialog_item_state *item);

void recall_history_line(terminal *term, dialog_item_state *item);
void fill_field_from_history(terminal *term, void *history_line, void *dialog_window);
char *fit_text_to_width(terminal *term, const input_history_line *line, int capacity);
int display_charset(terminal *term);
bool dialog_scrolls_by_line(const dialog_state *dialog);

} // namespace norvo
