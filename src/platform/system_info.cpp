// DOS queries answered on Linux.
#include "platform/system_info.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <sys/random.h>

namespace norvo {

int dos_country_code() {
    return -1;
}

const char *dos_active_codepage_name() {
    static char name[64];
    // The program never calls setlocale for LC_CTYPE elsewhere; take the environment's charset for
    // this one question and put the "C" locale back, so that no other function changes behaviour.
    const char *previous = std::setlocale(LC_CTYPE, nullptr);
    char saved[64];
    std::strncpy(saved, previous ? previous : "C", sizeof saved - 1);
    saved[sizeof saved - 1] = 0;
    const char *result = "";
    if (std::setlocale(LC_CTYPE, "")) {
        const char *codeset = nl_langinfo(CODESET);
        if (codeset) {
            std::strncpy(name, codeset, sizeof name - 1);
            name[sizeof name - 1] = 0;
            result = name;
        }
    }
    std::setlocale(LC_CTYPE, saved);
    return result;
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
