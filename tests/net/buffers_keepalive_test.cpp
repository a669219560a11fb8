// Socket buffers and kept-alive sockets over socketpairs: requests written in pieces, answers read and
// consumed in small bites, the bound on what a connection may buffer, end of stream, a POST that is not
// sent twice, and the idle list with its reuse rules and sweeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "core/options.h"
#include "net/connect.h"
#include "net/keepalive.h"
#include "net/scheduler.h"
#include "net_fixture.h"

namespace norvo::test {
namespace {

std::vector<int> peers; // the test's ends of the socketpairs
std::string request_text;
std::string received;
int bite = 7;
bool consume = true;
int reused_word = -1;
int reused_socket = -1;
std::uint64_t keep_timeout = http_keepalive_timeout_ms;

int new_pair_socket() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    peers.push_back(fds[1]);
    return fds[0];
}

void answer_read(net_connection *c, socket_inbuf *b) {
    while (consume && b->length > 0) {
        int n = b->length < bite ? b->length : bite;
        received.append(reinterpret_cast<char *>(inbuf_bytes(b)), static_cast<std::size_t>(n));
        kill_buffer_data(b, n);
    }
    if (b->end_of_stream == eof_reached) {
        post_connection_state(c, state_ok);
        end_connection(c);
        return;
    }
    start_socket_read(c, c->socket, b, answer_read);
}

bool eof_allowed_in_test = true;
void request_written(net_connection *c) {
    socket_inbuf *b = new_socket_inbuf();
    b->end_of_stream = eof_allowed_in_test ? eof_allowed : eof_is_error;
    if (!consume) b->limit = 100000;
    post_connection_state(c, 8);
    start_socket_read(c, c->socket, b, answer_read);
}

void exchange_handler(net_connection *c) {
    c->socket = new_pair_socket();
    queue_socket_write(c, c->socket, request_text.data(), static_cast<int>(request_text.size()),
                       request_written);
}

void keep_handler(net_connection *c) {
    int word = -1;
    if (!take_idle_socket(c, &word)) {
        reused_word = word;
        reused_socket = c->socket;
    } else {
        c->socket = new_pair_socket();
    }
    post_connection_state(c, state_ok);
    keep_socket_alive(c, keep_timeout, 7);
}

bool peer_closed(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) != 1) return false;
    char c;
    return read(fd, &c, 1) == 0;
}

