// Document views: what one frame of a session shows.
#include "view/document_view.h"

namespace norvo {

document_view *child_view_at(document_view *view, int index) {
    if (index < 0) return nullptr;
    document_view *c = view->first_child;
    while (c && index--) c = c->next;
    return c;
}

} // namespace norvo
