// Code pages and character conversion. Stand-in until the code-page tables exist: text is copied
// unchanged.
#pragma once

namespace norvo {

struct format_options;

extern int utf8_codepage;

char *convert_between_codepages(int from, int to, const char *text, const format_options *options);

// Stand-in until the code-page tables exist: only 7-bit ASCII (page 0), CP 437 (page 20) and UTF-8
// (page 34) are known.
// The code point of a byte; the byte itself below 128, for UTF-8 and for page -1; -1 when none.
int byte_to_code_point(unsigned char byte, int page);
// The bytes of a code point in a page (a static text), or null when the page has none.
const char *code_point_to_bytes(int code_point, int page, int approximate);
// The page whose alias is found in the name, -1 when none.
int find_codepage_by_name(const char *name);

} // namespace norvo
