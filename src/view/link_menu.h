// The link menu, document information and saving. Stand-ins until they exist: the description of an
// entry is its URL.
#pragma once

namespace norvo {

struct doc_link;
struct session;

// A new string describing the entry for the status line and the clipboard, or null.
char *describe_link(session *ses, const doc_link *link);

} // namespace norvo
