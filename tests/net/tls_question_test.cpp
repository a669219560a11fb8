// The certificate question of an https load request on a terminal held in memory, against openssl
// s_server with self-signed certificates: Yes loads the page, and binds the answer to the
// certificate shown, so that the same server with another certificate is asked about again while
// the accepted one loads without a question; a host typed with a trailing dot is the same host.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console/terminal.h"
#include "console/terminal_fixture.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/texts.h"
#include "dialogs/dialog.h"
#include "dialogs/dialog_layout.h"
#include "dialogs/message_box.h"
#include "load_request_fixture.h"
#include "net/dns.h"
#include "net/keepalive.h"
#include "net/load_request.h"
#include "net/tls.h"

namespace norvo::test {
namespace {

using norvo::testing::terminal_fixture;
using norvo::testing::wire_event;

// Binding to port 0 lets the kernel pick a port, and getsockname reads which one. The socket is
// closed again so that openssl can bind the number.
int free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    socklen_t n = sizeof sa;
    getsockname(s, reinterpret_cast<sockaddr *>(&sa), &n);
    close(s);
    return ntohs(sa.sin_port);
}

// A bare TCP connect without a handshake, enough to see that the server listens. s_server drops
// such a connection and goes on accepting.
bool answers(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    bool ok = connect(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    close(s);
    return ok;
}

// A test starts a server with one of two certificates, starts a request, and pumps the event loop
// until the request has ended or shows a question. It then reads the question from the top window
// and answers with a key. All servers of a test use the same port, so a change of certificate is
// the only difference the client sees.
class TlsQuestionTest : public LoadRequestFixture {
  protected:
    std::optional<terminal_fixture> t;
    // A deque, because push_back leaves references to its elements valid. Each request is given
    // the address of its slot and the tests hold references to slots; a vector would move them
    // when it grows.
    std::deque<load_request *> requests;
    std::string dir;
    int port = 0;
    pid_t server = -1;

    void SetUp() override {
        LoadRequestFixture::SetUp();
        // Takes the override off https, so that these requests go through the real TLS client.
        set_connect_handler_override("https", nullptr);
        char pattern[] = "/tmp/norvo-tls-question-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        for (const char *name : {"one", "two"})
            ASSERT_EQ(std::system(("cd " + dir +
                                   " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                                   "-keyout " +
                                   name + ".key -out " + name + ".crt -days 30 -subj /CN=" + name +
                                   " -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1 && (echo page > a)")
                                      .c_str()),
                      0);
        port = free_port();
        t.emplace();
        t->start(80, 25);
    }
    void TearDown() override {
        // Requests go before the terminal they were started on, and the server is stopped after
        // the fetches that talk to it. Slots that a test has already dropped come through here a
        // second time.
        for (load_request *&r : requests) drop_load_request(&r);
        end_fetches();
        t.reset();
        stop_server();
        // Answers, sessions and host state outlive a request; left in place, they would let the
        // next test connect without a question.
        forget_accepted_certificates();
        tls_session_cache_upcall(shrink_everything);
        forget_run_state();
        std::system(("rm -rf " + dir).c_str());
        NetTest::TearDown();
    }

    void start_server(const std::string &certificate) {
        // The port can serve one process at a time, so the previous server must be gone before the
        // new one binds.
        stop_server();
        server = fork();
        // The child leaves through execlp or _exit and must not return, or a second copy of the
        // test program would go on running the tests.
        if (server == 0) {
            if (chdir(dir.c_str())) _exit(127);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::string accept = "127.0.0.1:" + std::to_string(port);
            std::string crt = certificate + ".crt", key = certificate + ".key";
            // With -WWW the server reads files relative to its working directory, hence the chdir
            // above. The cast on the last argument matters because a variadic call needs a null of
            // pointer type as its end mark.
            execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert", crt.c_str(), "-key",
                   key.c_str(), "-WWW", "-quiet", static_cast<char *>(nullptr));
            _exit(127);
        }
        // Waits up to 200 x 20 ms = 4 s for the server to listen; without this, the first request
        // could meet a refused connection.
        for (int i = 0; i < 200 && !answers(port); ++i) usleep(20000);
    }
    void stop_server() {
        if (server <= 0) return;
        kill(server, SIGTERM);
        // Collects the child, which also ensures that it has exited and released the port.
        waitpid(server, nullptr, 0);
        server = -1;
    }

    load_request *&start(const std::string &host = "127.0.0.1") {
        std::string url = "https://" + host + ":" + std::to_string(port) + "/a";
        urls.push_back(url);
        requests.push_back(nullptr);
        start_load_request(t->term, url.c_str(), nullptr, 0, 3, 0, nullptr, nullptr, &requests.back());
        return requests.back();
    }
    // The slot is captured by reference and tested for null on every turn, so the predicate sees
    // the pointer's current value.
    bool run_until(load_request *&r, bool (*done)(load_request *)) {
        return pump_until([&] { return r && done(r); }, 10000);
    }
    // Either outcome ends the wait, so a request that fails without asking is reported by the next
    // assertion at once and not after the full waiting time.
    static bool settled(load_request *r) { return r->state < 0 || r->dialog != 0; }
    void key(int code) { t->send(wire_event(event_key, code, 0)); }
    std::string top_message() {
        ui_window *w = top_window(t->term);
        // The casts depend on this order: the window handler shows that data is a dialog_state,
        // and the layout shows that udata is a null-terminated list of texts. Any other window on
        // top gives an empty string.
        if (w->handler != dialog_window_handler) return "";
        auto *d = static_cast<dialog_state *>(w->data);
        if (d->spec->layout != lay_out_message_box) return "";
        std::string s;
        for (auto p = static_cast<const char *const *>(d->spec->udata); *p; ++p) s += english_text(*p);
        return s;
    }
};

// Three requests to one address: certificate one is asked about and accepted, two is asked about
// and refused, and one then loads without a question. The last step also shows that refusing two
// did not take back the answer given for one.
TEST_F(TlsQuestionTest, YesIsBoundToTheCertificateShown) {
    const std::string question =
        "The server 127.0.0.1 doesn't have a valid certificate. Do you want to connect to it anyway?";
    start_server("one");
    load_request *&first = start();
    ASSERT_TRUE(run_until(first, settled));
    ASSERT_EQ(first->dialog, 2);
    EXPECT_EQ(top_message(), question);
    key('y');
    ASSERT_TRUE(run_until(first, [](load_request *r) { return r->state < 0; }));
    EXPECT_EQ(first->state, request_done);
    EXPECT_NE(object_bytes(first->data_object).find("page\n"), std::string::npos);
    drop_load_request(&first);

    // The same host and port with another certificate: asked again, and No ends the request.
    start_server("two");
    load_request *&second = start();
    ASSERT_TRUE(run_until(second, settled));
    ASSERT_EQ(second->dialog, 2) << "another certificate is another question";
    EXPECT_EQ(top_message(), question);
    key(key_escape);
    ASSERT_TRUE(run_until(second, [](load_request *r) { return r->state < 0; }));
    EXPECT_EQ(second->state, request_error);
    drop_load_request(&second);

    // The accepted certificate again: no question.
    start_server("one");
    load_request *&third = start();
    ASSERT_TRUE(run_until(third, [](load_request *r) { return r->state < 0 || r->dialog != 0; }));
    EXPECT_EQ(third->dialog, 0);
    EXPECT_EQ(third->state, request_done);
}

// Every name the test resolves is the loopback address.
void loopback_resolver(const char *, address_list *result) {
    *result = {};
    // The result has been cleared, so setting the first byte to 127 and the last to 1 is enough
    // for 127.0.0.1.
    result->count = 1;
    result->entries[0].family = AF_INET;
    result->entries[0].address[0] = 127;
    result->entries[0].address[3] = 1;
}

TEST_F(TlsQuestionTest, YesForAHostWithATrailingDotOpensIt) {
    // The answer is given for "bad.test." as typed; the TLS client checks "bad.test". Both are one
    // host, so the reload after Yes loads the page instead of asking again.
    set_name_resolver_for_tests(loopback_resolver);
    start_server("one");
    load_request *&r = start("bad.test.");
    ASSERT_TRUE(run_until(r, settled));
    ASSERT_EQ(r->dialog, 2);
    EXPECT_EQ(top_message(),
              "The server bad.test. doesn't have a valid certificate. Do you want to connect to it anyway?");
    key('y');
    bool ended = run_until(r, [](load_request *q) { return q->state < 0 || q->dialog != 0; });
    // Undone before the assertions: ASSERT_TRUE returns from the test at once and would leave the
    // resolver and the cached name to later tests.
    set_name_resolver_for_tests(nullptr);
    forget_cached_host("bad.test.");
    ASSERT_TRUE(ended);
    EXPECT_EQ(r->dialog, 0) << "asked again after Yes";
    EXPECT_EQ(r->state, request_done);
    EXPECT_NE(object_bytes(r->data_object).find("page\n"), std::string::npos);
}

TEST_F(TlsQuestionTest, SettingTwoNeverAsks) {
    ssl_certificates = 2;
    start_server("one");
    load_request *&r = start();
    // settled also ends the wait when a question opens, so a wrongly asked question is caught by
    // the next check. With the setting at 2, the request ends with the certificate error itself.
    ASSERT_TRUE(run_until(r, settled));
    EXPECT_EQ(r->dialog, 0);
    EXPECT_EQ(r->status.state, state_invalid_certificate);
}

} // namespace
} // namespace norvo::test
