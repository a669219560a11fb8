// Screen cells, drawing primitives and the differential redraw. So far only the full write that the
// screen output and the console's screen mode use.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace norvo {

// Writes through vpipe_write until all is written, repeating on EINTR; a write that takes nothing
// stops with errno ENOSPC and the count so far. The bytes written, or -1 when a write failed.
ssize_t write_fully(int fd, const void *bytes, std::size_t n);

} // namespace norvo
