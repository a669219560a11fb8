// Stand-ins until kept-alive sockets and host flags exist.
#include "net/keepalive.h"

namespace norvo {

void free_host_flags() {}

} // namespace norvo
