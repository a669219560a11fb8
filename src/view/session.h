// Sessions: one per browser window, the bottom window of its terminal. Stand-in until sessions exist:
// the session window shows an empty screen and closes its terminal on "q".
#pragma once

#include "console/terminal.h"

namespace norvo {

void session_window_handler(ui_window *window, input_event *event, int forwarded);

} // namespace norvo
