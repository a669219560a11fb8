// The scheduler with the memory cache and the DNS cache: answers from the cache, expiry, resuming an
// incomplete copy, the DNS cache learning which address worked, and the server address text of the
// object a connection fills.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "core/options.h"
#include "net/cache.h"
#include "net/dns.h"
#include "net/scheduler.h"
#include "net_fixture.h"

namespace norvo::test {
namespace {

class CacheSchedulerTest : public NetTest {
  protected:
    // The base fixture goes first, then the objects left in the cache are shed, so a URL stored by
    // one test cannot answer a fetch in the next. The flag returns to 1 because the expiry test
    // overwrites it.
    void TearDown() override {
        NetTest::TearDown();
        shrink_file_cache(2);
        http_bugs_aggressive_cache = 1;
    }
    // Stores the bytes at offset 0 and gives back the lock that make_cached_object took, so the
    // returned object is unlocked and the pointer lasts only as long as the cache keeps the entry.
    cached_object *cached(const char *url, const std::string &bytes, bool complete, int expiry = 0) {
        cached_object *o = nullptr;
        EXPECT_EQ(make_cached_object(url, &o), 0);
        if (!bytes.empty())
            store_cache_chunk(o, 0, reinterpret_cast<const unsigned char *>(bytes.data()),
                              static_cast<int>(bytes.size()));
        o->incomplete = !complete;
        o->expiry = expiry;
        o->lock_count--;
        return o;
    }
    // Runs the deferred calls before checking the invariants, so a test sees the outcome of the
    // request and not its queued half. The last argument of fetch_url is the start offset, 0 here.
    void fetch(int i, const char *url, int cache_mode) {
        fetch_url(url, nullptr, &watchers[i].status, 0, cache_mode, 0, 3, 0);
        run_deferred_calls();
        expect_scheduler_invariants();
    }
};

TEST_F(CacheSchedulerTest, CompleteObjectIsServedWithoutAConnection) {
    cached_object *o = cached("http://a/x", "hello", true);
    fetch(0, "http://a/x", 0);
    EXPECT_EQ(watchers[0].states, (std::vector<int>{state_ok}));
    EXPECT_EQ(watchers[0].status.cache_entry, o);
    // The finished request still points at the entry but leaves no lock on it.
    EXPECT_EQ(o->lock_count, 0);
    EXPECT_TRUE(launches.empty());
    // Cache mode 2 never answers from the cache.
    fetch(1, "http://a/x", 2);
    EXPECT_EQ(launches.size(), 1u);
}

TEST_F(CacheSchedulerTest, ExpiryCountsInCacheMode1UnlessTheCacheIsAggressive) {
    const struct {
        int mode, aggressive;
        bool fetched;
    } cases[] = {{0, 0, false}, {1, 0, true}, {1, 1, false}};
    // Expiry 1 counts as long past: mode 0 serves the object anyway, mode 1 fetches it again, and
    // mode 1 with the aggressive flag serves it.
    cached("http://a/old", "x", true, 1);
    for (const auto &t : cases) {
        http_bugs_aggressive_cache = t.aggressive;
        launches.clear();
        watch(&watchers[0]);
        fetch(0, "http://a/old", t.mode);
        EXPECT_EQ(!launches.empty(), t.fetched) << t.mode << " " << t.aggressive;
        // The second case launches a connection; stopping it here lets the third start without
        // one.
        stop_all_connections();
        run_deferred_calls();
    }
}

TEST_F(CacheSchedulerTest, IncompleteObjectResumesAfterItsContiguousPrefix) {
    cached_object *o = cached("http://a/part", "0123456789", false);
    store_cache_chunk(o, 20, reinterpret_cast<const unsigned char *>("zz"), 2); // a gap before it
    fetch(0, "http://a/part", 0);
    ASSERT_EQ(launches.size(), 1u);
    // Bytes 0 to 9 are held without a gap, so the transfer resumes at 10 and not at 22, where the
    // stored data ends.
    EXPECT_EQ(launches[0].connection->start_offset, 10);
    EXPECT_EQ(contiguous_prefix_length(o), 10);
    EXPECT_EQ(object_held_by_connection(o), 0); // the connection attaches its object later
}

TEST_F(CacheSchedulerTest, AnOffsetGivesAPrivateNamelessObject) {
    fetch(0, "http://a/big", 0);
    // The URL is already being fetched from offset 0, yet a request for offset 5000 must not join
    // that connection. Its object has an empty URL, so a lookup cannot find partial data under the
    // real name.
    fetch_url("http://a/big", nullptr, &watchers[1].status, 0, 0, 0, 3, 5000);
    run_deferred_calls();
    net_connection *c = watchers[1].status.connection;
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, watchers[0].status.connection);
    ASSERT_NE(c->object, nullptr);
    EXPECT_STREQ(c->object->url, "");
    EXPECT_EQ(c->detach_state, 2);
    EXPECT_EQ(c->start_offset, 5000);
    EXPECT_EQ(object_held_by_connection(c->object), 1);
    cached_object *missing = nullptr;
    EXPECT_EQ(find_cached_object("http://a/big", &missing), -1);
}

// ---- The DNS cache learns which address worked.

int listen_on_loopback() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0, so the kernel picks a free one, which the test reads back with
    // getsockname. Nothing calls accept: the backlog is enough for a connect to succeed.
    bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    listen(fd, 8);
    return fd;
}

void two_addresses(const char *, address_list *result) {
    for (const char *text : {"127.0.0.2", "127.0.0.1"}) {
        unsigned char a[4];
        inet_pton(AF_INET, text, a);
        add_ipv4_address(result, a);
    }
}

std::string server_address;
void attach_and_finish(net_connection *c) {
    ASSERT_EQ(attach_connection_object(c), 0);
    c->object->lock_count--;
    // The text is copied while the object is at hand, before end_connection gives up the
    // connection.
    server_address = c->object->server_address ? c->object->server_address : "";
    post_connection_state(c, state_ok);
    end_connection(c);
}
void attaching_handler(net_connection *c) {
    start_connecting(c, url_port_number(c->key), &c->socket, attach_and_finish);
}

TEST_F(CacheSchedulerTest, WorkingSecondAddressMovesToTheFrontOfTheDnsCache) {
    int l = listen_on_loopback();
    sockaddr_in sa{};
    socklen_t n = sizeof sa;
    getsockname(l, reinterpret_cast<sockaddr *>(&sa), &n);
    std::string url = "http://two.test:" + std::to_string(ntohs(sa.sin_port)) + "/";
    set_name_resolver_for_tests(two_addresses);
    set_connect_handler_override("http", attaching_handler);
    fetch_url(url.c_str(), nullptr, &watchers[0].status, 0, 3, 0, 3, 0); // cache mode 3: a fresh lookup
    // Final states are negative, state_ok among them, so the loop also ends on an error and the
    // next line tells the two apart.
    ASSERT_TRUE(pump_until([&] { return watchers[0].status.state < 0; }));
    EXPECT_EQ(watchers[0].status.state, state_ok);
    EXPECT_EQ(server_address, "127.0.0.1 (127.0.0.2)");
    address_list list{};
    lookup_host(
        "two.test", &list, nullptr, [](void *, int) {}, nullptr);
    ASSERT_EQ(list.count, 2);
    char first[16];
    inet_ntop(AF_INET, list.entries[0].address, first, sizeof first);
    EXPECT_STREQ(first, "127.0.0.1");
    forget_cached_host("two.test");
    set_name_resolver_for_tests(nullptr);
    close(l);
}

} // namespace
} // namespace norvo::test
