// The link menu, document information and saving. Stand-ins until they exist: the description of an
// entry is its URL.
#pragma once

namespace norvo {

struct doc_link;
struct session;

// A new string describing the entry for the status line and the clipboard, or null.
char *describe_link(session *ses, const doc_link *link);

// Stand-ins until the link menu, document information and saving exist (menu_action_stand_ins.cpp):
// the menu rows that call them do nothing yet.
struct document_view;
struct location;
struct terminal;
void open_link_menu(terminal *term, void *ignored, void *ses);
// function: a menu_function called with (terminal, method, session).
void choose_new_window_method(terminal *term, void *function, void *ses);
void new_window_with_session(terminal *term, void *method, void *ses);
void save_source_as(terminal *term, void *ignored, void *ses);
void save_formatted_as(terminal *term, void *ignored, void *ses);
void show_document_info(terminal *term, location *loc, document_view *view);
void show_header_info(session *ses);

} // namespace norvo
