// The link menu, document information and saving. Stand-in until they exist: an entry is described
// by its URL.
#include "view/link_menu.h"

#include "core/memory.h"
#include "html/document.h"

namespace norvo {

char *describe_link(session *, const doc_link *link) {
    return link && link->url ? mem_strdup(link->url) : nullptr;
}

} // namespace norvo
