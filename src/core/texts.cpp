// User-interface texts and languages: the language choice (option, country code, LANG), the
// translation of text ids into the terminal's code page and the cache of converted texts. The texts
// themselves are generated data (src/data/language_tables.cpp).
#include "core/texts.h"

#include "core/codepages.h"
#include "core/errors.h"
#include "core/format_options.h"
#include "core/memory.h"
#include "core/strings.h"
#include "data/codepage_table.h"
#include "data/language_tables.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string.h>

namespace norvo {

// Only the addresses in this array matter: text id n is a pointer to element n, which text_number
// turns back into n. That lets ids and ordinary texts share the type const char *.
const char text_id_block[text_count] = {};

int language_option = -1;

namespace {

// The tables in use: the program's own, or a test's.
const char *const *const *languages = language_table;

// The code page of the current language's texts; resolved by select_language.
int current_texts_codepage = 0;

// Converted texts per (language, terminal code page): arrays of text_count entries, created on
// demand. An entry is a converted text owned here, or the table's own text when nothing changed.
const char **translation_cache[language_count][codepage_count];

// Kept apart from -1, which elsewhere stands for an unknown or automatic choice. The cached
// languages and code pages themselves are never negative.
constexpr int not_computed = -2;
int cached_default_language = not_computed;
int cached_terminal_charset = not_computed;
int cached_output_charset = not_computed;

int (*registered_codepage_query)(terminal *) = nullptr;
int (*registered_country_code)() = nullptr;
const char *(*registered_codepage_name)() = nullptr;
const char *(*registered_output_codepage_name)() = nullptr;

int system_country_code() {
    return registered_country_code ? registered_country_code() : -1;
}

const char *system_codepage_name() {
    return registered_codepage_name ? registered_codepage_name() : "";
}

struct country_row {
    int code;
    const char *language;
};

// The rows must stay in ascending order of code, because lookup_country_language searches them by
// halving. Each name has to equal a language's display name, ignoring case, or the lookup gives
// -1.
constexpr country_row country_table[] = {
    {1, "English"},       {2, "French"},       {3, "Spanish"},
    {4, "English"},       {7, "Russian"},      {27, "English"},
    {30, "Greek"},        {31, "Dutch"},       {32, "Dutch"},
    {33, "French"},       {34, "Spanish"},     {36, "Hungarian"},
    {38, "Serbian"},      {39, "Italian"},     {40, "Romanian"},
    {41, "Swiss German"}, {42, "Czech"},       {43, "German"},
    {44, "English"},      {45, "Danish"},      {46, "Swedish"},
    {47, "Norwegian"},    {48, "Polish"},      {49, "German"},
    {52, "Spanish"},      {54, "Spanish"},     {55, "Brazilian Portuguese"},
    {56, "Spanish"},      {57, "Spanish"},     {58, "Spanish"},
    {61, "English"},      {64, "English"},     {65, "English"},
    {90, "Turkish"},      {99, "English"},     {351, "Portuguese"},
    {353, "English"},     {354, "Icelandic"},  {358, "Finnish"},
    {359, "Bulgarian"},   {371, "Lithuanian"}, {372, "Estonian"},
    {381, "Serbian"},     {384, "Croatian"},   {385, "Croatian"},
    {421, "Slovak"},      {422, "Slovak"},     {593, "Spanish"},
};
static_assert(std::size(country_table) == 48);

const char *english_entry(int n) {
    const char *text = languages[english_language][n];
    return text ? text : ""; // a number no text has been given yet
}

// The language's own text n, or the English one when the language lacks it.
const char *table_text(int language, int n) {
    const char *text = languages[language][n];
    return text ? text : english_entry(n);
}

// The first entries of a language's table describe the language itself: 0 is the charset name, 1
// the display name and 2 the Accept-Language value. A charset name that no code page answers to is
// reported as an internal error.
int texts_codepage_of(int language) {
    const char *name = languages[language][0];
    int page = find_codepage_by_name(name);
    if (page < 0) internal_error("Unknown charset for language %s.", languages[language][1]);
    return page;
}

// Accept-Language value cut at its first ',' or ';', compared ignoring case.
bool matches_accept_language(int language, const char *locale, std::size_t n) {
    const char *accept = languages[language][2];
    std::size_t length = std::strcspn(accept, ",;");
    return length == n && !differs_nocase_n(accept, locale, n);
}

// The first matching language wins. The code is taken by length, so language_from_locale can pass
// just the part before a dash.
int find_language_by_code(const char *code, std::size_t n) {
    for (int language = 0; language < language_count; ++language)
        if (matches_accept_language(language, code, n)) return language;
    return -1;
}

// The source page is current_texts_codepage, so the language must be the one select_language last
// resolved. The result is either a new heap text or a pointer into the tables, and
// free_translations tells the two apart by address.
const char *converted_text(int language, int page, int n) {
    const char *own = languages[language][n];
    if (!own) return english_entry(n); // English is 7-bit ASCII and needs no conversion
    format_options options{};
    options.output_codepage = page;
    char *converted = convert_between_codepages(current_texts_codepage, page, own, &options);
    // An unchanged text is not kept twice: the copy is freed and the table's own pointer is cached
    // in its place.
    if (!std::strcmp(converted, own)) {
        mem_free(converted);
        return own;
    }
    return converted;
}

} // namespace

int text_number(const char *text) {
    // The addresses are compared as integers because ordering pointers into different objects has
    // no guaranteed result, and most callers may pass any text.
    auto p = reinterpret_cast<std::uintptr_t>(text);
    auto base = reinterpret_cast<std::uintptr_t>(text_id_block);
    return p >= base && p < base + text_count ? static_cast<int>(p - base) : -1;
}

const char *translate_text(const char *text, terminal *term) {
    return translate_text_to_codepage(text, term ? terminal_codepage_of(term) : 0);
}

const char *translate_text_to_codepage(const char *text, int page) {
    const int n = text_number(text);
    if (n < 0) return text;
    const int language = current_language();
    // This also keeps the page within the bounds of translation_cache.
    if (page < 0 || page >= codepage_count) page = 0;
    // A reference to the slot, so that the assignment below stores the new array in the cache.
    const char **&cache = translation_cache[language][page];
    if (!cache) {
        // No array is made when the texts are already in the wanted page or are plain ASCII; the
        // table text is returned directly.
        if (current_texts_codepage == page || current_texts_codepage == 0) return table_text(language, n);
        cache = mem_calloc_array<const char *>(text_count);
    }
    // The array starts zero-filled, so a null entry means not converted yet. Each text is
    // converted on first use, and later calls return the same pointer.
    if (!cache[n]) cache[n] = converted_text(language, page, n);
    return cache[n];
}

const char *english_text(const char *text) {
    int n = text_number(text);
    return n < 0 ? text : english_entry(n);
}

int current_language() {
    return language_option == -1 ? default_language() : language_option;
}

// The country code is tried first, then LANG, then "en". A country that is unknown or whose
// language is not in the tables gives a negative number and falls through to the next source. The
// answer is kept, so later changes to the country or LANG have no effect.
int default_language() {
    if (cached_default_language != not_computed) return cached_default_language;
    int language = -1;
    if (int country = system_country_code(); country >= 0) language = lookup_country_language(country);
    if (language < 0)
        if (const char *lang = std::getenv("LANG")) language = language_from_locale(lang);
    if (language < 0) language = language_from_locale("en");
    if (language < 0) internal_error("default language 'english' not found");
    cached_default_language = language;
    return language;
}

// The option is stored before the code page is looked up, because current_language reads it.
// Assigning language_option directly would leave current_texts_codepage at the previous language's
// page, and conversions would start from the wrong charset.
void select_language(int language) {
    if (language < -1 || language >= language_count) language = -1;
    language_option = language;
    current_texts_codepage = texts_codepage_of(current_language());
}

int count_languages() {
    return language_count;
}

const char *language_display_name(int language) {
    if (language < 0 || language >= language_count) return "default";
    return languages[language][1];
}

// "pt_BR.UTF-8" is cut to "pt_BR" and normalised to "pt-br". The whole code is tried first and
// then "pt" alone. Gives -1 when neither matches.
int language_from_locale(const char *locale) {
    std::size_t n = std::strcspn(locale, ".@");
    char *code = mem_dupz(locale, n);
    if (!compare_nocase(code, "nn_NO")) {
        mem_free(code);
        code = mem_strdup("no");
        // The length must follow the replaced code, since the search compares it with the length
        // of each language's code.
        n = 2;
    }
    for (char *p = code; *p; ++p)
        *p = *p == '_' ? '-' : static_cast<char>(ascii_lower(static_cast<unsigned char>(*p)));
    int language = find_language_by_code(code, n);
    if (language < 0)
        if (const char *dash = std::strchr(code, '-'))
            language = find_language_by_code(code, static_cast<std::size_t>(dash - code));
    mem_free(code);
    return language;
}

// A binary search: 36 probes index 23 (code 49), then index 11, and finds Hungarian. The name is
// then matched against the display names to get the language number; -1 means an unlisted country
// or a language without a table.
int lookup_country_language(int country_code) {
    int lo = 0, hi = static_cast<int>(std::size(country_table)) - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        if (country_table[mid].code == country_code) {
            for (int language = 0; language < language_count; ++language)
                if (!compare_nocase(languages[language][1], country_table[mid].language)) return language;
            return -1;
        }
        if (country_table[mid].code < country_code)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

int terminal_charset_from_name(const char *name) {
    int page = find_codepage_by_name(name);
    return page < 0 || page == utf8_codepage ? 0 : page;
}

void set_terminal_codepage_query(int (*query)(terminal *term)) {
    registered_codepage_query = query;
}

// Register these before the first use of default_language or default_terminal_charset. Both keep
// their first answer, so a later registration would not change it.
void set_system_locale_queries(int (*country_code)(), const char *(*active_codepage_name)()) {
    registered_country_code = country_code;
    registered_codepage_name = active_codepage_name;
}

int terminal_codepage_of(terminal *term) {
    return registered_codepage_query ? registered_codepage_query(term) : 0;
}

int default_terminal_charset() {
    if (cached_terminal_charset == not_computed)
        cached_terminal_charset = terminal_charset_from_name(system_codepage_name());
    return cached_terminal_charset;
}

void set_standard_output_codepage_query(const char *(*output_codepage_name)()) {
    registered_output_codepage_name = output_codepage_name;
}

// An explicit dump code page wins and is not cached. Next comes the page of standard output,
// looked up once, or the console's page when no query is registered.
int command_line_charset() {
    if (dump_codepage != -1) return dump_codepage;
    // Standard output may be in another page than the console: in a UTF-8 locale the console shows
    // a national page, while bytes written to standard output reach the terminal unconverted.
    if (!registered_output_codepage_name) return default_terminal_charset();
    if (cached_output_charset == not_computed)
        cached_output_charset = terminal_charset_from_name(registered_output_codepage_name());
    return cached_output_charset;
}

char *system_error_text(int error) {
    // strerrordesc_np knows socket errors too and has no text (nullptr) for unknown numbers.
    const char *text = strerrordesc_np(error);
    if (!text) text = "Unknown error";
    // The block size is the smallest power of two from 32 up that holds the text and its NUL: 13
    // characters take 32 bytes, 40 take 64. The copy gives the caller a block of its own, since
    // the library's description must not be freed.
    std::size_t length = std::strlen(text), size = 32;
    while (size < length + 1) size *= 2;
    char *block = static_cast<char *>(mem_alloc(size));
    std::memcpy(block, text, length + 1);
    return block;
}

// The cache pointers are cleared without being freed, so after any translation free_translations
// has to run before this is called again.
void init_translations() {
    for (auto &row : translation_cache)
        for (auto &cache : row) cache = nullptr;
    select_language(-1);
}

void free_translations() {
    for (int language = 0; language < language_count; ++language) {
        for (auto &cache : translation_cache[language]) {
            if (!cache) continue;
            for (int n = 0; n < text_count; ++n) {
                const char *text = cache[n];
                // Only converted copies belong to the cache. Entries that point into the
                // language's table, the English table or the empty fallback text must not be
                // freed.
                if (text && text != languages[language][n] && text != languages[english_language][n] &&
                    text != english_entry(n))
                    mem_free(const_cast<char *>(text));
            }
            mem_free(cache);
            cache = nullptr;
        }
    }
}

// free_translations recognises table texts by comparing with the tables in use, so the cache must
// be emptied before switching. Otherwise texts of the old tables would be taken for heap copies
// and freed.
void use_language_tables_for_tests(const char *const *const *tables) {
    languages = tables ? tables : language_table;
}

// The language option and current_texts_codepage stay as they are, so select_language has to run
// afterwards for the code page to follow a new default.
void reset_language_choices_for_tests() {
    cached_default_language = not_computed;
    cached_terminal_charset = not_computed;
    cached_output_charset = not_computed;
}

} // namespace norvo
