// Stand-in until it exists: an empty cache.
#include "net/cache.h"

namespace norvo {

unsigned long cache_info(int) { return 0; }

} // namespace norvo

// ---- Stand-ins until the memory cache exists: an empty cache. ----
#include "core/memory.h"

namespace norvo {

static int file_cache_upcall(int) {
    return shrink_now_empty;
}

void register_file_cache() {
    register_cache_shrinker(file_cache_upcall, 0, "file");
}

} // namespace norvo
