// The emulated mouse driver (INT 33h) of the PC console, fed by the terminal's mouse reports: button
// state, press and release counts per button with the position of the last one, the pointer position
// in pixels (8 per cell), and a queue of wheel steps and extra-button transitions (the extensions
// of later drivers).
// Driver buttons: 0 left, 1 right, 2 middle.
#pragma once

namespace norvo {

constexpr int mouse_driver_buttons = 3;

// Function 0: resets the driver; -1 (present) with the button count.
int mouse_driver_reset(int *buttons);
// Functions 1 and 2; the terminal draws no pointer of its own, so only the count is kept.
void mouse_driver_show();
void mouse_driver_hide();
// Function 3: position in pixels and the mask of buttons down.
void mouse_driver_state(int *x, int *y, int *buttons);
// Functions 5 and 6: presses or releases of a button since the last ask (the count is then reset),
// with the position of the last one.
void mouse_driver_presses(int button, int *count, int *x, int *y);
void mouse_driver_releases(int button, int *count, int *x, int *y);
// Functions 7 and 8: the pointer's range in pixels.
void mouse_driver_set_x_range(int low, int high);
void mouse_driver_set_y_range(int low, int high);
// One wheel step (8 up, 9 down, 12 left, 13 right) or extra-button press or release (3 to 5, + 0x10
// for a release) at a pixel position, as event button codes; false when none is queued.
bool mouse_driver_take_wheel(int *code, int *x, int *y);

// A report from the terminal: the xterm button byte (0 left, 1 middle, 2 right, 3 release of all in
// X10 reports, +32 motion, +64 wheel, +128 extra buttons), the 0-based cell, release for SGR "m".
void mouse_driver_report(int xterm_button, int column, int row, bool release);

} // namespace norvo
