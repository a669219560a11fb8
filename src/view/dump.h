// The dump writer: a formatted document as plain text on a descriptor, with the numbered list of its
// entries when it was formatted with numbered hyperlinks. Serves -dump and saving the formatted
// document.
#pragma once

namespace norvo {

struct formatted_document;
struct load_request;

// 0, or a negative state code: the errno of a failed write as a state, or "Error writing to socket"
// for a short write without an error. What was written before a failure stays written.
int dump_document(formatted_document *document, int fd);
// Formats the request's object as -dump does (width dump_width, the command line's code page, HTML
// or plain text by the object's type) in a document view without a session and writes it: 0, or
// the state of a failed write. Nothing is written for a request without an object.
int dump_loaded_object(load_request *request, int fd);

} // namespace norvo
