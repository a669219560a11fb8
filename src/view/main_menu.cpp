// The main menu bar. Stand-in until the menus exist: the bar holds File, View, Link and Help with
// the rows whose actions the document view has, under their texts and hotkey letters; the other
// entries and rows come with the menus.
#include "view/main_menu.h"

#include "console/input_event.h"
#include "console/terminal.h"
#include "core/options.h"
#include "core/os.h"
#include "dialogs/menu.h"
#include "view/draw_view.h"
#include "view/help_dialogs.h"
#include "view/link_menu.h"
#include "view/session.h"

namespace norvo {

namespace {

// Turns the untyped last argument of a menu function back into the session. The cast is unchecked:
// it holds because open_main_menu gives open_menu_bar a session and the three menu openers below
// hand that same pointer on to open_menu. A row added here must be opened with a session in that
// place too.
session *of(void *data) {
    return static_cast<session *>(data);
}

// Menu rows share the signature (terminal, item data, session), while the actions behind them take
// a terminal, a session or both. These adapters drop the arguments that their action has no use
// for.
void go_to_url_row(terminal *, void *, void *ses) {
    enter_url_dialog(of(ses), "");
}
void save_url_row(terminal *, void *, void *ses) {
    save_url_dialog(of(ses));
}
void resources_row(terminal *term, void *, void *) {
    resource_info_box(term);
}
void shell_row(terminal *term, void *, void *) {
    open_os_shell(term);
}
void resize_row(terminal *term, void *, void *) {
    resize_terminal_dialog(term);
}
void exit_row(terminal *term, void *, void *ses) {
    exit_request(term, 0, of(ses));
}
// The view handed over is the session's root view, not the active frame.
void toggle_row(terminal *, void *, void *ses) {
    toggle_html_plain(of(ses), of(ses)->root);
}
void info_row(terminal *, void *, void *ses) {
    document_info_of(of(ses));
}
void header_row(terminal *, void *, void *ses) {
    show_header_info(of(ses));
}
void save_clipboard_row(terminal *, void *, void *ses) {
    save_clipboard_dialog(of(ses));
}
void load_clipboard_row(terminal *, void *, void *ses) {
    load_clipboard_dialog(of(ses));
}
void about_row(terminal *term, void *, void *) {
    show_about(term);
}
void keys_row(terminal *term, void *, void *) {
    keys_help(term);
}
void copying_row(terminal *term, void *, void *) {
    show_copying(term);
}

// Takes the address of the caller's menu pointer, so that append_menu_item can put another array
// in its place when the menu grows. Read the caller's variable again after each row and keep no
// copy of the old pointer.
void add(menu_entry **menu, const char *text, const char *right, const char *hotkey, menu_function f,
         void *data = nullptr, int submenu = 0) {
    append_menu_item(menu, text, right, hotkey, f, data, submenu, -1);
}

// The hotkey argument carries menu_separator instead of a letter; without a function the row has
// nothing to run.
void separator(menu_entry **menu) {
    append_menu_item(menu, "", "", menu_separator, nullptr, nullptr, 0, -1);
}

void open_file_menu(terminal *term, void *, void *ses) {
    menu_entry *menu = create_menu(menu_frees_rows);
    add(&menu, "Go to URL", "g", "G", go_to_url_row);
    // The row is left out when the terminal offers no way to open a window. With one method it
    // acts at once; with two or more it shows ">" and is flagged as a submenu, since
    // choose_new_window_method then opens a menu of the methods. The item data is the function to
    // call with the chosen method, passed as a void pointer and so to be cast back before the
    // call.
    if (const int methods = new_window_methods_count(term))
        add(&menu, "New window", methods > 1 ? ">" : "", "N", choose_new_window_method,
            reinterpret_cast<void *>(new_window_with_session), methods > 1);
    // Anonymous mode gets no rows that write files. The separator belongs to the block, so leaving
    // the rows out does not leave two separators in a row.
    if (!anonymous_mode) {
        separator(&menu);
        add(&menu, "Save as", "", "V", save_source_as);
        add(&menu, "Save URL as", "", "U", save_url_row);
        add(&menu, "Save formatted document", "", "D", save_formatted_as);
    }
    separator(&menu);
    add(&menu, "Resource info", "", "I", resources_row);
    separator(&menu);
    // Both answers are kept because the closing separator depends on them: with neither row
    // present, the separator above already divides "Resource info" from "Exit".
    const bool shell = !anonymous_mode && os_shell_supported(term->environment);
    const bool resize = window_resize_supported(term);
    if (shell) add(&menu, "OS shell", "", "O", shell_row);
    if (resize) add(&menu, "Resize terminal", "", "Z", resize_row);
    if (shell || resize) separator(&menu);
    add(&menu, "Exit", "q", "X", exit_row);
    open_menu(term, menu, ses);
}

void open_view_menu(terminal *term, void *, void *ses) {
    menu_entry *menu = create_menu(menu_frees_rows);
    add(&menu, "Toggle html/plain", "\\", "H", toggle_row);
    add(&menu, "Document info", "=", "I", info_row);
    if (!anonymous_mode) add(&menu, "Header info", "|", "E", header_row);
    // In anonymous mode the menu ends after "Document info", without a trailing separator.
    if (!anonymous_mode) {
        separator(&menu);
        add(&menu, "Save clipboard to a file", "", "V", save_clipboard_row);
        add(&menu, "Load clipboard from a file", "", "L", load_clipboard_row);
    }
    open_menu(term, menu, ses);
}

void open_help_menu(terminal *term, void *, void *ses) {
    menu_entry *menu = create_menu(menu_frees_rows);
    add(&menu, "About", "", "A", about_row);
    add(&menu, "Keys", "F1", "K", keys_row);
    add(&menu, "Copying", "", "C", copying_row);
    open_menu(term, menu, ses);
}

// The empty last entry ends the list, as no count is passed to open_menu_bar. The array has static
// storage, so its address stays valid however long the bar is open.
constexpr menu_entry main_menu[] = {
    {.text = "File", .right_text = "", .hotkey_text = "F", .function = open_file_menu, .opens_submenu = 1},
    {.text = "View", .right_text = "", .hotkey_text = "V", .function = open_view_menu, .opens_submenu = 1},
    {.text = "Link", .right_text = "", .hotkey_text = "L", .function = open_link_menu, .opens_submenu = 1},
    {.text = "Help", .right_text = "", .hotkey_text = "H", .function = open_help_menu, .opens_submenu = 1},
    {},
};

} // namespace

void open_main_menu(session *ses, int selected) {
    open_menu_bar(ses->term, main_menu, ses, selected);
}

bool main_menu_hotkey(session *, const input_event *) {
    return false;
}

void main_menu_mouse(session *, const input_event *) {}

} // namespace norvo
