// Stand-ins until bookmarks exist.
#include "view/bookmarks.h"

namespace norvo {

void bookmarks_startup() {}
void bookmarks_shutdown() {}

} // namespace norvo
