// Load requests over real loopback sockets against a server played by the test: revalidation with
// 304, resuming with Range (206 and 416), credentials retried without asking, the credential
// dialog's buttons, and the upcall timer's rate.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "core/texts.h"
#include "load_request_fixture.h"
#include "net/auth.h"
#include "net/cache.h"
#include "net/connect.h"
#include "net/http_response.h"
#include "net/keepalive.h"
#include "net/load_request.h"
#include "net/states.h"
#include "net_fixture.h"
#include "played_server.h"

namespace norvo::test {
namespace {

// Reaches record_upcall through the request's untyped data pointer, so it has to outlive any
// request that was started with it. The fixture drops its request in TearDown, while this member
// still exists.
struct upcall_log {
    int calls = 0;
    std::vector<int> states;
};

// Notes the request's state as it stood at each call, in order. The data pointer must be the
// upcall_log given when the request was set up, because the cast checks nothing.
int record_upcall(load_request *request, void *data) {
    auto *log = static_cast<upcall_log *>(data);
    log->calls++;
    log->states.push_back(request->state);
    return 0;
}

class LoadRequestTest : public LoadRequestFixture {
  protected:
    upcall_log log;
    load_request *request = nullptr;

    // The request goes first, while the log its upcalls write to and the fixture's server still
    // exist. Dropping the last reference can leave a fetch running in the background, as a test
    // below shows, so the fetches are ended after that and the shared state is cleared last.
    void TearDown() override {
        drop_load_request(&request);
        end_fetches();
        forget_run_state();
        NetTest::TearDown();
    }
    // Records the URL in urls and then starts the load, which fills in request through the out
    // pointer. A test that starts several loads drops the earlier request first, since the pointer
    // is overwritten here.
    void start(const std::string &url, int cache_mode) {
        urls.push_back(url);
        start_load_request(nullptr, url.c_str(), nullptr, 0, cache_mode, 0, record_upcall, &log, &request);
    }
    // Server and client share this one thread, so each round of the pump has to give the server
    // its turn as well. Loading is state 0 and an ended request has a negative state, so this
    // returns true for a failed load too; tests check the outcome themselves.
    bool run_to_end() {
        return pump_until([&] {
            server.step();
            return request && request->state < 0;
        });
    }
    // A complete or incomplete object in the cache as an earlier fetch left it.
    cached_object *cached(const std::string &url, const char *head, const std::string &bytes, bool complete) {
        urls.push_back(url);
        cached_object *o = nullptr;
        EXPECT_EQ(make_cached_object(url.c_str(), &o), 0);
        // Gives back the lock that comes with the new object, so that the helper itself holds none
        // when the test starts to load.
        o->lock_count--;
        // The object gets its own allocated copy, since the argument is usually a string literal.
        o->head = mem_strdup(head);
        // The code is read from the same head the object carries, so the two can't disagree. The
        // version isn't wanted here.
        parse_status_line(head, &o->http_code, nullptr);
        // The bytes go in from offset 0, so five bytes leave offset 5 as the first one missing,
        // which is where a resumed load has to continue.
        store_cache_chunk(o, 0, reinterpret_cast<const unsigned char *>(bytes.data()),
                          static_cast<int>(bytes.size()));
        o->incomplete = complete ? 0 : 1;
        return o;
    }
};

// A 304 carries no body, so the data shown afterwards can only be the six bytes that were in the
// cache before.
TEST_F(LoadRequestTest, RevalidatedCopyKeepsItsData) {
    std::string url = server.url("/page");
    cached_object *o = cached(
        url, "HTTP/1.1 200 OK\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\nContent-Length: 6\r\n\r\n",
        "cached", true);
    // Set by hand because cached() fills in the head, the code and the bytes but not this field.
    // The conditional request must repeat the date exactly.
    o->last_modified = mem_strdup("Sun, 06 Nov 1994 08:49:37 GMT");
    server.replies = {{"HTTP/1.1 304 Not Modified\r\n\r\n", false}};
    start(url, 2);
    ASSERT_TRUE(run_to_end());
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_NE(server.requests[0].find("\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"),
              std::string::npos);
    EXPECT_EQ(request->state, request_done);
    ASSERT_NE(request->data_object, nullptr);
    EXPECT_EQ(object_bytes(request->data_object), "cached");
    EXPECT_EQ(request->data_object->incomplete, 0);
    EXPECT_EQ(idle_socket_count(), 1) << "a 304 leaves the socket for the next request";
}

// Five of ten bytes are held, so the request asks from offset 5 with an open end. The answer's
// five bytes are joined to the held ones, giving ten in all.
TEST_F(LoadRequestTest, IncompleteObjectResumesWithRange) {
    std::string url = server.url("/file");
    cached(url, "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: 10\r\n\r\n", "01234", false);
    server.replies = {
        {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-9/10\r\nContent-Length: 5\r\n\r\n56789",
         false}};
    start(url, 0);
    ASSERT_TRUE(run_to_end());
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_NE(server.requests[0].find("\r\nRange: bytes=5-\r\n"), std::string::npos) << server.requests[0];
    EXPECT_EQ(request->state, request_done);
    EXPECT_EQ(object_bytes(request->data_object), "0123456789");
}

// The stored head has no Content-Length, so the held five bytes may already be the whole file. A
// 416 to a range that starts at 5 is taken to mean just that: the object keeps its bytes and stops
// being incomplete, and the load ends as done rather than as an error.
TEST_F(LoadRequestTest, ResumeAnswered416CompletesTheObjectAsHeld) {
    std::string url = server.url("/file");
    cached(url, "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\n\r\n", "01234", false);
    server.replies = {{"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n", false}};
    start(url, 0);
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(request->state, request_done);
    EXPECT_EQ(object_bytes(request->data_object), "01234");
    EXPECT_EQ(request->data_object->incomplete, 0);
    EXPECT_EQ(idle_socket_count(), 0) << "a 416 to a resume closes the socket";
}

// The held bytes belong to another version of the file than the 206 does. Joining them would give
// "old01xx", a mix of both, so the partial answer is dropped and the whole file is fetched again.
TEST_F(LoadRequestTest, ChangedLastModifiedRefetchesFromTheStart) {
    std::string url = server.url("/file");
    cached_object *o = cached(url, "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\n\r\n", "old01", false);
    o->last_modified = mem_strdup("Sun, 06 Nov 1994 08:49:37 GMT");
    server.replies = {{"HTTP/1.1 206 Partial\r\nLast-Modified: Mon, 07 Nov 1994 00:00:00 "
                       "GMT\r\nContent-Range: bytes 5-6/7\r\n"
                       "Content-Length: 2\r\n\r\nxx",
                       false},
                      {"HTTP/1.1 200 OK\r\nLast-Modified: Mon, 07 Nov 1994 00:00:00 GMT\r\nContent-Length: "
                       "7\r\n\r\nnew0123",
                       false}};
    start(url, 0);
    ASSERT_TRUE(run_to_end());
    ASSERT_EQ(server.requests.size(), 2u);
    EXPECT_NE(server.requests[0].find("Range: bytes=5-"), std::string::npos);
    // The second request must not carry a range, or the server would send a tail once more instead
    // of all seven bytes.
    EXPECT_EQ(server.requests[1].find("Range"), std::string::npos);
    EXPECT_EQ(request->state, request_done);
    EXPECT_EQ(object_bytes(request->data_object), "new0123");
}

// The credentials were stored for /docs/a/, which doesn't cover /docs/other.html, so the first
// request goes out without them. The 401 then names the same realm, "door", and that is enough to
// send them on a second request.
TEST_F(LoadRequestTest, StoredCredentialsOfTheRealmAreRetriedWithoutAsking) {
    store_credentials(server.url("/docs/a/page.html").c_str(), "door", "u", "p", 0);
    server.replies = {
        {"HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"door\"\r\nContent-Length: 2\r\n\r\nno", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nyes", false}};
    start(server.url("/docs/other.html"), 3);
    urls.push_back(server.url("/docs/other.html"));
    ASSERT_TRUE(run_to_end());
    ASSERT_EQ(server.requests.size(), 2u);
    EXPECT_EQ(server.requests[0].find("Authorization"), std::string::npos);
    // dTpw is the Base64 form of "u:p", three bytes that fill four characters without padding.
    EXPECT_NE(server.requests[1].find("\r\nAuthorization: Basic dTpw\r\n"), std::string::npos);
    // Using the connection again depends on the 401's two-byte body having been read to its end
    // first.
    EXPECT_EQ(server.request_connections[0], server.request_connections[1]) << "kept alive";
    EXPECT_EQ(request->state, request_done);
    EXPECT_EQ(object_bytes(request->data_object), "yes");
}

// No credentials are stored and there is nobody to ask, so no second request is made. The load
// still counts as done, with the 401's own body as its data.
TEST_F(LoadRequestTest, WithoutATerminalThe401Stands) {
    server.replies = {
        {"HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"door\"\r\nContent-Length: 2\r\n\r\nno", false}};
    start(server.url("/locked"), 3);
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(request->state, request_done);
    EXPECT_EQ(object_bytes(request->data_object), "no");
}

TEST_F(LoadRequestTest, CredentialDialogOkRetriesAndCancelShowsTheAnswer) {
    server.replies = {
        {"HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"door\"\r\nContent-Length: 2\r\n\r\nno", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nyes", false}};
    start(server.url("/locked"), 3);
    // Waits for the end of the 401's fetch and for its answer to be held. Only then can the test
    // put the request into the state of an open dialog without the running fetch changing it
    // again.
    ASSERT_TRUE(pump_until([&] {
        server.step();
        return request->status.state < 0 && request->held_object;
    }));
    // As if the dialog had opened on a terminal: the request waits in state 0 with dialog 1.
    request->state = request_loading;
    request->dialog = 1;
    credential_dialog dialog{};
    std::strcpy(dialog.user, "u");
    std::strcpy(dialog.password, "p");
    dialog.realm = mem_strdup("door");
    // The dialog knows its request by id and not by pointer. That is what lets its buttons be
    // pressed below after the request has been dropped.
    dialog.request_id = request->id;
    // Stores what was typed under the dialog's realm and loads again, this time with the
    // Authorization line.
    auth_dialog_ok(&dialog);
    ASSERT_TRUE(run_to_end());
    ASSERT_EQ(server.requests.size(), 2u);
    EXPECT_NE(server.requests[1].find("\r\nAuthorization: Basic dTpw\r\n"), std::string::npos);
    EXPECT_EQ(request->dialog, 0);
    EXPECT_EQ(object_bytes(request->data_object), "yes");
    // The list is a ring whose head is credential_list itself, so a head that points to itself
    // means an empty list.
    ASSERT_NE(credential_list.next, &credential_list);
    EXPECT_STREQ(credential_list.next->realm, "door");

    // Buttons of a dialog whose request is gone do nothing.
    drop_load_request(&request);
    auth_dialog_ok(&dialog);
    auth_dialog_cancel(&dialog);
    EXPECT_EQ(server.requests.size(), 2u);
    // The dialog is a local variable, so what is released here is what it holds, such as the
    // copied realm, and not the struct.
    free_credential_dialog(&dialog);
}

// Expiry 0 means that the head says nothing usable, which covers a date that can't be read. Expiry
// 1 is a moment in 1970 and so already past: it marks an answer that must be checked again, and it
// wins over a max-age in the same field. A max-age too large to add ends at 2147483647, which is
// 2^31 - 1.
TEST_F(LoadRequestTest, ExpiryFromTheHead) {
    struct {
        const char *fields;
        long long expiry; // -1: now + 60 seconds; -2: in the past, but later than 1970
    } cases[] = {
        {"Cache-Control: private, max-age=60\r\n", -1},
        {"Cache-Control: no-cache, max-age=60\r\n", 1},
        {"Cache-Control: must-revalidate\r\n", 1},
        {"Pragma: no-cache\r\n", 1},
        {"Cache-Control: max-age=999999999999999999999999\r\n", 2147483647},
        {"Cache-Control: max-age=-100000\r\n", -2},
        {"Expires: Sun, 06 Nov 1994 08:49:37 GMT\r\n", 784111777},
        {"Expires: not a date\r\n", 0},
        {"", 0},
    };
    int n = 0;
    for (const auto &c : cases) {
        // Each case gets its own path, /e0, /e1 and so on, so an object left in the cache by one
        // case can't answer the next.
        std::string path = "/e" + std::to_string(n++);
        server.replies.push_back(
            {std::string("HTTP/1.1 200 OK\r\n") + c.fields + "Content-Length: 1\r\n\r\nx", false});
        start(server.url(path), 3);
        ASSERT_TRUE(run_to_end()) << c.fields;
        ASSERT_NE(request->data_object, nullptr);
        if (c.expiry == -1) {
            // The wanted time is taken after the load has ended, a little later than the moment
            // the expiry was worked out, so a difference of two seconds is allowed.
            long long want = static_cast<long long>(current_time_seconds()) + 60;
            EXPECT_NEAR(request->data_object->expiry, want, 2) << c.fields;
        } else if (c.expiry == -2) {
            EXPECT_NEAR(request->data_object->expiry, static_cast<long long>(current_time_seconds()) - 100000,
                        2);
        } else {
            EXPECT_EQ(request->data_object->expiry, c.expiry) << c.fields;
        }
        // Dropped here because the next start writes a new pointer into the same variable.
        drop_load_request(&request);
    }
}

// The load begins in cache mode 0, which may use cached objects. If the redirect to the same
// address were answered from the cache, the 302 would lead back to itself; the second request
// shows that the server was asked again.
TEST_F(LoadRequestTest, RedirectToTheSameUrlBypassesTheCache) {
    server.replies = {{"HTTP/1.1 302 Found\r\nLocation: /self\r\nContent-Length: 0\r\n\r\n", false},
                      {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone", false}};
    start(server.url("/self"), 0);
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(server.requests.size(), 2u);
    EXPECT_EQ(request->state, request_done);
    EXPECT_EQ(object_bytes(request->data_object), "done");
    EXPECT_EQ(request->redirect_count, 1);
}

// A POST travels inside the URL: after the byte 1 come the content type, a newline and the body in
// hexadecimal. Here 41 42 0a stands for "AB" and a newline, which makes the Content-Length 3.
TEST_F(LoadRequestTest, Redirect307RepeatsThePost) {
    server.replies = {{"HTTP/1.1 307 Again\r\nLocation: /there\r\nContent-Length: 0\r\n\r\n", false},
                      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false}};
    std::string url = server.url("/form") + "\x01text/plain\n41420a";
    start(url, 3);
    // The redirected load has a key of its own, the new address followed by the same POST data.
    // start() has recorded only the first one.
    urls.push_back(server.url("/there") + "\x01text/plain\n41420a");
    ASSERT_TRUE(run_to_end());
    ASSERT_EQ(server.requests.size(), 2u);
    // The request line has 20 characters and its line end 2, so the 23rd is the first letter of
    // the next field.
    EXPECT_EQ(server.requests[1].substr(0, 23), "POST /there HTTP/1.1\r\nH");
    EXPECT_NE(server.requests[1].find("\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n"),
              std::string::npos);
    // The last seven bytes are the empty line that ends the head, four with the line end before
    // it, and the three of the decoded body.
    EXPECT_EQ(server.requests[1].substr(server.requests[1].size() - 7), "\r\n\r\nAB\n");
    EXPECT_EQ(object_bytes(request->data_object), "ok");
}

// Two of the ten declared bytes are sent, so the fetch stays in the transferring state for the
// whole test.
TEST_F(LoadRequestTest, LastReleaseLeavesTheFetchInTheBackground) {
    server.replies = {{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12", false}};
    start(server.url("/slow"), 3);
    ASSERT_TRUE(pump_until([&] {
        server.step();
        return request->status.state == state_transferring;
    }));
    load_request *second = nullptr;
    // Adds a reference to the same request and doesn't make a new one, which is why dropping it
    // leaves the count as it was. Dropping also sets the caller's pointer to null.
    ref_load_request(request, &second);
    int before = load_request_count();
    drop_load_request(&second);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(load_request_count(), before) << "one reference is left";
    // Fetched before the last drop, because request is null afterwards.
    net_connection *c = request->status.connection;
    ASSERT_NE(c, nullptr);
    drop_load_request(&request);
    EXPECT_EQ(load_request_count(), before - 1);
    // owners counts the interested parties at each priority. The request's share moves from
    // priority 0 to the background one instead of vanishing, so the connection goes on with the
    // lowest claim.
    EXPECT_EQ(c->owners[0], 0);
    EXPECT_EQ(c->owners[priority_background], 1);
    EXPECT_EQ(connection_priority(c), priority_background);
}

TEST_F(LoadRequestTest, CertificateAnswers) {
    // Yes loads again with cache mode 1: an expired copy is not used.
    http_bugs_aggressive_cache = 0;
    server.replies = {{"HTTP/1.1 200 OK\r\nCache-Control: no-cache\r\nContent-Length: 1\r\n\r\na", false},
                      {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb", false}};
    start(server.url("/tls"), 3);
    ASSERT_TRUE(run_to_end());
    // As if the handshake had failed and the question were open on the request's terminal; the
    // questions are the test's (on a terminal their message box owns them).
    cert_question questions[3];
    int asked = 0;
    // Puts the request where a failed handshake would leave it: loading, waiting on dialog 2, with
    // the failure's code as its status. The question carries the same code, which is how an answer
    // finds the requests it is for. Each call uses up one of the three questions.
    auto ask = [&](int result) {
        request->state = request_loading;
        request->dialog = 2;
        request->status.state = result;
        cert_question *q = &questions[asked++];
        q->host = mem_strdup("127.0.0.1");
        // The bit that a Yes sets for the host. It differs by problem, so accepting a bad
        // certificate doesn't accept a weak cipher as well.
        q->accept_bit = result == state_invalid_certificate ? host_flag_accept_invalid_certificate
                                                            : host_flag_accept_insecure_cipher;
        q->result = result;
        return q;
    };
    cert_question *q = ask(state_invalid_certificate);
    answer_cert_question(q, cert_answer::yes);
    EXPECT_EQ(q->result, 0) << "an answered question matches no new one";
    EXPECT_EQ(get_host_flags("127.0.0.1"), host_flag_accept_invalid_certificate);
    EXPECT_EQ(request->dialog, 0);
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(server.requests.size(), 2u) << "Yes loads again";

    answer_cert_question(ask(state_insecure_cipher), cert_answer::never);
    // The comparison is with the whole flag word: "never" also takes away the permission that the
    // earlier Yes had set.
    EXPECT_EQ(get_host_flags("127.0.0.1"), host_flag_never_ask_certificate);
    EXPECT_EQ(request->state, request_error);
    EXPECT_EQ(request->no_error_box, 1);
    EXPECT_EQ(server.requests.size(), 2u);

    // An answer to a question of another code leaves the request alone.
    request->no_error_box = 0;
    cert_question *other = ask(state_insecure_cipher);
    // The request has moved on to another failure while the old question was still open, so the
    // codes no longer match.
    request->status.state = state_downgraded_tls;
    answer_cert_question(other, cert_answer::no);
    EXPECT_EQ(request->dialog, 2);
    EXPECT_EQ(request->no_error_box, 0);
    // No answer will clear this dialog any more, so the test does it before the request is
    // dropped.
    request->dialog = 0;
    // The questions live on the stack, and the test allocated their host names, so it frees them
    // for as many as were asked.
    for (int i = 0; i < asked; ++i) mem_free(questions[i].host);

    char *text = cert_question_text(nullptr, "h.example", state_invalid_certificate);
    EXPECT_STREQ(
        text, "The server h.example doesn't have a valid certificate. Do you want to connect to it anyway?");
    mem_free(text);
    EXPECT_STREQ(english_text(cert_question_title(state_insecure_cipher)), "Insecure cipher");
}

// Sends a long answer on the first accepted connection as fast as the socket takes it, one
// non-blocking write per step, so that the test's loop can stop reading without stopping the server.
struct streaming_server {
    played_server listener; // only its listening socket is used
    int connection = -1;
    std::string bytes;
    // How much of bytes has gone out. It never exceeds their size, and it keeps the place between
    // steps when the socket takes only part.
    std::size_t sent = 0;
    bool request_seen = false;

    void step() {
        if (connection == -1) {
            // The flags apply to the accepted socket, not to the listening one. Without
            // SOCK_NONBLOCK a full send buffer would stop the write below, and with it the client,
            // which runs on the same thread.
            connection = accept4(listener.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (connection == -1) return;
        }
        char buffer[4096];
        if (!request_seen) {
            // The first bytes to arrive count as the whole request, as its content doesn't matter
            // here. No data yet gives -1, and the next step tries again.
            request_seen = read(connection, buffer, sizeof buffer) > 0;
            if (!request_seen) return;
        }
        while (sent < bytes.size()) {
            ssize_t w = write(connection, bytes.data() + sent, bytes.size() - sent);
            // A full socket ends the step. The client has to read before the next one can get
            // further.
            if (w <= 0) return;
            sent += static_cast<std::size_t>(w);
        }
    }
    ~streaming_server() {
        if (connection != -1) close(connection);
    }
};

TEST_F(LoadRequestTest, ConsumerThatFallsBehindPausesReadingUntilItCatchesUp) {
    // Eight mebibytes, so that the answer can't simply vanish into the buffers before the reading
    // has to pause.
    constexpr int size = 8 * 1024 * 1024;
    streaming_server big;
    big.bytes = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" +
                std::string(static_cast<std::size_t>(size), 'x');
    std::string url = big.listener.url("/big");
    start(url, 3);
    ASSERT_TRUE(pump_until([&] {
        big.step();
        return request->data_object && request->data_object->length > 0;
    }));
    // The consumer takes what came first and then nothing: what waits for it stays near the bound
    // and the socket is left alone, without a receive time-out running against the server.
    detach_object_connection(request, request->data_object->length);
    net_connection *c = request->status.connection;
    ASSERT_TRUE(pump_until([&] {
        big.step();
        return c->read_paused == 1;
    }));
    int held = request->data_object->bytes_held;
    // The server keeps offering data in every round, so an unchanged count shows that the client
    // isn't reading, and not that nothing was sent.
    for (int i = 0; i < 20; ++i) {
        big.step();
        pump_once(10);
    }
    EXPECT_EQ(request->data_object->bytes_held, held) << "nothing is read while paused";
    // Reads come in pieces, so the bound can be passed or missed by up to one read; hence the
    // margin of socket_read_size on both sides.
    EXPECT_LE(request->data_object->bytes_held, consumer_backlog_bound + socket_read_size);
    EXPECT_GE(request->data_object->bytes_held, consumer_backlog_bound - socket_read_size);
    EXPECT_EQ(c->timeout_timer, nullptr);
    // Catching up resumes reading; taking everything as it comes lets the transfer end.
    long long taken = request->data_object->length;
    detach_object_connection(request, taken);
    // Reading resumes within the call itself, before the loop is pumped again.
    EXPECT_EQ(c->read_paused, 0);
    ASSERT_TRUE(pump_until(
        [&] {
            big.step();
            // The position is moved on only when something new has come and the request is still
            // running, as an ended request has no connection to detach from.
            if (request->data_object->length > taken && request->state >= 0) {
                taken = request->data_object->length;
                detach_object_connection(request, taken);
            }
            return request->state < 0;
        },
        10000));
    EXPECT_EQ(request->state, request_done);
    // length counts the bytes received in all, unlike bytes_held, so it reaches the full size
    // although most of them were released on the way.
    EXPECT_EQ(request->data_object->length, size);
}

// No socket takes part: the request is built by hand on the stack and the fixture's fake clock
// drives its timer, so the number of calls doesn't depend on the machine's speed.
TEST_F(LoadRequestTest, UpcallRateWhileBytesArrive) {
    cached_object *o = cached("http://timer.test/", "HTTP/1.1 200 OK\r\n\r\n", "", false);
    load_request r{};
    r.upcall = record_upcall;
    r.upcall_data = &log;
    r.status.state = state_transferring;
    r.status.cache_entry = o;
    r.data_object = o;
    // Stands for the request's own hold on the object, since no start function ran to take it. It
    // is given back at the end.
    o->lock_count++;
    // Puts the last call a second back, so that the first one is already due.
    r.last_upcall_ms = fake_now - 1000;
    auto grow = [&] { store_cache_chunk(o, o->length, reinterpret_cast<const unsigned char *>("x"), 1); };
    // Ticks every 10 ms for two seconds with bytes arriving all the time: at most ten calls a second.
    notify_load_request(&r);
    // 200 steps of 10 ms make 2000 ms. At one call per 100 ms that is 20, and the bounds leave
    // room for the call at the start and for rounding.
    for (int i = 0; i < 200; ++i) {
        grow();
        advance_clock(10);
    }
    EXPECT_GE(log.calls, 18);
    EXPECT_LE(log.calls, 21);
    // Nothing grows: still one call a second.
    int before = log.calls;
    // Three seconds at one call a second, give or take one.
    advance_clock(3000);
    EXPECT_GE(log.calls - before, 2);
    EXPECT_LE(log.calls - before, 4);
    // The end: the timer stops and the owner hears the outcome.
    r.status.state = state_ok;
    // The timer points to a request on the stack and must not run after this function, so it is
    // cancelled before the outcome is reported.
    cancel_timer(r.timer);
    r.timer = nullptr;
    notify_load_request(&r);
    EXPECT_EQ(r.state, request_done);
    EXPECT_EQ(r.timer, nullptr);
    // Reporting the end left a lock on the held object. This request is never dropped in the usual
    // way, so the test gives the lock back itself.
    r.held_object->lock_count--;
    o->lock_count--;
}

} // namespace
} // namespace norvo::test
