// The dialogs of load requests on a terminal held in memory: the credential dialog of a 401 or 407
// answer from a loopback server, typed into through the terminal pipe, and the certificate question
// that requests of one terminal share per host and result.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "console/terminal.h"
#include "console/terminal_fixture.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/texts.h"
#include "dialogs/dialog.h"
#include "dialogs/dialog_layout.h"
#include "dialogs/message_box.h"
#include "load_request_fixture.h"
#include "net/auth.h"
#include "net/cache.h"
#include "net/keepalive.h"
#include "net/load_request.h"
#include "net/states.h"
#include "net_fixture.h"
#include "played_server.h"

namespace norvo::test {
namespace {

using norvo::testing::terminal_fixture;
using norvo::testing::wire_event;

const std::string unauthorized =
    "HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"door\"\r\nContent-Length: 2\r\n\r\nno";

class RequestDialogTest : public LoadRequestFixture {
  protected:
    // Opened after the loop is reset, so that its pipe stays registered.
    std::optional<terminal_fixture> t;
    // A deque: start() hands out references to its slots, which must stay where they are.
    std::deque<load_request *> requests;

    void SetUp() override {
        LoadRequestFixture::SetUp();
        t.emplace();
        t->start(80, 25);
    }
    void TearDown() override {
        for (load_request *&r : requests) drop_load_request(&r);
        end_fetches();
        // Closing the terminal closes what is still open on it; its pointer lists free the records.
        t.reset();
        forget_run_state();
        NetTest::TearDown();
    }

    load_request *&start(const std::string &path, terminal *term) {
        urls.push_back(server.url(path));
        requests.push_back(nullptr);
        start_load_request(term, urls.back().c_str(), nullptr, 0, 3, 0, nullptr, nullptr, &requests.back());
        return requests.back();
    }
    bool run_until(load_request *&r, bool (*done)(load_request *)) {
        return pump_until([&] {
            server.step();
            return r && done(r);
        });
    }
    static bool ended(load_request *r) { return r->state < 0; }
    static bool asking(load_request *r) { return r->dialog != 0; }

