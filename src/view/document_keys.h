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

void page_down(document_view *view, int direct);
void page_up(document_view *view, int direct);
void scroll_lines(document_view *view, int lines);
void next_link(document_view *view);
void previous_link(document_view *view);
void goto_document_start(document_view *view);
void goto_document_end(document_view *view);
void scroll_columns(document_view *view, int columns);
// The movement count times while a count is typed, else once.
void repeat_movement(session *ses, document_view *view, void (*movement)(document_view *view, int argument),
                     int argument);
void switch_frame(session *ses, int direction);

// Keys and mouse of a session window. So far: typed counts, scrolling, moving between entries,
// following a hyperlink (keys, left click), the wheel, frame switching, back, forward, reload and
// quitting; form fields, braille, search, menus and dialogs come with the rest of the document keys.
void session_input_handler(session *ses, input_event *event);

} // namespace norvo
