// data: URLs decoded as tables (media type, charset, Base64 and percent forms, malformed ones), and
// finger: the query line of each URL form, and a whole reply stored from a loopback server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "app/options.h"
#include "core/memory.h"
#include "core/options.h"
#include "net/cache.h"
#include "net/data_url.h"
#include "net/finger.h"
#include "net/scheduler.h"
#include "net/states.h"
#include "net_fixture.h"
#include "played_server.h"

namespace norvo::test {
namespace {

// The rows fix the order of decoding: percent escapes are undone before Base64, so "%41%41%3D%3D"
// becomes "AA==" and then a single zero byte. A zero byte from "%00" is dropped in the plain form
// but kept when it comes out of Base64. Broken escapes such as "%zz" stay as typed, and a lone
// Base64 digit carries only 6 bits and yields nothing. Of several parameters, the first charset
// alone reaches the head.
TEST(DataUrl, DecodesAsTheUrlSays) {
    const struct {
        const char *url;
        int result;
        const char *head;
        // A std::string and not a C string, because one row expects a zero byte, which a C string
        // could not count.
        std::string bytes;
    } cases[] = {
        {"data:,hello", 0, "", "hello"},
        {"data:,a%20b%zz%4", 0, "", "a b%zz%4"},
        {"data:,x%00y", 0, "", "xy"},
        {"data:text/plain;charset=utf-8;base64,aGVsbG8=", 0, "\r\nContent-type: text/plain;charset=utf-8\r\n",
         "hello"},
        {"data:text/html,<b>", 0, "\r\nContent-type: text/html\r\n", "<b>"},
        {"data://text/html;foo=bar;CHARSET=koi8-r;charset=x,t", 0,
         "\r\nContent-type: text/html;CHARSET=koi8-r\r\n", "t"},
        {"data:;BASE64,aGVs%0AbG8\r\n=", 0, "", "hello"},
        {"data:;base64,aG Vs bG8", 0, "", "hello"},
        {"data:;base64,YQ", 0, "", "a"},
        {"data:;base64,Y", 0, "", ""},
        {"data:;base64,%41%41%3D%3D", 0, "", std::string(1, '\0')},
        {"data:image/png;base64,", 0, "\r\nContent-type: image/png\r\n", ""},
        {"data:text/plain", state_bad_url, nullptr, ""},
        {"data:text/plain;base64", state_bad_url, nullptr, ""},
        {"data", state_bad_url, nullptr, ""},
        {"data:,before\001post", 0, "", "before"},
    };
    for (const auto &c : cases) {
        char *head = nullptr;
        unsigned char *bytes = nullptr;
        // If a successful call left this unset, the cast to size_t below would give a huge length
        // and the string constructor would throw.
        int count = -1;
        int result = decode_data_url(c.url, &head, &bytes, &count);
        EXPECT_EQ(result, c.result) << c.url;
        // On failure the outputs are neither read nor freed. The test is on the actual result, so
        // a malformed URL that decodes after all also fails on its null head.
        if (result) continue;
        EXPECT_STREQ(head, c.head) << c.url;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), static_cast<std::size_t>(count)), c.bytes)
            << c.url;
        mem_free(head);
        mem_free(bytes);
    }
}

// The user follows "/W" after one blank. An empty user before "@" gives the same line as no user,
// and the port never enters the line.
TEST(Finger, QueryLines) {
    const struct {
        const char *url, *line;
    } cases[] = {
        {"finger://host/", "/W\r\n"},
        {"finger://u@host/", "/W u\r\n"},
        {"finger://@host/", "/W\r\n"},
        {"finger://someone@host:7979/", "/W someone\r\n"},
    };
    for (const auto &c : cases) {
        char *line = finger_query_line(c.url);
        EXPECT_STREQ(line, c.line) << c.url;
        mem_free(line);
    }
}

