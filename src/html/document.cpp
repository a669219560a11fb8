// Stand-in until it exists: an empty cache.
#include "html/document.h"

namespace norvo {

unsigned long formatted_info(int) {
    return 0;
}

} // namespace norvo

// ---- Stand-ins until the formatted-document cache exists: an empty cache. ----
#include "core/memory.h"

namespace norvo {

static int format_cache_upcall(int) {
    return shrink_now_empty;
}

void register_format_cache() {
    register_cache_shrinker(format_cache_upcall, 1, "format");
}

} // namespace norvo
