// Stand-ins until the screen exists.
#include "console/screen.h"

#include <cerrno>

#include "console/vpipe.h"

namespace norvo {

ssize_t write_fully(int fd, const void *bytes, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = vpipe_write(fd, static_cast<const char *>(bytes) + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) {
            errno = ENOSPC;
            return static_cast<ssize_t>(done);
        }
        done += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

} // namespace norvo
