// View states: how one history location is being looked at (scroll position, selected entry, active
// frame, HTML or plain text, form contents, braille cursor), shared by reference count between the
// location and the view that shows it; the state of each form control and the line layout of text
// areas. Drawing, movement and editing are elsewhere (draw_view.cpp, document_keys.cpp).
#pragma once

#include <cstdint>

namespace norvo {

struct document_view;
struct form_item;
struct terminal;

struct textarea_line {
    int start, end; // byte offsets into the value
    int chars;      // characters on the line
};

// How a text area's value breaks into lines, for the columns, wrap mode and code page it was built
// with; cached in the field state and dropped on every change of the value.
struct textarea_layout {
    int columns;
    int wrap;
    int codepage;
    int cached_cursor; // -1 none
    int cached_horizontal_scroll;
    int cached_vertical_scroll;
    int cached_cell;
    int line_count;
    int line_capacity;
    textarea_line *lines; // owned
};

struct form_field_state {
    int form_number;
    int position;
    int sequence;
    int source_position;
    int type;
    char *value; // owned; null for check boxes, radio buttons and buttons
    int state;   // cursor byte offset, checked flag or option index
    int horizontal_scroll;
    int vertical_scroll;
    textarea_layout *layout; // owned, null when not built
};

// A requested line that follows the end of a document still loading (End pressed while it loads):
// each drawing shows the last page of what has arrived, until a movement writes another request.
inline constexpr int requested_line_document_end = 0x7FFFFFFF;

struct view_state {
    int refcount;
    int view_line;
    int view_column;
    int requested_line;
    int requested_column;
    int current_link; // index into the document's links; -1 none
    int requested_link;
    int frame_position;       // -1 none
    int document_kind;        // -1 undecided, 0 HTML, 1 plain text
    form_field_state *fields; // owned, indexed by sequence number; zero_size_block while empty
    int field_count;
    int braille_column;
    int braille_line;
    int requested_braille_column;
    int requested_braille_line;
    int cursor_in_field;
};

view_state *create_view_state();
// Drops one reference; the last one frees the record with its form states.
void destroy_vs(view_state *vs);

form_field_state *field_state_of(document_view *view, const form_item *item);
void reset_field_state(const form_item *item, form_field_state *state);
void match_select_value(const form_item *item, form_field_state *state);
void drop_textarea_layout(form_field_state *state);
textarea_layout *textarea_layout_of(document_view *view, const form_item *item, form_field_state *state);
int textarea_cursor_cell(document_view *view, const form_item *item, form_field_state *state);
int find_textarea_line(const textarea_layout *layout, int offset);
// The value as the form sends it: for a hard-wrapped text area the layout's breaks become newlines
// (and the newlines that an earlier wrap put in flow together again); otherwise a plain copy. A new
// string. The value in the state keeps what the user typed.
char *textarea_submission_value(document_view *view, const form_item *item, form_field_state *state);

int count_chars(const char *from, const char *to, int codepage);
const char *skip_chars(const char *from, int n, int codepage);

void validate_view_state(document_view *view);

// The code page form input is converted from and to.
int terminal_charset(terminal *term);

} // namespace norvo
