// The dump writer: a formatted document as plain text on a descriptor, and the document view of the
// -dump mode, which formats a loaded object without a session.
#pragma once

namespace norvo {

struct formatted_document;
struct load_request;

// 0, or the negative state of a failed or short write.
int dump_document(formatted_document *document, int fd);
// Formats the request's object as the dump does (width dump_width, the command line's code page,
// HTML or plain text by the object's type) and writes it: 0, or the state of a failed write.
int dump_loaded_object(load_request *request, int fd);

} // namespace norvo
