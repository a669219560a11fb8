// Cookies: Set-Cookie values (name=value with the expires, max-age, path, domain and secure
// attributes; domains checked against the public-suffix rules), the Cookie line of a request, and the
// file of persistent cookies, one line of eight quoted fields per cookie with CR LF ends. Attributes
// the model does not know (HttpOnly, SameSite, ...) are ignored. The list is bounded in size and
// count, as a hostile server would otherwise grow it and every Cookie line without end.
#include "net/cookies.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "core/hash_index.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "core/strings.h"
#include "net/http_response.h"
#include "net/public_suffix.h"
#include "net/punycode.h"
#include "net/url.h"

namespace norvo {

cookie_record cookie_list = {.next = &cookie_list, .prev = &cookie_list};

namespace {

// One node per distinct domain ever stored: a quick test before the cookie list is walked. count is
// the number of cookies of that domain now on the list.
struct cookie_domain {
    cookie_domain *next;
    cookie_domain *prev;
    char *domain;
    int count;
};
cookie_domain domain_list = {.next = &domain_list, .prev = &domain_list, .domain = nullptr, .count = 0};

// The bounds RFC 6265 asks a user agent to support at least: a hostile server must not grow the
// list, and the Cookie line with it, without end. Beyond a count the oldest cookies go.
constexpr std::size_t cookie_size_limit = 4096; // name, value, path and domain together
constexpr int cookies_per_domain_limit = 50;
constexpr int cookies_limit = 3000;
int cookie_count = 0;

// Indexes that keep storing linear in the number of cookies (a file of tens of thousands would
// otherwise take seconds at every start): the cookies by name and domain, of which there is at most
// one each, and the texts of the domain list. Both ignore ASCII case, as the comparisons they stand
// for do; they hold pointers into the lists and never own anything.
struct cookie_key_hash {
    std::size_t operator()(const cookie_record *c) const {
        return hash_text(c->domain, true, hash_text(c->name, true));
    }
};
struct cookie_key_equal {
    bool operator()(const cookie_record *a, const cookie_record *b) const {
        return !compare_nocase(a->name, b->name) && !compare_nocase(a->domain, b->domain);
    }
};
struct text_hash {
    std::size_t operator()(const char *text) const { return hash_text(text, true); }
};
struct text_equal {
    bool operator()(const char *a, const char *b) const { return !compare_nocase(a, b); }
};
using cookie_index =
    std::unordered_set<cookie_record *, cookie_key_hash, cookie_key_equal, mem_allocator<cookie_record *>>;
using domain_index = std::unordered_map<const char *, cookie_domain *, text_hash, text_equal,
                                        mem_allocator<std::pair<const char *const, cookie_domain *>>>;
cookie_index cookies_by_key;
domain_index known_domains;

std::int64_t (*clock_hook)() = nullptr;
const cookie_file_access *file_access = nullptr;

// Set when a cookie file exists but could not be read (no permission, not a regular file, too large):
// writing at exit would then replace cookies that were never loaded.
bool file_unreadable = false;
// Set when the cookies in memory started from the file (or there was none to read): only such a store
// may replace it.
bool store_loaded = false;

std::int64_t cookie_now() {
    return clock_hook ? clock_hook() : static_cast<std::int64_t>(current_time_seconds());
}

void unlink_cookie(cookie_record *c) {
    cookies_by_key.erase(c);
    c->prev->next = c->next;
    c->next->prev = c->prev;
    if (auto d = known_domains.find(c->domain); d != known_domains.end()) d->second->count--;
    cookie_count--;
}

// Control bytes would end the file's line or the request's header line early, or smuggle in another.
bool has_control_bytes(const char *text) {
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
        if (*p < 0x20 || *p == 0x7f) return true;
    return false;
}

bool record_is_clean(const cookie_record *c) {
    for (const char *text : {c->name, c->value, c->server, c->path, c->domain})
        if (text && has_control_bytes(text)) return false;
    return true;
}

// "example.com." and "example.com" are one host. Hosts and domains lose one trailing dot before
// any check, or "com." would pass for a domain below the public suffix "com".
void remove_trailing_dot(char *host) {
    std::size_t n = std::strlen(host);
    if (n > 1 && host[n - 1] == '.') host[n - 1] = 0;
}

// The URL's host in the ASCII form cookie domains are kept in, without one trailing dot; null when
// the URL has none.
char *ascii_host(const char *url) {
    char *host = url_host_copy(url);
    if (!*host) {
        mem_free(host);
        return nullptr;
    }
    if (has_high_bytes(host)) {
        if (char *ascii = punycode_host(host, static_cast<int>(std::strlen(host)), ".", 0)) {
            mem_free(host);
            host = ascii;
        }
    }
    remove_trailing_dot(host);
    return host;
}

// The path from its '/' to the end of the URL (query and POST part included), or "/" for none.
const char *url_path_part(const char *url) {
    url_parts p;
    if (split_url(url, &p) || !p.data || p.data == url || p.data[-1] != '/') return "/";
    return p.data - 1;
}

// A domain that is itself a public suffix (a host such as co.uk that serves pages) must not hand its
// cookies to the unrelated sites below it.
bool is_public_suffix(const char *domain) {
    return suffix_rule_match(public_suffix_rules, public_suffix_rules_count, domain) &&
           !suffix_rule_match(public_suffix_exceptions, public_suffix_exceptions_count, domain);
}

bool cookie_goes_to_host(const cookie_record *c, const char *host) {
    if (!cookie_domain_matches(c->domain, host)) return false;
    return !compare_nocase(c->domain, host) || !is_public_suffix(c->domain);
}

cookie_domain *remember_domain(const char *domain) {
    if (auto known = known_domains.find(domain); known != known_domains.end()) return known->second;
    auto *d = static_cast<cookie_domain *>(mem_calloc(sizeof(cookie_domain)));
    d->domain = mem_strdup(domain);
    d->next = domain_list.next;
    d->prev = &domain_list;
    domain_list.next->prev = d;
    domain_list.next = d;
    known_domains.emplace(d->domain, d);
    return d;
}

// Removes the oldest cookie of the domain, or the oldest of all without one; false when there is none.
bool drop_oldest_cookie(const char *domain) {
    for (cookie_record *c = cookie_list.prev; c != &cookie_list; c = c->prev)
        if (!domain || !compare_nocase(c->domain, domain)) {
            unlink_cookie(c);
            free_cookie_record(c);
            return true;
        }
    return false;
}

// The domains that cookie_domain_matches gives the host are the host itself and its tails after each
// '.': each is looked up in the index, so a request costs the host's length, not the list's.
bool any_domain_matches(const char *host) {
    if (known_domains.count(host)) return true;
    for (const char *p = host; *p; ++p)
        if (*p == '.' && known_domains.count(p + 1)) return true;
    return false;
}

// A Max-Age value: an optional '-' and decimal digits filling the whole text, saturating; false for
// anything else.
bool parse_max_age(const char *text, std::int64_t *seconds) {
    const char *p = text;
    bool negative = *p == '-';
    if (negative) ++p;
    if (!*p) return false;
    std::int64_t value = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        int digit = *p - '0';
        value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
    }
    *seconds = negative ? -value : value;
    return true;
}

// The domain attribute in ASCII form without one leading '.', or null when missing or not convertible.
char *domain_attribute(const char *text) {
    char *given = header_param_value(text, "domain", 0);
    if (!given) return nullptr;
    char *ascii = punycode_host(given, static_cast<int>(std::strlen(given)), ".", 0);
    mem_free(given);
    if (!ascii) return nullptr;
    if (ascii[0] == '.') std::memmove(ascii, ascii + 1, std::strlen(ascii));
    remove_trailing_dot(ascii);
    return ascii;
}

std::int64_t clamp_to_file(std::int64_t t) {
    return t < 0 ? 0 : t > cookie_file_time_limit ? cookie_file_time_limit : t;
}

void append_quoted(char **text, int *length, const char *value) {
    file_access->append_quoted(text, length, value);
}

void append_quoted_time(char **text, int *length, std::int64_t t) {
    str_append_char(text, length, '"');
    str_append_unsigned(text, length, static_cast<unsigned long long>(clamp_to_file(t)));
    str_append_char(text, length, '"');
}

// Cookie-file path, or null when there is no configuration directory.
char *cookie_file_path() {
    if (!file_access || !*file_access->directory) return nullptr;
    char *path = str_new();
    int length = 0;
    str_append(&path, &length, *file_access->directory);
    str_append(&path, &length, "cookies.txt");
    return path;
}

bool file_use_allowed() {
    return !anonymous_mode && !only_proxies && file_access && *file_access->directory;
}

} // namespace

