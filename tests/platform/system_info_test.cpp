// The DOS queries on Linux: the console's code page of a locale (a national DOS page in a UTF-8
// locale, the locale's charset otherwise) and the page of standard output.
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/codepages.h"

namespace norvo {
namespace {

TEST(LocaleCodepage, LanguageAndTerritoryChooseTheDosPage) {
    const struct {
        const char *locale, *page;
    } cases[] = {
        {"en_US.UTF-8", "437"},
        {"C.UTF-8", "437"},
        {"C.utf8", "437"},
        {"", "437"},
        {"en_GB.UTF-8", "850"},
        {"en_IE.UTF-8", "850"},
        {"en_AU.UTF-8", "437"},
        {"de_DE.UTF-8", "850"},
        {"de_AT.utf8", "850"},
        {"fr_CA.UTF-8", "850"},
        {"pt_BR.UTF-8", "850"},
        {"sv_FI.UTF-8", "850"},
        {"ca_ES.UTF-8@valencia", "850"},
        {"cs_CZ.UTF-8", "852"},
        {"pl_PL.UTF-8", "852"},
        {"hu_HU.UTF-8", "852"},
        {"ru_RU.UTF-8", "866"},
        {"bg_BG.UTF-8", "866"},
        {"uk_UA.UTF-8", "1125"},
        {"el_GR.UTF-8", "737"},
        {"el_CY.UTF-8", "737"},
        // Pages the program lacks (Turkish 857, Baltic 775, Hebrew 862): the default.
        {"tr_TR.UTF-8", "437"},
        {"lt_LT.UTF-8", "437"},
        {"he_IL.UTF-8", "437"},
        // Without a territory: the default, whatever the language.
        {"de.UTF-8", "437"},
        {"de_.UTF-8", "437"},
        {"deu_DE.UTF-8", "437"},
    };
    for (const auto &c : cases) EXPECT_EQ(dos_codepage_of_locale(c.locale), c.page) << c.locale;
}

TEST(LocaleCodepage, EveryPageOfTheTableIsOneTheProgramHas) {
    init_utf8_codepage_index();
    const struct {
        const char *number, *page;
    } cases[] = {{"437", "cp437"}, {"850", "cp850"},      {"852", "cp852"},
                 {"866", "cp866"}, {"1125", "x-cp866-u"}, {"737", "cp737"}};
    for (const auto &c : cases) {
        int page = find_codepage_by_name(c.number);
        ASSERT_GE(page, 0) << c.number;
        EXPECT_STREQ(codepage_primary_alias(page), c.page) << c.number;
    }
}

// LC_ALL decides, as the C library's locale rules say; the console answer is a page number in a
// UTF-8 locale and the charset otherwise, standard output always the charset.
TEST(LocaleCodepage, ConsoleAndStandardOutputPagesOfTheEnvironment) {
    const char *old = std::getenv("LC_ALL");
    std::string saved = old ? old : "";
    const struct {
        const char *lc_all, *console, *output;
    } cases[] = {
        {"C.UTF-8", "437", "UTF-8"},
        {"de_DE.UTF-8", "850", "UTF-8"}, // also when the locale is not installed
        {"C", "ANSI_X3.4-1968", "ANSI_X3.4-1968"},
        {"POSIX", "ANSI_X3.4-1968", "ANSI_X3.4-1968"},
    };
    for (const auto &c : cases) {
        setenv("LC_ALL", c.lc_all, 1);
        EXPECT_STREQ(dos_active_codepage_name(), c.console) << c.lc_all;
        EXPECT_STREQ(dos_standard_output_codepage_name(), c.output) << c.lc_all;
    }
    if (old)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

} // namespace
} // namespace norvo
