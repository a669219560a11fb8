// Connecting and socket buffers. Stand-ins until connecting exists.
#pragma once

namespace norvo {

// Closes the descriptor when it is not -1 and sets it to -1.
void close_handle(int *fd);

} // namespace norvo
