// Forms in the document view: editing fields, activating controls and building submissions.
// Stand-ins until they exist: no field takes keys, controls do nothing and only hyperlinks have a URL.
#pragma once

namespace norvo {

struct doc_link;
struct document_view;
struct form_item;
struct input_event;
struct session;

// 1 when the selected text field or area took the event.
int edit_form_field(session *ses, document_view *view, doc_link *link, const input_event *event);
// Puts a text area's cursor on its first line (direction -1) or its last (1).
void enter_textarea_line(document_view *view, doc_link *link, int direction);
// Puts a field's cursor on the clicked cell.
void place_field_cursor(document_view *view, doc_link *link, int column, int line);
// Toggles, chooses, opens the option menu of, moves on from or submits the control: the result of
// a document key.
int activate_form_control(session *ses, document_view *view, doc_link *link);
// A new string, or null: the hyperlink's URL, or for a submit or image button the submission URL.
// A reset button resets its form and answers null.
char *link_target_url(session *ses, document_view *view, doc_link *link);
// The submission URL of the control's form with the control as the submitting one (a new string),
// or null.
char *build_submit_url(session *ses, document_view *view, const form_item *submitting);
// Every control of the view's document with that form number back to its default.
void reset_form(document_view *view, int form_number);

} // namespace norvo
