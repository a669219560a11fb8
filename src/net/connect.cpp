// Stand-ins until connecting exists.
#include "net/connect.h"

#include "console/vpipe.h"

namespace norvo {

void close_handle(int *fd) {
    if (*fd == -1) return;
    vpipe_close(*fd);
    *fd = -1;
}

} // namespace norvo

// ---- Stand-ins until connecting exists (the dialog toolkit's address validator uses these) ----
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/os.h"
#include "net/dns.h"

namespace norvo {

int make_bound_socket(int family, const char *local_address) {
    if (family != AF_INET) {
        errno = EINVAL;
        return -1;
    }
    int fd = open_socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (!local_address || !*local_address) return fd;
    unsigned char address[4];
    if (parse_ipv4_text(local_address, address) != 0) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    sockaddr_in where{};
    where.sin_family = AF_INET;
    std::memcpy(&where.sin_addr, address, 4);
    int r;
    do r = bind(fd, reinterpret_cast<sockaddr *>(&where), sizeof where);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

} // namespace norvo
