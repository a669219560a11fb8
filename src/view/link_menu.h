// The link menu and the actions on the selected entry (describe, follow, download, view its image,
// submit or reset its form, open it in a new window), the Info and Header info boxes, the HTML/plain
// switch and the File menu's save actions. All of them work on the active frame and its current
// entry.
#pragma once

namespace norvo {

struct doc_link;
struct document_view;
struct location;
struct session;
struct terminal;

// Menu actions take (terminal, ignored item data, session) so that menu rows can call them; the
// session is passed as void * for that reason.

// The Link entry of the main menu bar: a menu of what can be done with the current entry.
void open_link_menu(terminal *term, void *ignored, void *ses);

// A new string describing the active frame's current entry (status line and clipboard), or null
// when there is none or it has nothing to say.
char *describe_link(session *ses);
// The description to the clipboard.
void copy_link_description(terminal *term, void *ignored, void *ses);

void download_link_target(terminal *term, void *ignored, void *ses);
void download_image_of_link(terminal *term, void *ignored, void *ses);
void view_image_of_link(terminal *term, void *ignored, void *ses);
void submit_form_of_link(terminal *term, void *ignored, void *ses);
void reset_form_of_link(terminal *term, void *ignored, void *ses);
// The keys "d", "I" and "i": hyperlink entries and buttons only, never an image map's entry.
void download_link_key(session *ses, document_view *view);
void download_image_key(session *ses, document_view *view);
void view_image_key(session *ses, document_view *view);

// New windows. A method is a new_window_choice's method passed as the item data; the function of
// choose_new_window_method is a menu_function called with (terminal, method, session).
void open_link_in_new_window(terminal *term, void *method, void *ses);
// The File menu's "New window": the program again with this session as the base.
void new_window_with_session(terminal *term, void *method, void *ses);
// Calls the function with the only method, opens a menu of the methods when there are several,
// and does nothing without one.
void choose_new_window_method(terminal *term, void *function, void *ses);
// 0 without methods, 1 for one, 2 for several.
int new_window_methods_count(terminal *term);
void report_new_window_failure(terminal *term);

// "Info": URL, address, size, code page, head fields, TLS texts and the current entry of the view;
// without a location, view or document, "No page is displayed".
void show_document_info(terminal *term, location *loc, document_view *view);
void document_info_of(session *ses);
// "Header info": the current location's response head.
void show_header_info(session *ses);

// Switches the view between HTML and plain text and formats it again.
void toggle_html_plain(session *ses, document_view *view);

// File > "Save as": the root view's object as it came (asks for the file name).
void save_source_as(terminal *term, void *ignored, void *ses);
// File > "Save formatted document": the active frame's document as -dump writes it.
void save_formatted_as(terminal *term, void *ignored, void *ses);
// OK of "Save URL as": the typed text (terminal code page) as a URL to download.
void save_typed_url(session *ses, const char *text);
// The file-name question's step of save_formatted_as; mode 0 new file, 1 overwrite.
void write_formatted_to_file(session *ses, const char *name, int mode);

} // namespace norvo
