// Stand-in until content types exist: the compressed-format extensions of URLs, and the type of an
// object from its head or the extension of its URL (built-in extensions only, no user rules).
#include "net/content_type.h"

#include <cstring>

#include "core/memory.h"
#include "core/strings.h"
#include "net/http_response.h"

namespace norvo {

namespace {

// The extension after the last '.' of the URL's last path segment: start and length, or null.
const char *url_extension(const char *url, std::size_t *n) {
    std::size_t end = std::strcspn(url, "\001?#");
    const char *dot = nullptr;
    for (std::size_t i = 0; i < end; ++i) {
        if (url[i] == '.') dot = url + i;
        if (url[i] == '/') dot = nullptr;
    }
    if (!dot) return nullptr;
    *n = static_cast<std::size_t>(url + end - dot - 1);
    return dot + 1;
}

bool extension_is(const char *extension, std::size_t n, const char *name) {
    return std::strlen(name) == n && !differs_nocase_n(extension, name, n);
}

} // namespace

int url_extension_names_encoding(const char *url) {
    static constexpr const char *extensions[] = {"gz", "tgz", "bz2",  "tbz", "tbz2", "z",
                                                 "xz", "txz", "lzma", "zst", "br"};
    std::size_t n = 0;
    const char *extension = url_extension(url, &n);
    if (!extension) return 0;
    for (const char *e : extensions)
        if (extension_is(extension, n, e)) return 1;
    return 0;
}

const char *type_from_extension(const char *url) {
    static constexpr struct {
        const char *extension;
        const char *type;
    } table[] = {
        {"html", "text/html"},  {"htm", "text/html"},   {"txt", "text/plain"}, {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"}, {"png", "image/png"},   {"gif", "image/gif"},  {"xbm", "image/x-xbitmap"},
        {"tif", "image/tiff"},  {"tiff", "image/tiff"},
    };
    std::size_t n = 0;
    const char *extension = url_extension(url, &n);
    if (!extension) return nullptr;
    for (const auto &row : table)
        if (extension_is(extension, n, row.extension)) return row.type;
    return nullptr;
}

int mime_is_html(const char *type) {
    return !compare_nocase(type, "text/html") || !differs_nocase_n(type, "application/xhtml", 17);
}

char *content_type_of(const char *head, const char *url) {
    char *field = head ? header_field_value(head, "Content-Type", nullptr) : nullptr;
    if (field) {
        field[std::strcspn(field, ";")] = 0;
        std::size_t n = std::strlen(field);
        while (n && static_cast<unsigned char>(field[n - 1]) <= ' ') field[--n] = 0;
        if (n) return field;
        mem_free(field);
    }
    const char *guess = type_from_extension(url);
    return mem_strdup(guess ? guess : "text/plain");
}

} // namespace norvo
