// Connecting and socket buffers. Stand-ins until connecting exists.
#pragma once

namespace norvo {

// Closes the descriptor when it is not -1 and sets it to -1.
void close_handle(int *fd);

} // namespace norvo

// ---- Stand-ins until connecting exists (the dialog toolkit's address validator uses these) ----
namespace norvo {

// A TCP socket, bound to the dotted IPv4 address (port 0) when the text is not empty; -1 with
// errno on failure (EINVAL for a text that is not an IPv4 address or another family).
int make_bound_socket(int family, const char *local_address);

} // namespace norvo