class SmallProtocolTest : public NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        reset_options_for_tests();
    }
    void TearDown() override {
        // Failed fetches are listed too, since fetch records the URL before it starts.
        release_cached_objects(fetched);
        NetTest::TearDown();
    }
    std::vector<std::string> fetched;
    // A negative state means that the request has ended. The step callback runs on each check of
    // the condition, which lets a test play the server without a thread.
    int fetch(const std::string &url, cached_object **object, void (*step)(void *) = nullptr,
              void *step_data = nullptr) {
        fetched.push_back(url);
        watcher &w = watchers[0];
        watch(&w);
        fetch_url(url.c_str(), nullptr, &w.status, 0, 3, 0, 0, 0);
        EXPECT_TRUE(pump_until([&] {
            if (step) step(step_data);
            return w.status.state < 0;
        }));
        *object = nullptr;
        // A lookup that returns 0 has found the object and locked it. The lock is given back at
        // once, so the caller's pointer is borrowed and must not be unlocked again.
        if (!find_cached_object(url.c_str(), object)) (*object)->lock_count--;
        return w.status.state;
    }
};

TEST_F(SmallProtocolTest, DataUrlBecomesACompleteObject) {
    cached_object *o = nullptr;
    ASSERT_EQ(fetch("data:text/plain;base64,aGk=", &o), state_ok);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->head, "\r\nContent-type: text/plain\r\n");
    EXPECT_EQ(object_bytes(o), "hi");
    EXPECT_EQ(o->incomplete, 0);
    EXPECT_EQ(fetch("data:no-comma", &o), state_bad_url);
}

// A finger server that records the query, answers with a reply in two pieces and closes.
struct finger_server {
    int listener = -1;
    int connection = -1;
    int port = 0;
    std::string query;
    std::string reply;
    bool done = false;
    finger_server() {
        // The listener does not block, so step can poll for a client. The accepted socket is
        // blocking, because accept4 gets no SOCK_NONBLOCK.
        listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        listen(listener, 2);
        socklen_t n = sizeof sa;
        // The bind used port 0, so the kernel's choice can be read only after it.
        getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &n);
        port = ntohs(sa.sin_port);
    }
    ~finger_server() {
        if (connection != -1) close(connection);
        close(listener);
    }
    static void step(void *data) {
        auto *s = static_cast<finger_server *>(data);
        if (s->done) return;
        if (s->connection == -1) s->connection = accept4(s->listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (s->connection == -1) return;
        char buffer[256];
        ssize_t r = recv(s->connection, buffer, sizeof buffer, MSG_DONTWAIT);
        if (r > 0) s->query.append(buffer, static_cast<std::size_t>(r));
        // The query may arrive in pieces; nothing is answered until its line end is there.
        if (s->query.find("\r\n") == std::string::npos) return;
        std::size_t half = s->reply.size() / 2;
        EXPECT_EQ(write(s->connection, s->reply.data(), half), static_cast<ssize_t>(half));
        // The pause makes it likely that the client reads the halves separately: 50002 and then
        // 50003 bytes of the 100005 byte reply.
        usleep(20000);
        EXPECT_EQ(write(s->connection, s->reply.data() + half, s->reply.size() - half),
                  static_cast<ssize_t>(s->reply.size() - half));
        close(s->connection);
        // Cleared so that the destructor does not close the descriptor a second time.
        s->connection = -1;
        s->done = true;
    }
};

TEST_F(SmallProtocolTest, FingerStoresTheWholeReplyUntilTheServerCloses) {
    finger_server server;
    server.reply = std::string(100000, 'r') + "\nend\n";
    cached_object *o = nullptr;
    std::string url = "finger://alice@127.0.0.1:" + std::to_string(server.port) + "/";
    ASSERT_EQ(fetch(url, &o, finger_server::step, &server), state_ok);
    EXPECT_EQ(server.query, "/W alice\r\n");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(object_bytes(o), server.reply);
    // The protocol has no header, so none is stored, and the server's close alone marks the object
    // complete.
    EXPECT_EQ(o->head, nullptr);
    EXPECT_EQ(o->incomplete, 0);
}

// 99999 is above the highest port, 65535. A carriage return in the user would break the one-line
// query, so both URLs must end as bad URLs and not as connection errors.
TEST_F(SmallProtocolTest, FingerWithABadPortOrALineBreakInTheUser) {
    cached_object *o = nullptr;
    EXPECT_EQ(fetch("finger://127.0.0.1:99999/", &o), state_bad_url);
    EXPECT_EQ(fetch("finger://a\rb@127.0.0.1:1/", &o), state_bad_url);
}

} // namespace
} // namespace norvo::test
