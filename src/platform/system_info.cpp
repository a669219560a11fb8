// Answers on Linux to the questions the program asks DOS: the country code, the active code page, the
// display adapter, and random bytes for the TLS seed.
#include "platform/system_info.h"

#include "core/strings.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <string_view>
#include <strings.h>
#include <sys/random.h>

namespace norvo {

namespace {

// The charset part of the locale the environment names ("cs_CZ.ISO-8859-2" -> "ISO-8859-2"), for a
// locale that this system has not installed; the C locale's charset when none is named.
void charset_from_environment(char *name, std::size_t size) {
    for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *value = std::getenv(variable);
        if (!value || !*value) continue;
        const char *dot = std::strchr(value, '.');
        if (!dot) break;
        copy_bounded(name, dot + 1, size);
        if (char *at = std::strchr(name, '@')) *at = 0;
        return;
    }
    copy_bounded(name, "ANSI_X3.4-1968", size);
}

// The DOS code page of a language and territory, for the console in a UTF-8 locale: DOS showed the
// national page that it had set for the country. Only pages the program has are listed (Turkish
// 857, Baltic 775, Hebrew 862 and the like are not among them); a locale without a row, or without
// a territory (C.UTF-8), gets 437, the page of the United States.
struct locale_page_row {
    std::string_view page;
    std::string_view locales; // languages, or language_TERRITORY where the territory decides
};

constexpr locale_page_row locale_page_table[] = {
    // Western Europe; English only in the British Isles (elsewhere 437, as in the United States).
    {"850", "en_GB en_IE de fr it es pt nl da sv nb nn no fi is ga ca eu gl lb fy br oc fo af"},
    {"852", "cs sk pl hu sl hr bs ro sq"}, // Central Europe
    {"866", "ru be bg"},                   // Cyrillic
    {"1125", "uk"},                        // Ukrainian (RUSCII)
    {"737", "el"},                         // Greek
};

// Whether the blank-separated list holds the word.
bool list_holds(std::string_view list, std::string_view word) {
    while (!list.empty()) {
        std::size_t blank = list.find(' ');
        if (list.substr(0, blank) == word) return true;
        if (blank == std::string_view::npos) break;
        list.remove_prefix(blank + 1);
    }
    return false;
}

constexpr std::string_view default_locale_page = "437";

// The locale the environment names for character types: LC_ALL, LC_CTYPE, then LANG.
const char *ctype_locale_name() {
    for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *value = std::getenv(variable);
        if (value && *value) return value;
    }
    return "";
}

bool is_utf8_charset(const char *charset) {
    return !strcasecmp(charset, "UTF-8") || !strcasecmp(charset, "utf8");
}

} // namespace

std::string_view dos_codepage_of_locale(std::string_view locale) {
    // language[_territory][.charset][@modifier]
    std::string_view name = locale.substr(0, locale.find_first_of(".@"));
    std::size_t underscore = name.find('_');
    if (underscore == std::string_view::npos || underscore + 1 == name.size()) return default_locale_page;
    for (std::string_view word : {name, name.substr(0, underscore)})
        for (const locale_page_row &row : locale_page_table)
            if (list_holds(row.locales, word)) return row.page;
    return default_locale_page;
}

int dos_country_code() {
    return -1;
}

const char *dos_standard_output_codepage_name() {
    static char name[64];
    // The program's own locale stays "C"; the environment's charset is read through a private locale
    // object so that no global setting changes.
    locale_t environment = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (!environment) {
        charset_from_environment(name, sizeof name);
        return name;
    }
    copy_bounded(name, nl_langinfo_l(CODESET, environment), sizeof name);
    freelocale(environment);
    return name;
}

const char *dos_active_codepage_name() {
    const char *charset = dos_standard_output_codepage_name();
    if (!is_utf8_charset(charset)) return charset;
    // The console converts its cells to UTF-8 itself, so a UTF-8 locale shows the national page.
    static char page[8];
    std::string_view number = dos_codepage_of_locale(ctype_locale_name());
    std::size_t n = number.size() < sizeof page - 1 ? number.size() : sizeof page - 1;
    std::memcpy(page, number.data(), n);
    page[n] = 0;
    return page;
}

int dos_has_mono_adapter() {
    return 0;
}

std::size_t fill_random_bytes(void *buffer, std::size_t length) {
    auto *p = static_cast<unsigned char *>(buffer);
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = getrandom(p + done, length - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

} // namespace norvo
