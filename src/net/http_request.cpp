// HTTP requests: the connect handlers of http, https and proxy keys, and the request builder. The
// headers go out in a fixed order that depends on the URL, the proxy, the cached copy, the options
// and the flags that earlier answers left on the host.
#include "net/http_request.h"

#include <cstring>

#include "core/codepages.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "core/strings.h"
#include "core/texts.h"
#include "data/codepage_table.h"
#include "data/text_ids.h"
#include "net/auth.h"
#include "net/cache.h"
#include "net/content_type.h"
#include "net/cookies.h"
#include "net/http_response.h"
#include "net/keepalive.h"
#include "net/scheduler.h"
#include "net/states.h"
#include "net/url.h"

namespace norvo {

namespace {

constexpr char firefox_user_agent[] = "Mozilla/5.0 (Windows NT 10.0; rv:78.0) Gecko/20100101 Firefox/78.0";
constexpr char firefox_accept[] = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";

// Hosts of the two Referer exceptions of mode 4: requests to the image proxy from pages of the blog
// host (or its subdomains), and requests to the captcha service of the search provider.
constexpr char referer_image_proxy_host[] = "images-blogger-opensocial.googleusercontent.com";
constexpr char referer_blog_domain[] = "blogspot.com";
constexpr char referer_search_host[] = "www.google.com";

// Built on first use and kept for the process.
char *accept_charset_line = nullptr;

void free_exchange(void *state) {
    mem_free(state);
}

void line(char **text, int *length, const char *a, const char *b = "") {
    str_append(text, length, a);
    str_append(text, length, b);
    str_append(text, length, "\r\n");
}

const char *accept_charset() {
    if (!accept_charset_line) {
        int length = 0;
        accept_charset_line = str_new();
        str_append(&accept_charset_line, &length, "Accept-Charset: ");
        for (int page = 0; page < codepage_count; ++page) {
            if (page) str_append_char(&accept_charset_line, &length, ',');
            str_append(&accept_charset_line, &length, codepage_primary_alias(page));
        }
        str_append(&accept_charset_line, &length, "\r\n");
    }
    return accept_charset_line;
}

bool fixed_browser_mode() {
    return only_proxies || fake_firefox;
}

// The referer without "user:password@" before its host, or null when it has no host.
char *referer_without_credentials(const char *referer) {
    url_parts p;
    if (split_url(referer, &p) || !p.host || !p.host_length) return nullptr;
    if (!p.user) return mem_strdup(referer);
    const char *at = p.password ? p.password + p.password_length : p.user + p.user_length;
    char *text = str_new();
    int length = 0;
    str_append_bytes(&text, &length, referer, static_cast<int>(p.user - referer));
    str_append(&text, &length, at + 1);
    return text;
}

bool referer_exception(const char *referer_host, const char *host, const char *url) {
    if (!compare_nocase(host, referer_image_proxy_host)) {
        std::size_t n = std::strlen(referer_host);
        std::size_t d = std::strlen(referer_blog_domain);
        if (!compare_nocase(referer_host, referer_blog_domain)) return true;
        if (n >= 9 && n > d && referer_host[n - d - 1] == '.' &&
            !compare_nocase(referer_host + n - d, referer_blog_domain))
            return true;
    }
    if (!compare_nocase(host, referer_search_host)) {
        const char *data = url_data_part(url);
        if (data && !std::strncmp(data, "recaptcha/api/", 14)) return true;
    }
    return false;
}

void append_referer(char **text, int *length, net_connection *c, const char *url, const char *host) {
    switch (http_referer) {
    case 1:
        str_append(text, length, "Referer: ");
        append_escaped_url(text, length, url);
        str_append(text, length, "\r\n");
        return;
    case 2:
        line(text, length, "Referer: ", fake_referer);
        return;
    case 3:
    case 4: {
        if (!c->referer) return;
        char *clean = referer_without_credentials(c->referer);
        if (!clean) return;
        bool send = http_referer == 3;
        if (!send) {
            char *referer_host = url_host_copy(clean);
            send = referer_host && host &&
                   (!compare_nocase(referer_host, host) || referer_exception(referer_host, host, url));
            if (referer_host) mem_free(referer_host);
        }
        if (send) {
            str_append(text, length, "Referer: ");
            append_escaped_url(text, length, clean);
            str_append(text, length, "\r\n");
        }
        mem_free(clean);
        return;
    }
    default:
        return;
    }
}

void append_accept_language(char **text, int *length) {
    if (fixed_browser_mode()) {
        line(text, length, "Accept-Language: ", "en-US,en;q=0.5");
        return;
    }
    char *value = str_new();
    int n = 0;
    str_append(&value, &n, translate_text(text_accept_language, nullptr));
    str_append_char(&value, &n, ',');
    if (!std::strstr(value, "en,") && !std::strstr(value, "en;")) str_append(&value, &n, "en;q=0.2,");
    str_append(&value, &n, "*;q=0.1");
    line(text, length, "Accept-Language: ", value);
    mem_free(value);
}

bool accept_encoding_wanted(net_connection *c, const char *url, int flags) {
    if (c->no_compress || http_bugs_no_compression || (flags & host_flag_no_accept_encoding)) return false;
    if (std::strstr(url, "/attachment.cgi?")) return false;
    return !url_extension_names_encoding(url);
}

// The validator of the object's stored answer for If-Range: its strong entity tag, else its
// Last-Modified date; null when it has neither (a weak tag never validates a range).
char *range_validator(const cached_object *object) {
    if (!object || !object->head) return nullptr;
    if (char *tag = header_field_value(object->head, "ETag", nullptr)) {
        if (tag[0] == '"') return tag;
        mem_free(tag);
    }
    return header_field_value(object->head, "Last-Modified", nullptr);
}

// The "If-Modified-Since" value of the cached copy, or null.
char *revalidation_date(const cached_object *object) {
    int code;
    if (!object->head || parse_status_line(object->head, &code, nullptr) || code >= 400 || object->incomplete)
        return nullptr;
    if (object->last_modified) return mem_strdup(object->last_modified);
    if (char *date = header_field_value(object->head, "Date", nullptr)) return date;
    return header_field_value(object->head, "Expires", nullptr);
}

// Replaces the value of an existing field named like the piece's, or appends the piece as a line.
void apply_extra_header(char **text, int *length, const char *piece) {
    const char *colon = std::strchr(piece, ':');
    if (colon && differs_nocase_n(piece, "Cookie:", 7)) {
        auto name_length = static_cast<std::size_t>(colon - piece);
        for (const char *p = std::strchr(*text, '\n'); p && p[1]; p = std::strchr(p + 1, '\n')) {
            const char *field = p + 1;
            if (differs_nocase_n(field, piece, name_length) || field[name_length] != ':') continue;
            const char *value = field + name_length + 1;
            while (*value == ' ') ++value;
            const char *end = std::strstr(value, "\r\n");
            if (!end) break;
            const char *replacement = colon + 1;
            while (*replacement == ' ') ++replacement;
            int start = static_cast<int>(value - *text);
            int old_length = static_cast<int>(end - value);
            char *rebuilt = str_new();
            int n = 0;
            str_append_bytes(&rebuilt, &n, *text, start);
            str_append(&rebuilt, &n, replacement);
            str_append_bytes(&rebuilt, &n, *text + start + old_length, *length - start - old_length);
            mem_free(*text);
            *text = rebuilt;
            *length = n;
            return;
        }
    }
    line(text, length, piece);
}

void append_extra_headers(char **text, int *length) {
    const char *p = http_extra_header;
    while (*p) {
        std::size_t n = std::strcspn(p, "\\");
        if (n) {
            char *piece = mem_dupz(p, n);
            apply_extra_header(text, length, piece);
            mem_free(piece);
        }
        p += n;
        if (*p) ++p;
    }
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    int v = ascii_upper(static_cast<unsigned char>(c)) - 55;
    return v >= 10 && v <= 15 ? v : 0;
}

// The Host line's value: trailing dot removed, an IPv6 zone dropped, the port when it is not the
// default.
void append_host_line(char **text, int *length, const char *url, bool tls) {
    url_parts p;
    if (split_url(url, &p) || !p.host || !p.host_length) return;
    char *host = mem_dupz(p.host, static_cast<std::size_t>(p.host_length));
    std::size_t n = std::strlen(host);
    if (n > 1 && host[n - 1] == '.') host[--n] = 0;
    if (host[0] == '[')
        if (char *zone = std::strchr(host, '%')) zone[0] = ']', zone[1] = 0;
    str_append(text, length, "Host: ");
    str_append(text, length, host);
    mem_free(host);
    if (p.port && p.port_length) {
        char *port = mem_dupz(p.port, static_cast<std::size_t>(p.port_length));
        if (std::strcmp(port, tls ? "443" : "80")) {
            str_append_char(text, length, ':');
            str_append(text, length, port);
        }
        mem_free(port);
    }
    str_append(text, length, "\r\n");
}

} // namespace

void append_escaped_url(char **text, int *length, const char *url) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // The fragment stays with the location for positioning: it is never sent, neither in a request
    // line, nor in a proxy's absolute URL, nor in a Referer.
    for (const auto *p = reinterpret_cast<const unsigned char *>(url); *p && *p != 1 && *p != '#'; ++p) {
        if (*p >= 0x21 && *p <= 0x7E) {
            str_append_char(text, length, *p);
        } else {
            char escaped[3] = {'%', hex[*p >> 4], hex[*p & 15]};
            str_append_bytes(text, length, escaped, 3);
        }
    }
}

