// Stand-in until it exists: an empty cache.
#include "net/tls.h"

namespace norvo {

unsigned long session_info(int) {
    return 0;
}

} // namespace norvo

// ---- Stand-ins until the TLS client exists: an empty session cache. ----
#include "core/memory.h"

namespace norvo {

static int tls_session_upcall(int) {
    return shrink_now_empty;
}

void register_tls_session_cache() {
    register_cache_shrinker(tls_session_upcall, 0, "session");
}

void tls_library_shutdown() {}

} // namespace norvo
