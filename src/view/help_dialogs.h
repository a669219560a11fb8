// Help, about, resources, exit and file-name questions, and the input histories they keep. So far:
// the keys box, the exit question and Go to URL.
#pragma once

#include "dialogs/message_box.h"

namespace norvo {

// The URL history of Go to URL and Save URL; the history file loads and saves it.
extern input_history url_history;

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

} // namespace norvo