void set_cookie_file_access(const cookie_file_access *access) {
    file_access = access;
}

void set_cookie_clock_hook(std::int64_t (*hook)()) {
    clock_hook = hook;
}

void free_cookie_record(cookie_record *record) {
    for (char *text : {record->name, record->value, record->server, record->path, record->domain})
        if (text) mem_free(text);
    mem_free(record);
}

int cookie_domain_matches(const char *domain, const char *host) {
    std::size_t domain_length = std::strlen(domain);
    std::size_t host_length = std::strlen(host);
    if (host_length == domain_length) return !compare_nocase(host, domain);
    if (host_length < domain_length + 1) return 0;
    const char *tail = host + (host_length - domain_length);
    return tail[-1] == '.' && !compare_nocase(tail, domain);
}

int cookie_path_matches(const char *cookie_path, const char *url_path) {
    std::size_t n = std::strlen(cookie_path);
    if (!n) return 1;
    if (std::strncmp(cookie_path, url_path, n)) return 0;
    if (cookie_path[n - 1] == '/') return 1;
    unsigned char after = static_cast<unsigned char>(url_path[n]);
    return after == '/' || after == '?' || after == '&' || after == 0 || after == 1;
}

int cookie_too_old(const cookie_record *record, std::int64_t now) {
    if (static_cast<std::uint64_t>(record->expires) < static_cast<std::uint64_t>(now)) return 1;
    return max_cookie_age != 0 &&
           static_cast<double>(now) - static_cast<double>(record->created) > max_cookie_age * 86400;
}

