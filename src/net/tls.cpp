// Stand-in until it exists: an empty cache.
#include "net/tls.h"

namespace norvo {

unsigned long session_info(int) { return 0; }

} // namespace norvo
