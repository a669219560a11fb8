// Help, about, resources, exit and file-name questions: the Help menu's boxes, the exit question,
// the one-line dialogs of the menus, the clipboard files, the OS shell and terminal resize, and the
// file-name question of every save and download, with the input histories.
#include "view/help_dialogs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "console/screen.h"
#include "console/terminal.h"
#include "core/codepages.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "core/strings.h"
#include "core/texts.h"
#include "data/text_ids.h"
#include "dialogs/dialog_layout.h"
#include "html/document.h"
#include "net/cache.h"
#include "net/content_type.h"
#include "net/decompress.h"
#include "net/dns.h"
#include "net/scheduler.h"
#include "net/tls.h"
#include "view/document_view.h"
#include "view/downloads.h"
#include "view/link_menu.h"
#include "view/session.h"
#include "view/view_state.h"

namespace norvo {

// The sentinel points at itself; clang takes the address inside the initialiser for a read.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wuninitialized"
#endif
// Builds the message boxes and input dialogs of the menus and answers them through callbacks. A
// callback gets either a session id packed into its data pointer or a heap record that the box
// owns, and looks the session up again before acting. Saving runs as a chain: ask_file_name opens
// the question, file_exists_dialog checks the answer, and accept_name hands the name and a mode to
// the caller's function, while Rename leads back to the start. Strings shown in a box go into its
// pointer list, so they last as long as the box does. The two histories here are shared by the
// dialogs that ask for URLs and for file names.
input_history url_history = {
    .count = 0, .lines = {.next = &url_history.lines, .prev = &url_history.lines, .text = nullptr}};
// Both the save question and the load-clipboard dialog pass this list.
input_history file_name_history = {
    .count = 0,
    .lines = {.next = &file_name_history.lines, .prev = &file_name_history.lines, .text = nullptr}};

void free_input_histories() {
    free_history_lines(&url_history);
    free_history_lines(&file_name_history);
}

namespace {

// True only when the list holds exactly this terminal. The end test on the first entry comes
// before its next pointer is read, so an empty list answers false. With terminals A and B open,
// A's next is B and not the end, so the answer is false for both.
bool only_terminal(const terminal *term) {
    terminal *first = first_terminal();
    return !is_terminal_list_end(first) && first == term && is_terminal_list_end(first->next);
}

// The session is found again by id: the box may outlive it only in theory (the terminal closes its
// windows first), but a stale pointer here would close another terminal.
void exit_confirmed(void *data) {
    if (session *ses = find_session(static_cast<int>(reinterpret_cast<std::intptr_t>(data))))
        close_session_terminal(ses);
}

// Clears the mark that ask_exit set. While it stays set, exit_request closes the terminal without
// asking.
void exit_declined(void *data) {
    if (session *ses = find_session(static_cast<int>(reinterpret_cast<std::intptr_t>(data))))
        ses->exit_confirmed = 0;
}

void typed_url_entered(void *data, char *text) {
    if (session *ses = find_session(static_cast<int>(reinterpret_cast<std::intptr_t>(data))))
        open_typed_url(ses, text);
}

// The id itself becomes the pointer value: id 7 travels as address 7 and is cast back by the
// callbacks. It must not be dereferenced or put into a box's pointer list.
void *session_key(const session *ses) {
    return reinterpret_cast<void *>(static_cast<std::intptr_t>(ses->id));
}

} // namespace

void close_session_terminal(session *ses) {
    schedule_terminal_close(ses->term);
}

// The mark is set as the box opens, not when Yes is chosen, so a second exit request while the
// question stands counts as a yes. Choosing No clears it.
void ask_exit(session *ses) {
    ses->exit_confirmed = 1;
    // The wording about downloads is used only when this is the sole terminal and a plain download
    // exists. With a second terminal open the ordinary question appears.
    const bool downloads = only_terminal(ses->term) && any_plain_download();
    // After the title and a number come the text pieces up to a null, then the data pointer for
    // the button functions, the number of buttons, and a label, function and flags for each. The
    // number of buttons must match the groups that follow.
    message_box(ses->term, nullptr, text_exit_norvo, 1,
                downloads ? text_really_exit_norvo_and_downloads : text_really_exit_norvo, nullptr,
                session_key(ses), 2, text_yes, exit_confirmed, 1, text_no, exit_declined, 2);
}

// Closes directly when there is no session or when the exit question has already been put.
// Otherwise it asks, unless at_once is set; even then it asks if closing the sole terminal would
// meet a plain download.
void exit_request(terminal *term, int at_once, session *ses) {
    if (!ses) {
        schedule_terminal_close(term);
        return;
    }
    if (ses->exit_confirmed) {
        close_session_terminal(ses);
        return;
    }
    if (!at_once || (only_terminal(ses->term) && any_plain_download())) {
        ask_exit(ses);
        return;
    }
    close_session_terminal(ses);
}

void keys_help(terminal *term) {
    if (braille_terminal(term))
        message_box(term, nullptr, text_keys, 0, text_keys_text, "\n", text_keys_braille_text, nullptr,
                    nullptr, 1, text_ok, nullptr, 3);
    else
        message_box(term, nullptr, text_keys, 0, text_keys_text, nullptr, nullptr, 1, text_ok, nullptr, 3);
}

void show_keys_help(session *ses) {
    keys_help(ses->term);
}

// The callback receives the session's id rather than its address, so an answer for a session that
// has gone is dropped.
void enter_url_dialog(session *ses, const char *text) {
    open_input_dialog(ses->term, nullptr, text_go_to_url, text_enter_url, session_key(ses), &url_history,
                      65536, text, 0, 0, nullptr, 2, text_ok, typed_url_entered, text_cancel, ignore_input);
}

namespace {

// The struct assignment first shares the caller's strings, then both are replaced with copies, so
// the box can free its record without touching the caller's memory. A null URL becomes an empty
// string, but a null head stays null and owned_request leaves it out of the list.
file_name_request *copy_request(const file_name_request *r) {
    auto *copy = static_cast<file_name_request *>(mem_calloc(sizeof(file_name_request)));
    *copy = *r;
    copy->url = mem_strdup(r->url ? r->url : "");
    copy->head = r->head ? mem_strdup(r->head) : nullptr;
    return copy;
}

// Adds the request and its strings to a dialog's pointer list.
pointer_list *owned_request(file_name_request *r) {
    pointer_list *list = collect_pointer_list(r, r->url);
    if (r->head) extend_pointer_list(&list, r->head);
    return list;
}

// The request still belongs to the input dialog here, so whatever file_exists_dialog opens next
// needs its own copy.
void file_name_ok(void *data, char *text) {
    file_exists_dialog(static_cast<file_name_request *>(data), text);
}

// The cancel function is optional: the clipboard save passes null and then nothing happens.
void file_name_cancelled(void *data, char *) {
    auto *r = static_cast<file_name_request *>(data);
    session *ses = find_session(r->session_id);
    if (ses && r->cancel) r->cancel(ses);
}

// Adapts the two-argument cancel callback of an input dialog to the one-argument form of a message
// box button.
void cancel_box(void *data) {
    file_name_cancelled(data, nullptr);
}

// Asks again with the values of the record. ask_file_name copies them, so the new dialog doesn't
// depend on the box that held this one.
void rename_box(void *data) {
    auto *r = static_cast<file_name_request *>(data);
    if (session *ses = find_session(r->session_id))
        ask_file_name(ses, r->url, r->head, r->function, r->cancel, r->continue_allowed);
}

// The request of the box carries the name after its strings: its own copy.
struct exists_answer {
    file_name_request request;
    char *name;
};

// Last step of the file-name question: remembers the directory and calls the requester's function.
// Mode 0 means the name was found to be new, 1 that overwriting was chosen, and 2 that the
// download is to be continued. Nothing happens if the session has gone.
void accept_name(file_name_request *r, const char *name, int mode) {
    session *ses = find_session(r->session_id);
    if (!ses) return;
    const char *slash = nullptr;
    for (const char *p = name; *p; ++p)
        if (*p == '/' || *p == '\\') slash = p;
    // The separator is kept: for "/tmp/a.txt" it is at index 4, so n is 5 and "/tmp/" is stored.
    // The limit keeps n at 1023 or less, with the terminator right after it. A name without a
    // separator, or with a longer directory, leaves the stored directory as it was but is still
    // passed on.
    if (slash && slash + 1 - name < 1024) {
        std::size_t n = static_cast<std::size_t>(slash + 1 - name);
        std::memcpy(download_dir, name, n);
        download_dir[n] = 0;
    }
    // The name goes on as it was typed, so the function has to deal with "~/" and relative names
    // itself.
    r->function(ses, name, mode);
}

void continue_box(void *data) {
    auto *a = static_cast<exists_answer *>(data);
    accept_name(&a->request, a->name, 2);
}

void overwrite_box(void *data) {
    auto *a = static_cast<exists_answer *>(data);
    accept_name(&a->request, a->name, 1);
}

} // namespace

// Proposes a name made from the URL and head, placed in the last used directory, and opens the
// input dialog. OK leads to file_exists_dialog and Cancel to the optional cancel function.
void ask_file_name(session *ses, const char *url, const char *head, file_name_function function,
                   file_name_cancel cancel, int continue_allowed) {
    // This local record only gathers the arguments. The casts drop const to fit the fields, and
    // copy_request duplicates the strings before the dialog sees them.
    file_name_request r{.function = function,
                        .cancel = cancel,
                        .continue_allowed = continue_allowed,
                        .session_id = ses->id,
                        .unused = 0,
                        .url = const_cast<char *>(url ? url : ""),
                        .head = const_cast<char *>(head)};
    file_name_request *copy = copy_request(&r);
    char *proposed = download_name_of(copy->url, copy->head, 0);
    char *ascii = convert_between_codepages(utf8_codepage, 0, proposed, nullptr);
    mem_free(proposed);
    // A failed conversion is treated as an empty name, so the steps below have a string to work
    // on.
    if (!ascii) ascii = mem_strdup("");
    sanitize_file_name(ascii);
    // The approximations may make dots of other characters: a name must not become hidden, nor "."
    // or "..", nor empty.
    if (!ascii[0] || ascii[0] == '.') {
        // ".profile" becomes "_.profile" and an empty name becomes "_".
        char *prefixed = str_new();
        int n = 0;
        str_append(&prefixed, &n, "_");
        str_append(&prefixed, &n, ascii);
        mem_free(ascii);
        ascii = prefixed;
    }
    char *initial = str_new();
    int length = 0;
    str_append(&initial, &length, download_dir);
    // A separator is added only after a directory that lacks one: "/tmp" gives "/tmp/" and "/tmp/"
    // stays as it is. For an empty directory none is added, since that would turn a relative name
    // into one at the root.
    if (download_dir[0]) {
        char last = download_dir[std::strlen(download_dir) - 1];
        if (last != '/' && last != '\\') str_append(&initial, &length, "/");
    }
    str_append(&initial, &length, ascii);
    mem_free(ascii);
    // The record, its strings and the initial text all pass to the dialog here, so none of them is
    // freed in this function.
    pointer_list *owned = owned_request(copy);
    extend_pointer_list(&owned, initial);
    open_input_dialog(ses->term, owned, text_download, text_save_to_file, copy, &file_name_history, 1024,
                      initial, 0, 0, nullptr, 2, text_ok, file_name_ok, text_cancel, file_name_cancelled);
}

// Decides what a typed name leads to. An empty name brings the question back, a name that can't be
// looked up is accepted as new, a directory offers only Rename and Cancel, and an existing file or
// active download asks before anything is replaced. The request passed in remains the caller's, so
// each box opened here gets a copy.
void file_exists_dialog(file_name_request *r, const char *name) {
    session *ses = find_session(r->session_id);
    if (!ses) return;
    if (!name[0]) {
        ask_file_name(ses, r->url, r->head, r->function, r->cancel, r->continue_allowed);
        return;
    }
    text_id note = text_already_exists;
    // A name taken by an active download goes straight to the question, whether or not a file can
    // be found under it.
    if (!check_active_download(name, ses->term->cwd, 0)) {
        char *expanded = expand_home_path(name);
        char *path = expanded;
        // A relative name is resolved against the terminal's directory, not the program's: "a.txt"
        // with "/home/u" becomes "/home/u/a.txt". The path serves only the lookup; the name itself
        // is passed on as typed.
        if (expanded[0] != '/') {
            path = str_new();
            int length = 0;
            str_append(&path, &length, ses->term->cwd);
            if (length && path[length - 1] != '/') str_append(&path, &length, "/");
            str_append(&path, &length, expanded);
            mem_free(expanded);
        }
        struct stat st;
        int result;
        // A call interrupted by a signal is repeated, since the failure would otherwise be read as
        // a free name.
        do result = stat(path, &st);
        while (result && errno == EINTR);
        mem_free(path);
        // Any other failure of the lookup counts as a new name and is passed on with mode 0.
        if (result) {
            accept_name(r, name, 0);
            return;
        }
        // A directory can't be replaced by a file, so the box has no Overwrite button and the
        // record needs no name for one.
        if (S_ISDIR(st.st_mode)) {
            file_name_request *copy = copy_request(r);
            char *n = mem_strdup(name);
            pointer_list *owned = owned_request(copy);
            extend_pointer_list(&owned, n);
            message_box(ses->term, owned, text_file_already_exists, 1, text_directory, " ", n, " ",
                        text_already_exists, nullptr, copy, 2, text_rename, rename_box, 1, text_cancel,
                        cancel_box, 2);
            return;
        }
    } else {
        note = text_already_exists_as_an_active_download;
    }
    // The answer record takes its own copies of the strings, because those in r belong to the
    // input dialog and may go away with it.
    auto *a = static_cast<exists_answer *>(mem_calloc(sizeof(exists_answer)));
    a->request = *r;
    a->request.url = mem_strdup(r->url ? r->url : "");
    a->request.head = r->head ? mem_strdup(r->head) : nullptr;
    a->name = mem_strdup(name);
    pointer_list *owned = collect_pointer_list(a, a->request.url, a->name);
    if (a->request.head) extend_pointer_list(&owned, a->request.head);
    // The request is the record's first member: the Rename and Cancel buttons read it as one.
    if (r->continue_allowed == 2)
        message_box(ses->term, owned, text_file_already_exists, 1, text_file, " ", a->name, " ", note, " ",
                    text_do_you_wish_to_continue_download_or_overwrite_file, nullptr, a, 4,
                    text_continue_download, continue_box, 1, text_overwrite, overwrite_box, 0, text_rename,
                    rename_box, 0, text_cancel, cancel_box, 2);
    else
        message_box(ses->term, owned, text_file_already_exists, 1, text_file, " ", a->name, " ", note, " ",
                    text_do_you_wish_to_overwrite_it, nullptr, a, 3, text_overwrite, overwrite_box, 1,
                    text_rename, rename_box, 0, text_cancel, cancel_box, 2);
}

} // namespace norvo

