// The console input side. So far only the restore step that fatal and internal errors run.
#pragma once

namespace norvo {

void restore_console_for_exit();

} // namespace norvo

// ---- Stand-ins for the terminal until the input side exists (to be replaced by the real module) ----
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

bool input_side_suspended();
int suspend_input_side(int level);
int resume_input_side(int level);
void free_input_side();
void apply_terminal_request(const char *request);

} // namespace norvo
