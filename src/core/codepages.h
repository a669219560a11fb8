// Code pages and character conversion. Stand-in until the code-page tables exist: text is copied
// unchanged.
#pragma once

namespace norvo {

struct format_options;

extern int utf8_codepage;

char *convert_between_codepages(int from, int to, const char *text, const format_options *options);

} // namespace norvo

// ---- Stand-ins for the terminal until the code-page tables exist (to be replaced by the real module) ----
namespace norvo {

// The code point of a byte in a page: the byte itself below 128 and for UTF-8; -1 when undefined.
int byte_to_code_point(int byte, int page);
// The bytes of a code point in a page (with approximate, a 7-bit rendering when the page lacks it),
// or null.
const char *code_point_to_bytes(int code_point, int page, int approximate);
// The UTF-8 bytes of a code point, in a static buffer valid until the next call.
const char *code_point_to_utf8(int code_point);

} // namespace norvo
