// Stand-ins until URLs exist.
#include "net/url.h"

#include <cstring>

#include "core/memory.h"

namespace norvo {

char *punycode_host(const char *text, int length, const char *, int) {
    for (int i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return nullptr;
    return mem_dupz(text, static_cast<std::size_t>(length));
}

// "scheme://user:password@host...": a ':' before the '@' of the authority.
int url_text_has_password(const char *text) {
    const char *authority = std::strstr(text, "://");
    if (!authority) return 0;
    authority += 3;
    std::size_t end = std::strcspn(authority, "/?#");
    const char *at = static_cast<const char *>(std::memchr(authority, '@', end));
    if (!at) return 0;
    const char *colon =
        static_cast<const char *>(std::memchr(authority, ':', static_cast<std::size_t>(at - authority)));
    return colon && colon + 1 < at;
}

char *url_from_user_text(const char *, const char *) {
    return nullptr;
}

} // namespace norvo
