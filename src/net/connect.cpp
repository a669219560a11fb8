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
