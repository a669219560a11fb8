// Stand-in until it exists: an empty cache.
#include "net/dns.h"

namespace norvo {

unsigned long dns_info(int) { return 0; }

} // namespace norvo
