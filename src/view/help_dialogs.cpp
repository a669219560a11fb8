// Help, about, resources, exit and file-name questions: the keys box, the exit question, Go to
// URL and the file-name question of every save and download, with the input histories.
#include "view/help_dialogs.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "console/terminal.h"
#include "core/codepages.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "core/strings.h"
#include "core/texts.h"
#include "data/text_ids.h"
#include "net/content_type.h"
#include "view/downloads.h"
#include "view/session.h"

namespace norvo {

// The sentinel points at itself; clang takes the address inside the initialiser for a read.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wuninitialized"
#endif
input_history url_history = {
    .count = 0, .lines = {.next = &url_history.lines, .prev = &url_history.lines, .text = nullptr}};
input_history file_name_history = {
    .count = 0,
    .lines = {.next = &file_name_history.lines, .prev = &file_name_history.lines, .text = nullptr}};

void free_input_histories() {
    free_history_lines(&url_history);
    free_history_lines(&file_name_history);
}

namespace {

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

void exit_declined(void *data) {
    if (session *ses = find_session(static_cast<int>(reinterpret_cast<std::intptr_t>(data))))
        ses->exit_confirmed = 0;
}

void typed_url_entered(void *data, char *text) {
    if (session *ses = find_session(static_cast<int>(reinterpret_cast<std::intptr_t>(data))))
        open_typed_url(ses, text);
}

void *session_key(const session *ses) {
    return reinterpret_cast<void *>(static_cast<std::intptr_t>(ses->id));
}

} // namespace

void close_session_terminal(session *ses) {
    schedule_terminal_close(ses->term);
}

void ask_exit(session *ses) {
    ses->exit_confirmed = 1;
    const bool downloads = only_terminal(ses->term) && any_plain_download();
    message_box(ses->term, nullptr, text_exit_norvo, 1,
                downloads ? text_really_exit_norvo_and_downloads : text_really_exit_norvo, nullptr,
                session_key(ses), 2, text_yes, exit_confirmed, 1, text_no, exit_declined, 2);
}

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

void enter_url_dialog(session *ses, const char *text) {
    open_input_dialog(ses->term, nullptr, text_go_to_url, text_enter_url, session_key(ses), &url_history,
                      65536, text, 0, 0, nullptr, 2, text_ok, typed_url_entered, text_cancel, ignore_input);
}

namespace {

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

void file_name_ok(void *data, char *text) {
    file_exists_dialog(static_cast<file_name_request *>(data), text);
}

void file_name_cancelled(void *data, char *) {
    auto *r = static_cast<file_name_request *>(data);
    session *ses = find_session(r->session_id);
    if (ses && r->cancel) r->cancel(ses);
}

void cancel_box(void *data) {
    file_name_cancelled(data, nullptr);
}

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

void accept_name(file_name_request *r, const char *name, int mode) {
    session *ses = find_session(r->session_id);
    if (!ses) return;
    const char *slash = nullptr;
    for (const char *p = name; *p; ++p)
        if (*p == '/' || *p == '\\') slash = p;
    if (slash && slash + 1 - name < 1024) {
        std::size_t n = static_cast<std::size_t>(slash + 1 - name);
        std::memcpy(download_dir, name, n);
        download_dir[n] = 0;
    }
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

void ask_file_name(session *ses, const char *url, const char *head, file_name_function function,
                   file_name_cancel cancel, int continue_allowed) {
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
    if (!ascii) ascii = mem_strdup("");
    sanitize_file_name(ascii);
    char *initial = str_new();
    int length = 0;
    str_append(&initial, &length, download_dir);
    if (download_dir[0]) {
        char last = download_dir[std::strlen(download_dir) - 1];
        if (last != '/' && last != '\\') str_append(&initial, &length, "/");
    }
    str_append(&initial, &length, ascii);
    mem_free(ascii);
    pointer_list *owned = owned_request(copy);
    extend_pointer_list(&owned, initial);
    open_input_dialog(ses->term, owned, text_download, text_save_to_file, copy, &file_name_history, 1024,
                      initial, 0, 0, nullptr, 2, text_ok, file_name_ok, text_cancel, file_name_cancelled);
}

void file_exists_dialog(file_name_request *r, const char *name) {
    session *ses = find_session(r->session_id);
    if (!ses) return;
    if (!name[0]) {
        ask_file_name(ses, r->url, r->head, r->function, r->cancel, r->continue_allowed);
        return;
    }
    text_id note = text_already_exists;
    if (!check_active_download(name, ses->term->cwd, 0)) {
        char *expanded = expand_home_path(name);
        char *path = expanded;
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
        do result = stat(path, &st);
        while (result && errno == EINTR);
        mem_free(path);
        if (result) {
            accept_name(r, name, 0);
            return;
        }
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
