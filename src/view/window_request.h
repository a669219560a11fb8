// Window requests and session windows. Stand-ins until they exist.
#pragma once

#include "view/session.h"

namespace norvo {

// The packet that opens a window: base session, URL and target; a new block, its length in *length.
unsigned char *pack_window_request(int base_session, const char *url, const char *target, int *length);

} // namespace norvo
