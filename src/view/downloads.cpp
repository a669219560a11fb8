// What to do with a loaded object, and downloads to files. Stand-ins until they exist: there are no
// downloads, and every object is shown as HTML or plain text.
#include "view/downloads.h"

#include "view/document_view.h"
#include "view/session.h"

namespace norvo {

void cancel_all_downloads() {}

bool any_plain_download() {
    return false;
}

void decide_document_action(load_request *request, session *ses) {
    copy_location(ses, request_document_kind(request), ses->refresh);
}

} // namespace norvo
