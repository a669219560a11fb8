// Stand-ins for the actions of menu rows whose modules are still to come (the link menu, document
// information and saving; the help boxes and one-line dialogs; search). Each does nothing; the real
// functions replace this file.
#include "view/help_dialogs.h"
#include "view/link_menu.h"
#include "view/search.h"

namespace norvo {

void open_link_menu(terminal *, void *, void *) {}
void choose_new_window_method(terminal *, void *, void *) {}
void new_window_with_session(terminal *, void *, void *) {}
void save_source_as(terminal *, void *, void *) {}
void save_formatted_as(terminal *, void *, void *) {}
void show_document_info(terminal *, location *, document_view *) {}
void show_header_info(session *) {}

void show_about(terminal *) {}
void show_copying(terminal *) {}
void resource_info_box(terminal *) {}
void open_os_shell(terminal *) {}
void resize_terminal_dialog(terminal *) {}
void save_url_dialog(session *) {}
void search_dialog(session *, document_view *) {}
void search_back_dialog(session *, document_view *) {}
void load_clipboard_dialog(session *) {}
void save_clipboard_dialog(session *) {}

void search_next(session *, document_view *, int) {}
void search_previous(session *, document_view *, int) {}

} // namespace norvo
