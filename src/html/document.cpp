// Stand-in until it exists: an empty cache.
#include "html/document.h"

namespace norvo {

unsigned long formatted_info(int) { return 0; }

} // namespace norvo
