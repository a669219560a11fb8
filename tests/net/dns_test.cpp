// DNS cache: parsing, ".onion", freshness by the clock hook, stale answers, reordering, the shrinker.
// Only literals and localhost reach the real resolver; other names go to a fake one.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "core/memory.h"
#include "core/options.h"
#include "net/dns.h"

namespace norvo {
namespace {

// A settable clock and a counting resolver replace the real ones, so each test decides how old an
// entry is and sees from resolver_calls whether an answer came from the cache. DnsTest installs
// both and empties the process-wide cache around each test. Its look() runs one lookup and checks
// that it finished at once with a single callback. The tests then compare the returned list, the
// call count and dns_info(2), the number of cached entries.
std::uint64_t fake_now = 0;
std::uint64_t fake_clock() {
    return fake_now;
}

int resolver_calls = 0;
dns_query **cancel_during_resolve = nullptr; // the resolver cancels this pending lookup
int fake_answer_count = 2;                   // 0: the fake resolver fails
// The cancellation comes first, before any address is added, so the lookup that is waiting for
// this answer disappears while the resolver is still running.
void fake_resolver(const char *host, address_list *result) {
    ++resolver_calls;
    if (cancel_during_resolve) cancel_host_lookup(cancel_during_resolve);
    if (!std::strcmp(host, "localhost")) {
        const unsigned char a[4] = {127, 0, 0, 1};
        add_ipv4_address(result, a);
        return;
    }
    for (int i = 0; i < fake_answer_count; ++i) {
        const unsigned char a[4] = {10, 0, 0, static_cast<unsigned char>(1 + i)};
        add_ipv4_address(result, a);
        add_ipv4_address(result, a); // duplicates are stored once
    }
}

std::string text_of(const address_list &list) {
    std::string s;
    for (int i = 0; i < list.count; ++i) {
        if (i) s += ",";
        s += address_to_text(&list.entries[i]);
    }
    return s;
}

// The -1 stands for a callback that never ran, so it cannot be mistaken for success (0) or failure
// (1).
struct lookup_result {
    int calls = 0;
    int failed = -1;
};
void remember(void *data, int failed) {
    auto *r = static_cast<lookup_result *>(data);
    ++r->calls;
    r->failed = failed;
}

class DnsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_now = 1000000000;
        resolver_calls = 0;
        fake_answer_count = 2;
        ipv6_address_preference = 0;
        set_dns_clock_for_tests(fake_clock);
        set_name_resolver_for_tests(fake_resolver);
        // The cache outlives a single test, so entries left by an earlier one would hide resolver
        // calls that this one counts.
        dns_cache_upcall(shrink_everything);
    }
    void TearDown() override {
        // Emptied before the real clock and resolver return, so that made-up addresses and times
        // do not stay behind.
        dns_cache_upcall(shrink_everything);
        set_dns_clock_for_tests(nullptr);
        set_name_resolver_for_tests(nullptr);
        ipv6_address_preference = 0;
    }
    // A lookup in these tests is finished when the call returns: nothing is pending, the slot is
    // null and the callback has run exactly once. The result holds what the callback was told.
    lookup_result look(const char *host, address_list *list, bool uncached = false) {
        lookup_result r;
        dns_query *slot = nullptr;
        int pending = uncached ? lookup_host_uncached(host, list, &slot, remember, &r)
                               : lookup_host(host, list, &slot, remember, &r);
        EXPECT_EQ(pending, 0);
        EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(r.calls, 1);
        return r;
    }
};

// Exactly four decimal parts of 0 to 255 are accepted, with nothing before or after them. Leading
// zeros do not mean octal, and a part with twenty digits must be refused rather than wrap round
// into range.
TEST(DnsParse, Ipv4Texts) {
    const struct {
        const char *text;
        int result;
        unsigned char bytes[4];
    } cases[] = {
        {"1.2.3.4", 0, {1, 2, 3, 4}},
        {"255.255.255.255", 0, {255, 255, 255, 255}},
        {"001.002.003.004", 0, {1, 2, 3, 4}},
        {"1.2.3.256", -1, {}},
        {"1.2.3", -1, {}},
        {"1.2.3.4.", -1, {}},
        {"1.2.3.4.5", -1, {}},
        {".1.2.3", -1, {}},
        {"1..2.3", -1, {}},
        {"1.2.3.4 ", -1, {}},
        {"a.b.c.d", -1, {}},
        {"", -1, {}},
        {"99999999999999999999.1.1.1", -1, {}},
    };
    for (const auto &c : cases) {
        unsigned char out[4] = {9, 9, 9, 9};
        EXPECT_EQ(parse_ipv4_text(c.text, out), c.result) << c.text;
        if (!c.result) {
            EXPECT_EQ(std::memcmp(out, c.bytes, 4), 0) << c.text;
        }
    }
}

