// Screen cells, drawing primitives and the differential redraw. Stand-ins until the screen exists.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace norvo {

// Writes all n bytes, repeating on EINTR; a write that takes nothing stops with errno ENOSPC. The count
// written, or -1.
ssize_t write_fully(int fd, const void *bytes, std::size_t n);

} // namespace norvo
