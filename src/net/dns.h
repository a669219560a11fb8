// DNS cache: IPv4 answers of the platform's resolver kept for an hour, most recently used first, with
// the order of a host's addresses following what worked; dotted IPv4 texts are parsed without the
// resolver and ".onion" names are refused. Takes part in memory pressure as the shrinker "dns".
#pragma once

#include <cstdint>

namespace norvo {

constexpr int address_list_capacity = 64;
constexpr std::uint64_t dns_entry_lifetime_ms = 3600000;

struct address_entry {
    int family;                // AF_INET
    unsigned char address[16]; // IPv4: the first 4 bytes in network order, the rest 0
    int scope_id;
};

struct address_list {
    int count;
    address_entry entries[address_list_capacity];
};

struct dns_query;
using dns_callback = void (*)(void *data, int failed);

// 0 when the callback has already been called, 1 when the lookup is pending (never on this platform).
// The slot, when given, holds the pending query and is cleared when it completes.
int lookup_host(const char *host, address_list *result, dns_query **slot, dns_callback callback, void *data);
int lookup_host_uncached(const char *host, address_list *result, dns_query **slot, dns_callback callback,
                         void *data);
void cancel_host_lookup(dns_query **slot);
void resolve_name_now(const char *host, address_list *result);

int parse_ipv4_text(const char *text, unsigned char out[4]);
void add_ipv4_address(address_list *list, const unsigned char address[4]);
void rotate_address_list(address_list *list);
void move_cached_address(const char *host, const address_entry *entry, int worked);
void forget_cached_host(const char *host);
// Valid until the next call; null when the address cannot be printed.
const char *address_to_text(const address_entry *entry);
void prefetch_host_address(const char *host);

unsigned long dns_info(int request);
int dns_cache_upcall(int request);
void register_dns_cache();

// Test seams: the wall clock of the entries' ages, and the resolver asked for names that are neither
// ".onion" nor dotted IPv4 (null: the real ones).
void set_dns_clock_for_tests(std::uint64_t (*clock)());
void set_name_resolver_for_tests(void (*resolver)(const char *host, address_list *result));

} // namespace norvo
