// Terminals, windows and event routing. Stand-ins until the terminal exists: no terminal is ever open.
#pragma once

namespace norvo {

struct terminal;

void flush_all_terminals();
// Run mode 0 in the background, 1 in the foreground, 2 in the background in its own process group.
void start_program_on_terminal(terminal *term, const char *command, const char *file_to_delete, int mode);
// The terminal's code page: its profile's, else the terminal's default.
int terminal_code_page(terminal *term);

} // namespace norvo

// ---- Stand-ins until terminals and their profiles exist (terminal settings per type name). ----
namespace norvo {

struct window;
struct input_event;
using window_handler = void (*)(window *win, input_event *event, int forward);

struct terminal_profile {
    terminal_profile *next{};
    terminal_profile *prev{};
    char name[32]{};
    int frame_mode{};
    int use_11m{};
    int restrict_frames{};
    int block_cursor{};
    int colour{};
    int braille{};
    int codepage{}; // -1: the terminal's default
    int left_margin{};
    int right_margin{};
    int top_margin{};
    int bottom_margin{};
};
// Sentinel head of the profiles, newest first.
extern terminal_profile terminal_profiles;
terminal_profile *find_or_add_terminal_profile(const char *name);
void release_terminal_profiles();

// No terminal can be opened yet: answers a placeholder and ends the loop, as when the last terminal
// closes.
terminal *open_terminal(int input_fd, int output_fd, window_handler root_handler);
void close_all_terminals();
char *query_working_directory();

} // namespace norvo

// ---- Stand-ins until terminals exist: no terminal has an id, so none is ever found by one. ----
#include <cstdint>

namespace norvo {

// The terminal's 64-bit id; 0 for none.
std::uint64_t terminal_id(terminal *term);
// The open terminal with that id, or null.
terminal *terminal_by_id(std::uint64_t id);

} // namespace norvo
