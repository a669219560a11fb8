// Stand-ins until load requests exist.
#include "net/load_request.h"

#include "core/errors.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "net/states.h"

namespace norvo {

static void end_standin_request(void *data) {
    auto *request = static_cast<load_request *>(data);
    request->status.state = state_internal_error;
    request->state = -1;
    request->upcall(request, request->upcall_data);
}

void start_load_request(terminal *, const char *, const char *, int, int, int, load_upcall upcall, void *data,
                        load_request **result) {
    auto *request = static_cast<load_request *>(mem_calloc(sizeof(load_request)));
    request->upcall = upcall;
    request->upcall_data = data;
    if (result) *result = request;
    schedule_deferred_call(end_standin_request, request);
}

void detach_object_connection(load_request *request, long long) {
    if (request->state == 0 || request->state == -1)
        internal_error("detach_object_connection: no data received");
}

void drop_load_request(load_request **request) {
    if (!*request) return;
    cancel_deferred_call(end_standin_request, *request);
    mem_free(*request);
    *request = nullptr;
}

} // namespace norvo
