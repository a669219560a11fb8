// Operating-system glue: system calls repeated while interrupted, descriptor openers that give up
// background connections when descriptors run out, clocks, character classes for command lines and
// file names, external programs, the clipboard, and the platform hooks.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <sys/socket.h>

namespace norvo {

struct terminal;

extern int io_chunk_size;
extern char *clipboard_text;
extern char *program_path;
// The system's name and release and the compiler, as the User-Agent shows them; filled in at start-up.
extern char system_name_text[1024];
extern char compiler_text[256];

// Environment bits: what the program runs under.
constexpr int env_xterm = 1;
constexpr int env_screen = 2;
constexpr int env_twterm = 16;
constexpr int env_any = 32768;

// Descriptors.
void set_close_on_exec(int fd);
void prepare_new_descriptor(int fd);
void set_nonblocking(int fd);
int reclaim_descriptors();
int open_pipe_pair(int fds[2]);
int open_socket(int domain, int type, int protocol);
int accept_connection(int socket, sockaddr *address, socklen_t *length);
int open_file(const char *path, int flags);
int open_file_mode(const char *path, int flags, int mode);
DIR *open_directory(const char *path);

// Clocks. The interval clock can be replaced by a test hook (none: the real clock).
std::time_t current_time_seconds();
std::uint64_t absolute_time_ms();
std::uint64_t interval_time_ms();
void set_interval_clock_hook(std::uint64_t (*hook)());

// Signals.
void set_signal_disposition(int signal, void (*disposition)(int));
void ignore_broken_pipe();

// Characters of command lines and file names.
int shell_safe_char(unsigned char c);
int url_safe_char(unsigned char c);
void sanitize_for_shell(char *text);
void sanitize_file_name(char *text);
int verify_url_chars(const char *text);
char *quote_for_shell(const char *text);
char *to_native_path(const char *text);
char *to_native_command(const char *text);

// Programs.
int run_shell_command(const char *command);
int run_into_pipe(void (*function)(void *data, int fd), void *data);
// 0 when the program was started, nonzero when it could not be.
int spawn_in_new_window(terminal *term, const char *prefix, const char *path, const char *parameters);
int spawn_in_xterm(terminal *term, const char *path, const char *parameters);
int spawn_in_twterm(terminal *term, const char *path, const char *parameters);
int spawn_in_screen(terminal *term, const char *path, const char *parameters);

struct new_window_choice {
    const char *text;                                                        // text id
    const char *hotkey;                                                      // text id
    int (*method)(terminal *term, const char *path, const char *parameters); // nonzero on failure
};
// A new array ended by a zero row, or null when no method applies.
new_window_choice *list_new_window_methods(int environment);

// Clipboard.
void store_clipboard_text(terminal *term, const char *text);
char *fetch_clipboard_text(terminal *term);
void free_clipboard_text();
int clipboard_supported(terminal *term);

// Start-up.
void detect_page_size();
void remember_program_path(const char *argv0);

// Hooks of this platform.
int running_under_xterm();
int running_under_screen();
int running_under_twterm();
int detect_system_environment();
void prepare_interactive_console();
int console_output_fd();
int console_input_fd();
int console_control_fd();
void update_window_caption(terminal *term, const char *title);
char *query_window_caption(terminal *term);
int request_window_resize(int columns, int rows);
void on_console_suspend();
void on_console_resume();
int window_resize_supported(terminal *term);
int os_shell_supported(int environment);
void on_master_terminal_closed();
void notify_system_message(const char *title, const char *format, va_list args);
int connect_to_running_instance();
void close_instance_link();
int is_displayable_image_type(const char *content_type);
void link_follow_hook();
void frame_release_hook();
int frame_format_hook();

// Registered at start-up by the layers above: the opener of pipe pairs (the console's virtual pipes;
// unset, a system pipe), the reclaimer that the descriptor openers call when descriptors run out (the
// scheduler gives up its background connections; answers nonzero when it freed some; unset, nothing is
// freed), and the starter of a program on a terminal (the console's; unset, nothing starts).
void set_pipe_opener(int (*open_pair)(int fds[2]));
void set_descriptor_reclaimer(int (*reclaim)());
void set_terminal_program_starter(int (*start)(terminal *term, const char *command,
                                               const char *file_to_delete, int mode));

// Test seam: makes the descriptor openers see "no descriptors left" for the next n attempts.
void simulate_descriptor_shortage(int n);

} // namespace norvo
