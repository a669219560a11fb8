// Forms in the document view: editing text fields and text areas, activating check boxes, radio
// buttons and selects, resetting a form, and turning a form into the URL that submits it (an
// ordinary URL for GET, the URL with POST data otherwise).
#pragma once

#include <cstddef>

namespace norvo {

struct doc_link;
struct document_view;
struct form_item;
struct formatted_document;
struct input_event;
struct menu_entry;
struct session;

// 1 when the selected text field or area took the event.
int edit_form_field(session *ses, document_view *view, doc_link *link, const input_event *event);
// Puts a text area's cursor on its first line (direction -1, coming from above) or its last (1).
void enter_textarea_line(document_view *view, doc_link *link, int direction);
// Puts a field's cursor on the clicked cell (document column and line) and marks the field edited.
void place_field_cursor(document_view *view, doc_link *link, int column, int line);
// In braille mode, while the reading cursor is not yet in the field, puts the field's cursor under it.
void braille_enter_field(document_view *view, doc_link *link);
// Toggles, chooses, opens the option menu of, moves on from or submits the control: the result of
// a document key.
int activate_form_control(session *ses, document_view *view, doc_link *link);
void reset_form(document_view *view, int form_number);
// 1 when the item's form has a submit or image button.
int form_has_submit(const formatted_document *document, const form_item *item);

// The option menu of a select: the active frame's current select takes option index; -1 when the
// current entry is not a select.
void choose_select_option(session *ses, int index);
int selected_option_index(session *ses);
// Registers the two above as the hooks of the formatter's option menus.
void register_select_menu_hooks();

// A new string, or null: the hyperlink's URL (its image URL when it has none), or for a button or
// text field the submission URL. A reset button resets its form and answers null.
char *link_target_url(session *ses, document_view *view, doc_link *link);
char *build_submit_url(session *ses, document_view *view, const form_item *submitting);

// Encoders, for the submission and its tests.
void urlencode_append(const char *text, char **out, int *length);
// A new string with every "\n" replaced by "\r\n".
char *lf_to_crlf(const char *text);
// Writes a multipart name or file name into a quoted header parameter: '"', CR and LF as %22,
// %0D and %0A, so that no name can end the parameter or start a header line.
void append_quoted_part_name(const char *name, char **out, int *length);
// The 56-byte boundary for a body: 27 "-" and the smallest 29-digit counter from 0 that does not
// occur in it.
void choose_multipart_boundary(const char *body, std::size_t length, char boundary[56]);

// A deep copy of an option menu (sub-menus copied, free bits cleared) and its release.
menu_entry *duplicate_menu(const menu_entry *rows);
void free_menu_copy(void *rows);

// Largest file a form uploads.
constexpr long long upload_size_limit = 16 * 1024 * 1024;

} // namespace norvo
