// The unit of the terminal pipe and of every window handler call: four 32-bit integers, with the
// codes of special keys, modifier bits and mouse buttons.
#pragma once

#include <cstdint>

namespace norvo {

struct input_event {
    std::int32_t kind;
    std::int32_t x;
    std::int32_t y;
    std::int32_t b;
};
static_assert(sizeof(input_event) == 16);

enum event_kind : std::int32_t {
    event_start = 0,
    event_key = 1,
    event_mouse = 2,
    event_url = 3,
    event_redraw = 4,
    event_resize = 5,
    event_close = 6,
};

enum special_key : std::int32_t {
    key_enter = -256,
    key_backspace = -257,
    key_tab = -258,
    key_escape = -259,
    key_left = -260,
    key_right = -261,
    key_up = -262,
    key_down = -263,
    key_insert = -264,
    key_delete = -265,
    key_home = -266,
    key_end = -267,
    key_page_up = -268,
    key_page_down = -269,
    key_f1 = -288, // F1 to F12: -288 to -299
    key_ctrl_c = -512,
};
constexpr std::int32_t function_key_code(int n) {
    return key_f1 - (n - 1);
}

enum key_modifier : std::int32_t {
    modifier_shift = 1,
    modifier_ctrl = 2,
    modifier_alt = 4,
    modifier_pasted = 8,
};

// Mouse button codes: bits 0-3 the button, plus these.
constexpr std::int32_t mouse_left = 0, mouse_middle = 1, mouse_right = 2;
constexpr std::int32_t mouse_wheel_up = 8, mouse_wheel_down = 9, mouse_wheel_left = 12,
                       mouse_wheel_right = 13;
constexpr std::int32_t mouse_release = 0x10;
constexpr std::int32_t mouse_drag = 0x20;

} // namespace norvo
