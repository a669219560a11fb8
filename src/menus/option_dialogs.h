// The option dialogs of the Setup menu and the View menu's display dialogs, "Save options" and "Save
// html options", and the field checks that the command line shares.
#pragma once

namespace norvo {

struct session;
struct terminal;

// Proxy "host:port" check into a 1024-byte buffer: 0, or -1 with an empty value.
int parse_proxy_field(int codepage, char *output, const char *text);
// Comma-separated domain list check into a 1024-byte buffer: 0, or -1 with an empty value.
int convert_typed_text(int codepage, char *output, const char *text);

// Set once proxy-only mode was on during the run: the URL history then holds lines of that mode,
// which are never saved (also after leaving it).
extern int proxy_only_history;

// Dialog openers, each a menu action (terminal, row data, session).
void connections_dialog(terminal *term, void *data, void *ses);
void proxies_dialog(terminal *term, void *data, void *ses);
void ssl_options_dialog(terminal *term, void *data, void *ses);
void http_options_dialog(terminal *term, void *data, void *ses);
void ftp_options_dialog(terminal *term, void *data, void *ses);
void cache_options_dialog(terminal *term, void *data, void *ses);
void cookies_dialog(terminal *term, void *data, void *ses);
void misc_options_dialog(terminal *term, void *data, void *ses);
void programs_dialog(terminal *term, void *data, void *ses);
void terminal_options_dialog(terminal *term, void *data, void *ses);
void margins_dialog(terminal *term, void *data, void *ses);
void html_options_dialog(terminal *term, void *data, void *ses);
void color_dialog(terminal *term, void *data, void *ses);
void save_options_now(terminal *term, void *data, void *ses);
void save_html_options(terminal *term, void *data, void *ses);

// The writers of "norvo.cfg" and "html.cfg" (with their "Config error" box), registered at start-up
// by the configuration code; unset, nothing is written.
void set_config_savers(void (*save_main)(terminal *term), void (*save_html)(terminal *term));

} // namespace norvo
