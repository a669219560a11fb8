// Window requests and session windows. Stand-ins until they exist.
#pragma once

namespace norvo {

struct window;
struct input_event;

// The packet that opens a window: base session, URL and target; a new block, its length in *length.
unsigned char *pack_window_request(int base_session, const char *url, const char *target, int *length);
void session_window_handler(window *win, input_event *event, int forward);

} // namespace norvo
