// Stand-in until the scheduler exists: there are no connections to stop.
#include "net/scheduler.h"

namespace norvo {

int stop_background_connections() { return 0; }

} // namespace norvo

// ---- Stand-in for the memory cache: no queued connection holds an object, unless a test says so.
namespace norvo {

namespace {
int (*object_hold_hook)(const cached_object *) = nullptr;
}

int object_held_by_connection(const cached_object *object) { return object_hold_hook ? object_hold_hook(object) : 0; }

void set_object_hold_hook_for_tests(int (*hook)(const cached_object *)) { object_hold_hook = hook; }

} // namespace norvo
