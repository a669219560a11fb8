// What to do with a loaded object, and downloads to files. Stand-ins until they exist: every object
// is shown, as HTML or as plain text.
#pragma once

namespace norvo {

struct load_request;
struct session;

void cancel_all_downloads();
// Whether a download without a program to run at its end is going on.
bool any_plain_download();

// The default what-to-do step of a session's load: the object is shown in the target view.
void decide_document_action(load_request *request, session *ses);

} // namespace norvo
