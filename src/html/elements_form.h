// Form controls: INPUT, BUTTON, SELECT with OPTION and OPTGROUP, and TEXTAREA turned into form_item
// records, drawn as runs of cells that carry the item, and handed to the renderer (special code 1).
// Editing and submitting them belong to the document view.
#pragma once

namespace norvo {

struct html_context;
struct menu_entry;
struct terminal;

// Control types.
enum form_control_type : int {
    control_text = 1,
    control_password = 2,
    control_file = 3,
    control_textarea = 4,
    control_checkbox = 5,
    control_radio = 6,
    control_select = 7,
    control_submit = 8,
    control_image = 9,
    control_reset = 10,
    control_hidden = 11,
    control_button = 12
};

// Form methods.
constexpr int form_get = 0;
constexpr int form_post = 1;
constexpr int form_post_multipart = 2;

// Control states.
constexpr int control_editable = 0;
constexpr int control_read_only = 1;
constexpr int control_disabled = 2;

constexpr int no_maximum_length = 0x1FFFFFFF;

// One form control; allocated zeroed. Owned by the formatted document's list once handed over with
// special code 1 (the renderer links it through next); every string and array is owned.
struct form_item {
    form_item *next, *prev;
    int form_number;     // offset of the enclosing FORM tag from the document start; 0 without a form
    int position;        // offset of the control's attribute area from its FORM tag
    int sequence_number; // given by the renderer
    int source_position; // offset of the control's attribute area from the document start
    int method;
    char *action;
    char *target; // INPUT items only
    char *onsubmit;
    int type;
    char *name;
    char *form_name;
    char *alt;
    int state;
    char *default_value;
    int checked; // checkbox and radio: 1 when checked; select: index of the preselected option
    int size;
    int columns;
    int rows;
    int wrap; // 0 off, 1 soft, 2 hard
    int maximum_length;
    int option_count;
    char **option_values;
    char **option_labels;
    menu_entry *option_menu; // rows and sub-menus owned (free_select_menu)
};

void free_form_item(form_item *item);

// Element handlers.
void handle_form(const char *attributes);
void handle_input(const char *attributes);
void handle_button(const char *attributes);
void handle_select(const char *attributes);
void handle_option(const char *attributes);
void handle_textarea(const char *attributes);

// Reads a single-choice SELECT from just after its tag; the position after it, or null when the
// SELECT is to be an ordinary element (dump mode).
const char *read_single_select(const char *attributes, const char *html, const char *end);
// Reads a TEXTAREA from just after its tag; the position after it.
const char *read_textarea(const char *attributes, const char *html, const char *end);

// The form context of a parse (FORM positions indexed once, the current form's fields); freed with
// the parse context.
void free_form_context(html_context *ctx);

// The option menu of a select control, built row by row (the first row starts a root menu; a NULL
// label closes the innermost sub-menu) and taken whole. Rows end with a row whose text is null; a sub-menu
// row has the right text ">", the function open_select_menu and the sub-menu as item data; an option row has
// the function choose_select_option and the option index as item data.
void add_select_menu_row(const char *label, int option_index, int from_content);
menu_entry *take_select_menu();
void fill_option_labels(const menu_entry *rows, const char *prefix, char **labels);
void free_select_menu(menu_entry *rows);
int menu_has_selected_item(const menu_entry *rows, int index);
void open_select_menu(terminal *term, void *item_data, void *menu_data);
void choose_select_option(terminal *term, void *item_data, void *menu_data);

// The document view answers these for the option menu: the chosen option of the field the menu was
// opened for (menu data), and what choosing an option does. Registered at start-up; until then a
// menu opens at its first row and choosing does nothing.
struct select_menu_hooks {
    int (*selected_option_index)(void *menu_data);
    void (*choose_option)(terminal *term, int option_index, void *menu_data);
};
void set_select_menu_hooks(const select_menu_hooks &hooks);

} // namespace norvo
