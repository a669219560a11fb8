// The main menu bar and its menus. The File, View and Setup menus are assembled each time they open,
// by the anonymous mode, the terminal's colour and what this system offers; the history, downloads,
// language and code-page menus are built from the program's state at that moment.
#include "menus/main_menu.h"

#include <cstdint>
#include <cstring>

#include "console/input_event.h"
#include "console/terminal.h"
#include "core/codepages.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "core/texts.h"
#include "data/codepage_table.h"
#include "data/text_ids.h"
#include "menus/menu_links.h"
#include "menus/option_dialogs.h"
#include "net/block_list.h"
#include "net/programs.h"
#include "net/scheduler.h"
#include "net/url.h"
#include "view/document_keys.h"
#include "view/document_view.h"
#include "view/downloads.h"
#include "view/draw_view.h"
#include "view/help_dialogs.h"
#include "view/session.h"
#include "view/view_state.h"

namespace norvo {

namespace {

// The functions here receive the session as the untyped pointer given to open_menu, which arrives
// as a row function's last argument; the argument before it is the row's own data.
session *session_of(void *data) {
    return static_cast<session *>(data);
}

// A small number travels in the data pointer itself, so there is nothing to allocate or free with
// the menu. Such a pointer must never be dereferenced; data_int turns it back, and negative
// numbers such as -1 survive the round trip.
void *int_data(std::intptr_t n) {
    return reinterpret_cast<void *>(n);
}

std::intptr_t data_int(void *data) {
    return reinterpret_cast<std::intptr_t>(data);
}

// Takes the address of the caller's menu pointer because append_menu_item may replace that pointer
// as the menu grows. The texts are passed on as they are, so they must fit the ownership flags the
// menu was created with.
void add_row(menu_entry **menu, text_id text, const char *right, text_id hotkey, menu_function function,
             void *data = nullptr, int submenu = 0) {
    append_menu_item(menu, text, right, hotkey, function, data, submenu, -1);
}

// Rows that a mode or the platform leaves out may leave separators together: a separator never leads
// a menu nor follows another.
void add_separator(menu_entry **menu) {
    // Only a null text ends the menu. A separator's text is "", which is not null, so separators
    // are counted as rows too.
    int rows = 0;
    while ((*menu)[rows].text) ++rows;
    // The test for zero rows comes first, as it keeps the index rows - 1 from going below the
    // array. A separator at the end of a menu is not prevented here, so callers add one only where
    // another row is sure to follow.
    if (rows == 0 || (*menu)[rows - 1].hotkey_text == menu_separator) return;
    append_menu_item(menu, "", "", menu_separator, nullptr, nullptr, 0, -1);
}

// A constexpr reference, so that the constant tables below, such as main_bar and search_row, can
// take function pointers out of it at compile time.
constexpr const menu_links &links = linked_menu_actions;

// The menu of one inactive row ("No history", "No downloads").
void open_inactive_menu(terminal *term, text_id text, void *ses) {
    menu_entry *menu = create_menu(menu_frees_rows);
    // With no function and the separator mark in place of a hotkey, the row only shows its text.
    // That text is a text id and not a heap copy, which is why the menu frees its rows alone.
    append_menu_item(&menu, text, "", menu_separator, nullptr, nullptr, 0, -1);
    open_menu(term, menu, ses);
}

// ---- the bar ----

constexpr menu_entry main_bar[] = {
    {.text = text_menu_file,
     .right_text = "",
     .hotkey_text = text_hotkey_file,
     .function = open_file_menu,
     .opens_submenu = 1},
    {.text = text_menu_view,
     .right_text = "",
     .hotkey_text = text_hotkey_view,
     .function = open_view_menu,
     .opens_submenu = 1},
    {.text = text_menu_link,
     .right_text = "",
     .hotkey_text = text_hotkey_link,
     .function = links.link_menu,
     .opens_submenu = 1},
    {.text = text_menu_downloads,
     .right_text = "",
     .hotkey_text = text_hotkey_downloads,
     .function = open_downloads_menu,
     .opens_submenu = 1},
    {.text = text_menu_setup,
     .right_text = "",
     .hotkey_text = text_hotkey_setup,
     .function = open_setup_menu,
     .opens_submenu = 1},
    {.text = text_menu_help,
     .right_text = "",
     .hotkey_text = text_hotkey_help,
     .function = open_help_menu,
     .opens_submenu = 1},
    {},
};

// ---- File ----

void menu_go_to_url(terminal *, void *, void *ses) {
    enter_url_dialog(session_of(ses), "");
}

void menu_go_back(terminal *, void *, void *ses) {
    // Positive steps go back and negative ones forward, the same counting that history_item_chosen
    // uses.
    go_history(session_of(ses), 1);
}

void menu_go_forward(terminal *, void *, void *ses) {
    go_history(session_of(ses), -1);
}

void menu_save_url(terminal *, void *, void *ses) {
    links.save_url_dialog(session_of(ses));
}

void menu_kill_background(terminal *, void *, void *) {
    stop_background_connections();
}

void menu_kill_all(terminal *, void *, void *) {
    stop_all_connections();
}

void menu_flush_caches(terminal *, void *, void *) {
    stop_background_connections();
    shrink_caches(shrink_everything, ~0u);
}

void menu_resource_info(terminal *term, void *, void *) {
    links.resource_info_box(term);
}

void menu_os_shell(terminal *term, void *, void *) {
    links.open_os_shell(term);
}

void menu_resize_terminal(terminal *term, void *, void *) {
    links.resize_terminal_dialog(term);
}

void menu_exit(terminal *term, void *, void *ses) {
    exit_request(term, 0, session_of(ses));
}

// Counts the ways to open a new window from this terminal's environment. The answer decides the
// File menu's row: none, a plain row, or one that leads to a submenu.
int new_window_method_count(terminal *term) {
    new_window_choice *methods = list_new_window_methods(term->environment);
    if (!methods) return 0;
    int n = 0;
    while (methods[n].text) ++n;
    // The list is a heap array ended by a null text and belongs to the caller. Only the count is
    // needed, so it is released at once.
    mem_free(methods);
    return n;
}

// ---- View ----

// What a View row runs on the session's active frame.
struct frame_action {
    // The function pointer is wrapped in an object because a row's data is an object pointer: the
    // row carries the address of a frame_action, and view_key_action calls through it.
    void (*run)(session *ses, document_view *view);
};

// These constants live as long as the program, so the addresses stored in menu rows stay valid
// however long a menu is open.
constexpr frame_action search_row = {links.search_dialog};
constexpr frame_action search_back_row = {links.search_back_dialog};
constexpr frame_action find_next_row = {links.search_next};
constexpr frame_action find_previous_row = {links.search_previous};
constexpr frame_action full_screen_row = {show_frame_full_screen};

// The const is cast away only to fit the row's data type; view_key_action reads the object as
// const again, and nothing may write through this pointer.
void *frame_data(const frame_action &action) {
    return const_cast<frame_action *>(&action);
}

void view_key_action(terminal *, void *data, void *s) {
    session *ses = session_of(s);
    document_view *view = active_frame(ses);
    // Without an active frame there is nothing to act on, and the row does nothing.
    if (!view) return;
    static_cast<const frame_action *>(data)->run(ses, view);
    // The action may have started a new document; the session's views are drawn again either way.
    redraw_document(ses);
}

void menu_document_info(terminal *term, void *, void *s) {
    session *ses = session_of(s);
    links.show_document_info(term, ses->history_first, active_frame(ses));
}

void menu_header_info(terminal *, void *, void *ses) {
    links.show_header_info(session_of(ses));
}

void menu_save_clipboard(terminal *, void *, void *ses) {
    links.save_clipboard_dialog(session_of(ses));
}

void menu_load_clipboard(terminal *, void *, void *ses) {
    links.load_clipboard_dialog(session_of(ses));
}

// ---- Downloads ----

void download_chosen(terminal *term, void *data, void *ses) {
    // The row holds the download's id and not its address, which could dangle once the download
    // has ended. If no download has that id any more, the choice is silently dropped.
    const auto id = static_cast<std::uint64_t>(data_int(data));
    // Found again by id: the download may have ended while the menu was open.
    for (file_download *d = first_download(); !is_download_list_end(d); d = d->next)
        if (d->id == id) {
            open_download_window(term, d, session_of(ses));
            return;
        }
}

// The last part of a path after '/', '\' or ':' that has text after it.
const char *last_name_part(const char *name) {
    // The result points into the argument and is no copy, so it must be used or duplicated before
    // the argument is freed.
    const char *part = name;
    // A separator counts only if text follows it: "/tmp/file.txt" gives "file.txt", while
    // "/tmp/dir/" gives "dir/" because the last '/' has nothing after it. A name without
    // separators is returned whole.
    for (const char *p = name; *p; ++p)
        if ((*p == '/' || *p == '\\' || *p == ':') && p[1]) part = p + 1;
    return part;
}

// Returns a heap text on each path and never null: the downloads menu frees its texts, and a null
// text would end the menu at that row.
char *download_row_text(terminal *term, const file_download *d) {
    if (!d->program || d->program == download_delete_marker)
        return mem_strdup(last_name_part(d->file_name ? d->file_name : ""));
    // A download that opens a program: the last part of the URL's path, in display form.
    const char *url = d->url ? d->url : "";
    std::size_t end = std::strcspn(url, "?#");
    char *path = mem_dupz(url, end);
    char *shown = host_for_display(term, last_name_part(path), 0);
    // Freed only after the conversion, because last_name_part returned a pointer into this buffer.
    mem_free(path);
    return shown ? shown : mem_strdup("");
}

// ---- Setup, Network, Help ----

void menu_assoc_manager(terminal *term, void *, void *ses) {
    open_assoc_manager(term, session_of(ses));
}

void menu_ext_manager(terminal *term, void *, void *ses) {
    open_ext_manager(term, session_of(ses));
}

void menu_block_manager(terminal *term, void *, void *ses) {
    open_block_manager(term, session_of(ses));
}

void menu_about(terminal *term, void *, void *) {
    links.show_about(term);
}

void menu_keys(terminal *term, void *, void *) {
    keys_help(term);
}

void menu_copying(terminal *term, void *, void *) {
    links.show_copying(term);
}

// The row data is a text whose translation is the URL to go to.
void open_help_url(terminal *term, void *data, void *ses) {
    // Translating for the terminal at hand lets the address depend on the language in use there.
    open_url(session_of(ses), translate_text(static_cast<const char *>(data), term));
}

// A constant menu that is handed to open_menu directly, without create_menu, so it has no flags
// that would free anything. The empty entry at the end supplies the null text that closes it.
constexpr menu_entry network_menu[] = {
    {.text = text_menu_connections,
     .right_text = "",
     .hotkey_text = text_hotkey_connections,
     .function = connections_dialog},
    {.text = text_menu_proxies,
     .right_text = "",
     .hotkey_text = text_hotkey_proxies,
     .function = proxies_dialog},
    {.text = text_menu_ssl_options,
     .right_text = "",
     .hotkey_text = text_hotkey_ssl_options,
     .function = ssl_options_dialog},
    {.text = text_menu_http_options,
     .right_text = "",
     .hotkey_text = text_hotkey_http_options,
     .function = http_options_dialog},
    {.text = text_menu_ftp_options,
     .right_text = "",
     .hotkey_text = text_hotkey_ftp_options,
     .function = ftp_options_dialog},
    {},
};

// ---- languages and code pages ----

void language_chosen(terminal *, void *data, void *) {
    // The number is a language index, or -1 for the menu's default row. The choice is not tied to
    // one terminal, so all of them are laid out again.
    select_language(static_cast<int>(data_int(data)));
    refit_all_terminals();
}

void charset_chosen(terminal *term, void *data, void *) {
    terminal_profile *profile = editable_profile(term);
    // The value is a code page number, or -1 from the default row, which stands for the terminal's
    // own default. It is written to the profile found by the terminal's name, not to the terminal.
    profile->codepage = static_cast<int>(data_int(data));
    refit_all_terminals();
}

// "Name (detail)" cut at " (".
char *name_before_parenthesis(const char *name) {
    const char *cut = std::strstr(name, " (");
    // Both branches give a heap copy, even when nothing is cut, because the code-page menu frees
    // its right-hand texts.
    return cut ? mem_dupz(name, static_cast<std::size_t>(cut - name)) : mem_strdup(name);
}

// Opens the menu bar on the session's terminal; with an entry, that entry's menu too.
void open_bar(session *ses, int selected) {
    open_menu_bar(ses->term, main_bar, ses, selected);
}

// Adapts the dialog, which has the shape of a menu function, to a hook that is given only a
// session.
void menu_html_options_key(session *ses) {
    html_options_dialog(ses->term, nullptr, ses);
}

} // namespace

// The table through which code outside the menus can reach these entry points without calling them
// by name.
const main_menu_hooks main_menu_services = {
    .open = open_main_menu,
    .hotkey = main_menu_hotkey,
    .mouse = main_menu_mouse,
    .html_options = menu_html_options_key,
};

// Finds the profile for the terminal's name, adding one if there is none. Callers change settings
// through the result, so it must be the profile the terminal really uses.
terminal_profile *editable_profile(terminal *term) {
    terminal_profile *profile = find_or_add_terminal_profile(term->name);
    // The terminal may still point to another profile or to none, for instance when the lookup has
    // just added one. The links are renewed first, so that a change made through the result is
    // seen by code that reads term->profile.
    if (term->profile != profile) relink_terminal_profiles();
    return profile;
}

void open_main_menu(session *ses, int selected) {
    open_bar(ses, selected);
}

// Tries a key on the menu bar. The bar is opened with nothing selected and given the event; the
// result tells the caller whether the key was used or is still free for something else.
bool main_menu_hotkey(session *ses, const input_event *event) {
    open_bar(ses, -1);
    ui_window *bar = top_window(ses->term);
    // The handler takes a pointer it may write through, while the caller's event is const, so it
    // works on a copy.
    input_event copy = *event;
    bar->handler(bar, &copy, 0);
    // If another window is on top, the key either opened a menu or closed the bar, and so was
    // used. The old pointer is only compared and never followed, as the bar may be gone by now.
    if (top_window(ses->term) != bar) return true;
    // The bar ignored the key, so it is taken away again and the screen is left without it.
    remove_window(bar);
    return false;
}

// Unlike main_menu_hotkey, this leaves the bar open whatever the handler makes of the event, and
// reports nothing back.
void main_menu_mouse(session *ses, const input_event *event) {
    open_bar(ses, -1);
    ui_window *bar = top_window(ses->term);
    input_event copy = *event;
    bar->handler(bar, &copy, 0);
}

// Anonymous mode leaves out the bookmarks, the saving rows and the system shell. The right-hand
// texts name the document key that does the same, or ">" for a submenu.
void open_file_menu(terminal *term, void *, void *ses) {
    const bool anonymous = anonymous_mode != 0;
    menu_entry *menu = create_menu(menu_frees_rows);
    add_row(&menu, text_go_to_url, "g", text_hotkey_go_to_url, menu_go_to_url);
    add_row(&menu, text_menu_go_back, "z", text_hotkey_go_back, menu_go_back);
    add_row(&menu, text_menu_go_forward, "x", text_hotkey_go_forward, menu_go_forward);
    add_row(&menu, text_menu_history, ">", text_hotkey_history, open_history_menu, nullptr, 1);
    add_row(&menu, text_menu_reload, "Ctrl-R", text_hotkey_reload, menu_reload_page);
    if (!anonymous) add_row(&menu, text_menu_bookmarks, "s", text_hotkey_bookmarks, links.bookmark_manager);
    // With 0 methods there is no row; with 1 it is a plain row; with 2 or more it shows ">" and
    // opens a submenu. The row's data is the function that choose_new_window_method is to use for
    // the new window.
    if (int methods = new_window_method_count(term))
        add_row(&menu, text_menu_new_window, methods > 1 ? ">" : "", text_hotkey_new_window,
                links.choose_new_window_method, reinterpret_cast<void *>(links.new_window_with_session),
                methods > 1);
    if (!anonymous) {
        add_separator(&menu);
        add_row(&menu, text_menu_save_as, "", text_hotkey_save_as, links.save_source_as);
        add_row(&menu, text_menu_save_url_as, "", text_hotkey_save_url_as, menu_save_url);
        add_row(&menu, text_menu_save_formatted, "", text_hotkey_save_formatted, links.save_formatted_as);
    }
    add_separator(&menu);
    add_row(&menu, text_menu_kill_background, "", text_hotkey_kill_background, menu_kill_background);
    add_row(&menu, text_menu_kill_all, "", text_hotkey_kill_all, menu_kill_all);
    add_row(&menu, text_menu_flush_caches, "", text_hotkey_flush_caches, menu_flush_caches);
    add_row(&menu, text_menu_resource_info, "", text_hotkey_resource_info, menu_resource_info);
    add_separator(&menu);
    // Records whether any system row was added, so that Exit gets a separator of its own only when
    // there is something between it and the one above.
    bool system_rows = false;
    if (!anonymous && os_shell_supported(term->environment)) {
        add_row(&menu, text_menu_os_shell, "", text_hotkey_os_shell, menu_os_shell);
        system_rows = true;
    }
    if (window_resize_supported(term)) {
        add_row(&menu, text_menu_resize_terminal, "", text_hotkey_resize_terminal, menu_resize_terminal);
        system_rows = true;
    }
    if (system_rows) add_separator(&menu);
    add_row(&menu, text_menu_exit, "q", text_hotkey_exit, menu_exit);
    open_menu(term, menu, ses);
}

void open_view_menu(terminal *term, void *, void *ses) {
    const bool anonymous = anonymous_mode != 0;
    // A terminal without a profile counts as having no colour, and the colour row is then left
    // out.
    const bool colour = term->profile && term->profile->colour;
    menu_entry *menu = create_menu(menu_frees_rows);
    // The menu is captured by reference because appending may change the pointer; a captured copy
    // would go stale after the first row.
    auto add_frame_row = [&](text_id text, const char *right, text_id hotkey, const frame_action &action) {
        add_row(&menu, text, right, hotkey, view_key_action, frame_data(action));
    };
    add_frame_row(text_search, "/", text_hotkey_search, search_row);
    add_frame_row(text_search_backward, "?", text_hotkey_search_backward, search_back_row);
    add_frame_row(text_menu_find_next, "n", text_hotkey_find_next, find_next_row);
    add_frame_row(text_menu_find_previous, "N", text_hotkey_find_previous, find_previous_row);
    add_separator(&menu);
    add_row(&menu, text_toggle_html_plain, "\\", text_hotkey_toggle_html, view_toggle_html);
    add_row(&menu, text_menu_document_info, "=", text_hotkey_document_info, menu_document_info);
    if (!anonymous) add_row(&menu, text_menu_header_info, "|", text_hotkey_header_info, menu_header_info);
    add_frame_row(text_menu_frame_full_screen, "f", text_hotkey_frame_full_screen, full_screen_row);
    add_separator(&menu);
    if (!anonymous) {
        add_row(&menu, text_menu_save_clipboard, "", text_hotkey_save_clipboard, menu_save_clipboard);
        add_row(&menu, text_menu_load_clipboard, "", text_hotkey_load_clipboard, menu_load_clipboard);
        add_separator(&menu);
    }
    add_row(&menu, text_html_options, "", text_hotkey_html_options, html_options_dialog);
    if (colour) add_row(&menu, text_color, "", text_hotkey_color, color_dialog);
    if (!anonymous)
        add_row(&menu, text_menu_save_html_options, "", text_hotkey_save_html_options, save_html_options);
    open_menu(term, menu, ses);
}

void open_downloads_menu(terminal *term, void *, void *ses) {
    file_download *d = first_download();
    if (is_download_list_end(d)) {
        open_inactive_menu(term, text_no_downloads, ses);
        return;
    }
    // Both texts of a row are handed over to the menu and freed with it, so each must be a heap
    // text of its own. The hotkey has no such flag and may be a literal.
    menu_entry *menu = create_menu(menu_frees_rows | menu_frees_texts | menu_frees_right_texts);
    for (; !is_download_list_end(d); d = d->next)
        append_menu_item(&menu, download_row_text(term, d), download_percent_text(d, 0), "", download_chosen,
                         int_data(static_cast<std::intptr_t>(d->id)), 0, -1);
    open_menu(term, menu, ses);
}

void open_setup_menu(terminal *term, void *, void *ses) {
    menu_entry *menu = create_menu(menu_frees_rows);
    add_row(&menu, text_menu_language, ">", text_hotkey_language, open_language_menu, nullptr, 1);
    add_row(&menu, text_menu_character_set, ">", text_hotkey_character_set, open_charset_menu, nullptr, 1);
    add_row(&menu, text_terminal_options, "", text_hotkey_terminal_options, terminal_options_dialog);
    add_row(&menu, text_screen_margins, "", text_hotkey_screen_margins, margins_dialog);
    // In anonymous mode only the language, character set, terminal and margin rows remain; the
    // separator is inside this block too, so it cannot end up last.
    if (!anonymous_mode) {
        add_row(&menu, text_menu_network_options, ">", text_hotkey_network_options, open_network_menu,
                nullptr, 1);
        add_row(&menu, text_cookies, "", text_hotkey_cookies, cookies_dialog);
        add_row(&menu, text_miscellaneous_options, "", text_hotkey_miscellaneous_options,
                misc_options_dialog);
        add_row(&menu, text_menu_cache, "", text_hotkey_cache, cache_options_dialog);
        add_row(&menu, text_menu_mail_and_telnet, "", text_hotkey_mail_and_telnet, programs_dialog);
        add_row(&menu, text_menu_associations, "", text_hotkey_associations, menu_assoc_manager);
        add_row(&menu, text_menu_file_extensions, "", text_hotkey_file_extensions, menu_ext_manager);
        add_row(&menu, text_menu_blocked_images, "", text_hotkey_blocked_images, menu_block_manager);
        add_separator(&menu);
        add_row(&menu, text_menu_save_options, "", text_hotkey_save_options, save_options_now);
    }
    open_menu(term, menu, ses);
}

void open_network_menu(terminal *term, void *, void *ses) {
    open_menu(term, network_menu, ses);
}

void open_help_menu(terminal *term, void *, void *ses) {
    menu_entry *menu = create_menu(menu_frees_rows);
    add_row(&menu, text_menu_about, "", text_hotkey_about, menu_about);
    add_row(&menu, text_keys, "F1", text_hotkey_keys, menu_keys);
    add_row(&menu, text_menu_manual, "", text_hotkey_manual, open_help_url,
            const_cast<char *>(text_manual_url));
    add_row(&menu, text_menu_home_page, "", text_hotkey_home_page, open_help_url,
            const_cast<char *>(text_home_page_url));
    add_row(&menu, text_menu_copying, "", text_hotkey_copying, menu_copying);
    open_menu(term, menu, ses);
}

// Lists the pages as one line through time: the farthest forward page on top, then nearer ones,
// the current page, and older ones below. With forward pages F1 (nearest) and F2, and history H1
// (current) and H2, the rows are F2, F1, H1, H2.
void open_history_menu(terminal *term, void *, void *s) {
    session *ses = session_of(s);
    if (!ses->history_first && !ses->forward_first) {
        open_inactive_menu(term, text_no_history, ses);
        return;
    }
    // The page texts are heap copies and are freed with the menu; the right-hand texts are
    // literals, so the flag for those must stay off.
    menu_entry *menu = create_menu(menu_frees_rows | menu_frees_texts);
    int rows = 0, selected = 0;
    auto add = [&](const location *loc) {
        char *shown = host_for_display(term, loc->url ? loc->url : "", 0);
        append_menu_item(&menu, shown ? shown : mem_strdup(""), "", "", history_item_chosen,
                         int_data(loc->id), 0, -1);
        ++rows;
    };
    // Walks from the farthest forward page to the nearest. Both loops stop by comparing with the
    // end element, so they do not rely on its link being null.
    for (location *loc = ses->forward_last; loc; loc = loc == ses->forward_first ? nullptr : loc->prev)
        add(loc);
    // The number of forward rows is also the index of the current page's row: 2 in the example
    // with F2 and F1 above it.
    selected = rows;
    for (location *loc = ses->history_first; loc; loc = loc == ses->history_last ? nullptr : loc->next)
        add(loc);
    // With no history the computed index would lie one past the last row, so the first row is
    // selected instead.
    open_menu_at(term, menu, ses, ses->history_first ? selected : 0, nullptr, nullptr);
}

// Turns the chosen location's id into a number of steps by searching both lists again, so a menu
// that was open while the lists changed still leads to the right page. If the id is in neither
// list, nothing happens.
void history_item_chosen(terminal *, void *data, void *s) {
    session *ses = session_of(s);
    const int id = static_cast<int>(data_int(data));
    // In the history the current page is 0 steps away, the one before it 1, and so on back.
    int steps = 0;
    for (location *loc = ses->history_first; loc;
         loc = loc == ses->history_last ? nullptr : loc->next, ++steps)
        if (loc->id == id) {
            go_history(ses, steps);
            return;
        }
    // Forward pages are counted down from -1 at forward_first, the nearest one, so the second is
    // -2.
    steps = -1;
    for (location *loc = ses->forward_first; loc;
         loc = loc == ses->forward_last ? nullptr : loc->next, --steps)
        if (loc->id == id) {
            go_history(ses, steps);
            return;
        }
}

void menu_reload_page(terminal *, void *, void *s) {
    session *ses = session_of(s);
    if (!ses->root) return;
    // Raised before the reload, so that each reload is made with a higher number than the one
    // before; the new value is kept in the session.
    ++ses->cache_mode;
    document_view *view = active_frame(ses);
    // Only the active frame is reloaded; without one it is the whole page from the root.
    reload_view(view ? view : ses->root, ses->cache_mode);
}

void view_toggle_html(terminal *term, void *, void *s) {
    session *ses = session_of(s);
    document_view *root = ses->root;
    // The kind is kept in the view state and the reformatting needs a document, so all three must
    // be there; otherwise the user is told that no page is displayed.
    if (!root || !root->vs || !root->document) {
        message_box(term, nullptr, text_toggle_html_plain, 0, text_no_page_is_displayed, nullptr, nullptr, 1,
                    text_ok, nullptr, 3);
        return;
    }
    // A reference, so the toggle changes the stored view state itself. 1 becomes 0 and any other
    // value becomes 1.
    int &kind = root->vs->document_kind;
    kind = kind == 1 ? 0 : 1;
    // The tree must be formatted again with the new kind before it is drawn, or the old layout
    // would be shown.
    reformat_view_tree(root);
    redraw_document(ses);
}

void open_language_menu(terminal *term, void *, void *ses) {
    menu_entry *menu = create_menu(menu_frees_rows);
    // The default row carries -1 and names the language it currently stands for on the right. It
    // takes row 0, so language i stands in row i + 1.
    append_menu_item(&menu, text_default, language_display_name(default_language()), "", language_chosen,
                     int_data(-1), 0, -1);
    for (int i = 0; i < count_languages(); ++i)
        append_menu_item(&menu, language_display_name(i), "", "", language_chosen, int_data(i), 0, -1);
    // The same shift by one: option -1 selects row 0, the default, and option 2 selects row 3.
    open_menu_at(term, menu, ses, language_option + 1, nullptr, nullptr);
}

void open_charset_menu(terminal *term, void *, void *ses) {
    // No profile is treated like a profile set to the default, so the default row is selected.
    const int current = term->profile ? term->profile->codepage : -1;
    open_codepage_menu(term, current, true, true, charset_chosen, ses);
}

// Serves callers with different needs: the chosen function receives the page number, or -1 for the
// default row, and menu_data is passed on untouched as its last argument.
void open_codepage_menu(terminal *term, int current, bool with_default, bool with_utf8, menu_function chosen,
                        void *menu_data) {
    // Right-hand texts are freed but page names are not, which is why even an empty right-hand
    // text is duplicated below; a literal there would be freed as if it were heap memory.
    menu_entry *menu = create_menu(menu_frees_rows | menu_frees_right_texts);
    int rows = 0, selected = -1;
    if (with_default) {
        append_menu_item(&menu, text_default,
                         name_before_parenthesis(codepage_display_name(term->default_codepage)), "", chosen,
                         int_data(-1), 0, -1);
        if (current < 0) selected = 0;
        ++rows;
    }
    // Without a default row, a negative current page falls back to the terminal's default page, so
    // that a real row can be selected. With a default row it stays negative, matches no page, and
    // row 0 keeps the selection.
    const int wanted = current < 0 && !with_default ? term->default_codepage : current;
    for (int page = 0; page < codepage_count; ++page) {
        // A page left out does not advance the row count, so rows and page numbers can differ. The
        // selection therefore stores the row: with a default row, page 0 is row 1.
        if (page == utf8_codepage && !with_utf8) continue;
        if (page == wanted) selected = rows;
        append_menu_item(&menu, codepage_display_name(page), mem_strdup(""), "", chosen, int_data(page), 0,
                         -1);
        ++rows;
    }
    // The wanted page may have been left out, as UTF-8 can be; the first row is then selected.
    open_menu_at(term, menu, menu_data, selected < 0 ? 0 : selected, nullptr, nullptr);
}

} // namespace norvo
