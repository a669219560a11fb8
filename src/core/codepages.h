// Code pages and character conversion. Stand-in until the code-page tables exist: text is copied
// unchanged.
#pragma once

namespace norvo {

struct format_options;

extern int utf8_codepage;

char *convert_between_codepages(int from, int to, const char *text, const format_options *options);

} // namespace norvo

// ---- Stand-ins until the code-page table exists: a few pages found by their aliases. ----
namespace norvo {

int find_codepage_by_name(const char *name);
const char *codepage_primary_alias(int page);
// Finds the UTF-8 page and makes it the bookmark file's code page.
void init_utf8_codepage_index();
void free_charset_maps();

} // namespace norvo
