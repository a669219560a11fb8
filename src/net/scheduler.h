// The connection scheduler. Stand-in until it exists.
#pragma once

namespace norvo {

// 1 when it stopped a background connection or closed a kept-alive socket, else 0.
int stop_background_connections();

} // namespace norvo

// ---- Stand-ins until the scheduler exists. ----
namespace norvo {

void stop_all_connections();

} // namespace norvo

// ---- Stand-ins until the scheduler exists: the watcher record of a fetch. ----
namespace norvo {

struct load_status {
    int state; // the fetch's state code
};

} // namespace norvo
