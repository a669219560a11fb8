// The DOS console layer: screen painter, keyboard, mouse, Ctrl+Break. So far only the Ctrl+Break flag
// that the allocator polls.
#pragma once

namespace norvo {

extern volatile int break_pressed;
extern int exit_under_way;

// Ends the program with "Exiting on Ctrl+Break" when Ctrl+Break was pressed; a cheap flag read.
void poll_break_flag();

} // namespace norvo

// ---- Stand-ins until the DOS console layer exists (start-up and the terminal use these) ----
namespace norvo {

void platform_startup();
void platform_shutdown();
void mouse_off_for_output();
void mouse_on_after_output();
int has_mono_adapter();

} // namespace norvo
