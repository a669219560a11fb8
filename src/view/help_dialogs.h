// Help, about, resources, exit and file-name questions, and the input histories they keep. So far:
// the keys box, the exit question, Go to URL and the file-name question.
#pragma once

#include "dialogs/message_box.h"

namespace norvo {

// The URL history of Go to URL and Save URL; the history file loads and saves it.
extern input_history url_history;
// The names typed into Download and Load clipboard.
extern input_history file_name_history;

void free_input_histories();

struct session;
struct terminal;

// Closes the terminal after asking when asking is due: always without the at-once flag (unless the
// session's exit was confirmed already), and with it when this is the only terminal and a plain
// download runs. Without a session the terminal closes without a word.
void exit_request(terminal *term, int at_once, session *ses);
void ask_exit(session *ses);
// Closes the session's terminal from a deferred call.
void close_session_terminal(session *ses);

void keys_help(terminal *term);
void show_keys_help(session *ses);

// "Go to URL" with the text as the field's initial contents (display form, terminal code page).
void enter_url_dialog(session *ses, const char *text);

// What the file-name question calls: with the chosen name and mode (0 new file, 1 overwrite,
// 2 continue), and on Cancel.
using file_name_function = void (*)(session *ses, const char *name, int mode);
using file_name_cancel = void (*)(session *ses);

// Opens "Download" / "Save to file" with the proposed name of the URL and head; continue_allowed 2
// offers "Continue" when the file exists. The session is looked up again when the user answers.
void ask_file_name(session *ses, const char *url, const char *head, file_name_function function,
                   file_name_cancel cancel, int continue_allowed);

struct file_name_request {
    file_name_function function;
    file_name_cancel cancel;
    int continue_allowed;
    int session_id;
    int unused;
    char *url;  // owned
    char *head; // owned, or null
};
void file_exists_dialog(file_name_request *request, const char *name);

} // namespace norvo
