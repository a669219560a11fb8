// Terminals, windows and event routing: a terminal reads start records and input events from its
// pipe, keeps its screen buffers sized to the usable area, and hands every event to its stack of
// windows. Also the per-type terminal profiles, the terminal list and external programs on a terminal.
#pragma once

#include <cstdint>

#include "console/input_side.h"
#include "console/screen.h"

namespace norvo {

struct terminal;
struct ui_window;

// Handler of a window: called with every event meant for it; forwarded is 1 for events passed on
// from a window that was removed (or is being removed) and 0 otherwise.
using window_handler = void (*)(ui_window *window, input_event *event, int forwarded);

// Frame modes of a profile: how frame characters reach the terminal.
enum frame_mode : int {
    frames_none = 0,    // ASCII substitutes
    frames_vt100 = 1,   // SO/SI and the VT100 line-drawing letters
    frames_linux = 2,   // the bytes as they are, optionally inside ESC[11m ... ESC[10m
    frames_koi8r = 3,   // KOI8-R box bytes
    frames_freebsd = 4, // FreeBSD console box bytes
    frames_utf8 = 5,    // Unicode box drawing on a UTF-8 terminal
};

struct terminal_profile {
    terminal_profile *next;
    terminal_profile *prev;
    char name[32];
    int frame_mode;
    bool use_11m; // with frame mode 2, frame characters inside ESC[11m ... ESC[10m
    bool restrict_frames;
    bool block_cursor;
    bool colour;
    bool braille;
    int codepage; // -1: the terminal's default code page
    int left_margin, right_margin, top_margin, bottom_margin;
};

struct ui_window {
    ui_window *next; // the window below (the stack head after the bottom window)
    ui_window *prev; // the window above (the stack head before the top window)
    window_handler handler;
    void *data; // owned: freed with mem_free when the window is removed
    int x, y;   // reference position (where dialogs centre, menus open)
    terminal *term;
};

// The head of a window stack: head.next is the top window, head.prev the bottom one.
struct window_stack_head {
    ui_window *next;
    ui_window *prev;
};

// Delivery states: what the terminal is doing while it sends redraw events.
enum delivery_state : int {
    delivery_idle = 0,
    delivery_upper_redraw = 1, // redrawing the windows above a painted window
    delivery_full_redraw = 2,  // a redraw of every window is under way
};

struct terminal {
    terminal *next;
    terminal *prev;
    std::uint64_t id;
    int width, height; // usable size after margins
    bool console;      // output goes to the console
    int input_fd, output_fd;
    int environment;
    char name[32];
    char cwd[4096];
    screen_cell *cells;
    screen_cell *sent_cells; // what the output shows; all bytes 0xFF means unknown
    terminal_profile *profile;
    int default_codepage;
    int cursor_x, cursor_y;           // wanted
    int sent_cursor_x, sent_cursor_y; // -1: unknown
    bool dirty;
    int delivery;
    int foreground_fd;
    unsigned char *input_buffer;
    int input_length;
    int real_width, real_height;
    int left_offset, top_offset;
    window_stack_head windows;
    char *last_title;
    // While the start event is delivered: its payload, a 4-byte length and the bytes; else null.
    const unsigned char *start_payload;
};
using terminal_record = terminal;

// Terminals.
terminal *open_terminal(int input_fd, int output_fd, window_handler root_handler);
void close_terminal(terminal *term);
// Closes the terminal from a deferred call, so that it outlives the window handler that asks.
void schedule_terminal_close(terminal *term);
void close_all_terminals();
// The terminal's 64-bit id (never 0); 0 for none.
std::uint64_t terminal_id(terminal *term);
// The open terminal with that id, or null (always null for 0).
terminal *terminal_by_id(std::uint64_t id);
// The program-wide list head (new terminals first); for walking the terminals.
terminal *first_terminal();
bool is_terminal_list_end(const terminal *term);
void flush_all_terminals();
void flush_terminal(terminal *term);
void read_terminal_events(void *term);
void apply_screen_margins(terminal *term);
// After a change of the language, code page, profile or margins: clears the screen, applies the
// margins again, sizes the cells anew and sends every window a resize event.
void refit_terminal(terminal *term);
void refit_all_terminals();
char *query_working_directory();
int change_working_directory(const char *path);
int read_fully(int fd, void *buffer, int n);
// The terminal's code page: its profile's, else the terminal's default.
int terminal_code_page(terminal *term);

// Windows.
ui_window *push_window(terminal *term, window_handler handler, void *data);
void remove_window(ui_window *window);
void remove_window_pass_event(ui_window *window, input_event *event);
void place_window(ui_window *window, int x, int y);
void origin_of_window_below(ui_window *window, int *x, int *y);
void paint_in_window(ui_window *window, void (*paint)(terminal *term, void *data), void *data);
void redraw_windows_below(ui_window *window);
void redraw_one_window(ui_window *window);
void broadcast_screen_event(terminal *term, int kind);
void push_dismiss_window(terminal *term, void (*function)(void *data), void *data);
inline ui_window *top_window(terminal *term) {
    return term->windows.next;
}
inline ui_window *bottom_window(terminal *term) {
    return term->windows.prev;
}
inline bool is_window_stack_end(terminal *term, const ui_window *window) {
    return window == reinterpret_cast<const ui_window *>(&term->windows);
}

// Profiles.
terminal_profile *find_or_add_terminal_profile(const char *name);
terminal_profile *default_terminal_profile(const char *name);
void relink_terminal_profiles();
void release_terminal_profiles();
// Between the two calls find_or_add_terminal_profile finds profiles through an index by name (the
// configuration reader brackets each file with them); no profile may be freed in between.
void start_profile_index();
void drop_profile_index();
// Sentinel head of the program-wide list of profiles, newest first.
extern terminal_profile terminal_profiles;

// Programs and requests. Run mode 0 in the background, 1 in the foreground (the console is handed over
// until it ends), 2 in the background in its own process group. No command: a terminal request
// carried in file_to_delete. -1 when nothing was started (an empty command, a foreground program while
// another holds the console, no pipe for a background one), else 0.
int start_program_on_terminal(terminal *term, const char *command, const char *file_to_delete, int mode);
void send_terminal_request(terminal *term, int code, const char *text);
// Takes ownership of title.
void update_terminal_title(terminal *term, char *title);
void close_program_pipe(void *fd);
void run_program_thread(void *request, int fd);

// Registered at start-up by the layers above: what the "stop background connections" key runs (the
// scheduler's), and what closing the console's terminal runs before the input side goes (the program
// stops watching the terminal signals). Unset, they are skipped.
void set_background_stopper(int (*stop)());
void set_terminal_signal_unwatcher(void (*unwatch)(terminal *term));

// For tests: forget every terminal and profile and start the id counter again. Closes nothing.
void reset_terminals_for_tests();

} // namespace norvo
