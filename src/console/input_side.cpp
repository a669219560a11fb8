// Stand-in until the console input side exists: nothing has changed the console yet.
#include "console/input_side.h"

namespace norvo {

void restore_console_for_exit() {}

} // namespace norvo

// ---- Stand-ins for the terminal until the input side exists (to be replaced by the real module) ----
namespace norvo {

bool input_side_suspended() {
    return false;
}
int suspend_input_side(int) {
    return 0;
}
int resume_input_side(int) {
    return -1;
}
void free_input_side() {}
void apply_terminal_request(const char *) {}

} // namespace norvo
