// DNS cache entries on a circular list with a sentinel head, most recently used first. Lookups complete
// synchronously on this platform, so a query lives only for the duration of lookup_host_uncached; its
// slot still lets a caller cancel it from inside a shrinker or callback that runs meanwhile.
#include "net/dns.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "core/strings.h"

namespace norvo {

struct dns_query {
    dns_callback callback;
    void *data;
    dns_query **slot;
    address_list *result;
    int address_preference;
    char host[1];
};

namespace {

struct dns_cache_entry {
    dns_cache_entry *next;
    dns_cache_entry *prev;
    std::uint64_t stored;
    address_list addresses;
    char host[1];
};

struct entry_list {
    dns_cache_entry *next;
    dns_cache_entry *prev;
};
entry_list cache{reinterpret_cast<dns_cache_entry *>(&cache), reinterpret_cast<dns_cache_entry *>(&cache)};
int settings_stamp = 0;

std::uint64_t (*clock_hook)() = nullptr;
void (*resolver_hook)(const char *, address_list *) = nullptr;

dns_cache_entry *cache_end() {
    return reinterpret_cast<dns_cache_entry *>(&cache);
}

std::uint64_t now_ms() {
    return clock_hook ? clock_hook() : absolute_time_ms();
}

void unlink_entry(dns_cache_entry *e) {
    e->prev->next = e->next;
    e->next->prev = e->prev;
}

void link_at_head(dns_cache_entry *e) {
    e->next = cache.next;
    e->prev = cache_end();
    cache.next->prev = e;
    cache.next = e;
}

void free_entry(dns_cache_entry *e) {
    unlink_entry(e);
    mem_free(e);
}

void free_all_entries() {
    while (cache.next != cache_end()) free_entry(cache.next);
}

void check_settings() {
    if (settings_stamp != ipv6_address_preference) {
        free_all_entries();
        settings_stamp = ipv6_address_preference;
    }
}

dns_cache_entry *find_dns_entry(const char *host) {
    check_settings();
    for (dns_cache_entry *e = cache.next; e != cache_end(); e = e->next)
        if (!compare_nocase(e->host, host)) {
            unlink_entry(e);
            link_at_head(e);
            return e;
        }
    return nullptr;
}

bool is_onion_name(const char *host) {
    std::size_t length = std::strlen(host);
    // "x.onion." names the same host as "x.onion".
    if (length && host[length - 1] == '.') --length;
    return length >= 6 && !differs_nocase_n(host + length - 6, ".onion", 6);
}

void resolve_with_getaddrinfo(const char *host, address_list *result) {
    addrinfo *answers = nullptr;
    if (getaddrinfo(host, nullptr, nullptr, &answers)) return;
    for (addrinfo *a = answers; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in) || !a->ai_addr ||
            a->ai_addr->sa_family != AF_INET)
            continue;
        const auto *in = reinterpret_cast<const sockaddr_in *>(a->ai_addr);
        unsigned char bytes[4];
        std::memcpy(bytes, &in->sin_addr, 4);
        add_ipv4_address(result, bytes);
    }
    freeaddrinfo(answers);
}

bool same_address(const address_entry &a, const address_entry &b) {
    return a.family == b.family && a.scope_id == b.scope_id && !std::memcmp(a.address, b.address, 16);
}

} // namespace

int parse_ipv4_text(const char *text, unsigned char out[4]) {
    const char *p = text;
    for (int i = 0; i < 4; ++i) {
        if (*p < '0' || *p > '9') return -1;
        unsigned value = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + static_cast<unsigned>(*p++ - '0');
            if (value > 255) return -1;
        }
        out[i] = static_cast<unsigned char>(value);
        if (i < 3) {
            if (*p != '.') return -1;
            ++p;
        }
    }
    return *p ? -1 : 0;
}

void add_ipv4_address(address_list *list, const unsigned char address[4]) {
    if (list->count >= address_list_capacity) return;
    address_entry entry{};
    entry.family = AF_INET;
    std::memcpy(entry.address, address, 4);
    for (int i = 0; i < list->count; ++i)
        if (same_address(list->entries[i], entry)) return;
    list->entries[list->count++] = entry;
}

void resolve_name_now(const char *host, address_list *result) {
    result->count = 0;
    if (is_onion_name(host)) return;
    unsigned char bytes[4];
    if (!parse_ipv4_text(host, bytes)) {
        add_ipv4_address(result, bytes);
        return;
    }
    if (resolver_hook)
        resolver_hook(host, result);
    else
        resolve_with_getaddrinfo(host, result);
}

int lookup_host(const char *host, address_list *result, dns_query **slot, dns_callback callback, void *data) {
    if (dns_cache_entry *e = find_dns_entry(host)) {
        if (now_ms() - e->stored <= dns_entry_lifetime_ms) {
            *result = e->addresses;
            callback(data, 0);
            return 0;
        }
    }
    return lookup_host_uncached(host, result, slot, callback, data);
}