void store_cookie(cookie_record *record) {
    auto same = cookies_by_key.find(record);
    if (same != cookies_by_key.end()) {
        cookie_record *c = *same;
        unlink_cookie(c);
        free_cookie_record(c);
    }
    // A value "deleted", or (from a server) an expiry no later than its arrival, only deletes.
    bool deletes = record->value && !compare_nocase(record->value, "deleted");
    if (!record->from_file && record->expires != -1 &&
        static_cast<std::uint64_t>(record->expires) <= static_cast<std::uint64_t>(record->created))
        deletes = true;
    if (deletes) {
        free_cookie_record(record);
        return;
    }
    cookie_domain *domain = remember_domain(record->domain);
    while (domain->count >= cookies_per_domain_limit && drop_oldest_cookie(record->domain)) {
    }
    while (cookie_count >= cookies_limit && drop_oldest_cookie(nullptr)) {
    }
    record->next = cookie_list.next;
    record->prev = &cookie_list;
    cookie_list.next->prev = record;
    cookie_list.next = record;
    cookies_by_key.insert(record);
    domain->count++;
    cookie_count++;
}

void parse_set_cookie(const char *text, const char *url) {
    if (!enable_cookies) return;
    std::size_t pair_length = std::strcspn(text, ";");
    const char *equals = static_cast<const char *>(std::memchr(text, '=', pair_length));
    std::size_t name_length = equals ? static_cast<std::size_t>(equals - text) : pair_length;
    if (!name_length) return;
    // An empty value drops the Set-Cookie, unless its expiry is already past: that is the usual
    // deletion ("name=; Max-Age=0"), which removes the cookie of that name and domain.
    bool empty_value = equals && equals + 1 == text + pair_length;
    char *server = ascii_host(url);
    if (!server) return;
    auto *c = static_cast<cookie_record *>(mem_calloc(sizeof(cookie_record)));
    c->name = mem_dupz(text, name_length);
    if (equals) c->value = mem_dupz(equals + 1, pair_length - name_length - 1);
    c->server = server;
    c->created = cookie_now();
    c->expires = -1;
    if (char *expires = header_param_value(text, "expires", 0)) {
        std::int64_t t = parse_http_time(expires);
        // Before 1970 is long past; -1 itself means the date did not parse.
        c->expires = t == -1 ? -1 : t < 0 ? 0 : t;
        mem_free(expires);
    }
    if (char *max_age = header_param_value(text, "max-age", 0)) {
        std::int64_t seconds;
        if (parse_max_age(max_age, &seconds))
            c->expires = seconds < 0 ? 0 : saturating_add(c->created, seconds);
        mem_free(max_age);
    }
    char *path = header_param_value(text, "path", 0);
    if (!path || path[0] != '/') {
        char *rooted = str_new();
        int length = 0;
        str_append_char(&rooted, &length, '/');
        if (path) {
            str_append(&rooted, &length, path);
            mem_free(path);
        }
        path = rooted;
    }
    c->path = path;
    char *domain = domain_attribute(text);
    if (domain && !cookie_domain_allowed(server, domain)) {
        mem_free(domain);
        domain = nullptr;
    }
    c->domain = domain ? domain : mem_strdup(server);
    if (char *secure = header_param_value(text, "secure", 0)) {
        c->secure = 1;
        mem_free(secure);
    }
    bool past =
        c->expires != -1 && static_cast<std::uint64_t>(c->expires) <= static_cast<std::uint64_t>(c->created);
    std::size_t size = std::strlen(c->name) + std::strlen(c->value ? c->value : "") + std::strlen(c->path) +
                       std::strlen(c->domain);
    if ((empty_value && !past) || size > cookie_size_limit || !record_is_clean(c)) {
        free_cookie_record(c);
        return;
    }
    store_cookie(c);
}

