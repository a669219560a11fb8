// User-interface texts: text ids, the translation cache per language and code page, the fallback to
// English, the choice of the language (country code, LANG) and of the console's code page.
#include "core/texts.h"

#include "core/codepages.h"
#include "core/memory.h"
#include "data/language_tables.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace norvo {
namespace {

// These are row numbers in language_table. A row inserted before one of them shifts it, along with
// the bare numbers used in the case tables below.
constexpr int czech = 6, english = 9, norwegian = 20, polish = 21, swiss_german = 29;
// Code page indexes are a separate number space from the languages: 20 is cp437 here and Norwegian
// above.
constexpr int latin2 = 2, cp437 = 20, cp850 = 22, cp852 = 23, ascii = 0, utf8 = 34;

// Restores LANG after a test changes it.
class saved_lang {
  public:
    // The value is copied into a string because a later setenv may invalidate the pointer getenv
    // returned. had_ keeps an unset LANG apart from an empty one.
    saved_lang() {
        const char *v = std::getenv("LANG");
        had_ = v != nullptr;
        if (v) value_ = v;
    }
    ~saved_lang() {
        if (had_)
            setenv("LANG", value_.c_str(), 1);
        else
            unsetenv("LANG");
    }

  private:
    bool had_ = false;
    std::string value_;
};

class TextsTest : public ::testing::Test {
  protected:
    // The language choices are reset because default_language() keeps its first answer. Without
    // the reset, a test could see a language chosen under an earlier LANG.
    void SetUp() override {
        init_utf8_codepage_index();
        reset_language_choices_for_tests();
        init_translations();
    }
    // Undoes the global state a test may have changed: the installed tables, the selected language
    // and dump_codepage, where -1 means no page was chosen. The tables stay installed until here,
    // after the test body has returned, so they must outlive that body.
    void TearDown() override {
        free_translations();
        use_language_tables_for_tests(nullptr);
        select_language(-1);
        dump_codepage = -1;
        reset_language_choices_for_tests();
        free_charset_maps();
    }
};

TEST_F(TextsTest, OrdinaryTextsPassThrough) {
    const char *text = "Not an id";
    // EXPECT_EQ on two char pointers compares addresses, so this checks that the very same pointer
    // comes back, not an equal copy.
    EXPECT_EQ(translate_text(text, nullptr), text);
    EXPECT_EQ(english_text(text), text);
    EXPECT_EQ(text_number(text), -1);
    // Valid ids are the addresses text_id_block + 0 to text_id_block + text_count - 1. This is the
    // first address past them.
    EXPECT_EQ(text_number(text_id_block + text_count), -1);
    const char before[2] = {};
    EXPECT_EQ(text_number(before + 1), -1);
}

// An id is an address inside text_id_block, and its offset from the start is the text number.
// text_select_syscall, for instance, is text_id_block + 5.
TEST_F(TextsTest, IdsNameTheirTexts) {
    EXPECT_EQ(text_number(text_charset), 0);
    EXPECT_EQ(text_number(text_select_syscall), 5);
    EXPECT_EQ(text_number(text_id_block + text_count - 1), text_count - 1);
    EXPECT_STREQ(english_text(text_select_syscall), "Select syscall");
    select_language(english);
    EXPECT_STREQ(translate_text(text_select_syscall, nullptr), "Select syscall");
    EXPECT_STREQ(translate_text(text_accept_language, nullptr), "en");
    // A number that has no text yet gives the empty text rather than a null pointer.
    EXPECT_STREQ(translate_text(text_id_block + text_count - 1, nullptr), "");
}

TEST_F(TextsTest, LanguageTableRows) {
    EXPECT_EQ(count_languages(), 33);
    // Columns 0 and 4 are code page names, 1 is the display name, 2 the Accept-Language value and
    // 3 a comma-separated list of locales.
    const struct {
        int row;
        const char *texts[5];
    } rows[] = {
        {0, {"us-ascii", "Bahasa Indonesian", "id", "id_ID", "ISO-8859-1"}},
        {2, {"ISO-8859-1", "Brazilian Portuguese", "pt-BR,pt;q=0.9", "pt_BR,pt_PT", "ISO-8859-1"}},
        {6, {"iso8859-2", "Czech", "cs,sk;q=0.5", "cs_CZ", "ISO-8859-2"}},
        {9,
         {"us-ascii", "English", "en", "en_US,en_GB,en_AU,en_CA,en_IN,en_IE,en_MT,en_NZ,en_PH,en_SG,en_ZA",
          "ISO-8859-1"}},
        {25, {"iso-8859-5", "Serbian", "sr", "sr_RS,sr_BA,sr_ME,sr_CS", "UTF-8"}},
        {29, {"ISO-8859-1", "Swiss German", "de-CH,de;q=0.9", "de_CH,de_DE,de_AT,de_LU", "ISO-8859-1"}},
        {32, {"ISO-8859-2", "Upper Sorbian", "hsb", "hsb_DE", "ISO-8859-2"}},
    };
    for (const auto &r : rows)
        for (int i = 0; i < 5; ++i) EXPECT_STREQ(language_table[r.row][i], r.texts[i]) << r.row << " " << i;
    // Every language names a code page that exists, and each can be selected.
    for (int language = 0; language < count_languages(); ++language) {
        EXPECT_GE(find_codepage_by_name(language_table[language][0]), 0) << language;
        EXPECT_GE(find_codepage_by_name(language_table[language][4]), 0) << language;
        select_language(language);
        EXPECT_EQ(current_language(), language);
    }
    // -1 stands for no explicit choice, so it has a display name of its own instead of indexing
    // the table.
    EXPECT_STREQ(language_display_name(-1), "default");
    EXPECT_STREQ(language_display_name(czech), "Czech");
}

TEST_F(TextsTest, EnglishIsNeverConverted) {
    select_language(english);
    const char *own = language_table[english][5];
    // The comparison is by address: whatever the page, the table's own string must be returned,
    // not a converted copy.
    for (int page : {ascii, latin2, cp852, utf8})
        EXPECT_EQ(translate_text_to_codepage(text_select_syscall, page), own);
}

TEST_F(TextsTest, MissingTextsFallBackToEnglishUnconverted) {
    // Subtracting text_id_block turns the id into its column, so the expected value is the pointer
    // in the English row itself.
    select_language(polish);
    // Program data that the Polish table leaves to English.
    EXPECT_EQ(translate_text_to_codepage(text_http_100, cp852), language_table[english][text_http_100 - text_id_block]);
    EXPECT_STREQ(translate_text_to_codepage(text_language_name, cp852), "Polish");
}

// A small set of tables in which Czech has texts of its own, in ISO 8859-2.
struct test_tables {
    // The zero initialisation matters: an entry left null means that the language lacks that text,
    // which is what triggers the fallback to English.
    const char *texts[language_count][text_count] = {};
    // The rows point into this same object, so a copy of it would still refer to the original's
    // texts.
    const char *const *rows[language_count];
    test_tables() {
        for (int language = 0; language < language_count; ++language) {
            // Texts 0 to 4 are copied for each language because they hold its page names, display
            // name and locales, and selecting a language needs its charset name.
            for (int n = 0; n < 5; ++n) texts[language][n] = language_table[language][n];
            rows[language] = texts[language];
        }
        for (int n = 5; n < text_count; ++n) texts[english][n] = language_table[english][n];
        // The literal is split because a hex escape swallows every hex digit that follows. Joined,
        // \xE8 and the "e" of "ekat" would be read as a single escape.
        texts[czech][5] = "Syst\xE9mov\xE9 vol\xE1n\xED \xE8"
                          "ekat";
        texts[czech][6] = "plain ascii";
        texts[czech][7] = "A &amp; B";
        texts[english][8] = "Only in English";
    }
};

TEST_F(TextsTest, CzechTextsAreConvertedOncePerCodePage) {
    // Static, because TearDown uninstalls the tables only after this function has returned.
    static test_tables tables;
    use_language_tables_for_tests(tables.rows);
    select_language(czech);
    const char *id = text_id_block + 5;
    const char *first = translate_text_to_codepage(id, cp852);
    // Four different letters change: E9 becomes 82, E1 becomes A0, ED becomes A1 and E8 becomes
    // 9F. The split before "ekat" keeps the last escape from taking in the "e".
    EXPECT_STREQ(first, "Syst\x82mov\x82 vol\xA0n\xA1 \x9F"
                        "ekat");
    // A different address shows that the conversion made a new string and did not overwrite the
    // table's text.
    EXPECT_NE(first, tables.texts[czech][5]);
    // The same address on the second call shows that the cached conversion is returned, not a
    // fresh one.
    EXPECT_EQ(translate_text_to_codepage(id, cp852), first);
    // In the texts' own page nothing is converted.
    EXPECT_EQ(translate_text_to_codepage(id, latin2), tables.texts[czech][5]);
    // On a 7-bit terminal the letters are approximated.
    EXPECT_STREQ(translate_text_to_codepage(id, ascii), "Systemove volani cekat");
    // A text that conversion leaves alone is the table's own.
    EXPECT_EQ(translate_text_to_codepage(text_id_block + 6, cp852), tables.texts[czech][6]);
    // Character references in texts are decoded.
    EXPECT_STREQ(translate_text_to_codepage(text_id_block + 7, cp852), "A & B");
    // A text Czech lacks is the English one.
    EXPECT_EQ(translate_text_to_codepage(text_id_block + 8, cp852), tables.texts[english][8]);
    // Changing the language keeps the cache.
    select_language(english);
    select_language(czech);
    EXPECT_EQ(translate_text_to_codepage(id, cp852), first);
}

TEST_F(TextsTest, TranslateTextWithoutTerminalUsesSevenBitAscii) {
    static test_tables tables;
    use_language_tables_for_tests(tables.rows);
    select_language(czech);
    // With no terminal to name a page, the result equals the conversion to ascii in the previous
    // test.
    EXPECT_STREQ(translate_text(text_id_block + 5, nullptr), "Systemove volani cekat");
}

TEST_F(TextsTest, LanguageFromLocale) {
    // The first row containing a locale is not enough: row 2 also lists pt_PT and row 29 also
    // lists de_DE, yet these must give 22 and 14. Encoding and modifier suffixes do not count, nor
    // does letter case, and -1 means no language matched.
    const struct {
        const char *locale;
        int want;
    } cases[] = {
        {"de_CH.ISO8859-1", swiss_german},
        {"de_DE.UTF-8", 14},
        {"pt_BR", 2},
        {"pt_PT", 22},
        {"cs_CZ", czech},
        {"cs_CZ.ISO-8859-2", czech},
        {"en", english},
        {"en_GB.UTF-8", english},
        {"nn_NO.UTF-8", norwegian},
        {"NN_no", norwegian},
        {"sr_RS@latin", 25},
        {"hsb_DE", 32},
        {"sk_SK", 26},
        {"es_MX.UTF-8", 27},
        {"C", -1},
        {"POSIX", -1},
        {"", -1},
        {"xx_YY", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(language_from_locale(c.locale), c.want) << c.locale;
}

TEST_F(TextsTest, CountryCodes) {
    // Unassigned codes such as 5 give -1, and so do values outside the table's range: 0, -1 and
    // 1000.
    const struct {
        int code, want;
    } cases[] = {{42, czech}, {41, swiss_german}, {1, english},    {593, 27},
                 {55, 2},     {351, 22},          {47, norwegian}, {5, -1},
                 {0, -1},     {-1, -1},           {1000, -1}};
    for (const auto &c : cases) EXPECT_EQ(lookup_country_language(c.code), c.want) << c.code;
    // Every row of the country table names a language that exists.
    for (int code : {1,  2,  3,  4,   7,   27,  30,  31,  32,  33,  34,  36,  38,  39,  40,  41,
                     42, 43, 44, 45,  46,  47,  48,  49,  52,  54,  55,  56,  57,  58,  61,  64,
                     65, 90, 99, 351, 353, 354, 358, 359, 371, 372, 381, 384, 385, 421, 422, 593})
        EXPECT_GE(lookup_country_language(code), 0) << code;
}

TEST_F(TextsTest, DefaultLanguageComesFromLang) {
    // Restoring happens in the destructor, so LANG is put back however the test ends.
    saved_lang keep;
    const struct {
        const char *lang;
        int want;
    } cases[] = {{"nn_NO.UTF-8", norwegian}, {"cs_CZ.UTF-8", czech}, {"C", english}, {nullptr, english}};
    for (const auto &c : cases) {
        if (c.lang)
            setenv("LANG", c.lang, 1);
        else
            unsetenv("LANG");
        // Without this reset the second round would still get Norwegian, the cached answer of the
        // first.
        reset_language_choices_for_tests();
        // Selecting -1 makes current_language() follow the default, which is why both calls are
        // expected to agree.
        select_language(-1);
        EXPECT_EQ(default_language(), c.want) << (c.lang ? c.lang : "(unset)");
        EXPECT_EQ(current_language(), c.want);
    }
    // Computed once.
    setenv("LANG", "pl_PL", 1);
    // The last round left English cached, so Polish would appear here if LANG were read again.
    EXPECT_EQ(default_language(), english);
}

TEST_F(TextsTest, TerminalCharsetFromName) {
    // "UTF-8" gives 0, the 7-bit page, not the utf8 index. Unknown and empty names give the same
    // 0, so callers cannot tell these cases apart.
    const struct {
        const char *name;
        int want;
    } cases[] = {{"850", 22},    {"852", cp852}, {"UTF-8", 0}, {"ANSI_X3.4-1968", 0}, {"ISO-8859-2", latin2},
                 {"KOI8-R", 29}, {"bogus", 0},   {"", 0}};
    for (const auto &c : cases) EXPECT_EQ(terminal_charset_from_name(c.name), c.want) << c.name;
}

TEST_F(TextsTest, CommandLineCharset) {
    saved_lang keep;
    setenv("LANG", "C", 1);
    // The reset must follow the setenv, so that the terminal page is worked out under the new
    // LANG.
    reset_language_choices_for_tests();
    int terminal = default_terminal_charset();
    EXPECT_NE(terminal, utf8);
    EXPECT_EQ(command_line_charset(), terminal);
    // Any value other than -1 here takes precedence over the terminal's page.
    dump_codepage = cp852;
    EXPECT_EQ(command_line_charset(), cp852);
}

// In a UTF-8 locale the console shows a national page while standard output, whose bytes nothing
// converts, stays 7-bit ASCII; -codepage still chooses the dump's page.
TEST_F(TextsTest, StandardOutputHasItsOwnPageBesideTheConsole) {
    // These are static so that the lambdas can read them without captures. A lambda with captures
    // could not be converted to a plain function pointer.
    static const char *console_name = "";
    static const char *output_name = "";
    set_system_locale_queries([] { return -1; }, [] { return console_name; });
    set_standard_output_codepage_query([] { return output_name; });
    const struct {
        const char *console, *output;
        int terminal, command_line;
    } cases[] = {
        {"850", "UTF-8", cp850, 0},                   // de_DE.UTF-8
        {"437", "UTF-8", cp437, 0},                   // C.UTF-8
        {"ISO-8859-2", "ISO-8859-2", latin2, latin2}, // a single-byte locale: the same page
        {"ANSI_X3.4-1968", "ANSI_X3.4-1968", 0, 0},   // C
    };
    for (const auto &c : cases) {
        console_name = c.console;
        output_name = c.output;
        // Forces the queries to be asked again. Otherwise the pages found for the first row would
        // be kept for the later ones.
        reset_language_choices_for_tests();
        EXPECT_EQ(default_terminal_charset(), c.terminal) << c.console;
        EXPECT_EQ(command_line_charset(), c.command_line) << c.console;
        dump_codepage = cp852;
        EXPECT_EQ(command_line_charset(), cp852) << c.console;
        // Back to no choice, or the next row's command_line check would see cp852 instead of the
        // page derived from its names.
        dump_codepage = -1;
    }
    // TearDown does not touch these queries, so the test has to remove them itself to keep them
    // from later tests.
    set_system_locale_queries(nullptr, nullptr);
    set_standard_output_codepage_query(nullptr);
}

TEST_F(TextsTest, SystemErrorText) {
    const struct {
        int error;
        const char *want;
    } cases[] = {{ENOENT, "No such file or directory"},
                 {ECONNREFUSED, "Connection refused"},
                 {ENOTSOCK, "Socket operation on non-socket"},
                 {99999, "Unknown error"},
                 {-1, "Unknown error"}};
    for (const auto &c : cases) {
        // The returned string belongs to the caller and is released with mem_free, even when it is
        // only "Unknown error".
        char *text = system_error_text(c.error);
        EXPECT_STREQ(text, c.want);
        mem_free(text);
    }
}

} // namespace
} // namespace norvo

namespace norvo {
namespace {

// Tables whose Czech row names a code page that does not exist, and where no language answers "en".
struct broken_tables {
    const char *texts[language_count][text_count] = {};
    const char *const *rows[language_count];
    broken_tables() {
        for (int language = 0; language < language_count; ++language) {
            for (int n = 0; n < 5; ++n) texts[language][n] = language_table[language][n];
            // Overwrites the Accept-Language value in each row, the English one included, so a
            // search for "en" finds nothing.
            texts[language][2] = "zz";
            rows[language] = texts[language];
        }
        texts[czech][0] = "no-such-page";
    }
};

TEST(TextsDeathTest, UnknownCharsetOfALanguage) {
    static broken_tables tables;
    // The statement runs in a child process, so installing the broken tables there leaves the
    // parent's state alone and no cleanup is needed.
    EXPECT_EXIT(
        {
            use_language_tables_for_tests(tables.rows);
            select_language(czech);
        },
        ::testing::ExitedWithCode(127), "Unknown charset for language Czech\\.");
}

TEST(TextsDeathTest, NoDefaultLanguage) {
    // The child clears the cached choice first, because a default already computed would be
    // returned without a new search.
    static broken_tables tables;
    EXPECT_EXIT(
        {
            use_language_tables_for_tests(tables.rows);
            reset_language_choices_for_tests();
            default_language();
        },
        ::testing::ExitedWithCode(127), "default language 'english' not found");
}

} // namespace
} // namespace norvo