TEST_F(DnsTest, ResolvesLiteralsWithoutTheResolverAndRefusesOnion) {
    address_list list;
    resolve_name_now("1.2.3.4", &list);
    EXPECT_EQ(text_of(list), "1.2.3.4");
    EXPECT_EQ(resolver_calls, 0);
    for (const char *name : {"a.onion", "A.ONION", "x.onion.", ".onion"}) {
        // The count is preset to 7 so that a 0 afterwards proves the refusal empties the list
        // rather than leaving it untouched.
        list.count = 7;
        resolve_name_now(name, &list);
        EXPECT_EQ(list.count, 0) << name;
    }
    EXPECT_EQ(resolver_calls, 0);
    // These are not dotted IPv4 texts and go to the resolver.
    for (const char *name : {"1.2.3.256", "1.2.3", "1.2.3.4."}) resolve_name_now(name, &list);
    EXPECT_EQ(resolver_calls, 3);
    // Only a name ending in the label after a dot is refused; the bare word is an ordinary name
    // and reaches the resolver as the fourth call.
    resolve_name_now("onion", &list);
    EXPECT_EQ(resolver_calls, 4);
}

TEST_F(DnsTest, RealResolverAnswersLocalhost) {
    set_name_resolver_for_tests(nullptr);
    address_list list;
    resolve_name_now("localhost", &list);
    bool loopback = false;
    for (int i = 0; i < list.count; ++i) {
        // SetUp() sets the address preference to 0, and under it only IPv4 entries are expected.
        EXPECT_EQ(list.entries[i].family, AF_INET);
        loopback |= list.entries[i].address[0] == 127;
        // Compares each pair once. The system resolver can report an address several times, and
        // the list must hold it once.
        for (int j = i + 1; j < list.count; ++j)
            EXPECT_NE(std::memcmp(list.entries[i].address, list.entries[j].address, 16), 0);
    }
    EXPECT_TRUE(loopback);
    resolve_name_now("x.onion", &list);
    EXPECT_EQ(list.count, 0);
}

TEST_F(DnsTest, FreshForAnHourThenAskedAgainAndStaleAnswersKept) {
    address_list list;
    EXPECT_EQ(look("www.test", &list).failed, 0);
    EXPECT_EQ(text_of(list), "10.0.0.1,10.0.0.2");
    EXPECT_EQ(resolver_calls, 1);
    EXPECT_EQ(dns_info(2), 1u);
    // At an age of exactly the lifetime an entry is still fresh. One millisecond more, below,
    // makes it stale and causes the second resolver call.
    fake_now += dns_entry_lifetime_ms;
    EXPECT_EQ(look("WWW.TEST", &list).failed, 0); // names compare ignoring case
    EXPECT_EQ(resolver_calls, 1);
    fake_now += 1;
    fake_answer_count = 0;
    // Emptied so that the two addresses checked below must come from this lookup and not from the
    // previous one.
    list.count = 0;
    EXPECT_EQ(look("www.test", &list).failed, 0);
    EXPECT_EQ(resolver_calls, 2);
    EXPECT_EQ(text_of(list), "10.0.0.1,10.0.0.2");
    // The stale entry goes at the next trim.
    EXPECT_EQ(dns_cache_upcall(shrink_trim), shrink_freed_something | shrink_now_empty);
    EXPECT_EQ(dns_info(2), 0u);
    // With the stale entry gone there is nothing to fall back on, so the failure is reported. It
    // is not stored either, as the entry count of 0 shows.
    EXPECT_EQ(look("www.test", &list).failed, 1);
    EXPECT_EQ(dns_info(2), 0u);
}

TEST_F(DnsTest, UncachedLookupsAlwaysAskAndReplaceTheEntry) {
    address_list list;
    look("a.test", &list);
    // Going from two addresses to one makes the old and new answers distinguishable; the last
    // lookup shows that the cache holds the new one.
    fake_answer_count = 1;
    look("a.test", &list, true);
    EXPECT_EQ(resolver_calls, 2);
    EXPECT_EQ(text_of(list), "10.0.0.1");
    look("a.test", &list);
    EXPECT_EQ(resolver_calls, 2);
    EXPECT_EQ(text_of(list), "10.0.0.1");
}

TEST_F(DnsTest, ChangedAddressPreferenceEmptiesTheCache) {
    address_list list;
    look("a.test", &list);
    look("b.test", &list);
    EXPECT_EQ(dns_info(2), 2u);
    ipv6_address_preference = 1;
    look("a.test", &list);
    // The third call is for a.test again. The count of 1 below shows that b.test was dropped as
    // well, not just the name that was asked for.
    EXPECT_EQ(resolver_calls, 3);
    EXPECT_EQ(dns_info(2), 1u);
}

