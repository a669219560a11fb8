// Bookmarks and the bookmark file. Stand-ins until bookmarks exist.
#pragma once

namespace norvo {

void bookmarks_startup();
void bookmarks_shutdown();

} // namespace norvo
