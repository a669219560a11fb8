// Basic authentication: the credential list, the Authorization and Proxy-Authorization lines, the
// realm of an answer and the Base64 encoder. Credentials never leave memory.
#include "net/auth.h"

#include <cstring>

#include "core/errors.h"
#include "core/memory.h"
#include "core/strings.h"
#include "net/http_response.h"
#include "net/url.h"

namespace norvo {

// Turns stored or URL-borne user names and passwords into request lines, with server and proxy
// entries sharing one circular list and told apart by their proxy flag. parse_basic_realm names
// the realm an answer asks for, lookup_credentials tries to reuse an entry of that realm, and
// store_credentials adds a new one. make_authorization_line then finds the entry by host, port
// and, for servers, directory. The head is linked to itself, so linking and unlinking need no null
// checks even when the list is empty.
credential_entry credential_list = {.next = &credential_list, .prev = &credential_list};

namespace {

constexpr char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

credential_entry *list_end() {
    return &credential_list;
}

void unlink_entry(credential_entry *e) {
    e->prev->next = e->next;
    e->next->prev = e->prev;
}

void link_at_front(credential_entry *e) {
    e->next = credential_list.next;
    e->prev = list_end();
    credential_list.next->prev = e;
    credential_list.next = e;
}

// The URL's path up to and including its last '/', without the leading '/' (query and POST part
// left out); empty when the path has no '/'.
char *url_directory(const char *url) {
    url_parts p;
    if (split_url(url, &p) || !p.data) return mem_strdup("");
    // For "a/b.gif?x=/y" the cut leaves "a/b.gif" and the result is "a/"; without it the '/' in
    // the query would count as the last one.
    int n = p.data_length;
    for (int i = 0; i < n; ++i)
        if (p.data[i] == '?' || p.data[i] == '#') {
            n = i;
            break;
        }
    while (n > 0 && p.data[n - 1] != '/') --n;
    return mem_dupz(p.data, static_cast<std::size_t>(n));
}

char *authorization_line(int proxy, const char *token) {
    char *line = str_new();
    int length = 0;
    if (proxy) str_append(&line, &length, "Proxy-");
    str_append(&line, &length, "Authorization: Basic ");
    str_append(&line, &length, token);
    str_append(&line, &length, "\r\n");
    return line;
}

// Host and port of the URL (of the proxy for a proxy key); false when the URL has no host.
bool host_and_port(const char *url, char **host, int *port) {
    *host = url_host_copy(url);
    // An empty host counts as none. On failure *host is null and nothing is left to free; on
    // success the caller frees it.
    if (!*host || !**host) {
        if (*host) mem_free(*host);
        *host = nullptr;
        return false;
    }
    *port = url_port_number(url);
    return true;
}

} // namespace

// Three bytes become four characters: "a:b" gives "YTpi", while the shorter "a:" gives "YTo=" with
// '=' in place of the absent byte. A negative wrap turns line feeds off, and wrap 6 breaks after
// every 64 characters.
char *encode_base64_wrapped(const unsigned char *bytes, int count, const char *prefix, const char *suffix,
                            int wrap) {
    // The encoding is a third longer than its input, so a count below 2^30 keeps it, line feeds
    // aside, within an int length.
    if (count < 0 || count >= 0x40000000) fatal_block_too_large();
    char *out = str_new();
    int length = 0;
    str_append(&out, &length, prefix);
    int column = 0;
    auto put = [&](char c) {
        str_append_char(&out, &length, static_cast<unsigned char>(c));
        if (wrap >= 0 && ++column == 1 << wrap) {
            str_append_char(&out, &length, '\n');
            column = 0;
        }
    };
    int encoded = 0;
    for (int i = 0; i < count; i += 3) {
        unsigned value = static_cast<unsigned>(bytes[i]) << 16;
        if (i + 1 < count) value |= static_cast<unsigned>(bytes[i + 1]) << 8;
        if (i + 2 < count) value |= bytes[i + 2];
        put(base64_alphabet[value >> 18 & 63]);
        put(base64_alphabet[value >> 12 & 63]);
        put(i + 1 < count ? base64_alphabet[value >> 6 & 63] : '=');
        put(i + 2 < count ? base64_alphabet[value & 63] : '=');
        encoded += 4;
    }
    // put() has already ended a line that came out exactly full, so a second line feed is added
    // only to a partial one. Testing encoded first keeps out[length - 1] from being read when
    // there is no output at all.
    if (wrap >= 0 && encoded && out[length - 1] != '\n') str_append_char(&out, &length, '\n');
    str_append(&out, &length, suffix);
    return out;
}

char *encode_user_password(const char *user, const char *password) {
    char *pair = str_new();
    int length = 0;
    str_append(&pair, &length, user);
    str_append_char(&pair, &length, ':');
    str_append(&pair, &length, password);
    char *token = encode_base64_wrapped(reinterpret_cast<unsigned char *>(pair), length, "", "", -1);
    // The pair is a secret: wipe it before the block goes back to the allocator.
    std::memset(pair, 0, static_cast<std::size_t>(length));
    mem_free(pair);
    return token;
}

char *auth_line_from_url(const char *url, int proxy) {
    url_parts p;
    // Only the password's pointer is tested, not its length, so an empty password is accepted
    // while an absent one is not.
    if (split_url(url, &p) || !p.user || !p.user_length || !p.password) return nullptr;
    char *user = mem_dupz(p.user, static_cast<std::size_t>(p.user_length));
    char *password = mem_dupz(p.password, static_cast<std::size_t>(p.password_length));
    char *token = encode_user_password(user, password);
    mem_free(user);
    mem_free(password);
    char *line = authorization_line(proxy, token);
    mem_free(token);
    return line;
}

// The two kinds differ in precedence: for a server, credentials in the URL win over the list; for
// a proxy, the list is searched first and the URL is the fallback.
char *make_authorization_line(const char *url, int proxy) {
    if (proxy && !is_proxy_key(url)) return nullptr;
    if (!proxy)
        if (char *line = auth_line_from_url(url, 0)) return line;
    char *host;
    int port;
    if (!host_and_port(url, &host, &port)) return nullptr;
    char *directory = proxy ? nullptr : url_directory(url);
    char *line = nullptr;
    for (credential_entry *e = credential_list.next; e != list_end(); e = e->next) {
        if (e->proxy != proxy || compare_nocase(e->host, host) || e->port != port) continue;
        // An entry covers its directory and everything below: "a/" fits "a/b/" but not "ab/",
        // thanks to the final '/', and an empty directory fits the whole host. The first fit in
        // list order wins, not the longest one.
        if (!proxy && std::strncmp(e->directory, directory, std::strlen(e->directory))) continue;
        line = authorization_line(proxy, e->token);
        break;
    }
    mem_free(host);
    if (directory) mem_free(directory);
    if (!line && proxy) line = auth_line_from_url(url, 1);
    return line;
}

char *parse_basic_realm(const char *url, const char *head, int proxy) {
    const char *field = proxy ? "Proxy-Authenticate" : "WWW-Authenticate";
    bool other_scheme = false;
    bool basic = false;
    const char *cursor = head;
    char *position = nullptr;
    // Moving cursor to position lets the loop visit repeated header fields, so a Basic offer is
    // found even after other schemes. A Basic field without a quoted text does not end the search,
    // but it does allow the fallback below.
    while (char *value = header_field_value(cursor, field, &position)) {
        cursor = position;
        if (differs_nocase_n(value, "Basic", 5)) {
            other_scheme = true;
            mem_free(value);
            continue;
        }
        basic = true;
        if (const char *quote = std::strchr(value, '"')) {
            char *realm = str_new();
            int length = 0;
            for (const char *p = quote + 1; *p && *p != '"'; ++p) {
                // A backslash is dropped and the character after it taken literally, so an escaped
                // quote does not end the realm.
                if (*p == '\\') {
                    if (!*++p) break;
                }
                str_append_char(&realm, &length, static_cast<unsigned char>(*p));
            }
            mem_free(value);
            return realm;
        }
        mem_free(value);
    }
    if (other_scheme && !basic) return nullptr;
    // Reached when no quoted realm was found; the proxy setting or the host name then stands in,
    // so that the entry still has a realm to be compared by.
    if (proxy) {
        if (const char *setting = proxy_for_url(url)) return mem_strdup(setting);
    }
    char *host = url_host_copy(url);
    return host ? host : mem_strdup("");
}

// The entry must be linked, and its texts other than directory must be set, as the password is
// measured without a null test.
void free_credential_entry(credential_entry *e) {
    unlink_entry(e);
    mem_free(e->host);
    mem_free(e->realm);
    mem_free(e->user);
    std::memset(e->password, 0, std::strlen(e->password));
    mem_free(e->password);
    if (e->directory) mem_free(e->directory);
    mem_free(e->token);
    mem_free(e);
}

// Replaces entries with the same kind, host, port and realm, which leaves at most one for each
// such combination. The old entry is freed before the arguments are copied, so they must not point
// into it.
void store_credentials(const char *url, const char *realm, const char *user, const char *password,
                       int proxy) {
    char *key = nullptr;
    const char *where = url;
    if (proxy) {
        key = make_connection_key(url);
        // No proxy key means that the URL is not loaded through a proxy, so there is nothing to
        // store.
        if (!is_proxy_key(key)) {
            mem_free(key);
            return;
        }
        where = key;
    }
    char *host;
    int port;
    if (!host_and_port(where, &host, &port)) {
        if (key) mem_free(key);
        return;
    }
    for (credential_entry *e = credential_list.next; e != list_end();) {
        // Read before the entry may be freed.
        credential_entry *next = e->next;
        if (e->proxy == proxy && !compare_nocase(e->host, host) && e->port == port &&
            !std::strcmp(e->realm, realm))
            free_credential_entry(e);
        e = next;
    }
    auto *e = static_cast<credential_entry *>(mem_calloc(sizeof(credential_entry)));
    // The entry takes over the host text, which is why it is not freed here.
    e->host = host;
    e->port = port;
    e->realm = mem_strdup(realm);
    e->user = mem_strdup(user);
    e->password = mem_strdup(password);
    e->directory = proxy ? nullptr : url_directory(url);
    e->token = encode_user_password(user, password);
    e->proxy = proxy;
    link_at_front(e);
    if (key) mem_free(key);
}

// Covers a realm that spans several directories: with an entry for "a/" and a URL in "b/", the
// entry becomes one for "b/" and make_authorization_line will pick it up. It then no longer covers
// "a/" until another lookup moves it back.
int lookup_credentials(const char *url, const char *realm) {
    char *host;
    int port;
    if (!host_and_port(url, &host, &port)) return -1;
    char *directory = url_directory(url);
    int result = -1;
    for (credential_entry *e = credential_list.next; e != list_end(); e = e->next) {
        // An entry already at this directory is skipped, since loading again would send the same
        // credentials; this also stops a repeated lookup for one URL from returning 0 each time.
        // Proxy entries drop out first, so their null directory is never compared.
        if (e->proxy || compare_nocase(e->host, host) || e->port != port || std::strcmp(e->realm, realm) ||
            !std::strcmp(e->directory, directory))
            continue;
        mem_free(e->directory);
        e->directory = directory;
        // The entry owns the text now; clearing the pointer keeps the cleanup below from freeing
        // it.
        directory = nullptr;
        unlink_entry(e);
        link_at_front(e);
        result = 0;
        break;
    }
    mem_free(host);
    if (directory) mem_free(directory);
    return result;
}

void forget_all_credentials() {
    while (credential_list.next != list_end()) free_credential_entry(credential_list.next);
}

} // namespace norvo
