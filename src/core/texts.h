// User-interface texts. Stand-in until the text tables exist: a text id is its English text.
#pragma once

namespace norvo {

struct terminal;

using text_id = const char *;

inline constexpr text_id text_select_syscall = "Select syscall";

const char *translate_text(text_id text, terminal *term);

} // namespace norvo

// Stand-ins until the language tables exist.
namespace norvo {

// The language of a DOS country code; -1 when none.
int lookup_country_language(int country);
// The code page assumed for the console, computed once: the system's active page, 0 for UTF-8.
int default_terminal_charset();

} // namespace norvo
