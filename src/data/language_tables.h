// The text tables of the user-interface languages: one array of text_count pointers per language,
// in language order, nullptr where a language lacks a text. The data file is generated.
#pragma once

#include "data/text_ids.h"

namespace norvo {

extern const char *const *const language_table[language_count];
// The row of English, whose texts every other language falls back to.
extern const int english_language;

} // namespace norvo
