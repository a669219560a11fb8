// Kept-alive sockets, transfer progress and host flags. Stand-ins until they exist.
#pragma once

namespace norvo {

void free_host_flags();

} // namespace norvo