char *compose_http_request(net_connection *c, int *out_length, int *connect_mode) {
    const char *url = strip_proxy_key(c->key);
    bool via_proxy = is_proxy_key(c->key) && !c->tls;
    bool connect = via_proxy && !url_prefix_differs(url, "https://");
    url_parts parts;
    if (split_url(url, &parts)) return nullptr;
    if (connect && (!parts.host || !parts.host_length)) return nullptr;
    const char *post = connect ? nullptr : std::strchr(url, 1);
    if (post && parts.data && post < parts.data) return nullptr;
    if (post) ++post;
    char *host = url_host_copy(url);
    auto *x = static_cast<http_exchange *>(c->protocol_state);
    int flags = connect || !host ? 0 : get_host_flags(host);
    x->host_flags = flags;
    x->connect = connect;
    x->conditional = 0;
    x->http10 = http_bugs_http10 || (flags & host_flag_http10) ? 1 : 0;
    x->ask_close = x->http10 || connect;
    if (post) c->unrestartable = 2;

    char *text = str_new();
    int length = 0;
    // 1. Request line.
    if (connect) {
        str_append(&text, &length, "CONNECT ");
        str_append_bytes(&text, &length, parts.host, parts.host_length);
        str_append_char(&text, &length, ':');
        if (parts.port && parts.port_length)
            str_append_bytes(&text, &length, parts.port, parts.port_length);
        else
            str_append(&text, &length, "443");
    } else {
        str_append(&text, &length, post ? "POST " : "GET ");
        if (!via_proxy) {
            str_append_char(&text, &length, '/');
            if (parts.data) append_escaped_url(&text, &length, parts.data);
        } else if (append_text_to_dns_lookups[0] && !(c->socks_proxy && c->socks_proxy[0]) && parts.host) {
            int before = static_cast<int>(parts.host + parts.host_length - url);
            char *absolute = str_new();
            int n = 0;
            str_append_bytes(&absolute, &n, url, before);
            str_append(&absolute, &n, append_text_to_dns_lookups);
            str_append(&absolute, &n, url + before);
            append_escaped_url(&text, &length, absolute);
            mem_free(absolute);
        } else {
            append_escaped_url(&text, &length, url);
        }
    }
    str_append(&text, &length, x->http10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
    // 2. Host.
    if (!connect) append_host_line(&text, &length, url, c->tls != nullptr);
    // 3. User-Agent.
    if (fixed_browser_mode()) {
        line(&text, &length, "User-Agent: ", firefox_user_agent);
    } else if (fake_useragent[0]) {
        line(&text, &length, "User-Agent: ", fake_useragent);
    } else {
        str_append(&text, &length, "User-Agent: Norvo (2.22; ");
        str_append(&text, &length, system_name_text);
        str_append(&text, &length, "; ");
        str_append(&text, &length, compiler_text);
        str_append(&text, &length, "; ");
        // Without a terminal list the dump is the only terminal-less run.
        str_append(&text, &length, dump_mode ? "dump" : "text");
        str_append(&text, &length, ")\r\n");
    }
    // 4. Proxy credentials.
    if (via_proxy)
        if (char *auth = make_authorization_line(c->key, 1)) {
            str_append(&text, &length, auth);
            mem_free(auth);
        }
    if (!connect) {
        // 6. A compressed object is never resumed: it is fetched whole and unencoded.
        if (c->object && c->start_offset && c->object->head &&
            head_has_field(c->object->head, "Content-Encoding")) {
            c->start_offset = 0;
            c->no_compress = 1;
            if (c->tries > 0 && host) set_host_flags(host, host_flag_no_accept_encoding);
        }
        // 7. Referer.
        append_referer(&text, &length, c, url, host);
        // 8. Accept.
        line(&text, &length, "Accept: ", fixed_browser_mode() ? firefox_accept : "*/*");
        // 9. Accept-Language.
        if (!(flags & host_flag_no_accept_language)) append_accept_language(&text, &length);
        // 10. Accept-Encoding.
        if (accept_encoding_wanted(c, url, flags))
            line(&text, &length, "Accept-Encoding: ",
                 fixed_browser_mode() || (flags & host_flag_no_bzip2) ? "gzip, deflate"
                                                                      : "gzip, deflate, bzip2");
        // 11. Accept-Charset.
        if (!fixed_browser_mode() && !(flags & host_flag_no_accept_charset) && !http_bugs_no_accept_charset)
            str_append(&text, &length, accept_charset());
        // 12-14.
        if (http_do_not_track) line(&text, &length, "DNT: 1");
        if (!x->http10) line(&text, &length, via_proxy ? "Proxy-Connection: " : "Connection: ", "keep-alive");
        if (only_proxies) line(&text, &length, "Upgrade-Insecure-Requests: 1");
        // 15. Revalidation of the cached copy.
        if (c->object && c->cache_mode < 3)
            if (char *date = revalidation_date(c->object)) {
                line(&text, &length, "If-Modified-Since: ", date);
                mem_free(date);
                x->conditional = 1;
            }
        // 16-17. Range for a resume; the no-cache pair.
        int code = 0;
        bool object_allows_range = !c->object || !c->object->head ||
                                   parse_status_line(c->object->head, &code, nullptr) || code < 300;
        // Once bytes were taken by the consumer, only the rest of the same object can follow them:
        // it is asked for whatever the cache mode and the host's flags say.
        bool continues_taken = c->released_offset && c->start_offset;
        bool range_wanted = object_allows_range && c->start_offset && (c->cache_mode < 2 || continues_taken);
        if (range_wanted && (!(flags & host_flag_no_range) || continues_taken)) {
            str_append(&text, &length, "Range: bytes=");
            char offset[24];
            format_unsigned(offset, sizeof offset, static_cast<unsigned long long>(c->start_offset));
            str_append(&text, &length, offset);
            str_append(&text, &length, "-\r\n");
            // Bytes of a resume are joined to those held already: only the same object may
            // continue them, so the server is asked to send the whole object otherwise.
            if (c->object)
                if (char *validator = range_validator(c->object)) {
                    line(&text, &length, "If-Range: ", validator);
                    mem_free(validator);
                }
        }
        if (!(range_wanted && (flags & host_flag_no_range)) && c->cache_mode > 3)
            str_append(&text, &length, "Pragma: no-cache\r\nCache-Control: no-cache\r\n");
        // 18. Server credentials.
        if (char *auth = make_authorization_line(url, 0)) {
            str_append(&text, &length, auth);
            mem_free(auth);
        }
        // 19. POST body's type and length.
        const char *hex = post;
        if (post) {
            if (const char *newline = std::strchr(post, '\n')) {
                str_append(&text, &length, "Content-Type: ");
                str_append_bytes(&text, &length, post, static_cast<int>(newline - post));
                str_append(&text, &length, "\r\n");
                hex = newline + 1;
            }
            str_append(&text, &length, "Content-Length: ");
            str_append_unsigned(&text, &length, std::strlen(hex) / 2);
            str_append(&text, &length, "\r\n");
        }
        // 20-21. Cookies and the extra headers.
        add_cookie_header(&text, &length, url);
        append_extra_headers(&text, &length);
        str_append(&text, &length, "\r\n");
        // 23. The body, two hexadecimal characters a byte.
        if (post)
            for (const char *h = hex; h[0] && h[1]; h += 2)
                str_append_char(
                    &text, &length,
                    static_cast<unsigned char>(hex_digit_value(h[0]) * 16 + hex_digit_value(h[1])));
    } else {
        str_append(&text, &length, "\r\n");
    }
    if (host) mem_free(host);
    *out_length = length;
    if (connect_mode) *connect_mode = connect;
    return text;
}

void http_build_request(net_connection *c) {
    if (!c->object) {
        cached_object *found = nullptr;
        if (!find_cached_object(c->key, &found)) {
            c->object = found;
            found->lock_count--;
        }
    }
    set_connection_timeout(c);
    if (c->protocol_state) {
        if (c->free_protocol_state)
            c->free_protocol_state(c->protocol_state);
        else
            mem_free(c->protocol_state);
    }
    c->protocol_state = mem_calloc(sizeof(http_exchange));
    c->free_protocol_state = free_exchange;
    int length = 0;
    char *text = compose_http_request(c, &length, nullptr);
    if (!text) {
        post_connection_state(c, state_bad_url);
        end_connection(c);
        return;
    }
    queue_socket_write(c, c->socket, text, length, http_start_reading);
    mem_free(text);
    post_connection_state(c, state_request_sent);
}

void http_protocol_handler(net_connection *c) {
    if (!take_idle_socket(c, nullptr)) {
        http_build_request(c);
        return;
    }
    int port = url_port_number(c->key);
    if (port <= 0) {
        post_connection_state(c, state_bad_url);
        end_connection(c);
        return;
    }
    start_connecting(c, port, &c->socket, http_build_request);
}

void proxy_protocol_handler(net_connection *c) {
    http_protocol_handler(c);
}

void https_protocol_handler(net_connection *c) {
    c->tls = tls_wanted;
    http_protocol_handler(c);
}

} // namespace norvo
