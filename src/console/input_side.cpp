// Stand-in until the console input side exists: nothing has changed the console yet.
#include "console/input_side.h"

namespace norvo {

void restore_console_for_exit() {}

} // namespace norvo
