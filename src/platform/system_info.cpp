// Answers on Linux to the questions the program asks DOS: the country code, the active code page, the
// display adapter, and random bytes for the TLS seed.
#include "platform/system_info.h"

#include "core/strings.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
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

} // namespace

int dos_country_code() {
    return -1;
}

const char *dos_active_codepage_name() {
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
