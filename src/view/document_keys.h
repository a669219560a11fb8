// Movement in the document: which hyperlink entries are on the screen, selecting one of them, and
// the braille reading cursor.
#pragma once

namespace norvo {

struct doc_link;
struct document_view;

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

} // namespace norvo
