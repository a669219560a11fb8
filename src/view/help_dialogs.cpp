// Help, about, resources, exit and file-name questions: the keys box, the exit question and Go to
// URL, with the input histories.
#include "view/help_dialogs.h"

#include "console/terminal.h"
#include "core/event_loop.h"
#include "core/texts.h"
#include "view/downloads.h"
#include "view/session.h"

namespace norvo {

// The sentinel points at itself; clang takes the address inside the initialiser for a read.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wuninitialized"
#endif
input_history url_history = {
    .count = 0, .lines = {.next = &url_history.lines, .prev = &url_history.lines, .text = nullptr}};

void free_input_histories() {
    free_history_lines(&url_history);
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

} // namespace norvo