class BufferTest : public NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        set_connect_handler_override("http", exchange_handler);
        peers.clear();
        received.clear();
        request_text = "GET / HTTP/1.0\r\n\r\n";
        bite = 7;
        consume = true;
        eof_allowed_in_test = true;
    }
    void TearDown() override {
        NetTest::TearDown();
        for (int fd : peers) close(fd);
    }
    bool ended() { return !watchers[0].states.empty() && watchers[0].states.back() < 0; }
    // Reads the request at the peer while pumping.
    std::string read_request(std::size_t n) {
        std::string got;
        pump_until([&] {
            if (peers.empty()) return false;
            char buffer[65536];
            ssize_t r;
            while ((r = recv(peers.back(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
                got.append(buffer, static_cast<std::size_t>(r));
            return got.size() >= n;
        });
        return got;
    }
    // Sends the answer from the peer in pieces while pumping, then closes the peer's sending side.
    void send_answer(const std::string &answer, bool close_after = true) {
        std::size_t at = 0;
        pump_until([&] {
            while (at < answer.size()) {
                std::size_t n = std::min<std::size_t>(answer.size() - at, 3000);
                ssize_t r = send(peers.back(), answer.data() + at, n, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (r <= 0) break;
                at += static_cast<std::size_t>(r);
            }
            return at == answer.size() || ended();
        });
        if (close_after) shutdown(peers.back(), SHUT_WR);
    }
};

std::string pattern_bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; i++) s[i] = static_cast<char>('a' + i * 7 % 26);
    return s;
}

TEST_F(BufferTest, LargeRequestAndAnswerConsumedInSmallBites) {
    request_text = pattern_bytes(1 << 20); // more than a socket buffer takes at once
    fetch_url("http://h/", nullptr, &watchers[0].status, 0, 0, 0, 3, 0);
    EXPECT_EQ(read_request(request_text.size()), request_text);
    std::string answer = pattern_bytes(300000);
    send_answer(answer);
    ASSERT_TRUE(pump_until([&] { return ended(); }));
    EXPECT_EQ(watchers[0].states.back(), state_ok);
    EXPECT_EQ(received, answer);
}

TEST_F(BufferTest, UnconsumedInputIsBoundedAndEndsTheFetchOnly) {
    consume = false;
    retries = 3;
    fetch_url("http://h/", nullptr, &watchers[0].status, 0, 0, 0, 3, 0);
    read_request(request_text.size());
    send_answer(std::string(300000, 'x'), false);
    ASSERT_TRUE(pump_until([&] { return ended(); }));
    EXPECT_EQ(watchers[0].states.back(), state_too_large_file);
    EXPECT_EQ(launches.size(), 0u);
    EXPECT_EQ(connect_info(2), 0u);
}

TEST_F(BufferTest, EndOfStreamWhereNoneIsAllowedIsRetried) {
    eof_allowed_in_test = false;
    retries = 2;
    fetch_url("http://h/", nullptr, &watchers[0].status, 0, 0, 0, 3, 0);
    read_request(request_text.size());
    shutdown(peers.back(), SHUT_WR);
    // The retry opens a second pair; its peer closes as well.
    ASSERT_TRUE(pump_until([&] { return peers.size() == 2; }));
    read_request(request_text.size());
    shutdown(peers.back(), SHUT_WR);
    ASSERT_TRUE(pump_until([&] { return ended(); }));
    EXPECT_EQ(watchers[0].states.back(), state_socket_read_error);
    EXPECT_EQ(watchers[0].status.previous_error, state_socket_read_error);
}

TEST_F(BufferTest, SentPostEndsWithItsErrorInsteadOfBeingSentAgain) {
    eof_allowed_in_test = false;
    retries = 3;
    request_text = "POST /form HTTP/1.0\r\nContent-Length: 3\r\n\r\na=1";
    std::string url = std::string("http://h/form\x01") + "application/x-www-form-urlencoded\n613d31";
    fetch_url(url.c_str(), nullptr, &watchers[0].status, 0, 0, 0, 3, 0);
    EXPECT_EQ(read_request(request_text.size()), request_text);
    shutdown(peers.back(), SHUT_WR);
    ASSERT_TRUE(pump_until([&] { return ended(); }));
    EXPECT_EQ(watchers[0].states.back(), state_socket_read_error);
    EXPECT_EQ(peers.size(), 1u); // no second connection
}

TEST(InputBufferTest, ConsumingMovesOnlyTheStart) {
    socket_inbuf *b = new_socket_inbuf();
    std::memcpy(b->data, "abcdefgh", 8);
    b->length = 8;
    kill_buffer_data(b, 3);
    EXPECT_EQ(b->length, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(inbuf_bytes(b)), 5), "defgh");
    EXPECT_EQ(b->data[0], 'a'); // nothing was moved
    kill_buffer_data(b, 5);
    EXPECT_EQ(b->length, 0);
    EXPECT_EQ(b->start, 0);
    EXPECT_EXIT(kill_buffer_data(b, 1), ::testing::ExitedWithCode(127),
                "called kill_buffer_data with bad value");
    EXPECT_EXIT(kill_buffer_data(b, -1), ::testing::ExitedWithCode(127),
                "called kill_buffer_data with bad value");
    free_socket_inbuf(b);
}

// ---- Kept-alive sockets.

class KeepAliveTest : public NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        set_connect_handler_override("http", keep_handler);
        peers.clear();
        reused_word = -1;
        reused_socket = -1;
        keep_timeout = http_keepalive_timeout_ms;
    }
    void TearDown() override {
        NetTest::TearDown();
        EXPECT_EQ(idle_socket_count(), 0);
        for (int fd : peers) close(fd);
    }
    void get(const std::string &url) {
        watch(&watchers[0]);
        fetch_url(url.c_str(), nullptr, &watchers[0].status, 0, 0, 0, 3, 0);
        run_deferred_calls();
        expect_scheduler_invariants();
        ASSERT_EQ(watchers[0].states.back(), state_ok);
    }
};

TEST_F(KeepAliveTest, ReusedBySameOriginOnly) {
    get("http://h:81/1");
    EXPECT_EQ(idle_socket_count(), 1);
    EXPECT_EQ(connect_info(8), 1u);
    get("http://h:81/2");
    EXPECT_EQ(reused_word, 7);
    EXPECT_EQ(idle_socket_count(), 1); // taken and kept again
    EXPECT_EQ(peers.size(), 1u);
    reused_word = -1;
    get("http://h:82/");
    EXPECT_EQ(reused_word, -1);
    get("http://other:81/");
    EXPECT_EQ(reused_word, -1);
    EXPECT_EQ(idle_socket_count(), 3);
    EXPECT_EQ(stop_background_connections(), 1);
    EXPECT_EQ(idle_socket_count(), 0);
    EXPECT_TRUE(peer_closed(peers[0]));
}