    void key(int code) { t->send(wire_event(event_key, code, 0)); }
    void type(const std::string &text) {
        for (char c : text) key(static_cast<unsigned char>(c));
    }
    int window_count() {
        int n = 0;
        for (ui_window *w = top_window(t->term); !is_window_stack_end(t->term, w); w = w->next) ++n;
        return n;
    }
    dialog_state *top_dialog() {
        ui_window *w = top_window(t->term);
        return w->handler == dialog_window_handler ? static_cast<dialog_state *>(w->data) : nullptr;
    }
    std::string row(int y) {
        std::string s;
        for (int x = 0; x < t->term->width; ++x) s += static_cast<char>(cell_at(t->term, x, y).character);
        return s;
    }
    std::string screen() {
        std::string s;
        for (int y = 0; y < t->term->height; ++y) s += row(y) + "\n";
        return s;
    }
    // The joined texts of the message box on top, or "" when there is none.
    std::string top_message() {
        dialog_state *d = top_dialog();
        if (!d || d->spec->layout != lay_out_message_box) return "";
        std::string s;
        for (auto p = static_cast<const char *const *>(d->spec->udata); *p; ++p) s += english_text(*p);
        return s;
    }
    std::string host_and_port() { return "127.0.0.1:" + std::to_string(server.port); }
};

TEST_F(RequestDialogTest, TypedCredentialsAreSentOnTheRetry) {
    server.replies = {{unauthorized, false}, {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nyes", false}};
    load_request *&r = start("/locked", t->term);
    ASSERT_TRUE(run_until(r, asking));
    EXPECT_EQ(r->dialog, 1);
    EXPECT_EQ(r->state, request_loading);

    dialog_state *d = top_dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->spec->layout, lay_out_credential_dialog);
    EXPECT_STREQ(english_text(d->spec->title), "Authorization required");
    ASSERT_EQ(d->count, 4);
    EXPECT_EQ(d->items[0].spec->kind, item_field);
    EXPECT_EQ(d->items[0].spec->data_length, 256);
    EXPECT_EQ(d->items[1].spec->kind, item_password);
    EXPECT_EQ(d->items[1].spec->data_length, 256);
    EXPECT_STREQ(english_text(d->items[2].spec->label), "OK");
    EXPECT_EQ(d->items[2].spec->group, button_on_enter);
    EXPECT_STREQ(english_text(d->items[3].spec->label), "Cancel");
    EXPECT_EQ(d->items[3].spec->group, button_on_escape);
    auto *record = static_cast<credential_dialog *>(d->spec->udata);
    EXPECT_EQ(std::string(record->text), "Enter username for door\nat " + host_and_port());
    std::string shown = screen();
    for (const char *piece : {" Authorization required ", "Enter username for door", "User ID", "Password",
                              "[ OK ]", "[ Cancel ]"})
        EXPECT_NE(shown.find(piece), std::string::npos) << piece << "\n" << shown;

    // The user name in the first field, Tab, the password in the second (shown as stars), Enter.
    type("u");
    key(key_tab);
    type("p");
    EXPECT_EQ(std::string(d->items[0].buffer), "u");
    EXPECT_EQ(std::string(d->items[1].buffer), "p");
    EXPECT_EQ(row(d->items[1].y).substr(static_cast<std::size_t>(d->items[1].x), 2), "* ");
    key(key_enter);
    EXPECT_EQ(window_count(), 1) << "the dialog is closed";
    EXPECT_EQ(r->dialog, 0);
    ASSERT_TRUE(run_until(r, ended));
    ASSERT_EQ(server.requests.size(), 2u);
    EXPECT_EQ(server.requests[0].find("Authorization"), std::string::npos);
    EXPECT_NE(server.requests[1].find("\r\nAuthorization: Basic dTpw\r\n"), std::string::npos)
        << server.requests[1];
    EXPECT_EQ(r->state, request_done);
    EXPECT_EQ(object_bytes(r->data_object), "yes");
    ASSERT_NE(credential_list.next, &credential_list);
    EXPECT_STREQ(credential_list.next->user, "u");
}

TEST_F(RequestDialogTest, CancelShowsTheAnswer) {
    server.replies = {{unauthorized, false}};
    load_request *&r = start("/locked", t->term);
    ASSERT_TRUE(run_until(r, asking));
    key(key_escape);
    EXPECT_EQ(window_count(), 1);
    EXPECT_EQ(r->dialog, 0);
    EXPECT_EQ(r->state, request_done) << "at once, before the timer";
    ASSERT_NE(r->data_object, nullptr);
    EXPECT_EQ(object_bytes(r->data_object), "no");
    ASSERT_TRUE(run_until(r, ended));
    EXPECT_EQ(r->state, request_done);
    EXPECT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(credential_list.next, &credential_list) << "nothing stored";
}

TEST_F(RequestDialogTest, OkAfterTheRequestEndedDoesNothing) {
    server.replies = {{unauthorized, false}, {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nyes", false}};
    load_request *&r = start("/locked", t->term);
    ASSERT_TRUE(run_until(r, asking));
    drop_load_request(&r);
    type("u");
    key(key_enter);
    EXPECT_EQ(window_count(), 1) << "the dialog closes all the same";
    for (int i = 0; i < 20; ++i) {
        pump_once(5);
        server.step();
    }
    EXPECT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(credential_list.next, &credential_list);
}

TEST_F(RequestDialogTest, ProxyAnswerAsksForTheProxyCredentials) {
    server.replies = {
        {"HTTP/1.1 407 Proxy\r\nProxy-Authenticate: Basic realm=\"gate\"\r\nContent-Length: 1\r\n\r\nx",
         false}};
    load_request *&r = start("/through", t->term);
    ASSERT_TRUE(run_until(r, asking));
    dialog_state *d = top_dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(english_text(d->spec->title), "Proxy authorization required");
    auto *record = static_cast<credential_dialog *>(d->spec->udata);
    EXPECT_EQ(record->proxy, 1);
    EXPECT_STREQ(record->text, "Enter username for gate") << "no proxy setting, no host line";
    key(key_escape);
    EXPECT_EQ(r->state, request_done);
}

TEST_F(RequestDialogTest, DialogWidthFollowsTheTextWithinTheTerminal) {
    struct {
        std::string realm;
        int width; // of the content
    } cases[] = {
        // "Enter username for door" is the widest line; OK and Cancel take 18 cells.
        {"door", 23},
        // A long realm wraps at nine tenths of 80 columns minus 12.
        {"the realm of a server that says a lot about itself in one long line", 60},
        // A word wider than that widens the dialog up to the terminal width minus 12.
        {std::string(64, 'w'), 64},
    };
    for (const auto &c : cases) {
        auto *record = static_cast<credential_dialog *>(mem_calloc(sizeof(credential_dialog)));
        record->realm = mem_strdup(c.realm.c_str());
        record->text = credential_dialog_text(t->term, record->realm, nullptr);
        record->request_id = ~0ull;
        show_credential_dialog(t->term, record);
        dialog_state *d = top_dialog();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->width, c.width + 12) << c.realm;
        EXPECT_EQ(d->items[0].width, c.width) << "fields take the content width";
        EXPECT_EQ(d->x, (80 - d->width) / 2);
        key(key_escape);
        EXPECT_EQ(window_count(), 1);
    }
}

// The requests reached the end once; now their handshakes "fail" as the status would report it.
void fail_handshake(load_request *r, int result) {
    r->state = request_loading;
    r->status.state = result;
    r->status.cache_entry = nullptr;
    load_request_status_handler(&r->status, r);
}

TEST_F(RequestDialogTest, RequestsShareOneCertificateQuestion) {
    http_bugs_aggressive_cache = 0;
    // The played server serves one connection at a time: the reloads take turns on it.
    max_connections_to_host = 1;
    for (int i = 0; i < 3; ++i)
        server.replies.push_back(
            {"HTTP/1.1 200 OK\r\nCache-Control: no-cache\r\nContent-Length: 1\r\n\r\na", false});
    for (int i = 0; i < 2; ++i)
        server.replies.push_back({"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb", false});
    load_request *&a = start("/a", t->term);
    ASSERT_TRUE(run_until(a, ended));
    load_request *&b = start("/b", t->term);
    ASSERT_TRUE(run_until(b, ended));
    // A request of no terminal is never asked.
    load_request *&alone = start("/a", nullptr);
    ASSERT_TRUE(run_until(alone, ended));
    ASSERT_EQ(window_count(), 1);

    fail_handshake(a, state_invalid_certificate);
    fail_handshake(b, state_invalid_certificate);
    fail_handshake(alone, state_invalid_certificate);
    EXPECT_EQ(window_count(), 2) << "one box for both";
    EXPECT_EQ(a->dialog, 2);
    EXPECT_EQ(b->dialog, 2);
    EXPECT_EQ(alone->dialog, 0);
    dialog_state *d = top_dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(english_text(d->spec->title), "Invalid certificate");
    EXPECT_EQ(top_message(),
              "The server 127.0.0.1 doesn't have a valid certificate. Do you want to connect to it anyway?");
    ASSERT_EQ(d->count, 3);
    const char *captions[] = {"No", "Yes", "Never"};
    const int flags[] = {button_on_escape, button_on_enter, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(english_text(d->items[i].spec->label), captions[i]);
        EXPECT_EQ(d->items[i].spec->group, flags[i]);
    }

    // Another result on the same host is another question.
    fail_handshake(alone, state_insecure_cipher);
    EXPECT_EQ(window_count(), 2) << "still no box for a request without a terminal";

    // Y presses Yes (Enter would press No, the focused button): the host is accepted and both load
    // again.
    key('y');
    EXPECT_EQ(window_count(), 1);
    EXPECT_EQ(get_host_flags("127.0.0.1") & host_flag_accept_invalid_certificate,
              host_flag_accept_invalid_certificate);
    EXPECT_EQ(a->dialog, 0);
    EXPECT_EQ(b->dialog, 0);
    ASSERT_TRUE(pump_until([&] {
        server.step();
        return a->state < 0 && b->state < 0;
    }));
    EXPECT_EQ(server.requests.size(), 5u) << "Yes loads both again";
    EXPECT_EQ(object_bytes(a->data_object), "b");
    EXPECT_EQ(a->state, request_done);
    EXPECT_EQ(b->state, request_done);
}

TEST_F(RequestDialogTest, NoEndsEveryWaitingRequestWithoutAnErrorBox) {
    for (int i = 0; i < 2; ++i)
        server.replies.push_back({"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na", false});
    load_request *&a = start("/a", t->term);
    ASSERT_TRUE(run_until(a, ended));
    load_request *&b = start("/b", t->term);
    ASSERT_TRUE(run_until(b, ended));
    fail_handshake(a, state_downgraded_tls);
    fail_handshake(b, state_insecure_cipher);
    EXPECT_EQ(window_count(), 3) << "two results, two boxes";
    EXPECT_EQ(top_message(),
              "The server 127.0.0.1 uses insecure cipher. Do you want to connect to it anyway?");
    key(key_escape);
    EXPECT_EQ(window_count(), 2);
    EXPECT_EQ(b->state, request_error);
    EXPECT_EQ(b->no_error_box, 1);
    EXPECT_EQ(a->dialog, 2) << "the other question is still open";
    EXPECT_EQ(get_host_flags("127.0.0.1"), 0);
    // The box left open is freed with the terminal.
}

} // namespace
} // namespace norvo::test
