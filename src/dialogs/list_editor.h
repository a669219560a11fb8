// The list editor: one window type that edits any user list or tree of items (block list, bookmarks,
// extension rules, associations) through the callbacks of a static list_editor_spec. It draws the
// item lines and runs the buttons; the owner's callbacks create, edit, copy, describe and free items.
#pragma once

#include "dialogs/dialog.h"

namespace norvo {

struct session;
struct list_editor_spec;

// Every record of an edited list begins with this head. Lists are circular with a sentinel head
// (depth -1); a tree is kept in display order, each folder followed directly by its descendants.
struct list_item {
    list_item *next;
    list_item *prev;
    unsigned char flags;
    int depth;
    list_item *parent; // the folder the item lies in, or the head
};

constexpr unsigned char list_item_folder = 1;
constexpr unsigned char list_item_open = 2;
constexpr unsigned char list_item_marked = 4;

enum list_kind : int { list_flat = 0, list_tree = 1 };

// Called by an edit dialog on OK, with the edited item. The item then belongs to the completion.
using list_edit_completion = void (*)(dialog_state *list_dialog, void *completion_data, list_item *item,
                                      list_editor_spec *spec);

struct list_editor_spec {
    int kind;
    list_item *head;
    list_item *(*new_item)(void *default_data); // null without memory
    // Opens the list's own dialog for the item (a copy, never an item of the list). On OK it calls
    // completion(list dialog, completion data, item, spec); closed any other way it deletes the item.
    // Either way it then calls end_list_edit(completion data) exactly once.
    void (*edit_item)(dialog_state *list_dialog, list_item *item, list_edit_completion completion,
                      void *completion_data, int is_new);
    void *(*default_for_new)(session *ses) = nullptr; // the data is freed with mem_free after use
    void (*delete_item)(list_item *item);   // unlinks the item when next is set, then frees it
    void (*copy_item)(list_item *source, list_item *destination);
    char *(*item_text)(terminal *term, list_item *item, int short_form); // heap text, or null
    list_item *(*find_item)(list_item *start, const char *text, int direction);
    input_history *search_history;
    int codepage;
    int lines_shown;
    const char *item_noun;
    const char *in_use_text;
    const char *title;
    const char *delete_title;
    const char *extra_caption = nullptr; // null: no extra button
    void (*extra_action)(session *ses, list_item *item) = nullptr;
    void (*on_close)(session *ses) = nullptr;
    // Runs after every change that sets modified, while the change's dialog may still be open: an owner
    // that saves must not close windows from here (the bookmarks start a timer).
    void (*on_change)(list_editor_spec *spec) = nullptr;
    // Window state, kept while the window is closed; a list's spec leaves it to these starting values.
    list_item *cursor = nullptr;
    list_item *first_shown = nullptr;
    int cursor_line = 0;
    int open = 0;
    int modified = 0;
    dialog_state *dialog = nullptr; // of the open window, else null
    session *owner_session = nullptr;
    char *last_search = nullptr; // UTF-8, upper case
    int search_direction = 1;    // of the last search entered, 1 or -1
    // Items that an open dialog still refers to (see end_list_edit).
    struct list_edit_ticket *tickets = nullptr;
};

// 0, or 1 when the list's window is already open (the in-use message is shown then).
int open_list_window(list_editor_spec *spec, list_item *head, terminal *term, session *ses);
void list_window_in_use(list_editor_spec *spec, terminal *term);
void reinit_list_window(list_editor_spec *spec);
// Sets the modified flag and tells the owner (on_change).
void mark_list_modified(list_editor_spec *spec);
// Ends the edit that passed this completion data; see edit_item.
void end_list_edit(void *completion_data);

// Display order. In a tree, descendants of closed folders are skipped. Both return the head at the ends.
list_item *next_visible_item(int kind, list_item *item);
list_item *previous_visible_item(list_editor_spec *spec, list_item *item);

// The operations behind the keys and buttons, without drawing (the window redraws after them).
void move_list_cursor(list_editor_spec *spec, int steps); // negative: up
void list_cursor_home(list_editor_spec *spec);
void list_cursor_end(list_editor_spec *spec);
void toggle_list_folder(list_editor_spec *spec, list_item *folder, int open); // open -1: toggle
void toggle_list_mark(list_editor_spec *spec);                                // "Select"
void clear_list_marks(list_editor_spec *spec);
// 0 when no item was marked.
int move_marked_items(list_editor_spec *spec);
// Puts a new item where "Add" puts it, after anchor, and makes it the cursor item.
void insert_list_item(list_editor_spec *spec, list_item *anchor, list_item *item);
// Deletes the item and its descendants; the cursor moves off them first. An item that an open dialog
// still refers to is taken out of the list and freed when that dialog ends.
void delete_list_subtree(list_editor_spec *spec, list_item *item);
// Starts the edit flows of "Add", "Folder" and "Edit" as the buttons do.
void add_list_item(list_editor_spec *spec, int folder);
void edit_list_item(list_editor_spec *spec);
// 0: found (the cursor is on it), 1 no previous search, 2 not found; shows nothing.
int find_in_list(list_editor_spec *spec, int direction);
// The walk of a find_item callback: from start's neighbour round the list (next for direction >= 0,
// else prev), start itself last, the head passed over. The first item that matches, or null.
list_item *find_matching_item(list_item *head, list_item *start, int direction,
                              bool (*matches)(list_item *item, const char *text), const char *text);

// Drawing, used by the window's layout.
void draw_list_items(terminal *term, list_editor_spec *spec);
void draw_list_line(terminal *term, list_editor_spec *spec, list_item *item, int line);
void redraw_list_line(list_editor_spec *spec, int direction);
void lay_out_list_window(dialog_state *dialog);

} // namespace norvo

namespace norvo {

// The edit dialog every flat list shares: up to three text fields (1024 bytes, each below its label,
// blank refused), up to three check boxes bound to ints of the edited item, "OK" and "Cancel". The
// caller fills the texts in the list's code page; the dialog shows them in the terminal's and
// converts them back before apply stores them into the item.
struct list_edit_form {
    const char *title;
    int fields;
    const char *field_labels[3];
    char field_text[3][1024];
    int checkboxes;
    const char *checkbox_labels[3];
    int *checkbox_data[3];
    int codepage; // of the list's texts
    // OK: stores field_text (list code page) into the item.
    void (*apply)(const list_edit_form *form, list_item *item);
};

// Opens the form for an edit_item call; follows the contract of edit_item.
void open_list_edit_form(dialog_state *list_dialog, list_item *item, list_edit_completion completion,
                         void *completion_data, const list_edit_form *form);
void lay_out_list_edit_form(dialog_state *dialog);

} // namespace norvo
