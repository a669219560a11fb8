// The emulated INT 33h mouse driver.
#include "platform/pc_mouse.h"

namespace norvo {

namespace {

// Keeps the state of one mouse in a static record that terminal reports write and driver-style
// calls read. mouse_driver_report first turns the cell into clamped pixels, then sorts the button
// byte into a queued event or a change of a button's down bit, so counts and events carry the new
// position. The query calls copy the state out, and some consume it: asking for presses or
// releases zeroes that count, and taking a wheel event removes it from the queue.
struct transition_record {
    int count;
    int x, y;
};

struct mouse_driver {
    // Bounds are inclusive; the starting 0 to 639 by 0 to 199 is 80 by 25 cells of 8 pixels.
    int x, y;
    int buttons; // bit per driver button
    transition_record presses[mouse_driver_buttons];
    transition_record releases[mouse_driver_buttons];
    int x_low, x_high, y_low, y_high;
    // Show adds one and hide takes one away, so it may go below zero.
    int shown;
    // Parallel arrays with the oldest event at index 0; entries from wheel_count on are stale.
    int wheel_codes[16], wheel_x[16], wheel_y[16];
    int wheel_count;
} driver = {.x = 0,
            .y = 0,
            .buttons = 0,
            .presses = {},
            .releases = {},
            .x_low = 0,
            .x_high = 639,
            .y_low = 0,
            .y_high = 199,
            .shown = 0,
            .wheel_codes = {},
            .wheel_x = {},
            .wheel_y = {},
            .wheel_count = 0};

int clamp(int v, int low, int high) {
    return v < low ? low : v > high ? high : v;
}

// Only the count is cleared, so a second ask gives 0 with the same last position.
void take(transition_record &r, int *count, int *x, int *y) {
    *count = r.count;
    *x = r.x;
    *y = r.y;
    r.count = 0;
}

void change_button(int button, bool down) {
    bool was = driver.buttons >> button & 1;
    // A repeated report of the same state is ignored, so the stream of reports during a drag
    // counts as one press.
    if (was == down) return;
    transition_record &r = down ? driver.presses[button] : driver.releases[button];
    // Stops at the largest signed 16-bit value instead of wrapping.
    if (r.count < 32767) ++r.count;
    r.x = driver.x;
    r.y = driver.y;
    // The early return above proved that the bit differs, so flipping it sets the wanted state.
    driver.buttons ^= 1 << button;
}

// Callers must check for room first: with 16 entries the index would lie outside the arrays.
void queue_step(int code) {
    int i = driver.wheel_count++;
    driver.wheel_codes[i] = code;
    driver.wheel_x[i] = driver.x;
    driver.wheel_y[i] = driver.y;
}

} // namespace

int mouse_driver_reset(int *buttons) {
    // The position and both ranges survive a reset.
    driver.buttons = 0;
    for (int i = 0; i < mouse_driver_buttons; ++i) driver.presses[i] = driver.releases[i] = {0, 0, 0};
    driver.wheel_count = 0;
    driver.shown = 0;
    *buttons = mouse_driver_buttons;
    return -1;
}

void mouse_driver_show() {
    ++driver.shown;
}
void mouse_driver_hide() {
    --driver.shown;
}

void mouse_driver_state(int *x, int *y, int *buttons) {
    *x = driver.x;
    *y = driver.y;
    *buttons = driver.buttons;
}

void mouse_driver_presses(int button, int *count, int *x, int *y) {
    if (button < 0 || button >= mouse_driver_buttons) {
        *count = 0;
        *x = driver.x;
        *y = driver.y;
        return;
    }
    take(driver.presses[button], count, x, y);
}

void mouse_driver_releases(int button, int *count, int *x, int *y) {
    if (button < 0 || button >= mouse_driver_buttons) {
        *count = 0;
        *x = driver.x;
        *y = driver.y;
        return;
    }
    take(driver.releases[button], count, x, y);
}

void mouse_driver_set_x_range(int low, int high) {
    driver.x_low = low;
    // A reversed range shrinks to one point: low 100 with high 50 gives 100 to 100.
    driver.x_high = high < low ? low : high;
    driver.x = clamp(driver.x, driver.x_low, driver.x_high);
}

void mouse_driver_set_y_range(int low, int high) {
    driver.y_low = low;
    driver.y_high = high < low ? low : high;
    driver.y = clamp(driver.y, driver.y_low, driver.y_high);
}

bool mouse_driver_take_wheel(int *code, int *x, int *y) {
    if (!driver.wheel_count) return false;
    *code = driver.wheel_codes[0];
    *x = driver.wheel_x[0];
    *y = driver.wheel_y[0];
    --driver.wheel_count;
    // Shifts the rest down to keep arrival order; the queue is at most 16 long.
    for (int i = 0; i < driver.wheel_count; ++i) {
        driver.wheel_codes[i] = driver.wheel_codes[i + 1];
        driver.wheel_x[i] = driver.wheel_x[i + 1];
        driver.wheel_y[i] = driver.wheel_y[i + 1];
    }
    return true;
}

void mouse_driver_report(int xterm_button, int column, int row, bool release) {
    if (xterm_button < 0 || column < 0 || row < 0) return;
    // Column 10 becomes pixel 80; in the starting range column 90 would be 720 and is held at 639.
    driver.x = clamp(column * 8, driver.x_low, driver.x_high);
    driver.y = clamp(row * 8, driver.y_low, driver.y_high);
    if (xterm_button & 128) {
        // Extra buttons 8 to 10 (back, forward, ...) have no driver button: like the wheel they are
        // queued as events, buttons 3 to 5 with the release bit on an SGR release. Moves with them
        // held, and X10 reports (which cannot tell a release), are dropped.
        int extra = xterm_button & 3;
        if ((xterm_button & (32 | 64)) || extra == 3 || driver.wheel_count == 16) return;
        queue_step(3 + extra + (release ? 0x10 : 0));
        return;
    }
    if (xterm_button & 64) {
        if (release || driver.wheel_count == 16) return;
        static constexpr int wheel_codes[] = {8, 9, 12, 13};
        // Byte 65 is 64 + 1, so index 1 queues code 9.
        queue_step(wheel_codes[xterm_button & 3]);
        return;
    }
    int low = xterm_button & 3;
    if ((xterm_button & 32) && low == 3) return; // a move with no button held
    if (low == 3) {                              // X10 release: which button is not said, so all of them
        for (int b = 0; b < mouse_driver_buttons; ++b) change_button(b, false);
        return;
    }
    static constexpr int driver_button[] = {0, 2, 1}; // xterm left, middle, right
    int b = driver_button[low];
    if (xterm_button & 32) {
        change_button(b, true); // a drag means the button is down, even if its press was lost
        return;
    }
    change_button(b, !release);
}

} // namespace norvo
