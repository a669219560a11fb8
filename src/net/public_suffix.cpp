// Lookups in the public-suffix tables: binary search with the case-folding comparison, rule matching
// with wildcard parents, whether a host may set a cookie for a wider domain, and whether a label
// looks like a top-level domain.
#include "net/public_suffix.h"

#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/strings.h"
#include "net/dns.h"

namespace norvo {

int sorted_table_search(const char *const *table, int count, const char *name) {
    int low = 0;
    int high = count - 1;
    while (low <= high) {
        int middle = low + (high - low) / 2;
        int c = compare_nocase(table[middle], name);
        if (!c) return 1;
        if (c > 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return 0;
}

int suffix_rule_match(const char *const *table, int count, const char *name) {
    if (sorted_table_search(table, count, name)) return 1;
    std::size_t length = std::strlen(name);
    // "*." + name, and "*" + the name from its first '.' (the wildcard rule of its parent).
    char *wildcard = static_cast<char *>(mem_alloc(checked_sum_size(3, length)));
    wildcard[0] = '*';
    wildcard[1] = '.';
    std::memcpy(wildcard + 2, name, length + 1);
    int found = sorted_table_search(table, count, wildcard);
    if (!found) {
        if (const char *dot = std::strchr(name, '.')) {
            std::memcpy(wildcard + 1, dot, std::strlen(dot) + 1);
            found = sorted_table_search(table, count, wildcard);
        }
    }
    mem_free(wildcard);
    return found;
}

int cookie_domain_allowed(const char *host, const char *domain) {
    std::size_t host_length = std::strlen(host);
    std::size_t domain_length = std::strlen(domain);
    if (domain_length > host_length) return 0;
    const char *tail = host + (host_length - domain_length);
    if (compare_nocase(tail, domain)) return 0;
    if (domain_length == host_length) return 1;
    unsigned char address[4];
    if (!parse_ipv4_text(host, address)) return 0;
    if (tail[-1] != '.') return 0;
    if (suffix_rule_match(public_suffix_exceptions, public_suffix_exceptions_count, domain)) return 1;
    if (!std::strchr(domain, '.')) return 0;
    return !suffix_rule_match(public_suffix_rules, public_suffix_rules_count, domain);
}

int looks_like_tld(const char *label) {
    auto is_letter = [](unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
    std::size_t length = std::strlen(label);
    if (length == 2 && is_letter(label[0]) && is_letter(label[1]))
        return compare_nocase(label, "gz") && compare_nocase(label, "xz");
    std::size_t digits = std::strspn(label, "0123456789");
    if (digits == length) {
        // Leading zeros do not matter; more than three significant digits is above 255 anyway.
        while (*label == '0') ++label;
        return std::strlen(label) <= 3 && (*label ? std::atoi(label) : 0) <= 255;
    }
    return sorted_table_search(public_suffix_rules, public_suffix_rules_count, label);
}

} // namespace norvo
