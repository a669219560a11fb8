// User-interface texts. Stand-in until the text tables exist: a text id is its English text.
#pragma once

namespace norvo {

struct terminal;

using text_id = const char *;

inline constexpr text_id text_select_syscall = "Select syscall";

const char *translate_text(text_id text, terminal *term);

} // namespace norvo

// ---- Stand-ins until the languages exist: English only. ----
namespace norvo {

// The language option: a language number, -1 for the automatic choice.
extern int language_option;

void select_language(int language);
int count_languages();
// The language's name; "default" for -1.
const char *language_display_name(int language);
// The code page of command-line texts and of dump output.
int command_line_charset();
// A new heap text with the system's description of the error.
char *system_error_text(int error);
const char *english_text(const char *text);
void init_translations();
void free_translations();

} // namespace norvo
