// Stand-in until it exists: an empty cache.
#include "net/dns.h"

namespace norvo {

// Resolves a host name to IPv4 addresses with a blocking lookup and turns addresses back into
// text. Nothing is kept between calls, so the statistic is 0 and the registered shrinker reports
// itself empty. resolve_name_now tries the name as a dotted quad before it asks the system
// resolver, and both routes store through add_ipv4_address, which keeps the list bounded and free
// of duplicates.
unsigned long dns_info(int) { return 0; }

} // namespace norvo

// ---- Stand-ins until the DNS cache exists. ----
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>

#include "core/memory.h"
#include "core/strings.h"

namespace norvo {

int parse_ipv4_text(const char *text, unsigned char out[4]) {
    const char *p = text;
    for (int part = 0; part < 4; ++part) {
        if (*p < '0' || *p > '9') return -1;
        int value = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + (*p++ - '0');
            // Checked after each digit, so a long run of digits stops before value can overflow:
            // "256" fails at its third digit.
            if (value > 255) return -1;
        }
        out[part] = static_cast<unsigned char>(value);
        if (part < 3 && *p++ != '.') return -1;
    }
    return *p ? -1 : 0;
}

void add_ipv4_address(address_list *list, const unsigned char address[4]) {
    if (list->count >= 64) return;
    // getaddrinfo without hints can return the same address once per socket type; those repeats
    // are dropped here.
    for (int i = 0; i < list->count; ++i)
        if (list->entries[i].family == AF_INET && !std::memcmp(list->entries[i].address, address, 4)) return;
    address_entry &entry = list->entries[list->count++];
    std::memset(&entry, 0, sizeof entry);
    entry.family = AF_INET;
    std::memcpy(entry.address, address, 4);
}

void resolve_name_now(const char *host, address_list *list) {
    list->count = 0;
    std::size_t n = std::strlen(host);
    if (n >= 6 && !compare_nocase(host + n - 6, ".onion")) return;
    unsigned char ipv4[4];
    if (!parse_ipv4_text(host, ipv4)) {
        add_ipv4_address(list, ipv4);
        return;
    }
    addrinfo *results = nullptr;
    if (getaddrinfo(host, nullptr, nullptr, &results)) return;
    for (addrinfo *r = results; r; r = r->ai_next)
        if (r->ai_family == AF_INET && r->ai_addrlen >= 16 && r->ai_addr->sa_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(r->ai_addr);
            add_ipv4_address(list, reinterpret_cast<const unsigned char *>(&in->sin_addr));
        }
    freeaddrinfo(results);
}

const char *address_to_text(const address_entry *entry) {
    static char buffer[INET6_ADDRSTRLEN + 16];
    if (!inet_ntop(entry->family, entry->address, buffer, sizeof buffer)) return nullptr;
    // The scope follows the address as "%2" for scope 2; the 16 extra bytes of the buffer hold it.
    if (entry->scope_id)
        std::snprintf(buffer + std::strlen(buffer), 16, "%%%u", static_cast<unsigned>(entry->scope_id));
    return buffer;
}

static int dns_cache_upcall(int) {
    return shrink_now_empty;
}

void register_dns_cache() {
    register_cache_shrinker(dns_cache_upcall, 0, "dns");
}

} // namespace norvo
