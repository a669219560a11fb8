// The full write of the screen output.
#include "console/screen.h"

#include <cerrno>

#include "console/vpipe.h"

namespace norvo {

ssize_t write_fully(int fd, const void *bytes, std::size_t n) {
    const auto *p = static_cast<const unsigned char *>(bytes);
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = vpipe_write(fd, p + done, n - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (w == 0) {
            errno = ENOSPC;
            return static_cast<ssize_t>(done);
        }
        done += static_cast<std::size_t>(w);
    }
    return static_cast<ssize_t>(done);
}

} // namespace norvo
