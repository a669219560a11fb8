// Stand-in until the code-page tables exist.
#include "core/codepages.h"

#include "core/memory.h"

namespace norvo {

int utf8_codepage = 34;

char *convert_between_codepages(int, int, const char *text, const format_options *) { return mem_strdup(text); }

} // namespace norvo

// ---- Stand-ins until the code-page table exists. ----
#include <cstring>

#include "core/options.h"
#include "core/strings.h"

namespace norvo {

namespace {

struct codepage_row {
    int page;
    const char *aliases[4];
};

constexpr codepage_row codepage_rows[] = {
    {0, {"us-ascii", "ascii", "7bit", nullptr}},
    {1, {"ISO-8859-1", "latin1", "8859-1", nullptr}},
    {2, {"ISO-8859-2", "latin2", "8859-2", nullptr}},
    {34, {"utf-8", "utf8", nullptr, nullptr}},
};

// Case-insensitive search of an alias anywhere in the name.
bool name_contains(const char *name, const char *alias) {
    std::size_t n = std::strlen(alias);
    for (const char *p = name; *p; ++p)
        if (strnlen(p, n) == n && !differs_nocase_n(p, alias, n)) return true;
    return false;
}

} // namespace

int find_codepage_by_name(const char *name) {
    int found = -1;
    std::size_t longest = 0;
    for (const codepage_row &row : codepage_rows)
        for (const char *alias : row.aliases) {
            if (!alias) break;
            std::size_t n = std::strlen(alias);
            if (n > longest && name_contains(name, alias)) {
                found = row.page;
                longest = n;
            }
        }
    return found;
}

const char *codepage_primary_alias(int page) {
    for (const codepage_row &row : codepage_rows)
        if (row.page == page) return row.aliases[0];
    return "none";
}

void init_utf8_codepage_index() {
    utf8_codepage = find_codepage_by_name("UTF-8");
    bookmarks_codepage = utf8_codepage;
}

void free_charset_maps() {}

} // namespace norvo
