// User-interface texts and languages: text identifiers, the 33 language tables, the choice of the
// language and of the console's code page, and the translation of texts into a terminal's code page
// with a per-(language, code page) cache.
#pragma once

#include "data/text_ids.h"

namespace norvo {

struct terminal;

// Option "language": a language number, or -1 to choose automatically.
extern int language_option;
// Option "codepage" (-codepage): the code page of dump output and command-line texts; -1 for none.
extern int dump_codepage;

// A text_id gives its text in the current language and the terminal's code page (terminal may be
// nullptr: 7-bit ASCII); any other text is returned as it is. The result is owned by the cache or
// the tables and lives until free_translations.
const char *translate_text(const char *text, terminal *term);
// translate_text for a terminal whose code page is known.
const char *translate_text_to_codepage(const char *text, int page);
// The English text of a text_id; any other text as it is.
const char *english_text(const char *text);
// The number of a text_id, or -1 for an ordinary text.
int text_number(const char *text);

int current_language();
int default_language();
void select_language(int language);
int count_languages();
const char *language_display_name(int language);
int language_from_locale(const char *locale);
int lookup_country_language(int country_code);

// Registered at start-up by the layers above: the console answers a terminal's code page, the
// platform the system's country code and active code page name. Unset, a terminal has page 0, the
// country is unknown (-1) and the code page name is "".
void set_terminal_codepage_query(int (*query)(terminal *term));
void set_system_locale_queries(int (*country_code)(), const char *(*active_codepage_name)());
// The name of the code page of standard output (the dump, command-line messages); unset, it is the
// console's.
void set_standard_output_codepage_query(const char *(*output_codepage_name)());
// The code page of a terminal as the console answers it.
int terminal_codepage_of(terminal *term);

int default_terminal_charset();
int command_line_charset();
// The code page the console is assumed to use when the system names this charset: the page found
// by the name, 0 (7-bit ASCII) for an unknown name and for UTF-8, since cells hold single bytes.
int terminal_charset_from_name(const char *name);

// A new heap text with the system's description of the error; "Unknown error" when it has none.
char *system_error_text(int error);

void init_translations();
void free_translations();

// Makes the functions above use other text tables (language_count arrays of text_count pointers,
// English in the row english_language); nullptr restores the program's own. For tests only.
void use_language_tables_for_tests(const char *const *const *tables);
// Forgets the computed default language and terminal code page, for tests only.
void reset_language_choices_for_tests();

} // namespace norvo
