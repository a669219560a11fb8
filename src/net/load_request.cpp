// Stand-ins until load requests exist.
#include "net/load_request.h"

#include "core/event_loop.h"
#include "core/memory.h"
#include "net/states.h"

namespace norvo {

static void end_standin_request(void *data) {
    auto *request = static_cast<load_request *>(data);
    request->state = state_internal_error;
    request->upcall(request, request->data);
}

void start_load_request(terminal *, const char *, const char *, int, int, int,
                        void (*upcall)(load_request *, void *), void *data, load_request **result) {
    auto *request = static_cast<load_request *>(mem_calloc(sizeof(load_request)));
    request->upcall = upcall;
    request->data = data;
    if (result) *result = request;
    schedule_deferred_call(end_standin_request, request);
}

void drop_load_request(load_request **request) {
    if (!*request) return;
    cancel_deferred_call(end_standin_request, *request);
    mem_free(*request);
    *request = nullptr;
}

} // namespace norvo
