// Stand-in until content types exist: the compressed-format extensions of URLs.
#include "net/content_type.h"

#include <cstring>

#include "core/strings.h"

namespace norvo {

int url_extension_names_encoding(const char *url) {
    static constexpr const char *extensions[] = {"gz", "tgz", "bz2",  "tbz", "tbz2", "z",
                                                 "xz", "txz", "lzma", "zst", "br"};
    std::size_t end = std::strcspn(url, "\001?#");
    const char *dot = nullptr;
    for (std::size_t i = 0; i < end; ++i) {
        if (url[i] == '.') dot = url + i;
        if (url[i] == '/') dot = nullptr;
    }
    if (!dot) return 0;
    auto n = static_cast<std::size_t>(url + end - dot - 1);
    for (const char *e : extensions)
        if (std::strlen(e) == n && !differs_nocase_n(dot + 1, e, n)) return 1;
    return 0;
}

} // namespace norvo
