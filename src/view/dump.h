// The dump writer: a formatted document as plain text on a descriptor, with the numbered list of its
// entries when it was formatted with numbered hyperlinks. Serves -dump and saving the formatted
// document.
#pragma once

namespace norvo {

struct format_options;
struct formatted_document;
struct load_request;

// 0, or a negative state code: the errno of a failed write as a state, or "Error writing to socket"
// for a short write without an error. What was written before a failure stays written.
int dump_document(formatted_document *document, int fd);

// Formats the object of a final dump request with the given options, the document kind taken from
// the object's type. Null when the request has no object. The caller frees the document.
formatted_document *format_dump_document(load_request *request, format_options *options);

} // namespace norvo
