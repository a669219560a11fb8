// The dump writer: a formatted document as plain text on a descriptor, with the numbered list of its
// entries when it was formatted with numbered hyperlinks. Serves -dump and saving the formatted
// document.
#pragma once

namespace norvo {

struct formatted_document;

// 0, or a negative state code: the errno of a failed write as a state, or "Error writing to socket"
// for a short write without an error. What was written before a failure stays written.
int dump_document(formatted_document *document, int fd);

} // namespace norvo