TEST_F(DnsTest, ReordersByTheAddressThatWorked) {
    fake_answer_count = 4;
    address_list list;
    look("r.test", &list);
    address_entry third = list.entries[2];
    // A last argument of 1 moves the address to the front, so 1,2,3,4 becomes 3,1,2,4. With 0 it
    // goes to the end, and moving 3 again gives 1,2,4,3.
    move_cached_address("r.test", &third, 1);
    look("r.test", &list);
    EXPECT_EQ(text_of(list), "10.0.0.3,10.0.0.1,10.0.0.2,10.0.0.4");
    address_entry first = list.entries[0];
    move_cached_address("R.TEST", &first, 0);
    look("r.test", &list);
    EXPECT_EQ(text_of(list), "10.0.0.1,10.0.0.2,10.0.0.4,10.0.0.3");
    address_entry other = first;
    other.scope_id = 5; // not the same entry
    move_cached_address("r.test", &other, 1);
    look("r.test", &list);
    EXPECT_EQ(text_of(list), "10.0.0.1,10.0.0.2,10.0.0.4,10.0.0.3");
    forget_cached_host("r.test");
    EXPECT_EQ(dns_info(2), 0u);
    // The resolver was asked once for the whole test, so each new order was read from the cached
    // entry.
    EXPECT_EQ(resolver_calls, 1);
}

TEST(DnsLists, AddRotateAndPrint) {
    address_list list{};
    // The 70 addresses all differ, so the list stops growing because it is full and not because
    // repeats are dropped.
    for (int i = 0; i < 70; ++i) {
        const unsigned char a[4] = {10, 1, static_cast<unsigned char>(i / 256),
                                    static_cast<unsigned char>(i)};
        add_ipv4_address(&list, a);
    }
    EXPECT_EQ(list.count, address_list_capacity);
    address_list mixed{};
    const unsigned char a[4] = {1, 1, 1, 1}, b[4] = {2, 2, 2, 2}, c[4] = {3, 3, 3, 3};
    add_ipv4_address(&mixed, a);
    add_ipv4_address(&mixed, b);
    add_ipv4_address(&mixed, c);
    mixed.entries[2].family = AF_INET6;
    std::memset(mixed.entries[2].address, 0, 16);
    mixed.entries[2].address[15] = 1;
    mixed.entries[2].scope_id = 3;
    rotate_address_list(&mixed);
    EXPECT_STREQ(address_to_text(&mixed.entries[1]), "::1%3");
    EXPECT_STREQ(address_to_text(&mixed.entries[2]), "2.2.2.2");
    address_list two = mixed;
    two.count = 2;
    rotate_address_list(&two);
    EXPECT_STREQ(address_to_text(&two.entries[1]), "::1%3");
}

TEST_F(DnsTest, ShrinkerRequests) {
    address_list list;
    EXPECT_EQ(dns_cache_upcall(shrink_pressure), shrink_now_empty);
    look("old.test", &list);
    // Ten milliseconds make old.test the less recently used entry. Both are still fresh, so a trim
    // frees nothing, and only pressure has to choose between them.
    fake_now += 10;
    look("new.test", &list);
    EXPECT_EQ(dns_cache_upcall(shrink_trim), 0);
    // Pressure frees the least recently used entry.
    EXPECT_EQ(dns_cache_upcall(shrink_pressure), shrink_freed_something);
    look("new.test", &list);
    EXPECT_EQ(resolver_calls, 2);
    look("old.test", &list);
    EXPECT_EQ(resolver_calls, 3);
    EXPECT_EQ(dns_cache_upcall(shrink_everything), shrink_freed_something | shrink_now_empty);
    EXPECT_EQ(dns_info(2), 0u);
}

TEST_F(DnsTest, CancelledLookupCallsNobody) {
    dns_query *slot = nullptr;
    cancel_host_lookup(&slot); // nothing pending: harmless
    lookup_result r;
    address_list list;
    list.count = 5;
    // The resolver receives the same slot that the lookup fills, so it cancels exactly this
    // request. Afterwards the callback has not run, the list keeps its 5 and nothing is cached.
    cancel_during_resolve = &slot;
    EXPECT_EQ(lookup_host("c.test", &list, &slot, remember, &r), 0);
    cancel_during_resolve = nullptr;
    EXPECT_EQ(r.calls, 0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(list.count, 5);
    EXPECT_EQ(dns_info(2), 0u);
}

TEST(DnsDeathTest, BadStatisticsRequest) {
    // The bad request ends the process with code 127, so the check runs in a child process and
    // matches the text written to stderr.
    EXPECT_EXIT(dns_info(1), ::testing::ExitedWithCode(127), "dns_info: bad request");
}

} // namespace
} // namespace norvo