int lookup_host_uncached(const char *host, address_list *result, dns_query **slot, dns_callback callback,
                         void *data) {
    std::size_t length = std::strlen(host);
    if (length >= 0x7FFFF9E8u) fatal_block_too_large();
    // A may-fail allocation asks the caches for memory and retries while they free some.
    auto *query = static_cast<dns_query *>(mem_alloc(offsetof(dns_query, host) + length + 1, true));
    if (!query) {
        callback(data, 1);
        return 0;
    }
    query->callback = callback;
    query->data = data;
    query->slot = slot;
    query->result = result;
    query->address_preference = ipv6_address_preference;
    std::memcpy(query->host, host, length + 1);
    if (slot) *slot = query;

    address_list answer;
    resolve_name_now(query->host, &answer);
    if (!query->callback) {
        // Cancelled while resolving: the caller's slot and list are gone.
        mem_free(query);
        return 0;
    }
    int failed = 0;
    dns_cache_entry *cached = find_dns_entry(query->host);
    if (cached && !answer.count) {
        // A stale answer is better than none.
        answer = cached->addresses;
    } else if (cached) {
        free_entry(cached);
        cached = nullptr;
    } else if (!answer.count) {
        failed = 1;
    }
    if (!cached && answer.count) {
        check_settings();
        if (query->address_preference == ipv6_address_preference) {
            auto *e = static_cast<dns_cache_entry *>(mem_alloc(offsetof(dns_cache_entry, host) + length + 1));
            e->stored = now_ms();
            e->addresses = answer;
            std::memcpy(e->host, query->host, length + 1);
            link_at_head(e);
        }
    }
    if (!failed) *query->result = answer;
    if (query->slot) *query->slot = nullptr;
    dns_callback cb = query->callback;
    void *cb_data = query->data;
    mem_free(query);
    cb(cb_data, failed);
    return 0;
}

void cancel_host_lookup(dns_query **slot) {
    if (!slot || !*slot) return;
    dns_query *query = *slot;
    query->callback = nullptr;
    query->result = nullptr;
    query->slot = nullptr;
    *slot = nullptr;
}

void rotate_address_list(address_list *list) {
    if (list->count < 3) return;
    int family = list->entries[0].family;
    for (int i = 1; i < list->count; ++i) {
        if (list->entries[i].family == family) continue;
        address_entry moved = list->entries[i];
        for (int j = i; j > 1; --j) list->entries[j] = list->entries[j - 1];
        list->entries[1] = moved;
        return;
    }
}

void move_cached_address(const char *host, const address_entry *entry, int worked) {
    dns_cache_entry *e = find_dns_entry(host);
    if (!e) return;
    address_list &list = e->addresses;
    for (int i = 0; i < list.count; ++i) {
        if (!same_address(list.entries[i], *entry)) continue;
        address_entry moved = list.entries[i];
        if (worked) {
            for (int j = i; j > 0; --j) list.entries[j] = list.entries[j - 1];
            list.entries[0] = moved;
        } else {
            for (int j = i; j + 1 < list.count; ++j) list.entries[j] = list.entries[j + 1];
            list.entries[list.count - 1] = moved;
        }
        return;
    }
}

void forget_cached_host(const char *host) {
    if (dns_cache_entry *e = find_dns_entry(host)) free_entry(e);
}

const char *address_to_text(const address_entry *entry) {
    static char buffer[INET6_ADDRSTRLEN + 16];
    if (!inet_ntop(entry->family, entry->address, buffer, INET6_ADDRSTRLEN)) return nullptr;
    if (entry->scope_id) {
        std::size_t used = std::strlen(buffer);
        std::snprintf(buffer + used, sizeof buffer - used, "%%%u", static_cast<unsigned>(entry->scope_id));
    }
    return buffer;
}

void prefetch_host_address(const char *) {}

unsigned long dns_info(int request) {
    if (request != 2) internal_error("dns_info: bad request");
    unsigned long n = 0;
    for (dns_cache_entry *e = cache.next; e != cache_end(); e = e->next) ++n;
    return n;
}

int dns_cache_upcall(int request) {
    int answer = 0;
    if (request == shrink_trim) {
        std::uint64_t now = now_ms();
        for (dns_cache_entry *e = cache.next, *next; e != cache_end(); e = next) {
            next = e->next;
            if (now - e->stored > dns_entry_lifetime_ms) {
                free_entry(e);
                answer |= shrink_freed_something;
            }
        }
    } else if (request == shrink_pressure) {
        if (cache.prev != cache_end()) {
            free_entry(cache.prev);
            answer |= shrink_freed_something;
        }
    } else {
        if (cache.next != cache_end()) answer |= shrink_freed_something;
        free_all_entries();
    }
    if (cache.next == cache_end()) answer |= shrink_now_empty;
    return answer;
}

void register_dns_cache() {
    register_cache_shrinker(dns_cache_upcall, 0, "dns");
}

void set_dns_clock_for_tests(std::uint64_t (*clock)()) {
    clock_hook = clock;
}
void set_name_resolver_for_tests(void (*resolver)(const char *, address_list *)) {
    resolver_hook = resolver;
}

} // namespace norvo
