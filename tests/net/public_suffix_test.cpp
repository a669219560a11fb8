// Public-suffix rules: the generated tables, wildcards and exceptions, cookie domains, TLD guesses.
#include <gtest/gtest.h>

#include <cstring>

#include "core/strings.h"
#include "net/public_suffix.h"

namespace norvo {
namespace {

// Checks the public-suffix data and the functions that use it, from the bottom up. The generated
// tables must be in the order the search relies on; the search and the rule match are then tried
// on a small table, and finally cookie domains and TLD guesses on the built-in data. A failure in
// the first test can therefore make the later ones fail too.
TEST(PublicSuffix, TablesAreSortedForTheSearch) {
    ASSERT_GT(public_suffix_rules_count, 1000);
    EXPECT_EQ(public_suffix_exceptions_count, 8);
    // Strictly smaller, so this rules out duplicates as well as wrong order. The comparison
    // ignores case, like the search.
    for (int i = 1; i < public_suffix_rules_count; ++i)
        ASSERT_LT(compare_nocase(public_suffix_rules[i - 1], public_suffix_rules[i]), 0)
            << public_suffix_rules[i];
    for (int i = 1; i < public_suffix_exceptions_count; ++i)
        ASSERT_LT(compare_nocase(public_suffix_exceptions[i - 1], public_suffix_exceptions[i]), 0);
    // Wildcards sort first; every rule is lower-case ASCII.
    EXPECT_EQ(std::strncmp(public_suffix_rules[0], "*.", 2), 0);
    for (int i = 0; i < public_suffix_rules_count; ++i)
        for (const char *p = public_suffix_rules[i]; *p; ++p)
            ASSERT_TRUE((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || std::strchr("-.*", *p))
                << public_suffix_rules[i];
    EXPECT_NE(public_suffix_list_version[0], 0);
}

TEST(PublicSuffix, SearchAndRuleMatch) {
    // Kept in the same order as the real tables, with '*' before the letters.
    const char *const table[] = {"*.ck", "b", "co.uk", "d", "uk"};
    for (const char *name : {"b", "co.uk", "d", "uk", "*.ck", "CO.UK"})
        EXPECT_EQ(sorted_table_search(table, 5, name), 1) << name;
    // These fall before, between and beside the entries. "ck" is not found because the plain
    // search gives wildcards no meaning; suffix_rule_match() does that.
    for (const char *name : {"a", "c", "e", "ck", ""})
        EXPECT_EQ(sorted_table_search(table, 5, name), 0) << name;
    EXPECT_EQ(sorted_table_search(table, 0, "b"), 0);
    EXPECT_EQ(suffix_rule_match(table, 5, "co.uk"), 1);
    EXPECT_EQ(suffix_rule_match(table, 5, "ck"), 1);     // "*.ck"
    EXPECT_EQ(suffix_rule_match(table, 5, "any.ck"), 1); // child of "*.ck"
    // The wildcard covers one label only, and here two stand before ck.
    EXPECT_EQ(suffix_rule_match(table, 5, "a.any.ck"), 0);
    EXPECT_EQ(suffix_rule_match(table, 5, "example.uk"), 0);
    // The built-in list: the exception under ck.
    EXPECT_EQ(suffix_rule_match(public_suffix_exceptions, public_suffix_exceptions_count, "www.ck"), 1);
    EXPECT_EQ(sorted_table_search(public_suffix_rules, public_suffix_rules_count, "xn--p1ai"), 1);
}

// The domain must be the host itself or a parent beginning at a label, and not a public suffix.
// hop.example.org ends the host's text but starts inside the label "shop", so it is refused. An IP
// address is accepted only as a whole.
TEST(PublicSuffix, CookieDomains) {
    const struct {
        const char *host, *domain;
        int allowed;
    } cases[] = {
        {"shop.example.org", "example.org", 1},
        {"shop.example.org", "org", 0},
        {"shop.example.org", "shop.example.org", 1},
        {"shop.example.org", "SHOP.Example.ORG", 1},
        {"shop.example.org", "hop.example.org", 0},
        {"example.org", "shop.example.org", 0},
        {"www.bbc.co.uk", "co.uk", 0},
        {"www.bbc.co.uk", "bbc.co.uk", 1},
        {"a.x.ck", "x.ck", 0},     // a child of the wildcard rule of ck
        {"a.www.ck", "www.ck", 1}, // the exception
        {"192.168.1.20", "192.168.1.20", 1},
        {"192.168.1.20", "1.20", 0},
        {"a.b.example", "example", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cookie_domain_allowed(c.host, c.domain), c.allowed) << c.host << " " << c.domain;
}

// Numbers count by value, not length: 00255 is 255 and passes, 256 does not. Two letters usually
// pass, but gz and xz are refused.
TEST(PublicSuffix, LooksLikeTld) {
    const struct {
        const char *label;
        int yes;
    } cases[] = {
        {"de", 1},    {"DE", 1},  {"md", 1},   {"255", 1}, {"0", 1},      {"", 1},
        {"00255", 1}, {"com", 1}, {"COM", 1},  {"gz", 0},  {"XZ", 0},     {"256", 0},
        {"1000", 0},  {"txt", 0}, {"html", 0}, {"d1", 0},  {"museum", 1},
    };
    for (const auto &c : cases) EXPECT_EQ(looks_like_tld(c.label), c.yes) << c.label;
}

} // namespace
} // namespace norvo
