// Stand-in until the code-page tables exist.
#include "core/codepages.h"

#include "core/memory.h"

namespace norvo {

int utf8_codepage = 34;

char *convert_between_codepages(int, int, const char *text, const format_options *) {
    return mem_strdup(text);
}

} // namespace norvo
