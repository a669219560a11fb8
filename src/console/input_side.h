// The console input side. So far only the restore step that fatal and internal errors run.
#pragma once

namespace norvo {

void restore_console_for_exit();

} // namespace norvo

// ---- Stand-ins until the console input side exists (start-up and the terminal use these) ----
#include <cstdint>

namespace norvo {

// One event of the terminal pipe and of every window handler call. On the pipe b is a 32-bit int;
// in process it may carry a pointer (the start payload, a URL text).
struct input_event {
    int kind;
    int x;
    int y;
    std::intptr_t b;
};

constexpr int event_start = 0;
constexpr int event_key = 1;
constexpr int event_mouse = 2;
constexpr int event_url = 3;
constexpr int event_redraw = 4;
constexpr int event_resize = 5;
constexpr int event_close = 6;

constexpr int key_ctrl_c = -512;
constexpr int modifier_ctrl = 2;
constexpr int modifier_pasted = 8;

// Starts reading the console into the pipe's write end, the packet as the start record's payload.
// 0 on success, -1 on failure.
int open_input_side(int input_fd, int output_fd, int control_fd, int pipe_write_fd, const void *packet,
                    int length);
void free_input_side();
int input_side_suspended();
void send_interrupt_key();
int suspend_input_side(int level);
// 0 on success, -1 when the console cannot be taken back yet.
int resume_input_side(int level);
void apply_terminal_request(const char *request);

} // namespace norvo

// ---- Stand-ins until the console input side exists (the dialog toolkit uses these) ----
namespace norvo {

constexpr int key_enter = -256;
constexpr int key_backspace = -257;
constexpr int key_tab = -258;
constexpr int key_escape = -259;
constexpr int key_left = -260;
constexpr int key_right = -261;
constexpr int key_up = -262;
constexpr int key_down = -263;
constexpr int key_insert = -264;
constexpr int key_delete = -265;
constexpr int key_home = -266;
constexpr int key_end = -267;
constexpr int key_page_up = -268;
constexpr int key_page_down = -269;
constexpr int key_f1 = -288;
constexpr int modifier_shift = 1;
constexpr int modifier_alt = 4;
constexpr int mouse_left = 0, mouse_middle = 1, mouse_right = 2;
constexpr int mouse_release = 0x10;
constexpr int mouse_drag = 0x20;

} // namespace norvo
