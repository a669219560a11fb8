// Searching the document. Stand-in until search exists: nothing is highlighted.
#include "view/search.h"

namespace norvo {

void highlight_search_hits(terminal *, document_view *) {}

} // namespace norvo
