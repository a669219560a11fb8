// The actions of menu rows that other modules provide: the link menu, saving and document
// information; search; the help boxes and the one-line questions; the bookmark manager. This is the
// one place where they are connected to the menus and the option dialogs; every action is set.
#pragma once

#include "dialogs/menu.h"
#include "menus/bookmarks.h"
#include "view/help_dialogs.h"
#include "view/link_menu.h"
#include "view/search.h"

namespace norvo {

struct document_view;
struct location;
struct session;

struct menu_links {
    // The bar's "Link" entry: (terminal, ignored, session).
    menu_function link_menu;
    // File menu, each (terminal, ignored, session) unless said otherwise.
    menu_function bookmark_manager;
    // "New window": called with new_window_with_session as its row data (a submenu when the system
    // offers several methods).
    menu_function choose_new_window_method;
    menu_function new_window_with_session;
    menu_function save_source_as;
    menu_function save_formatted_as;
    void (*save_url_dialog)(session *ses);
    void (*resource_info_box)(terminal *term);
    void (*open_os_shell)(terminal *term);
    void (*resize_terminal_dialog)(terminal *term);
    // View menu: the search rows run on the session's active frame.
    void (*search_dialog)(session *ses, document_view *view);
    void (*search_back_dialog)(session *ses, document_view *view);
    void (*search_next)(session *ses, document_view *view);
    void (*search_previous)(session *ses, document_view *view);
    void (*show_document_info)(terminal *term, location *loc, document_view *view);
    void (*show_header_info)(session *ses);
    void (*save_clipboard_dialog)(session *ses);
    void (*load_clipboard_dialog)(session *ses);
    // Help menu.
    void (*show_about)(terminal *term);
    void (*show_copying)(terminal *term);
    // The Miscellaneous options dialog's OK when the bookmark file or its code page changed: the
    // bookmark manager saves its list and loads the new file.
    void (*change_bookmark_file)(session *ses, const char *name, int codepage);
};

// Every row's action.
inline constexpr menu_links linked_menu_actions = {
    .link_menu = open_link_menu,
    .bookmark_manager = [](terminal *term, void *,
                           void *ses) { open_bookmark_manager(term, nullptr, static_cast<session *>(ses)); },
    .choose_new_window_method = choose_new_window_method,
    .new_window_with_session = new_window_with_session,
    .save_source_as = save_source_as,
    .save_formatted_as = save_formatted_as,
    .save_url_dialog = save_url_dialog,
    .resource_info_box = resource_info_box,
    .open_os_shell = open_os_shell,
    .resize_terminal_dialog = resize_terminal_dialog,
    .search_dialog = search_dialog,
    .search_back_dialog = search_back_dialog,
    .search_next = [](session *ses, document_view *view) { search_next(ses, view, 0); },
    .search_previous = [](session *ses, document_view *view) { search_previous(ses, view, 0); },
    .show_document_info = show_document_info,
    .show_header_info = show_header_info,
    .save_clipboard_dialog = save_clipboard_dialog,
    .load_clipboard_dialog = load_clipboard_dialog,
    .show_about = show_about,
    .show_copying = show_copying,
    .change_bookmark_file = change_bookmark_file,
};

} // namespace norvo