TEST_F(KeepAliveTest, ChangedNetworkSettingsCloseTheSocket) {
    set_connect_handler_override("http", [](net_connection *c) {
        c->socket = new_pair_socket();
        advance_network_stamp();
        post_connection_state(c, state_ok);
        keep_socket_alive(c, keep_timeout, 0);
    });
    get("http://h/");
    EXPECT_EQ(idle_socket_count(), 0);
    EXPECT_TRUE(peer_closed(peers[0]));
}

TEST_F(KeepAliveTest, SocketsKeptBeforeASettingsChangeAreClosedInsteadOfReused) {
    get("http://h/1");
    ASSERT_EQ(idle_socket_count(), 1);
    // The option dialogs advance the stamp when proxies, TLS, HTTP or connection settings change.
    advance_network_stamp();
    get("http://h/2");
    EXPECT_EQ(reused_word, -1);
    ASSERT_EQ(peers.size(), 2u);
    EXPECT_TRUE(peer_closed(peers[0]));
    // The new socket, opened under the new settings, is kept and reused.
    EXPECT_EQ(idle_socket_count(), 1);
    get("http://h/3");
    EXPECT_EQ(reused_word, 7);
    EXPECT_EQ(peers.size(), 2u);
    EXPECT_EQ(stop_background_connections(), 1);
}

TEST_F(KeepAliveTest, ThirtyFirstSocketClosesTheOldest) {
    for (int i = 0; i < 31; i++) {
        // Distinct origins, so that nothing is reused.
        get("http://h" + std::to_string(i) + "/");
    }
    EXPECT_EQ(idle_socket_count(), 30);
    EXPECT_TRUE(peer_closed(peers[0]));
    EXPECT_FALSE(peer_closed(peers[1]));
}

TEST_F(KeepAliveTest, SweepDropsSocketsTheServerClosedOrThatAged) {
    get("http://a/");
    get("http://b/");
    close(peers[0]);
    peers[0] = -1;
    sweep_idle_sockets();
    EXPECT_EQ(idle_socket_count(), 1);
    keep_timeout = 0;
    get("http://c/");
    usleep(2000);
    sweep_idle_sockets();
    EXPECT_EQ(idle_socket_count(), 1);
    EXPECT_TRUE(peer_closed(peers[2]));
    peers.erase(peers.begin());
}

TEST_F(KeepAliveTest, SweepTimerRunsEveryTwentySeconds) {
    get("http://a/");
    write(peers[0], "x", 1); // something nobody asked for
    advance_clock(19999);
    EXPECT_EQ(idle_socket_count(), 1);
    advance_clock(2);
    EXPECT_EQ(idle_socket_count(), 0);
}

TEST_F(KeepAliveTest, TakingRules) {
    get("http://h/");
    net_connection c{};
    c.key = const_cast<char *>("http://h/");
    c.socket = -1;
    const struct {
        int tries, unrestartable, retries_option;
        int taken, tries_after;
    } cases[] = {
        {1, 0, 3, -1, 1},
        {0, 1, 3, -1, 0},
        {0, 0, 3, 0, 0},
        {0, 0, 1, 0, -1}, // a dead reused socket may then be retried once
    };
    for (const auto &t : cases) {
        if (!idle_socket_count()) get("http://h/");
        c.tries = t.tries;
        c.unrestartable = t.unrestartable;
        retries = t.retries_option;
        EXPECT_EQ(take_idle_socket(&c, nullptr), t.taken);
        EXPECT_EQ(c.tries, t.tries_after);
        if (t.taken == 0) {
            EXPECT_EQ(c.idle_reuse, 1);
            close(c.socket);
            c.socket = -1;
        }
    }
}

TEST(HostFlagsTest, SetClearGet) {
    EXPECT_EQ(get_host_flags("a.example"), 0);
    set_host_flags("a.example", host_flag_http10);
    set_host_flags("A.Example", host_flag_no_range);
    EXPECT_EQ(get_host_flags("a.EXAMPLE"), host_flag_http10 | host_flag_no_range);
    clear_host_flags("a.example", host_flag_http10);
    EXPECT_EQ(get_host_flags("a.example"), host_flag_no_range);
    clear_host_flags("a.example", host_flag_no_range);
    EXPECT_EQ(get_host_flags("a.example"), 0);
    set_host_flags("b", host_flag_never_ask_certificate);
    free_host_flags();
    EXPECT_EQ(get_host_flags("b"), 0);
}

} // namespace
} // namespace norvo::test
