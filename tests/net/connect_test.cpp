// Connecting over loopback: direct connects, a list of addresses whose first one refuses or hangs,
// SOCKS 4a against an in-test proxy that checks the request byte for byte and answers in pieces,
// the handshake failures of the TLS step, and the bound and listening sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "core/options.h"
#include "core/os.h"
#include "core/strings.h"
#include "net/connect.h"
#include "net/scheduler.h"
#include "net_fixture.h"

namespace norvo::test {
namespace {

// A listening socket on the given loopback address; port 0 picks a free one.
int listen_on(const char *address, int port, int backlog = 8) {
    // Both failures below end in -1, which keep accepts as it stands, because TearDown skips
    // negative descriptors.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // Lets a fixed port be bound again while connections of an earlier run still linger on it, as
    // can happen with port 1080 in SettingSyntax.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address, &sa.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) || listen(fd, backlog)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Asks the kernel for the bound port, since a listener made with port 0 learns its number only
// from bind. The answer is in network order and is turned round before it goes into URLs.
int port_of(int fd) {
    sockaddr_in sa{};
    socklen_t n = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &n);
    return ntohs(sa.sin_port);
}

// True means that a read or accept would not block, not that bytes are there: a closed peer and a
// waiting connection count too. With ms at 0 it only looks and returns at once, which is how the
// pumping helpers use it.
bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

// Accepts while pumping the loop (the client's connect completes inside the loop).
int accept_pumping(int listener) {
    // The check uses a zero wait so that it never holds up the loop that has to finish the
    // client's connect. If the pump gives up first, the caller gets -1 and must test for it.
    if (!pump_until([&] { return readable(listener, 0); })) return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// The answer of scripted_lookup for whatever name is asked. The order matters, as the tests expect
// the first entry to be tried first. SetUp empties it, and an empty list makes the lookup fail.
std::vector<address_entry> hook_addresses;
// Ignores the host name and copies hook_addresses in order. The result is cleared first because
// count serves as the write index and must start at 0. It returns 0 with at least one address and
// -1 with none.
int scripted_lookup(const char *, address_list *result) {
    std::memset(result, 0, sizeof *result);
    for (const address_entry &e : hook_addresses) result->entries[result->count++] = e;
    return hook_addresses.empty() ? -1 : 0;
}
// inet_pton writes the four address bytes in network order at the start of the field; the rest
// stays zero from the initialiser.
address_entry ipv4(const char *text) {
    address_entry e{};
    e.family = AF_INET;
    inet_pton(AF_INET, text, e.address);
    return e;
}

// The connect handler of these tests: connects, then records the socket's peer and ends with OK.
int connected_peer_port = -1;
// Empty, like the port at -1, until probe_connected has run. SetUp resets both, so a peer left by
// an earlier test cannot satisfy a check.
char connected_peer_address[32];
// Read by probe_handler when a connection starts, so a test has to set it before it pumps the
// loop.
bool want_tls = false;
// Asks the kernel for the peer instead of trusting the URL, so a connection through a proxy
// records the proxy's address and port. The final state is posted first and end_connection comes
// last; c is not touched after it.
void probe_connected(net_connection *c) {
    sockaddr_in sa{};
    socklen_t n = sizeof sa;
    getpeername(c->socket, reinterpret_cast<sockaddr *>(&sa), &n);
    connected_peer_port = ntohs(sa.sin_port);
    inet_ntop(AF_INET, &sa.sin_addr, connected_peer_address, sizeof connected_peer_address);
    post_connection_state(c, state_ok);
    end_connection(c);
}
// The tls field is set before start_connecting, so the wish is in place when connecting begins.
// The port comes from the URL in c->key, and the socket lands in c->socket, where probe_connected
// looks for it.
void probe_handler(net_connection *c) {
    if (want_tls) c->tls = tls_wanted;
    start_connecting(c, url_port_number(c->key), &c->socket, probe_connected);
}

// Replaces the handler of http URLs, so a fetch here tests connecting alone: no HTTP request is
// sent once the socket is up. The base class goes first in SetUp and last in TearDown, so its part
// surrounds everything done here.
class ConnectTest : public NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        set_connect_handler_override("http", probe_handler);
        connected_peer_port = -1;
        connected_peer_address[0] = 0;
        want_tls = false;
        hook_addresses.clear();
    }
    void TearDown() override {
        for (int fd : fds)
            if (fd >= 0) close(fd);
        NetTest::TearDown();
    }
    // Hands a descriptor to the fixture, which closes it in TearDown, and returns it so that the
    // call can wrap the one that opened it. A test must not close a kept descriptor itself, or its
    // number would be closed twice.
    int keep(int fd) {
        fds.push_back(fd);
        return fd;
    }
    // A negative last state is final, and that includes success: state_ok is below zero like the
    // negated errno values. The check for an empty list comes first because back() needs an
    // element.
    bool ended(int i) { return !watchers[i].states.empty() && watchers[i].states.back() < 0; }
    // The fetch reports into watchers[i].status, and the tests then read the outcome from
    // watchers[i].states.
    void fetch(int i, const std::string &url) {
        fetch_url(url.c_str(), nullptr, &watchers[i].status, 0, 0, 0, 3, 0);
    }
    std::vector<int> fds;
};

TEST_F(ConnectTest, DirectConnectReachesTheListener) {
    // The test never accepts. The kernel completes the handshake for a listening socket by itself,
    // which is enough for the client's connect to succeed.
    int l = keep(listen_on("127.0.0.1", 0));
    int port = port_of(l);
    fetch(0, "http://127.0.0.1:" + std::to_string(port) + "/");
    ASSERT_TRUE(pump_until([&] { return ended(0); }));
    EXPECT_EQ(watchers[0].states.back(), state_ok);
    EXPECT_EQ(connected_peer_port, port);
    EXPECT_TRUE(readable(l, 0)); // the connection waits in the listener's queue
}

TEST_F(ConnectTest, RefusedEverywhereIsRetriedThenReportsTheFirstError) {
    // Binding and closing again yields a port number on which nobody listens, so loopback refuses
    // it at once. The descriptor is not given to keep because it is closed right here.
    int l = listen_on("127.0.0.1", 0);
    int port = port_of(l);
    close(l);
    retries = 2;
    fetch(0, "http://127.0.0.1:" + std::to_string(port) + "/");
    ASSERT_TRUE(pump_until([&] { return ended(0); }));
    // System errors are reported as negated errno values, so they share the negative range with
    // the named end states.
    EXPECT_EQ(watchers[0].states.back(), -ECONNREFUSED);
    EXPECT_EQ(watchers[0].status.previous_error, -ECONNREFUSED); // one retry was made
}

TEST_F(ConnectTest, HostNotFound) {
    // hook_addresses is still empty after SetUp, so the lookup returns -1 for every name. No
    // socket is involved, and running the deferred calls is enough to reach the end state.
    set_host_lookup_hook(scripted_lookup);
    fetch(0, "http://nowhere.onion/");
    run_deferred_calls();
    EXPECT_EQ(watchers[0].states.back(), state_host_not_found);
    socks_proxy[0] = 0;
    // The same failing lookup now applies to the proxy's name, and the state has to say that the
    // proxy was not found, not the host in the URL.
    copy_bounded(socks_proxy, "nowhere.onion:1080", sizeof socks_proxy);
    fetch(1, "http://a/");
    run_deferred_calls();
    EXPECT_EQ(watchers[1].states.back(), state_proxy_not_found);
}

TEST_F(ConnectTest, SecondAddressAnswersWhenTheFirstRefuses) {
    int l = keep(listen_on("127.0.0.1", 0));
    int port = port_of(l);
    hook_addresses = {ipv4("127.0.0.2"), ipv4("127.0.0.1")};
    set_host_lookup_hook(scripted_lookup);
    fetch(0, "http://two.test:" + std::to_string(port) + "/");
    ASSERT_TRUE(pump_until([&] { return ended(0); }));
    EXPECT_EQ(watchers[0].states.back(), state_ok);
    EXPECT_STREQ(connected_peer_address, "127.0.0.1");
}

TEST_F(ConnectTest, SecondAddressAnswersWhenTheFirstHangs) {
    int good = keep(listen_on("127.0.0.1", 0));
    int port = port_of(good);
    // A listener whose accept queue is full drops further handshakes: connects to it hang.
    int full = keep(listen_on("127.0.0.3", port, 0));
    ASSERT_GE(full, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.3", &sa.sin_addr);
    int filler = keep(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // This connection is never accepted and takes up the queue of the listener with backlog 0.
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    // Checks that the queue really is full. It is non-blocking, so a dropped handshake shows as
    // 200 ms without POLLOUT; if the connect completes, the premise of the test does not hold on
    // this machine and it is skipped.
    int probe = keep(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    connect(probe, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    pollfd p{probe, POLLOUT, 0};
    if (poll(&p, 1, 200) == 1) GTEST_SKIP() << "this kernel completes handshakes to a full queue";

    // One second, which the clock steps below straddle: after 999 ms the first address must still
    // be waited for, and 2 ms later, at 1001, the second one gets its turn.
    timeout_when_trying_multiple_addresses = 1;
    hook_addresses = {ipv4("127.0.0.3"), ipv4("127.0.0.1")};
    set_host_lookup_hook(scripted_lookup);
    fetch(0, "http://two.test:" + std::to_string(port) + "/");
    run_deferred_calls();
    ASSERT_EQ(watchers[0].states.back(), state_connecting);
    pump_once(50);
    EXPECT_EQ(watchers[0].states.back(), state_connecting); // still hanging
    advance_clock(999);
    EXPECT_EQ(watchers[0].states.back(), state_connecting);
    advance_clock(2);
    ASSERT_TRUE(pump_until([&] { return ended(0); }));
    EXPECT_EQ(watchers[0].states.back(), state_ok);
    EXPECT_STREQ(connected_peer_address, "127.0.0.1");
    // The list of states is searched because the change of address is a passing state, already
    // followed by others when the fetch ends.
    EXPECT_NE(std::find(watchers[0].states.begin(), watchers[0].states.end(), state_connecting_other_address),
              watchers[0].states.end());
}

// Running out of descriptors stops background work to free some; when that work is the very
// connection asking for a socket, connecting stops there instead of using the freed record.
TEST_F(ConnectTest, DescriptorShortageThatStopsThisBackgroundFetch) {
    int l = keep(listen_on("127.0.0.1", 0));
    fetch_url(("http://127.0.0.1:" + std::to_string(port_of(l)) + "/").c_str(), nullptr, &watchers[0].status,
              5, 0, 0, 3, 0);
    // Switched on only after the listener exists and off again straight after the deferred calls,
    // so the shortage meets just the client's attempt to get a socket.
    simulate_descriptor_shortage(1);
    run_deferred_calls();
    simulate_descriptor_shortage(0);
    EXPECT_EQ(watchers[0].states.back(), state_interrupted);
    EXPECT_EQ(connect_info(2), 0u);
    EXPECT_EQ(active_connection_count(), 0);
}

TEST_F(ConnectTest, FailedHandshakesDowngradeThenMoveToTheNextAddress) {
    // Both servers close every connection at once: each address sees the handshake at levels 0 to
    // 3, then the next address is tried, and the last one's failure is "SSL error".
    int first = keep(listen_on("127.0.0.1", 0));
    int port = port_of(first);
    int second = keep(listen_on("127.0.0.2", port));
    ASSERT_GE(second, 0);
    hook_addresses = {ipv4("127.0.0.1"), ipv4("127.0.0.2")};
    set_host_lookup_hook(scripted_lookup);
    // With 1 there is no retry, so the counts below belong to a single round through the two
    // addresses.
    retries = 1;
    want_tls = true;
    fetch(0, "http://server.test:" + std::to_string(port) + "/");
    int accepted[2] = {0, 0};
    // The servers have no thread of their own: the condition of the pump plays them. Each time it
    // is checked it drains both queues, closing what it accepts and counting by address, and only
    // then looks whether the fetch has ended.
    ASSERT_TRUE(pump_until([&] {
        for (int i = 0; i < 2; ++i)
            while (readable(i ? second : first, 0)) {
                close(accept4(i ? second : first, nullptr, nullptr, SOCK_CLOEXEC));
                ++accepted[i];
            }
        return ended(0);
    }));
    // Four handshakes for the levels 0, 1, 2 and 3. A fifth would mean a level tried twice, fewer
    // a level left out.
    EXPECT_EQ(accepted[0], 4);
    EXPECT_EQ(accepted[1], 4);
    EXPECT_EQ(watchers[0].states.back(), state_tls_error);
    EXPECT_NE(std::find(watchers[0].states.begin(), watchers[0].states.end(), state_connecting_other_address),
              watchers[0].states.end());
    set_host_lookup_hook(nullptr);
}

// ---- SOCKS 4a against an in-test proxy.

std::string socks_request(int port, const std::string &user, const std::string &host) {
    std::string r = {4, 1, static_cast<char>(port >> 8), static_cast<char>(port & 255), 0, 0, 0, 1};
    r += user;
    // The zero bytes are added as characters because they are part of the request. An empty user
    // still leaves its terminator, so the host then starts at byte 9.
    r += '\0';
    r += host;
    r += '\0';
    return r;
}

// Reads what the client sends while pumping, until n bytes are there or nothing more comes.
std::string read_pumping(int fd, std::size_t n) {
    std::string got;
    // readable guards each read, so the blocking socket cannot stall the loop. End of stream or an
    // error ends the wait with what has arrived. The result may be longer than n, so surplus bytes
    // from the client show up when it is compared.
    pump_until([&] {
        char buffer[512];
        while (readable(fd, 0)) {
            ssize_t r = read(fd, buffer, sizeof buffer);
            if (r <= 0) return true;
            got.append(buffer, static_cast<std::size_t>(r));
        }
        return got.size() >= n;
    });
    return got;
}

// Puts a listening socket in the place of the proxy, with the user joe in the setting. The test
// itself plays the proxy through the peer that start returns, so replies go out exactly when and
// how the test writes them.
class SocksTest : public ConnectTest {
  protected:
    void SetUp() override {
        ConnectTest::SetUp();
        proxy = keep(listen_on("127.0.0.1", 0));
        std::string setting = "joe@127.0.0.1:" + std::to_string(port_of(proxy));
        copy_bounded(socks_proxy, setting.c_str(), sizeof socks_proxy);
        // No retry, so a rejection ends the fetch at once; RejectionIsRetried raises it to 2.
        retries = 1;
    }
    // Starts a fetch and accepts it at the proxy; checks the request bytes.
    int start(const std::string &url, const std::string &expected) {
        fetch(0, url);
        int peer = accept_pumping(proxy);
        EXPECT_GE(peer, 0);
        // The fixture now owns the peer. Tests write to it or shut it down but leave the closing
        // to TearDown.
        keep(peer);
        EXPECT_EQ(read_pumping(peer, expected.size()), expected);
        EXPECT_EQ(watchers[0].states.back(), state_socks_connecting);
        return peer;
    }
    int proxy = -1;
};

TEST_F(SocksTest, RequestBytesAndEveryReplyCode) {
    // Version and code are the first two bytes of the reply. The last case carries the granting
    // code 90, so only its version byte can make it fail.
    const struct {
        unsigned char version, code;
        int state;
    } cases[] = {
        {0, 90, state_ok},
        {0, 91, state_socks_rejected},
        {0, 92, state_socks_identd},
        {0, 93, state_bad_socks_user},
        {0, 94, state_unknown_socks_error},
        {0, 0, state_unknown_socks_error},
        {4, 90, state_bad_socks_version},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.code);
        // The watcher is set up anew for each case, since ended looks at the last state and must
        // not see the end of the case before.
        watch(&watchers[0]);
        int peer = start("http://www.example.test:8080/x", socks_request(8080, "joe", "www.example.test"));
        const unsigned char reply[8] = {t.version, t.code, 0, 0, 0, 0, 0, 0};
        ASSERT_EQ(write(peer, reply, 8), 8);
        ASSERT_TRUE(pump_until([&] { return ended(0); }));
        EXPECT_EQ(watchers[0].states.back(), t.state);
        // A tunnel that the proxy opened is the connection's socket, to the proxy.
        if (t.state == state_ok) {
            EXPECT_EQ(connected_peer_port, port_of(proxy));
        }
    }
}

TEST_F(SocksTest, RejectionIsRetried) {
    retries = 2;
    int peer = start("http://h.test/", socks_request(80, "joe", "h.test"));
    // The six bytes not given are zero, so a full reply of eight bytes is sent.
    const unsigned char rejected[8] = {0, 91};
    ASSERT_EQ(write(peer, rejected, 8), 8);
    // The retry opens a new connection to the proxy and must send the whole request again. The
    // first peer is still open at this end, so nothing but the rejection can have caused it.
    int again = accept_pumping(proxy);
    ASSERT_GE(again, 0);
    keep(again);
    // 8 bytes of header, 4 for the user and 7 for the host, each with its zero: 19 in all.
    EXPECT_EQ(read_pumping(again, 8 + 4 + 7), socks_request(80, "joe", "h.test"));
    EXPECT_EQ(watchers[0].status.previous_error, state_socks_rejected);
    const unsigned char granted[8] = {0, 90};
    ASSERT_EQ(write(again, granted, 8), 8);
    ASSERT_TRUE(pump_until([&] { return ended(0); }));
    EXPECT_EQ(watchers[0].states.back(), state_ok);
}

TEST_F(SocksTest, NoUserAndDnsSuffix) {
    // Replaces the fixture's setting by one without a user, so the request must have an empty user
    // field.
    copy_bounded(socks_proxy, ("127.0.0.1:" + std::to_string(port_of(proxy))).c_str(), sizeof socks_proxy);
    copy_bounded(append_text_to_dns_lookups, ".lan", sizeof append_text_to_dns_lookups);
    // The suffix is added although the proxy does the lookup: printer goes out as printer.lan.
    int peer = start("http://printer:631/", socks_request(631, "", "printer.lan"));
    const unsigned char granted[8] = {0, 90};
    ASSERT_EQ(write(peer, granted, 8), 8);
    ASSERT_TRUE(pump_until([&] { return ended(0); }));
    EXPECT_EQ(watchers[0].states.back(), state_ok);
}

TEST_F(SocksTest, ReplyInSlowPiecesWithinTheTimeout) {
    receive_timeout = 2;
    int peer = start("http://h.test/", socks_request(80, "joe", "h.test"));
    // The last six bytes are not zero here, and the request must still count as granted.
    const unsigned char granted[8] = {0, 90, 1, 2, 3, 4, 5, 6};
    // Eight steps of 1500 ms make 12 seconds against a limit of 2, so the fetch survives only if
    // each byte starts the time-out afresh.
    for (int i = 0; i < 8; i++) {
        advance_clock(1500); // each piece comes before the re-armed time-out
        ASSERT_EQ(write(peer, granted + i, 1), 1);
        pump_until([&] { return ended(0) || !readable(peer, 0); }, 50);
        // The loop has to take the byte before the clock moves again, otherwise the next 1500 ms
        // would add to the previous ones and pass the limit.
        pump_once(5);
        // The granting code arrives with the second byte, yet nothing may happen until all eight
        // are in.
        if (i < 7) {
            EXPECT_EQ(watchers[0].states.back(), state_socks_connecting);
        }
    }
    ASSERT_TRUE(pump_until([&] { return ended(0); }));
    EXPECT_EQ(watchers[0].states.back(), state_ok);
}

TEST_F(SocksTest, ProxyThatNeverAnswersTimesOut) {
    receive_timeout = 2;
    int peer = start("http://h.test/", socks_request(80, "joe", "h.test"));
    // A single byte is a started reply, and the time-out must cover that too. The loop takes it
    // before the clock passes 2000 ms.
    ASSERT_EQ(write(peer, "\0", 1), 1);
    pump_once(20);
    advance_clock(2001);
    EXPECT_EQ(watchers[0].states.back(), state_receive_timeout);
}

TEST_F(SocksTest, ProxyClosingEarlyIsAReadError) {
    int peer = start("http://h.test/", socks_request(80, "joe", "h.test"));
    // 0x5a is 90, the granting code, so the tunnel would look open to code that judged the reply
    // before its eight bytes were complete.
    ASSERT_EQ(write(peer, "\0\x5a", 2), 2);
    // Ends the stream towards the client while the descriptor stays valid for the fixture to
    // close.
    shutdown(peer, SHUT_WR);
    ASSERT_TRUE(pump_until([&] { return ended(0); }));
    EXPECT_EQ(watchers[0].states.back(), state_socket_read_error);
}

TEST_F(SocksTest, SettingSyntax) {
    // Port zero, text after the number, a colon with nothing behind it, and one more than the
    // largest port, 65535. All must be turned down before any connect, so the deferred calls are
    // enough.
    const char *bad[] = {"127.0.0.1:0", "127.0.0.1:80x", "127.0.0.1:", "127.0.0.1:65536"};
    for (const char *setting : bad) {
        copy_bounded(socks_proxy, setting, sizeof socks_proxy);
        watch(&watchers[0]);
        fetch(0, "http://h.test/");
        run_deferred_calls();
        EXPECT_EQ(watchers[0].states.back(), state_bad_url) << setting;
    }
    // Without a port the proxy is asked on 1080.
    int l = listen_on("127.0.0.1", 1080);
    // The fixed port can belong to another program; the checks above have already run by then.
    if (l < 0) GTEST_SKIP() << "port 1080 is in use";
    keep(l);
    copy_bounded(socks_proxy, "127.0.0.1", sizeof socks_proxy);
    watch(&watchers[0]);
    fetch(0, "http://h.test/");
    int peer = accept_pumping(l);
    ASSERT_GE(peer, 0);
    keep(peer);
    EXPECT_EQ(read_pumping(peer, 15), socks_request(80, "", "h.test"));
}

// ---- Sockets.

TEST(SocketRoutinesTest, MakeBoundSocket) {
    int fd = make_bound_socket(AF_INET, "127.0.0.1");
    ASSERT_GE(fd, 0);
    sockaddr_in sa{};
    socklen_t n = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &n);
    EXPECT_EQ(sa.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    close(fd);
    // Without an address text the socket is still made; only its descriptor is checked.
    fd = make_bound_socket(AF_INET, nullptr);
    EXPECT_GE(fd, 0);
    close(fd);
    // Only four complete numbers are taken as an address. Names and the short forms that some C
    // library routines accept give EINVAL, and errno is cleared first so that an old value cannot
    // pass the check.
    for (const char *text : {"1.2.3", "localhost", "1.2.3.256"}) {
        errno = 0;
        EXPECT_EQ(make_bound_socket(AF_INET, text), -1) << text;
        EXPECT_EQ(errno, EINVAL) << text;
    }
    errno = 0;
    // The text has to suit the family: an IPv4 address is no valid text for an IPv6 socket.
    EXPECT_EQ(make_bound_socket(AF_INET6, "127.0.0.1"), -1);
    EXPECT_EQ(errno, EINVAL);
    // An address this machine does not have.
    EXPECT_EQ(make_bound_socket(AF_INET, "192.0.2.1"), -1);
    // This text is well formed, so the error is the one from binding and not EINVAL.
    EXPECT_EQ(errno, EADDRNOTAVAIL);
}

TEST(SocketRoutinesTest, CloseHandleForgetsTheDescriptor) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    close_handle(&fds[0]);
    EXPECT_EQ(fds[0], -1);
    // The second call meets -1. Had the old number stayed, it could close an unrelated descriptor
    // opened under that number since.
    close_handle(&fds[0]);
    char c;
    EXPECT_EQ(read(fds[1], &c, 1), 0); // the other end sees the close
    close(fds[1]);
}

TEST_F(ConnectTest, DataListenerOnTheControlSocketsAddress) {
    int l = keep(listen_on("127.0.0.1", 0));
    int control = keep(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port_of(l)));
    inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    ASSERT_EQ(connect(control, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    net_connection c{};
    int data = -1;
    unsigned char address[4], port[2];
    ASSERT_EQ(open_data_listener(&c, control, &data, address, port), 0);
    keep(data);
    EXPECT_EQ(address[0], 127);
    EXPECT_EQ(address[3], 1);
    // The port comes as two bytes, high one first, as FTP sends it: 31 and 144 would give 31 * 256
    // + 144 = 8080.
    int p = port[0] << 8 | port[1];
    EXPECT_EQ(p, port_of(data));
    int client = keep(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Reuses the loopback address with the new port; the connect proves that the socket is
    // listening and not merely bound.
    sa.sin_port = htons(static_cast<std::uint16_t>(p));
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    EXPECT_EQ(needs_extended_ftp_commands(control), 0);
}

} // namespace
} // namespace norvo::test
