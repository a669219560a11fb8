// Stand-in until the text tables exist.
#include "core/texts.h"

namespace norvo {

const char *translate_text(text_id text, terminal *) {
    return text;
}

} // namespace norvo

// Stand-ins until the language tables exist.
#include "console/dos_console.h"

namespace norvo {

int lookup_country_language(int) {
    return -1;
}

int default_terminal_charset() {
    static int page = -2;
    if (page == -2) page = charset_from_code_page();
    return page;
}

} // namespace norvo
