// Stand-in until the text tables exist.
#include "core/texts.h"

namespace norvo {

const char *translate_text(text_id text, terminal *) { return text; }

} // namespace norvo

// ---- Stand-ins until the languages exist. ----
#include <cstring>

#include "core/memory.h"
#include "core/options.h"

namespace norvo {

int language_option = -1;

void select_language(int language) {
    language_option = language;
}

int count_languages() {
    return 1;
}

const char *language_display_name(int language) {
    return language < 0 ? "default" : "English";
}

int command_line_charset() {
    return dump_codepage != -1 ? dump_codepage : 0;
}

char *system_error_text(int error) {
    const char *text = std::strerror(error);
    return mem_strdup(text && *text ? text : "Unknown error");
}

const char *english_text(const char *text) {
    return text;
}

void init_translations() {
    select_language(-1);
}

void free_translations() {}

} // namespace norvo
