// Code pages and character conversion. Stand-in until the code-page tables exist: text is copied
// unchanged.
#pragma once

namespace norvo {

struct format_options;

extern int utf8_codepage;

char *convert_between_codepages(int from, int to, const char *text, const format_options *options);

} // namespace norvo

// ---- Stand-in for the code-page tables, used by international host names: UTF-8 encoding and
// decoding of one character, and lower case for the Latin, Greek and Cyrillic letters.
namespace norvo {
// The UTF-8 bytes in a static 7-byte buffer, valid until the next call; empty for a negative value.
const char *code_point_to_utf8(int code_point);
// The code point at the cursor, the cursor moved past it; 0 for an invalid sequence.
int decode_utf8_char(const unsigned char **cursor);
int lowercase_code_point(int code_point);
} // namespace norvo
