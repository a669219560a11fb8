// Turning text that the user typed into a URL: complete URLs pass, others get a guessed scheme
// (a host name with a known top-level domain, an FTP site, a user@host, a drive letter or a local
// file name made absolute against the current directory).
#include <cstring>

#include "core/memory.h"
#include "core/strings.h"
#include "net/public_suffix.h"
#include "net/url.h"

namespace norvo {

namespace {

// Passing null for the parts asks split_url for the syntax check alone.
bool splits(const char *url) {
    return !split_url(url, nullptr);
}

char *join(const char *a, const char *b) {
    char *out = str_new();
    int length = 0;
    str_append(&out, &length, a);
    str_append(&out, &length, b);
    return out;
}

bool is_letter(unsigned char c) {
    // Setting bit 0x20 folds upper case onto lower; '@' and '[' land just outside the range 'a' to
    // 'z'.
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

// Scheme guessing for text that does not split as it is; null when nothing fits.
char *guess_url(const char *text) {
    // Taken from the typed text, before a prefix with its own slashes is added.
    bool has_slash = std::strchr(text, '/') != nullptr;
    const char *prefix = "file://";
    bool add_slash = false;
    bool ftp_applies = true;
    char *direct = nullptr;
    // The first of these four characters picks the branch. With none of them, first points at the
    // NUL and the text stays a local file name.
    const char *first = text + std::strcspn(text, ".:/@");
    // Tested before the colon, because a bracketed IPv6 address is full of colons that would look
    // like the end of a scheme.
    if (text[0] == '[' && std::strchr(text, ']')) {
        prefix = "http://";
        add_slash = true;
    } else if (*first == ':') {
        const char *at = std::strchr(text, '@');
        const char *slash = std::strchr(text, '/');
        // An '@' ahead of any slash means "user:password@host", not a scheme.
        if (at && (!slash || at < slash)) {
            prefix = "ftp://";
            add_slash = true;
        } else if (first == text + 1) {
            ftp_applies = false; // a drive letter
        } else {
            ftp_applies = false;
            char *out = str_new();
            int length = 0;
            str_append_bytes(&out, &length, text, static_cast<int>(first + 1 - text));
            str_append(&out, &length, "//");
            str_append(&out, &length, first + 1);
            if (!splits(out)) str_append_char(&out, &length, '/');
            direct = out;
        }
    } else if (*first == '.' && text[0] != '.') {
        // The port and path are left out of the test: in "example.com:8080/x" the host is 11 bytes
        // long and its last label is "com". A last label that is no known top-level domain, as in
        // "notes.txt", leaves the file prefix in place.
        std::size_t host_length = std::strcspn(text, ":/");
        const char *label = static_cast<const char *>(memrchr(text, '.', host_length));
        label = label ? label + 1 : text;
        char *tld = mem_dupz(label, host_length - static_cast<std::size_t>(label - text));
        if (looks_like_tld(tld)) {
            prefix = "http://";
            add_slash = true;
        }
        mem_free(tld);
    } else if (*first == '@') {
        prefix = "ftp://";
        add_slash = true;
    }
    if (ftp_applies && !url_prefix_differs(text, "ftp.")) {
        prefix = "ftp://";
        add_slash = true;
    }
    char *url = direct ? direct : join(prefix, text);
    // Only a text without any slash gets one, so a typed path is not altered.
    if (add_slash && !has_slash) {
        char *with = join(url, "/");
        mem_free(url);
        url = with;
    }
    // Each guess has to split, including one with a scheme that the protocol table does not know.
    if (!splits(url)) {
        mem_free(url);
        return nullptr;
    }
    return url;
}

// "file://name" relative to the current directory. Bytes that would change what the URL means
// ('%', '#', '?') or that are not printable ASCII are escaped in the directory.
char *make_file_url_absolute(char *url, const char *directory) {
    const char *rest = url + 7;
    std::size_t host_length = std::strcspn(rest, "/\\");
    char *host = mem_dupz(rest, host_length);
    int own = is_own_host_name(host);
    mem_free(host);
    if (own) {
        // Closes the gap left by this machine's own name, so the path follows the slashes
        // directly. The ranges overlap, hence memmove, and the 1 carries the NUL along.
        std::memmove(url + 7, rest + host_length, std::strlen(rest + host_length) + 1);
        return url;
    }
    // A drive letter makes the path absolute only when a separator follows the colon.
    if (is_letter(static_cast<unsigned char>(rest[0])) && rest[1] == ':' &&
        is_path_separator(static_cast<unsigned char>(rest[2])))
        return url;
    static const char hex[] = "0123456789ABCDEF";
    char *out = str_new();
    int length = 0;
    str_append(&out, &length, "file://");
    // A directory "/a#b" is written "/a%23b". The typed rest is appended unescaped, since it is
    // already part of a URL.
    for (const char *d = directory; *d; ++d) {
        auto c = static_cast<unsigned char>(*d);
        if (c < 0x20 || c > 0x7E || c == '%' || c == '#' || c == '?') {
            str_append_char(&out, &length, '%');
            str_append_char(&out, &length, static_cast<unsigned char>(hex[c >> 4]));
            str_append_char(&out, &length, static_cast<unsigned char>(hex[c & 15]));
        } else {
            str_append_char(&out, &length, c);
        }
    }
    // Needs a directory of at least one byte, which the caller ensures. A root "/" gets no second
    // slash.
    if (!is_path_separator(static_cast<unsigned char>(directory[std::strlen(directory) - 1])))
        str_append_char(&out, &length, '/');
    str_append(&out, &length, rest);
    mem_free(url);
    return out;
}

} // namespace

// Returns a heap URL for the caller to free, or null when the text cannot become one.
char *url_from_user_text(const char *text, const char *current_directory) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
    std::size_t n = std::strlen(text);
    while (n && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\n' || text[n - 1] == '\r'))
        --n;
    char *typed = mem_dupz(text, n);
    char *url = nullptr;
    // The internal keys of proxied connections are not accepted as typed addresses.
    if (is_proxy_key(typed)) {
        mem_free(typed);
        return nullptr;
    }
    if (splits(typed)) {
        url = mem_strdup(typed);
    } else if (std::strchr(typed, 1)) {
        mem_free(typed);
        return nullptr;
    } else {
        if (std::strstr(typed, "://")) {
            const char *hash = std::strrchr(typed, '#');
            std::size_t at = hash && !std::strchr(hash, '/') ? static_cast<std::size_t>(hash - typed) : n;
            char *fixed = str_new();
            int length = 0;
            str_append_bytes(&fixed, &length, typed, static_cast<int>(at));
            str_append_char(&fixed, &length, '/');
            str_append(&fixed, &length, typed + at);
            if (splits(fixed))
                url = fixed;
            else
                mem_free(fixed);
        }
        if (!url) url = guess_url(typed);
    }
    mem_free(typed);
    if (!url) return nullptr;
    if (has_high_bytes(url)) {
        // Host names are turned into punycode here; a name that cannot be encoded rejects the
        // whole text.
        char *ascii = url_host_to_ascii(url, 0);
        mem_free(url);
        if (!ascii) return nullptr;
        url = ascii;
    }
    if (current_directory && *current_directory && !url_prefix_differs(url, "file://"))
        url = make_file_url_absolute(url, current_directory);
    return normalize_url(url);
}

int url_text_has_password(const char *text) {
    char *url = url_from_user_text(text, "/");
    // Text that gives no URL is reported as having a password, because none can be ruled out.
    if (!url) return 1;
    url_parts p;
    // An empty password, as in "user:@host", counts as none. The parts point into url, so they are
    // read before it is freed.
    int has = !split_url(url, &p) && p.password && p.password_length > 0;
    mem_free(url);
    return has;
}

} // namespace norvo
