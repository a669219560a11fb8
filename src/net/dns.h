// DNS cache. Stand-in until it exists: the statistics the out-of-memory report prints.
#pragma once

namespace norvo {

unsigned long dns_info(int type);

} // namespace norvo

// ---- Stand-ins until the DNS cache exists: synchronous resolution only. ----
namespace norvo {

struct address_entry {
    int family; // AF_INET or AF_INET6
    unsigned char address[16];
    int scope_id;
};

struct address_list {
    int count;
    address_entry entries[64];
};

// One synchronous resolution: IPv4 addresses only; a ".onion" name and a resolver error give none.
void resolve_name_now(const char *host, address_list *list);
int parse_ipv4_text(const char *text, unsigned char out[4]);
void add_ipv4_address(address_list *list, const unsigned char address[4]);
// The address as text in a program-wide buffer, valid until the next call; null when it has none.
const char *address_to_text(const address_entry *entry);
void register_dns_cache();

} // namespace norvo
