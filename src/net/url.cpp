// The protocol table, splitting URLs into parts and copying the parts, the small predicates over URL
// text, proxy selection and connection keys, and the access classes of documents.
#include "net/url.h"

#include <unistd.h>

#include <cstring>

#include "core/memory.h"
#include "core/options.h"
#include "core/strings.h"
#include "net/data_url.h"
#include "net/external_handlers.h"
#include "net/finger.h"
#include "net/ftp.h"
#include "net/http_request.h"
#include "net/local_file.h"
#include "net/states.h"

namespace norvo {

// A row without a connect handler (the external protocols) is never fetched: a fetch of such a URL
// ends with "Bad URL syntax".
const protocol_row protocol_table[] = {
    {.name = "data",
     .default_port = 0,
     .connect = data_protocol_handler,
     .external = nullptr,
     .no_authority = 1,
     .needs_double_slash = 0,
     .needs_path_slash = 0,
     .accepts_post = 0,
     .not_proxyable = 0},
    {.name = "file",
     .default_port = 0,
     .connect = file_protocol_handler,
     .external = nullptr,
     .no_authority = 1,
     .needs_double_slash = 1,
     .needs_path_slash = 0,
     .accepts_post = 0,
     .not_proxyable = 1},
    {.name = "https",
     .default_port = 443,
     .connect = https_protocol_handler,
     .external = nullptr,
     .no_authority = 0,
     .needs_double_slash = 1,
     .needs_path_slash = 1,
     .accepts_post = 1,
     .not_proxyable = 0},
    {.name = "http",
     .default_port = 80,
     .connect = http_protocol_handler,
     .external = nullptr,
     .no_authority = 0,
     .needs_double_slash = 1,
     .needs_path_slash = 1,
     .accepts_post = 1,
     .not_proxyable = 0},
    {.name = "proxy",
     .default_port = 3128,
     .connect = proxy_protocol_handler,
     .external = nullptr,
     .no_authority = 0,
     .needs_double_slash = 1,
     .needs_path_slash = 1,
     .accepts_post = 1,
     .not_proxyable = 0},
    {.name = "ftp",
     .default_port = 21,
     .connect = ftp_protocol_handler,
     .external = nullptr,
     .no_authority = 0,
     .needs_double_slash = 1,
     .needs_path_slash = 1,
     .accepts_post = 0,
     .not_proxyable = 0},
    {.name = "finger",
     .default_port = 79,
     .connect = finger_protocol_handler,
     .external = nullptr,
     .no_authority = 0,
     .needs_double_slash = 1,
     .needs_path_slash = 1,
     .accepts_post = 0,
     .not_proxyable = 0},
    {.name = "mailto",
     .default_port = 0,
     .connect = nullptr,
     .external = mailto_handler,
     .no_authority = 0,
     .needs_double_slash = 0,
     .needs_path_slash = 0,
     .accepts_post = 0,
     .not_proxyable = 0},
    {.name = "telnet",
     .default_port = 0,
     .connect = nullptr,
     .external = telnet_handler,
     .no_authority = 0,
     .needs_double_slash = 0,
     .needs_path_slash = 0,
     .accepts_post = 0,
     .not_proxyable = 1},
    {.name = "tn3270",
     .default_port = 0,
     .connect = nullptr,
     .external = tn3270_handler,
     .no_authority = 0,
     .needs_double_slash = 0,
     .needs_path_slash = 0,
     .accepts_post = 0,
     .not_proxyable = 1},
    {.name = "mms",
     .default_port = 0,
     .connect = nullptr,
     .external = mms_handler,
     .no_authority = 1,
     .needs_double_slash = 0,
     .needs_path_slash = 1,
     .accepts_post = 0,
     .not_proxyable = 1},
    {.name = "magnet",
     .default_port = 0,
     .connect = nullptr,
     .external = magnet_handler,
     .no_authority = 1,
     .needs_double_slash = 0,
     .needs_path_slash = 0,
     .accepts_post = 0,
     .not_proxyable = 1},
    {.name = nullptr,
     .default_port = 0,
     .connect = nullptr,
     .external = nullptr,
     .no_authority = 0,
     .needs_double_slash = 0,
     .needs_path_slash = 0,
     .accepts_post = 0,
     .not_proxyable = 0},
};

namespace {

// The scheme is not null-terminated, so the length must match as well as the letters: "http"
// before a colon cannot pick the https row, and "HTTP" finds http because case is ignored.
const protocol_row *find_row(const char *scheme, std::size_t length) {
    for (const protocol_row *row = protocol_table; row->name; ++row)
        if (std::strlen(row->name) == length && !differs_nocase_n(row->name, scheme, length)) return row;
    return nullptr;
}

// Control bytes in a host would reach request lines, Host: fields, CONNECT and SOCKS unescaped.
bool host_bytes_acceptable(const char *host, std::size_t length) {
    // Bytes from 0x80 up pass, and so does an empty host, for which the loop never runs. The cast
    // matters: with a signed char those high bytes would compare below 0x20 and be refused.
    for (std::size_t i = 0; i < length; ++i) {
        auto c = static_cast<unsigned char>(host[i]);
        if (c <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

char *copy_part(const char *bytes, int length) {
    return mem_dupz(bytes, static_cast<std::size_t>(length));
}

} // namespace

// Looks at nothing but the text before the first colon, so a row here does not mean the rest of
// the URL is well formed; split_url decides that. Null for null text, text without a colon or an
// unknown scheme.
const protocol_row *url_protocol_row(const char *url) {
    if (!url) return nullptr;
    const char *colon = std::strchr(url, ':');
    return colon ? find_row(url, static_cast<std::size_t>(colon - url)) : nullptr;
}

namespace {

int split_into(const char *url, url_parts &p);

} // namespace

// A failed split leaves no part half filled in.
int split_url(const char *url, url_parts *parts) {
    // With null parts the split still runs on a local copy, so callers can use the function purely
    // as a validity test.
    url_parts local;
    url_parts &p = parts ? *parts : local;
    if (!split_into(url, p)) return 0;
    // split_into fills the parts as it goes and may fail late, for instance on a bad port after
    // user and host are set, hence the second clearing.
    p = url_parts{};
    return -1;
}

namespace {

// The parts are pointers into the URL with lengths; nothing is copied or terminated, so they last
// only as long as the URL text.
int split_into(const char *url, url_parts &p) {
    p = url_parts{};
    if (!url) return -1;
    const char *colon = std::strchr(url, ':');
    if (!colon) return -1;
    const protocol_row *row = find_row(url, static_cast<std::size_t>(colon - url));
    if (!row) return -1;
    p.scheme_length = static_cast<int>(colon - url);
    const char *s = colon + 1;
    // Two slashes are skipped for every scheme when present, but are demanded only where the row
    // says so.
    if (s[0] == '/' && s[1] == '/')
        s += 2;
    else if (row->needs_double_slash)
        return -1;
    // Without an authority the whole rest is data, up to the terminator. A byte 1 in it is not
    // treated as the start of a post body.
    if (row->no_authority) {
        p.data = s;
        p.data_length = static_cast<int>(std::strlen(s));
        return 0;
    }
    const char *host = s;
    // Finds whether a user part comes before the host. An "@" after the first "/" or "?" belongs
    // to the path or query and is not reached.
    const char *stop = s + std::strcspn(s, "@/?");
    if (!*stop && row->needs_path_slash) return -1;
    if (*stop == '@') {
        const char *at = stop;
        for (;;) {
            const char *next = at + 1 + std::strcspn(at + 1, "@/?");
            if (*next != '@') break;
            at = next;
        }
        // The first colon splits user from password. Without one the password stays null, while
        // "u:@h" gives a non-null password of length 0.
        const char *pw = static_cast<const char *>(std::memchr(s, ':', static_cast<std::size_t>(at - s)));
        p.user = s;
        p.user_length = static_cast<int>((pw ? pw : at) - s);
        if (pw) {
            p.password = pw + 1;
            p.password_length = static_cast<int>(at - pw - 1);
        }
        host = at + 1;
    }
    const char *host_end;
    // A bracketed IPv6 literal contains colons, which would otherwise be taken for the start of
    // the port. The brackets stay part of the host.
    const char *bracket = host[0] == '[' ? std::strchr(host, ']') : nullptr;
    if (bracket) {
        host_end = bracket + 1;
        if (*host_end && !std::strchr(":/?", *host_end)) return -1;
    } else {
        host_end = host + std::strcspn(host, ":/?");
    }
    if (!*host_end && row->needs_path_slash) return -1;
    if (!host_bytes_acceptable(host, static_cast<std::size_t>(host_end - host))) return -1;
    p.host = host;
    p.host_length = static_cast<int>(host_end - host);
    const char *after = host_end;
    if (*after == ':') {
        const char *port = after + 1;
        const char *port_end = port + std::strcspn(port, "/");
        if (!*port_end && row->needs_path_slash) return -1;
        for (const char *q = port; q < port_end; ++q)
            if (*q < '0' || *q > '9') return -1;
        // The port may be empty: "h:/" leaves a non-null port of length 0, which url_port_number
        // answers with -1 instead of the default.
        p.port = port;
        p.port_length = static_cast<int>(port_end - port);
        after = port_end;
    }
    if (*after == '/')
        ++after;
    else if (*after != '?')
        return 0; // no data part
    p.data = after;
    // Byte 1 separates the URL proper from a post body. Whether the scheme accepts one is left to
    // the handler lookups.
    const char *post = std::strchr(after, 1);
    p.data_length = static_cast<int>(post ? post - after : static_cast<long>(std::strlen(after)));
    if (post) p.post = post + 1;
    return 0;
}

} // namespace

char *url_scheme_copy(const char *url) {
    url_parts p;
    return split_url(url, &p) ? nullptr : copy_part(url, p.scheme_length);
}

char *url_user_copy(const char *url) {
    url_parts p;
    if (split_url(url, &p)) return nullptr;
    // Null means the URL did not split; a valid URL without a user gives an empty string. The
    // password copy makes the same distinction.
    return p.user ? copy_part(p.user, p.user_length) : mem_strdup("");
}

char *url_password_copy(const char *url) {
    url_parts p;
    if (split_url(url, &p)) return nullptr;
    return p.password ? copy_part(p.password, p.password_length) : mem_strdup("");
}

// Unlike the user and password copies, an absent or empty port also gives null.
char *url_port_text_copy(const char *url) {
    url_parts p;
    if (split_url(url, &p) || !p.port || !p.port_length) return nullptr;
    return copy_part(p.port, p.port_length);
}

// A bad URL and one without a host both give an empty string, so this result cannot be used to
// test validity.
char *url_host_copy(const char *url) {
    url_parts p;
    if (split_url(url, &p) || !p.host) return mem_strdup("");
    return copy_part(p.host, p.host_length);
}

// The copy starts at the scheme and so includes any user and password, and it ends after the port
// or, without one, after the host.
char *url_origin_copy(const char *url) {
    url_parts p;
    if (split_url(url, &p)) return nullptr;
    if (is_proxy_key(url) && p.data && !differs_nocase_n(p.data, "https://", 8)) {
        // The origin of a tunnel names the proxy and the server behind it.
        url_parts target;
        if (!split_url(p.data, &target) && target.host) {
            const char *end =
                target.port ? target.port + target.port_length : target.host + target.host_length;
            return copy_part(url, static_cast<int>(end - url));
        }
    }
    if (p.port) return copy_part(url, static_cast<int>(p.port + p.port_length - url));
    if (p.host) return copy_part(url, static_cast<int>(p.host + p.host_length - url));
    return mem_strdup("");
}

int url_port_number(const char *url) {
    url_parts p;
    if (split_url(url, &p)) return -1;
    // The split succeeded, so the row exists. Schemes without a default port answer 0 here, which
    // is distinct from the -1 for errors.
    if (!p.port) return url_protocol_row(url)->default_port;
    if (!p.port_length) return -1;
    int value = 0;
    for (int i = 0; i < p.port_length; ++i) {
        value = value * 10 + (p.port[i] - '0');
        // Checking after each digit keeps the value far from integer overflow however long the
        // port text is. "70000" is refused at its fifth digit.
        if (value > 65535) return -1;
    }
    return value ? value : -1;
}

// Points into the URL and runs to its terminator, so a post body is still attached; data_length is
// not applied.
const char *url_data_part(const char *url) {
    url_parts p;
    return split_url(url, &p) ? nullptr : p.data;
}

// Cuts the fragment out of the URL in place and returns it as a separate copy, or null when there
// is none. Text that does not split is searched from its beginning.
char *url_fragment_part(char *url) {
    url_parts p;
    char *start = url;
    if (!split_url(url, &p)) {
        if (!p.data) return nullptr;
        start = const_cast<char *>(p.data);
    }
    std::size_t span = std::strcspn(start, "#\001");
    if (start[span] != '#') return nullptr;
    char *hash = start + span;
    std::size_t length = std::strcspn(hash + 1, "\001");
    // Copy first, because the move below overwrites these bytes. With "a#b", byte 1 and "x", the
    // fragment is "b" and the URL keeps "a", byte 1 and "x".
    char *fragment = mem_dupz(hash + 1, length);
    std::memmove(hash, hash + 1 + length, std::strlen(hash + 1 + length) + 1);
    return fragment;
}

connect_handler url_connect_handler(const char *url) {
    // A successful split guarantees a row, which is why the row is used below without a null test.
    if (split_url(url, nullptr)) return nullptr;
    const protocol_row *row = url_protocol_row(url);
    // A post body for a scheme that does not accept one gives no handler at all, rather than a
    // request without the body.
    if (std::strchr(url, 1) && !row->accepts_post) return nullptr;
    return row->connect;
}

external_handler url_external_handler(const char *url) {
    if (split_url(url, nullptr)) return nullptr;
    const protocol_row *row = url_protocol_row(url);
    if (std::strchr(url, 1) && !row->accepts_post) return nullptr;
    return row->external;
}

// Text without a colon counts as not proxyable, but an unknown scheme counts as proxyable.
int url_not_proxyable(const char *url) {
    if (!url || !std::strchr(url, ':')) return 1;
    const protocol_row *row = url_protocol_row(url);
    return row ? row->not_proxyable : 0;
}

int has_high_bytes(const char *text) {
    for (; *text; ++text)
        if (static_cast<unsigned char>(*text) & 0x80) return 1;
    return 0;
}

// Zero means that the text starts with the prefix, ignoring case, so callers negate the answer to
// ask for a match.
int url_prefix_differs(const char *text, const char *prefix) {
    return differs_nocase_n(text, prefix, std::strlen(prefix)) ? 1 : 0;
}

int is_own_host_name(const char *host) {
    if (!*host || !compare_nocase(host, "localhost")) return 1;
    char name[4096];
    if (gethostname(name, sizeof name)) return 0;
    // gethostname need not terminate a name it had to truncate. A name that fills the buffer may
    // be cut short, so it is not compared.
    name[sizeof name - 1] = 0;
    if (std::strlen(name) >= sizeof name - 1) return 0;
    if (!compare_nocase(host, name) && std::strlen(host) == std::strlen(name)) return 1;
    // The name up to its first dot is accepted too: on "box.example.org" the host "box" is this
    // machine.
    std::size_t first = std::strcspn(name, ".");
    return std::strlen(host) == first && !differs_nocase_n(host, name, first);
}

int host_skips_proxy(const char *url) {
    // When only proxies may be used, the exception list is ignored.
    if (only_proxies || !no_proxy_domains[0]) return 0;
    url_parts p;
    if (split_url(url, &p) || !p.host) return 0;
    const char *entry = no_proxy_domains;
    for (;;) {
        std::size_t n = std::strcspn(entry, ",");
        auto host_length = static_cast<std::size_t>(p.host_length);
        if (n <= host_length) {
            const char *tail = p.host + (host_length - n);
            // An entry matches the host itself or a parent domain at a dot: "b.c" covers "b.c" and
            // "a.b.c" but not "xb.c". The length test must come first, since with equal lengths
            // tail[-1] would lie before the host.
            if (!differs_nocase_n(tail, entry, n) && (n == host_length || tail[-1] == '.')) return 1;
        }
        if (!entry[n]) return 0;
        entry += n + 1;
    }
}

// Null means a direct connection. The result is the option's own text and must not be freed.
const char *proxy_for_url(const char *url) {
    if (host_skips_proxy(url)) return nullptr;
    if (http_proxy[0] && !url_prefix_differs(url, "http://")) return http_proxy;
    if (ftp_proxy[0] && !url_prefix_differs(url, "ftp://")) return ftp_proxy;
    if (https_proxy[0] && !url_prefix_differs(url, "https://")) return https_proxy;
    return nullptr;
}

char *make_connection_key(const char *url) {
    const char *proxy = proxy_for_url(url);
    if (!proxy) return mem_strdup(url);
    char *key = str_new();
    int length = 0;
    str_append(&key, &length, "proxy://");
    str_append(&key, &length, proxy);
    str_append_char(&key, &length, '/');
    str_append(&key, &length, url);
    return key;
}

int is_proxy_key(const char *url) {
    return !url_prefix_differs(url, "proxy://");
}

// Returns a pointer into the argument, not a copy. A key that does not split or has no data part
// comes back unchanged.
const char *strip_proxy_key(const char *url) {
    if (!is_proxy_key(url)) return url;
    const char *data = url_data_part(url);
    return data ? data : url;
}

// The class numbers are the bits that check_url_allowed tests, so a class can serve as its
// allow_bits.
int url_access_class(const char *url) {
    if (!url_prefix_differs(url, "smb://")) return 1;
    if (!url_prefix_differs(url, "file://")) return 2;
    return 0;
}

// Zero means allowed. The smb option can permit smb URLs without their bit, while file URLs depend
// on bit 2 alone.
int check_url_allowed(const char *url, int allow_bits) {
    if (!url_prefix_differs(url, "smb://") && !(allow_bits & 1) && !smb_allow_hyperlinks_to_smb)
        return state_smb_not_allowed;
    if (!url_prefix_differs(url, "file://") && !(allow_bits & 2)) return state_local_files_not_allowed;
    return 0;
}

} // namespace norvo
