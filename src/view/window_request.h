// Window requests and session windows: the packet that tells a new window what to open first, the
// encoded URL form for command lines, and the handler of every terminal's bottom window.
#pragma once

#include "view/session.h"

namespace norvo {

// The packet that opens a window: base session, URL and target (null or "_blank" for none); a new
// block, its length in *length.
unsigned char *pack_window_request(int base_session, const char *url, const char *target, int *length);

// "+++" and every byte that is not shell-safe (or is '+') as '+' and two upper-case hex digits.
char *encode_window_url(const char *url);
// The URL of an encoded form; any text that does not begin with "+++" is copied unchanged.
char *decode_window_url(const char *text);

struct window_request_parts {
    int base_session;
    const unsigned char *url;
    unsigned url_length; // 0 none
    const unsigned char *target;
    unsigned target_length; // 0 none
};
// Reads a packet of the given size: 0, or -1 when it is malformed (shorter than its head, or a URL
// length beyond its end). A target length beyond the end is ignored.
int read_window_request(const unsigned char *packet, unsigned size, window_request_parts *parts);

// The first-run flag of the configuration code (set when its directory was made by this run): the
// first session clears it and shows the welcome box once. Registered at start-up; unset, no box.
void set_first_run_flag(int *flag);

} // namespace norvo
