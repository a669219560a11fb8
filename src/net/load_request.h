// Load requests: what a session or the dump asks the network for. Stand-ins until load requests exist.
#pragma once

namespace norvo {

struct terminal;
struct cached_object;

struct load_request {
    int state; // 0 loading, 1 data arriving, below 0 final
    cached_object *object;
    void (*upcall)(load_request *request, void *data);
    void *data;
};

// Stand-in: no fetch can run yet, so the request ends at once (from a deferred call) in an error state.
void start_load_request(terminal *term, const char *url, const char *referer, int priority, int cache_mode,
                        int allowed_actions, void (*upcall)(load_request *, void *), void *data,
                        load_request **result);
void drop_load_request(load_request **request);

} // namespace norvo
