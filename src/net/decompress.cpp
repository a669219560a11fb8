// Stand-in until it exists: an empty cache.
#include "net/decompress.h"

namespace norvo {

unsigned long compress_info(int) { return 0; }

} // namespace norvo
