// The Ctrl+Break flag, set asynchronously by the console's SIGINT handler and only read here.
#include "console/dos_console.h"

#include "core/errors.h"

namespace norvo {

volatile int break_pressed = 0;
int exit_under_way = 0;

void poll_break_flag() {
    if (!break_pressed || exit_under_way) return;
    exit_under_way = 1;
    report_fatal_error("Exiting on Ctrl+Break");
}

} // namespace norvo

// ---- Stand-ins until the DOS console layer exists (start-up and the terminal use these) ----
namespace norvo {

void platform_startup() {}
void platform_shutdown() {}
void mouse_off_for_output() {}
void mouse_on_after_output() {}
int has_mono_adapter() {
    return 0;
}

} // namespace norvo