// --- About, version, copying ---------------------------------------------------------------------

namespace norvo {

namespace {

constexpr char version_line[] = "Norvo 2.22";

// Points at the owner's pointer rather than at the string, so the version box shows the value
// current when it opens. It may be null, as may the pointer it leads to; both cases are shown as
// none.
char *const *configuration_directory = nullptr;

void version_from_about(void *data) {
    show_version_info(static_cast<terminal *>(data));
}

// show_version_info frees each value once it has been appended, so every row needs a string of its
// own, even for constant text.
struct version_row {
    const char *label; // text id
    char *value;       // owned
};

char *copy_of(const char *text) {
    return mem_strdup(text ? text : "");
}

// Widths come from the sizes in bytes: an 8-byte pointer gives 64-bit memory and an 8-byte off_t
// gives 64-bit file sizes.
char *bits_text(terminal *term) {
    char *text = str_new();
    int length = 0;
    str_append(&text, &length, translate_text(text_memory, term));
    str_append(&text, &length, " ");
    str_append_number(&text, &length, static_cast<int>(sizeof(void *) * 8));
    str_append(&text, &length, "-bit, ");
    str_append(&text, &length, translate_text(text_file_size, term));
    str_append(&text, &length, " ");
    str_append_number(&text, &length, static_cast<int>(sizeof(off_t) * 8));
    str_append(&text, &length, "-bit");
    return text;
}

// If uname fails, its buffer isn't read and a fixed name is used.
char *system_type_text() {
    struct utsname names;
    return copy_of(uname(&names) == 0 ? names.sysname : "Linux");
}

} // namespace

void set_configuration_directory_source(char *const *directory) {
    configuration_directory = directory;
}

void show_about(terminal *term) {
    message_box(term, nullptr, text_about, 1, version_line, "\n\n", text_text_and_graphics_www_browser,
                nullptr, term, 2, text_ok, nullptr, 3, text_version, version_from_about, 0);
}

// Works in two passes over the rows: the first finds the widest translated label, the second pads
// each label to that width so that the values line up.
void show_version_info(terminal *term) {
    char *events = str_new();
    int events_length = 0;
    append_event_loop_name(&events, &events_length, term);
    char *decoders = str_new();
    int decoders_length = 0;
    append_decoder_versions(&decoders, &decoders_length);
    const char *directory = configuration_directory ? *configuration_directory : nullptr;
    version_row rows[] = {
        {text_norvo_version, copy_of("2.22")},
        {text_operating_system_type, system_type_text()},
        {text_operating_system_version, copy_of(system_name_text)},
        {text_compiler, copy_of(compiler_text)},
        {text_word_size, bits_text(term)},
        {text_debugging_level, copy_of("0")},
        {text_event_handler, events},
        {text_ipv6, copy_of(translate_text(text_no, term))},
        {text_compression_methods, decoders},
        {text_encryption, copy_of(OpenSSL_version(OPENSSL_VERSION))},
        {text_utf_8_terminal, copy_of(translate_text(text_no, term))},
        {text_graphics_mode, copy_of(translate_text(text_no, term))},
        {text_configuration_directory,
         directory ? to_native_path(directory) : copy_of(translate_text(text_none, term))},
    };
    // Widths are counted in characters of the terminal's code page, since a translated label may
    // have more bytes than characters.
    const int page = terminal_codepage_of(term);
    int widest = 0;
    for (const version_row &row : rows) {
        const char *label = translate_text(row.label, term);
        widest = std::max(widest, count_chars(label, label + std::strlen(label), page));
    }
    char *text = str_new();
    int length = 0;
    for (const version_row &row : rows) {
        const char *label = translate_text(row.label, term);
        // The length is zero only before the first row, so line breaks fall between rows and none
        // leads or trails.
        if (length) str_append(&text, &length, "\n");
        str_append(&text, &length, label);
        str_append(&text, &length, ":  ");
        // With a widest label of 10 characters, a label of 7 gets three extra spaces after its
        // colon.
        for (int i = count_chars(label, label + std::strlen(label), page); i < widest; ++i)
            str_append(&text, &length, " ");
        str_append(&text, &length, row.value);
        mem_free(row.value);
    }
    // The joined text is both shown and owned by the box, so it isn't freed here.
    message_box(term, collect_pointer_list(text), text_version_information, 0, text, nullptr, nullptr, 1,
                text_ok, nullptr, 3);
}

void show_copying(terminal *term) {
    message_box(term, nullptr, text_copying, 1, version_line, "\n\n", text_copying_text, nullptr, nullptr, 1,
                text_ok, nullptr, 3);
}

// --- Resources -----------------------------------------------------------------------------------

namespace {

void append_figure(char **text, int *length, unsigned long value, const char *unit, terminal *term) {
    str_append_unsigned(text, length, value);
    str_append(text, length, " ");
    str_append(text, length, translate_text(unit, term));
}

void append_label(char **text, int *length, const char *label, terminal *term) {
    str_append(text, length, translate_text(label, term));
    str_append(text, length, ": ");
}

// The box's own record: owned by the box, freed by its close hook with the text shown.
struct resource_box {
    terminal *term;
    ui_window *window;
    dialog_state *dialog;
    char *(*text_function)(terminal *term);
    timer_handle timer;
    const char *pieces[2]; // the text shown, then the end of the pieces
};

// Rebuilds the text, redraws only if it has changed, and starts the next timer, which keeps the
// box up to date while it is open.
void resource_box_tick(void *data) {
    auto *box = static_cast<resource_box *>(data);
    // This timer has fired, so its handle is cleared first; the close hook would otherwise try to
    // cancel a spent timer.
    box->timer = timer_handle{};
    char *text = box->text_function(box->term);
    if (std::strcmp(text, box->pieces[0])) {
        // The new text must be in place before the redraw, because the dialog reads it through
        // pieces. The windows below are redrawn before the box so that it ends up on top.
        mem_free(const_cast<char *>(box->pieces[0]));
        box->pieces[0] = text;
        redraw_windows_below(box->window);
        redraw_one_window(box->window);
    } else {
        mem_free(text);
    }
    box->timer = start_timer(100, resource_box_tick, box);
}

// The timer has to be cancelled before the record is freed, or the next tick would use freed
// memory. The record isn't in the dialog's pointer list, so this is where it is released.
void resource_box_closed(dialog_state *dialog) {
    auto *box = static_cast<resource_box *>(dialog->spec->udata2);
    if (box->timer) cancel_timer(box->timer);
    mem_free(const_cast<char *>(box->pieces[0]));
    mem_free(box);
}

} // namespace

// Returns a new string that the caller owns. It is called once to open the box and again on each
// tick, where the result is compared with the text shown.
char *resource_info_text(terminal *term) {
    char *text = str_new();
    int length = 0;
    append_label(&text, &length, text_resources, term);
    append_figure(&text, &length, select_info_info(2), text_handles, term);
    str_append(&text, &length, ", ");
    append_figure(&text, &length, select_info_info(5), text_timers, term);
    str_append(&text, &length, ".\n");

    const unsigned long connecting = connect_info(7), transferring = connect_info(6);
    const unsigned long all = connect_info(2);
    append_label(&text, &length, text_connections, term);
    // Waiting connections are what remains of the total: 5 in all with 1 connecting and 3
    // transferring leaves 1. The figures are unsigned, so this relies on both groups being part of
    // the total.
    append_figure(&text, &length, all - connecting - transferring, text_waiting, term);
    str_append(&text, &length, ", ");
    append_figure(&text, &length, connecting, text_connecting, term);
    str_append(&text, &length, ", ");
    append_figure(&text, &length, transferring, text_transferring_count, term);
    str_append(&text, &length, ", ");
    append_figure(&text, &length, connect_info(8), text_keepalive, term);
    str_append(&text, &length, ".\n");

    // Both functions take the same selectors for bytes, files and locked entries, so one loop
    // serves them. Only the first, the memory cache, also has a figure for loading.
    unsigned long (*const caches[])(int) = {cache_info, compress_info};
    const char *const cache_labels[] = {text_memory_cache, text_decompressed_cache};
    for (int c = 0; c < 2; ++c) {
        append_label(&text, &length, cache_labels[c], term);
        append_figure(&text, &length, caches[c](1), text_bytes, term);
        str_append(&text, &length, ", ");
        append_figure(&text, &length, caches[c](2), text_files, term);
        str_append(&text, &length, ", ");
        append_figure(&text, &length, caches[c](3), text_locked, term);
        if (c == 0) {
            str_append(&text, &length, ", ");
            append_figure(&text, &length, caches[c](4), text_loading, term);
        }
        str_append(&text, &length, ".\n");
    }

    append_label(&text, &length, text_formatted_document_cache, term);
    append_figure(&text, &length, formatted_info(2), text_documents, term);
    str_append(&text, &length, ", ");
    append_figure(&text, &length, formatted_info(3), text_locked, term);
    str_append(&text, &length, ".\n");

    append_label(&text, &length, text_dns_cache, term);
    append_figure(&text, &length, dns_info(2), text_servers, term);
    str_append(&text, &length, ", ");
    append_label(&text, &length, text_tls_session_cache, term);
    append_figure(&text, &length, session_info(2), text_servers, term);
    str_append(&text, &length, ".");
    return text;
}

// The record is zeroed when allocated, which leaves the second piece null as the end of the text.
// The first piece must be filled before the dialog opens, and the timer starts last, when the
// window it redraws exists.
void resource_info_box(terminal *term) {
    auto *box = static_cast<resource_box *>(mem_calloc(sizeof(resource_box)));
    box->term = term;
    box->text_function = resource_info_text;
    box->pieces[0] = resource_info_text(term);
    dialog_spec *spec = new_dialog_spec(1);
    spec->title = text_resources;
    spec->layout = lay_out_message_box;
    spec->close_hook = resource_box_closed;
    spec->udata = box->pieces;
    spec->udata2 = box;
    spec->align = 0;
    dialog_item_spec &ok = spec->items[0];
    ok.kind = item_button;
    ok.group = button_on_enter | button_on_escape;
    ok.function = run_button_function;
    ok.label = text_ok;
    // Only the spec goes into the pointer list; the record is left to the close hook, so adding it
    // here would free it twice.
    box->window = open_dialog(term, spec, collect_pointer_list(spec));
    box->dialog = static_cast<dialog_state *>(box->window->data);
    box->timer = start_timer(100, resource_box_tick, box);
}

// --- Save URL, clipboard files -------------------------------------------------------------------

namespace {

void save_url_entered(void *data, char *text) {
    if (session *ses = find_session(static_cast<int>(reinterpret_cast<std::intptr_t>(data))))
        save_typed_url(ses, text);
}

// A name relative to the terminal's directory, "~/" expanded: a new string.
char *path_in_terminal_directory(terminal *term, const char *name) {
    char *expanded = expand_home_path(name);
    if (expanded[0] == '/') return expanded;
    char *path = str_new();
    int length = 0;
    str_append(&path, &length, term->cwd);
    if (length && path[length - 1] != '/') str_append(&path, &length, "/");
    str_append(&path, &length, expanded);
    mem_free(expanded);
    return path;
}

// Replaces the clipboard only when the file was read. An empty name does nothing, and a failure
// leaves the clipboard alone and shows the reason.
void load_clipboard_entered(void *data, char *name) {
    session *ses = find_session(static_cast<int>(reinterpret_cast<std::intptr_t>(data)));
    if (!ses || !name[0]) return;
    char *path = path_in_terminal_directory(ses->term, name);
    char *text = read_clipboard_file(path);
    // Taken at once, because freeing the path may change errno.
    const int error = errno;
    mem_free(path);
    if (text) {
        store_clipboard_text(ses->term, text);
        mem_free(text);
        return;
    }
    // The box outlives this call, so it gets its own copies of the typed name and of the message,
    // whose buffer strerror may reuse.
    char *shown = mem_strdup(name);
    char *reason = mem_strdup(std::strerror(error));
    message_box(ses->term, collect_pointer_list(shown, reason), text_load_clipboard_from_a_file, 1,
                text_error_reading_the_file, " ", shown, ": ", reason, nullptr, nullptr, 1, text_cancel,
                nullptr, 3);
}

// Called by accept_name once the name is settled. The clipboard is fetched at this point, so its
// contents now are what is saved, and a missing text writes an empty file.
void save_clipboard_to(session *ses, const char *name, int mode) {
    char *text = fetch_clipboard_text(ses->term);
    if (!text) text = mem_strdup("");
    // A name answered as new is created exclusively: a file made meanwhile is not overwritten.
    const int fd = open_download_target(ses->term->cwd, ses, name, mode == 0 ? 2 : 0);
    if (fd >= 0) {
        const int n = static_cast<int>(std::strlen(text));
        // A short write counts as a failure, and the result is passed on when the target is
        // finished.
        const bool written = write_fully(fd, text, n) == n;
        // A failed write leaves the old file as it was.
        if (finish_download_target(fd, written) || !written)
            message_box(ses->term, nullptr, text_save_error, 1, text_error_writing_to_file, nullptr, nullptr,
                        1, text_cancel, nullptr, 3);
    }
    mem_free(text);
}

} // namespace

void save_url_dialog(session *ses) {
    open_input_dialog(ses->term, nullptr, text_save_url, text_enter_url, session_key(ses), &url_history,
                      65536, "", 0, 0, nullptr, 2, text_ok, save_url_entered, text_cancel, ignore_input);
}

// Returns a new string, or null with the reason in errno. An empty regular file gives an empty
// string, not null, so callers can tell it from a failure.
char *read_clipboard_file(const char *path) {
    // Non-blocking, so that naming a FIFO or a terminal never holds the program; only a regular
    // file of bounded size is read.
    const int fd = open_file(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd == -1) return nullptr;
    int error = 0;
    char *text = nullptr;
    struct stat st;
    if (fstat(fd, &st)) {
        error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        error = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        error = EINVAL;
    } else if (st.st_size > clipboard_file_limit) {
        error = EFBIG;
    } else {
        text = str_new();
        int length = 0;
        char buffer[4096];
        for (;;) {
            const ssize_t r = read(fd, buffer, sizeof buffer);
            if (r < 0 && errno == EINTR) continue;
            // The size is checked again while reading, because the file may have grown since
            // fstat. Going over the limit drops what was read rather than returning part of it.
            if (r < 0 || length + r > clipboard_file_limit) {
                error = r < 0 ? errno : EFBIG;
                mem_free(text);
                text = nullptr;
                break;
            }
            if (r == 0) break;
            str_append_bytes(&text, &length, buffer, static_cast<int>(r));
        }
    }
    while (close(fd) == -1 && errno == EINTR) {
    }
    // Set last, since freeing and closing may change errno and the caller reads it for its
    // message.
    errno = error;
    return text;
}

void load_clipboard_dialog(session *ses) {
    open_input_dialog(ses->term, nullptr, text_load_clipboard_from_a_file, text_file, session_key(ses),
                      &file_name_history, 1024, "", 0, 0, nullptr, 2, text_ok, load_clipboard_entered,
                      text_cancel, ignore_input);
}

// The text is fetched only to see whether there is any, then freed; save_clipboard_to fetches it
// again once a name has been chosen.
void save_clipboard_dialog(session *ses) {
    char *text = fetch_clipboard_text(ses->term);
    const bool empty = !text || !*text;
    if (text) mem_free(text);
    if (empty) {
        message_box(ses->term, nullptr, text_save_clipboard_to_a_file, 1, text_the_clipboard_is_empty,
                    nullptr, nullptr, 1, text_cancel, nullptr, 3);
        return;
    }
    // There is no URL, head or cancel function to pass. The final 1 is not the 2 that
    // file_exists_dialog tests for, so an existing file offers Overwrite but not Continue.
    ask_file_name(ses, "", nullptr, save_clipboard_to, nullptr, 1);
}

// --- OS shell, terminal resize -------------------------------------------------------------------

void open_os_shell(terminal *term) {
    // COMSPEC is tried first, then SHELL, then the fixed path. A variable set to an empty string
    // counts as missing.
    const char *shell = std::getenv("COMSPEC");
    if (!shell || !*shell) shell = std::getenv("SHELL");
    if (!shell || !*shell) shell = "/bin/sh";
    start_program_on_terminal(term, shell, nullptr, 1);
}

namespace {

// Lives in the extra memory of the dialog's spec, so it lasts as long as the dialog. The two
// buffers receive the field texts that send_resize joins.
struct resize_fields {
    terminal *term;
    char columns[5];
    char rows[5];
};

// Runs after OK and sends the two numbers as one text, such as "80,25".
void send_resize(void *data) {
    auto *fields = static_cast<resize_fields *>(data);
    char *text = str_new();
    int length = 0;
    str_append(&text, &length, fields->columns);
    str_append(&text, &length, ",");
    str_append(&text, &length, fields->rows);
    send_terminal_request(fields->term, 2, text);
    mem_free(text);
}

// Clamping keeps the text to three digits at most, which fits the 5-byte buffer with its
// terminator: 0 becomes "1" and 1200 becomes "999".
void number_text(char *buffer, int value) {
    char *text = str_new();
    int length = 0;
    str_append_number(&text, &length, std::clamp(value, 1, 999));
    copy_bounded(buffer, text, 5);
    mem_free(text);
}

} // namespace

void resize_terminal_dialog(terminal *term) {
    void *extra = nullptr;
    // One allocation holds the spec, the fields and three label pointers, so the spec alone in the
    // pointer list releases them all.
    dialog_spec *spec = new_dialog_spec(4, sizeof(resize_fields) + 3 * sizeof(char *), &extra);
    auto *fields = static_cast<resize_fields *>(extra);
    fields->term = term;
    number_text(fields->columns, term->width);
    number_text(fields->rows, term->height);
    // The labels begin right after the fields. The struct contains a pointer, so its size is
    // padded to suit one: with 8-byte pointers its 18 bytes become 24, and the labels are aligned.
    auto *labels = reinterpret_cast<const char **>(fields + 1);
    labels[0] = text_columns;
    labels[1] = text_rows;
    labels[2] = nullptr;
    spec->title = text_resize_terminal;
    spec->layout = lay_out_group_dialog;
    spec->udata = labels;
    spec->after_ok = send_resize;
    spec->after_ok_argument = fields;
    char *const buffers[] = {fields->columns, fields->rows};
    for (int i = 0; i < 2; ++i) {
        dialog_item_spec &field = spec->items[i];
        field.kind = item_field;
        // The 1 here and the 999 below are the bounds number_text clamps to, so the initial texts
        // lie within them.
        field.group = 1;
        field.value = 999;
        field.function = validate_number_field;
        field.data_length = 5;
        field.data = buffers[i];
    }
    spec->items[2] = {
        .kind = item_button, .group = button_on_enter, .function = confirm_dialog, .label = text_ok};
    spec->items[3] = {
        .kind = item_button, .group = button_on_escape, .function = dismiss_dialog, .label = text_cancel};
    open_dialog(term, spec, collect_pointer_list(spec));
}

} // namespace norvo
