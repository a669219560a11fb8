// Stand-in until the console input side exists: nothing has changed the console yet.
#include "console/input_side.h"

namespace norvo {

void restore_console_for_exit() {}

} // namespace norvo

// ---- Stand-ins until the console input side exists (start-up and the terminal use these) ----
namespace norvo {

int open_input_side(int, int, int, int, const void *, int) {
    return 0;
}
void free_input_side() {}
int input_side_suspended() {
    return 0;
}
void send_interrupt_key() {}
int suspend_input_side(int) {
    return 0;
}
int resume_input_side(int) {
    return 0;
}
void apply_terminal_request(const char *) {}

} // namespace norvo
