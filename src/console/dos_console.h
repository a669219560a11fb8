// The DOS console layer: screen painter, keyboard, mouse, Ctrl+Break. So far only the Ctrl+Break flag
// that the allocator polls.
#pragma once

namespace norvo {

extern volatile int break_pressed;
extern int exit_under_way;

// Ends the program with "Exiting on Ctrl+Break" when Ctrl+Break was pressed; a cheap flag read.
void poll_break_flag();

} // namespace norvo

// ---- Stand-ins until the DOS console layer exists. ----
namespace norvo {

void platform_startup();
void platform_shutdown();

} // namespace norvo
