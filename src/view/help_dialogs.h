// Help, about, resources, exit and file-name questions, and the input histories they keep: the boxes
// of the Help and File menus, the one-line dialogs of the menus, the OS shell and terminal resize,
// and the file-name question that every save and download path goes through.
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

// The Help menu's boxes. About offers a "Version" button that opens the version box.
void show_about(terminal *term);
// One line per item: program version, this system's type and release, compiler, word sizes, event
// mechanism, decoders, TLS library, configuration directory.
void show_version_info(terminal *term);
void show_copying(terminal *term);

// The figures of the event loop, connections and caches as text (a new string).
char *resource_info_text(terminal *term);
// The Resources box: its text is built again every 100 ms while it is open.
void resource_info_box(terminal *term);

// The File menu's "Save URL as": its OK downloads the typed URL.
void save_url_dialog(session *ses);
// The File menu's clipboard rows: a file's text into the clipboard, the clipboard into a file.
void load_clipboard_dialog(session *ses);
void save_clipboard_dialog(session *ses);
// The text of a regular file of at most the size bound (a new string), or null with errno set; never
// waits on a FIFO or a device.
char *read_clipboard_file(const char *path);
constexpr long clipboard_file_limit = 64L << 20;

// The File menu's "OS shell": the command interpreter (COMSPEC, else SHELL, else /bin/sh) as a
// foreground program.
void open_os_shell(terminal *term);
// "Resize terminal": columns and rows, each 1 to 999; only offered where the terminal can be resized.
void resize_terminal_dialog(terminal *term);

// Registered at start-up: where the configuration directory's name is kept (null: none).
void set_configuration_directory_source(char *const *directory);

} // namespace norvo
