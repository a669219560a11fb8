// The main menu bar and its menus: the entries of the bar, the File, View, Downloads, Setup,
// Network and Help menus, and the menus built at run time (history, downloads, languages, code pages).
#pragma once

#include "dialogs/menu.h"

namespace norvo {

struct input_event;
struct session;
struct terminal;
struct main_menu_hooks;

// Opens the menu bar with the entry's menu open (-1: the bar alone).
void open_main_menu(session *ses, int selected);
// Opens the menu bar without a selection and hands it the key as a hotkey: true when the key opened
// something (the bar is no longer the top window); false when the bar was closed again.
bool main_menu_hotkey(session *ses, const input_event *event);
// Opens the menu bar for a press on the top line and hands it the event.
void main_menu_mouse(session *ses, const input_event *event);
// What the document's keys call (registered at start-up).
extern const main_menu_hooks main_menu_services;

// Menu actions: (terminal, row data, session).
void open_file_menu(terminal *term, void *data, void *ses);
void open_view_menu(terminal *term, void *data, void *ses);
void open_downloads_menu(terminal *term, void *data, void *ses);
void open_setup_menu(terminal *term, void *data, void *ses);
void open_network_menu(terminal *term, void *data, void *ses);
void open_help_menu(terminal *term, void *data, void *ses);
void open_history_menu(terminal *term, void *data, void *ses);
void open_language_menu(terminal *term, void *data, void *ses);
void open_charset_menu(terminal *term, void *data, void *ses);
// data: the location's id.
void history_item_chosen(terminal *term, void *data, void *ses);
void menu_reload_page(terminal *term, void *data, void *ses);
void view_toggle_html(terminal *term, void *data, void *ses);

// The profile of the terminal's type that the settings change (and the configuration saves): found
// or added by name; every terminal of that type uses it from now on.
terminal_profile *editable_profile(terminal *term);

// The code-page menu: a row per code page (UTF-8 only when included), led by "Default" (data -1)
// when asked; current selects its row (negative: the terminal's default page). chosen gets the
// page as its row data and menu_data as the menu's.
void open_codepage_menu(terminal *term, int current, bool with_default, bool with_utf8, menu_function chosen,
                        void *menu_data);

} // namespace norvo
