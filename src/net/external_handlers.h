// The external handlers of mailto, telnet, tn3270, magnet and mms URLs: nothing is fetched; the program
// configured for the protocol (programs.h) runs in the foreground on the session's terminal with the
// URL's parts in place of '%'. Bad URLs and missing programs are reported in message boxes.
#pragma once

namespace norvo {

struct program_entry;
struct session;
struct terminal;

// The terminal a session runs on. Sessions register it at start-up; until then (and for a null
// session) the handlers have no terminal and do nothing.
extern terminal *(*session_terminal_hook)(session *ses);

void mailto_handler(session *ses, const char *url);
void telnet_handler(session *ses, const char *url);
void tn3270_handler(session *ses, const char *url);
void magnet_handler(session *ses, const char *url);
void mms_handler(session *ses, const char *url);

// The same on a terminal.
void run_mailto_url(terminal *term, const char *url);
void run_telnet_url(terminal *term, const char *url);
void run_tn3270_url(terminal *term, const char *url);
void run_magnet_url(terminal *term, const char *url);
void run_mms_url(terminal *term, const char *url);

// Runs the protocol's program with the values for '%' (substitute_program_values); protocol_name is
// the text_id shown when no program is set. 0 when it was started, -1 when nothing ran.
int run_external_program(terminal *term, program_entry *programs, const char *const *values, int count,
                         const char *protocol_name);
int check_telnet_url(terminal *term, const char *url, program_entry *programs, const char *protocol_name,
                     const char *error_text);

// For tests: when set, receives each command instead of starting it.
extern void (*external_command_hook)(terminal *term, const char *command);

} // namespace norvo