void add_cookie_header(char **text, int *length, const char *url) {
    if (!enable_cookies) return;
    char *host = ascii_host(url);
    if (!host) return;
    if (!any_domain_matches(host)) {
        mem_free(host);
        return;
    }
    const char *path = url_path_part(url);
    bool https = !differs_nocase_n(url, "https://", 8);
    std::int64_t now = cookie_now();
    int sent = 0;
    for (cookie_record *c = cookie_list.prev; c != &cookie_list;) {
        cookie_record *newer = c->prev;
        if (cookie_goes_to_host(c, host) && cookie_path_matches(c->path, path)) {
            if (cookie_too_old(c, now)) {
                unlink_cookie(c);
                free_cookie_record(c);
            } else if (!(c->from_file && !save_cookies) && !(c->secure && !https)) {
                str_append(text, length, sent++ ? "; " : "Cookie: ");
                str_append(text, length, c->name);
                if (c->value) {
                    str_append_char(text, length, '=');
                    str_append(text, length, c->value);
                }
            }
        }
        c = newer;
    }
    if (sent) str_append(text, length, "\r\n");
    mem_free(host);
}

int drop_all_cookies() {
    std::int64_t now = cookie_now();
    int count = 0;
    while (cookie_list.next != &cookie_list) {
        cookie_record *c = cookie_list.next;
        unlink_cookie(c);
        if (!cookie_too_old(c, now)) ++count;
        free_cookie_record(c);
    }
    while (domain_list.next != &domain_list) {
        cookie_domain *d = domain_list.next;
        domain_list.next = d->next;
        mem_free(d->domain);
        mem_free(d);
    }
    domain_list.prev = &domain_list;
    cookie_count = 0;
    // Give the tables' memory back too.
    cookie_index().swap(cookies_by_key);
    domain_index().swap(known_domains);
    return count;
}

