// Drawing a document view into the terminal's cells: the visible lines, frameset borders, form-control
// values, the highlighted entry with the cursor on it, search hits; the title line's text and which
// frame of a frameset is active.
#pragma once

#include "view/document_view.h"

namespace norvo {

struct doc_link;
struct session;
struct terminal;

void draw_document_view(terminal *term, document_view *view);
void forget_drawn_position(document_view *view);
void draw_view_fully(terminal *term, document_view *view);
void redraw_document(session *ses);
void redraw_frame_view(document_view *view);
void draw_current_link(terminal *term, document_view *view, int index);
void draw_form_field(terminal *term, document_view *view, doc_link *link);
void draw_link_forms(terminal *term, document_view *view);
void fix_frame_junction(terminal *term, int x, int y, int direction);
document_view *active_frame(session *ses);
int view_is_active(document_view *root, document_view *view);
void place_braille_cursor(terminal *term, document_view *view);
// The title line's text: a new string, or null without a document.
char *title_line_text(session *ses);

} // namespace norvo
