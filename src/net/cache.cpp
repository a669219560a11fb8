// Stand-in until it exists: an empty cache.
#include "net/cache.h"

namespace norvo {

unsigned long cache_info(int) { return 0; }

} // namespace norvo