std::int64_t parse_cookie_time(const char *text) {
    std::int64_t result = -1;
    if (std::strspn(text, "0123456789") == std::strlen(text)) {
        result = parse_nonneg_ll(text, nullptr); // -1 beyond INT64_MAX
    } else {
        result = parse_http_time(text);
        if (result < -1) result = 0; // before 1970
    }
    if (result == -1) {
        // The text comes from a file: keep its control bytes off the terminal.
        char *shown = mem_strdup(text);
        for (char *p = shown; *p; ++p)
            if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) *p = '?';
        std::fprintf(stderr, "Invalid cookie time '%s'\n", shown);
        std::fflush(stderr);
        mem_free(shown);
    }
    return result;
}

void read_cookie_text(char *text) {
    if (!file_access) return;
    char *line = text;
    while (*line) {
        std::size_t n = std::strcspn(line, "\r\n");
        char *next = line + n;
        if (*next) *next++ = 0;
        if (n) {
            char *tokens[8] = {};
            int count = 0;
            const char *cursor = line;
            while (count < 8)
                if (!(tokens[count] = file_access->read_token(&cursor)))
                    break;
                else
                    ++count;
            if (count == 8) {
                std::int64_t created = parse_cookie_time(tokens[6]);
                std::int64_t expires = parse_cookie_time(tokens[7]);
                if (created != -1 && expires != -1) {
                    auto *c = static_cast<cookie_record *>(mem_calloc(sizeof(cookie_record)));
                    c->domain = tokens[0];
                    c->server = tokens[1];
                    c->path = tokens[2];
                    c->name = tokens[3];
                    if (tokens[4][0])
                        c->value = tokens[4];
                    else
                        mem_free(tokens[4]);
                    c->secure = static_cast<unsigned char>(tokens[5][0]) > '0';
                    c->created = created;
                    c->expires = expires;
                    c->from_file = 1;
                    for (int i : {0, 1, 2, 3, 4}) tokens[i] = nullptr;
                    if (!c->name[0] || !record_is_clean(c))
                        free_cookie_record(c);
                    else
                        store_cookie(c);
                }
            }
            for (char *token : tokens)
                if (token) mem_free(token);
        }
        line = next;
    }
}

char *make_cookie_file_text() {
    std::int64_t now = cookie_now();
    char *text = str_new();
    int length = 0;
    if (!file_access) return text;
    for (cookie_record *c = cookie_list.prev; c != &cookie_list; c = c->prev) {
        if (c->expires == -1 || cookie_too_old(c, now)) continue;
        for (const char *field : {c->domain, c->server, c->path, c->name}) {
            append_quoted(&text, &length, field);
            str_append_char(&text, &length, ' ');
        }
        append_quoted(&text, &length, c->value ? c->value : "");
        str_append(&text, &length, c->secure ? " 1 " : " 0 ");
        append_quoted_time(&text, &length, c->created);
        str_append_char(&text, &length, ' ');
        append_quoted_time(&text, &length, c->expires);
        str_append(&text, &length, "\r\n");
    }
    return text;
}

void read_cookie_file() {
    file_unreadable = false;
    store_loaded = false;
    if (!file_use_allowed()) return;
    char *path = cookie_file_path();
    int error = 0;
    if (char *text = file_access->read_whole_file(path, &error)) {
        read_cookie_text(text);
        mem_free(text);
    } else {
        file_unreadable = error != ENOENT;
    }
    store_loaded = !file_unreadable;
    mem_free(path);
}

void write_cookie_file() {
    if (!save_cookies || !file_use_allowed() || file_unreadable || !store_loaded) return;
    char *path = cookie_file_path();
    char *text = make_cookie_file_text();
    // Errors are not reported: the old file stays until a complete new one replaces it.
    (void)file_access->write_file_safely(path, text, 0);
    mem_free(text);
    mem_free(path);
}

void delete_cookie_file() {
    char *path = cookie_file_path();
    if (!path) return;
    (void)file_access->remove_file(path);
    mem_free(path);
    file_unreadable = false;
    // No file left to lose: what is collected from now on may be written.
    store_loaded = true;
}

void forget_cookie_store() {
    drop_all_cookies();
    store_loaded = false;
}

} // namespace norvo
