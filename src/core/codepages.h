// Code pages and character conversion. Stand-in until the code-page tables exist: text is copied
// unchanged.
#pragma once

namespace norvo {

struct format_options;

extern int utf8_codepage;

char *convert_between_codepages(int from, int to, const char *text, const format_options *options);

} // namespace norvo
