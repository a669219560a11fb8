// Stand-in until the console layer: system pipes and the Linux layer's poll() wait.
#include "console/vpipe.h"

#include <unistd.h>

namespace norvo {

int c_pipe(int fds[2]) {
    return pipe(fds);
}
ssize_t vpipe_read(int fd, void *buffer, std::size_t length) {
    return read(fd, buffer, length);
}
ssize_t vpipe_write(int fd, const void *buffer, std::size_t length) {
    return write(fd, buffer, length);
}
int vpipe_close(int fd) {
    return close(fd);
}

int wait_for_descriptors(int n, descriptor_set *read_set, descriptor_set *write_set,
                         descriptor_set *except_set, const timeval *timeout, int) {
    return poll_descriptors(n, read_set, write_set, except_set, timeout);
}

} // namespace norvo
