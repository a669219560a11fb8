// Load requests: what a session or the dump asks the network for. Stand-ins until load requests exist.
#pragma once

#include "net/scheduler.h"

namespace norvo {

struct terminal;
struct cached_object;
struct load_request;

using load_upcall = int (*)(load_request *request, void *data);

struct load_request {
    load_status status;
    cached_object *data_object;
    load_upcall upcall;
    void *upcall_data;
    // The outcome for the owner: 0 loading, 1 data available, -1 error without data, -2 error with
    // data, -3 done.
    int state;
};

// Stand-in: no fetch can run yet, so the request ends at once (from a deferred call) with an error and
// no data.
void start_load_request(terminal *term, const char *url, const char *referer, int priority, int cache_mode,
                        int allowed_actions, load_upcall upcall, void *data, load_request **result);
void drop_load_request(load_request **request);
// Tells the connection how far the -source writer has written.
void detach_object_connection(load_request *request, long long offset);

} // namespace norvo
