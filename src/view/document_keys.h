// Movement in the document: which hyperlink entries are on the screen, selecting one of them, and
// the braille reading cursor.
#pragma once

namespace norvo {

struct doc_link;
struct document_view;
struct input_event;
struct session;

using link_test = bool (*)(const document_view *view, const doc_link *link);
using link_action = void (*)(document_view *view, doc_link *link);

bool link_in_visible_rows(const document_view *view, const doc_link *link);
bool link_visible(const document_view *view, const doc_link *link);
bool current_link_visible(const document_view *view);
doc_link *current_link(const document_view *view);
void find_link_from(document_view *view, int start, int step, link_test test, link_action action);
// direction 1 down, -1 up.
void select_visible_link(document_view *view, int direction, int direct);
void scroll_to_link_columns(document_view *view, doc_link *link);
void ensure_link_selected(document_view *view);
void sync_braille_cursor(document_view *view);

struct formatted_document;
struct terminal;

// Movements: each writes the current and requested positions of the view state.
void page_down(document_view *view, int direct);
void page_up(document_view *view, int direct);
void scroll_lines(document_view *view, int lines);
void scroll_columns(document_view *view, int columns);
void next_link(document_view *view);
void previous_link(document_view *view);
void goto_document_start(document_view *view);
void goto_document_end(document_view *view);
// The movement count times while a count is typed, else once.
void repeat_movement(session *ses, document_view *view, void (*movement)(document_view *view, int argument),
                     int argument);

// The braille reading cursor's moves.
// -1 for a line outside the document; 1 for a cell of a word, 0 for anything else.
int braille_word_cell(const formatted_document *document, int column, int line);
void braille_cursor_left(document_view *view);
void braille_cursor_right(document_view *view);
void braille_line_start(document_view *view);
void braille_line_end(document_view *view);
void braille_next_word(document_view *view);
void braille_previous_word(document_view *view);
void braille_next_link(document_view *view, int forms_only);
void braille_previous_link(document_view *view);

// The bookmark manager for the 's' key, registered by the program (the bookmarks live above the view);
// null: the key does nothing.
extern void (*open_bookmarks_hook)(session *ses);

// Keys and mouse of a session window: the selected field, then the document keys of the active
// frame, then the window-level keys.
void session_input_handler(session *ses, input_event *event);
// 0 not taken; 1 taken, redraw; 2 taken, a new document is being fetched (the view may be gone);
// 3 taken, redraw this frame.
int document_key_handler(session *ses, input_event *event);
// Follows or activates the active frame's current entry; a result as above.
int activate_link(session *ses, document_view *view);
void go_to_link_number(session *ses, const char *text);
// Moves the active frame to the next (1) or previous (-1) frame.
void switch_frame(session *ses, int direction);
void show_frame_full_screen(session *ses, document_view *view);
// The menu action that follows the current entry, as Enter does.
void follow_link_from_menu(terminal *term, void *ignored, void *ses);

// What the window-level keys open above the document view: the menu bar (the menu key and a click on
// the top line; a hotkey answers true when the menu took it) and the HTML options dialog. Registered
// at start-up by the menus; unset, those keys do nothing.
struct main_menu_hooks {
    void (*open)(session *ses, int selected);
    bool (*hotkey)(session *ses, const input_event *event);
    void (*mouse)(session *ses, const input_event *event);
    void (*html_options)(session *ses);
};
void set_main_menu_hooks(const main_menu_hooks *hooks);

} // namespace norvo
