// The request builder: the exact bytes for direct and proxied fetches, CONNECT, the Host, Referer,
// Range, revalidation and no-cache rules, POST bodies, extra headers and the host workaround flags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/config.h"
#include "app/options.h"
#include "core/memory.h"
#include "core/os.h"
#include "net/auth.h"
#include "net/cache.h"
#include "net/http_request.h"
#include "net/keepalive.h"
#include "net/scheduler.h"

namespace norvo {
namespace {

// Feeds hand-built connections to compose_http_request and compares the text that comes back,
// whole or by the part of interest; nothing is sent. A test sets global options, host flags or
// connection fields, then calls request(), which replaces the key and clears the exchange but
// leaves the rest of the connection alone. A field set for one step therefore stays in force for
// the next until the test changes it. Options and host flags are shared by the whole process, so
// the fixture puts them back around each test.
const std::string charset =
    "Accept-Charset: us-ascii,ISO-8859-1,ISO-8859-2,ISO-8859-3,ISO-8859-4,ISO-8859-5,ISO-8859-6,ISO-8859-7,"
    "ISO-8859-8,ISO-8859-9,ISO-8859-10,ISO-8859-13,ISO-8859-14,ISO-8859-15,ISO-8859-16,windows-1250,"
    "windows-1251,windows-1252,windows-1256,windows-1257,cp437,cp737,cp850,cp852,cp866,x-cp866-u,x-mac,"
    "x-mac-ce,x-kam-cs,koi8-r,koi8-u,koi8-ru,TCVN-5712,VISCII,utf-8\r\n";
// The parts "Sys 1 x" and "Cc 1" are the texts SetUp copies into system_name_text and
// compiler_text, so both places must change together.
const std::string agent = "User-Agent: Norvo (2.22; Sys 1 x; Cc 1; text)\r\n";
// The run of headers between Host and Connection in a direct request with default options. Its
// initialiser reads agent and charset, so it must stay below them: objects of one source file are
// built in the order they are defined.
const std::string common =
    agent + "Accept: */*\r\nAccept-Language: en,*;q=0.1\r\nAccept-Encoding: gzip, deflate, bzip2\r\n" +
    charset;

class RequestTest : public ::testing::Test {
  protected:
    net_connection c{};
    http_exchange x{};
    void SetUp() override {
        reset_options_for_tests();
        std::strcpy(system_name_text, "Sys 1 x");
        std::strcpy(compiler_text, "Cc 1");
        c.socket = -1;
        // The builder leaves its decisions in the exchange, so tests can read x.ask_close or
        // x.http10 after a call.
        c.protocol_state = &x;
    }
    void TearDown() override {
        if (c.key) mem_free(c.key);
        forget_all_credentials();
        // Many tests use the host "h"; flags left behind by one would change the headers expected
        // by another.
        free_host_flags();
        reset_options_for_tests();
        system_name_text[0] = compiler_text[0] = 0;
    }
    // Builds the request for key and answers its bytes, or "(null)" when the builder returns a
    // null pointer. A test that cares about CONNECT passes connect and reads it afterwards.
    std::string request(const char *key, int *connect = nullptr) {
        if (c.key) mem_free(c.key);
        // The key must be a heap copy, because the next call and TearDown release it with
        // mem_free.
        c.key = mem_strdup(key);
        x = {};
        int length = 0;
        char *text = compose_http_request(&c, &length, connect);
        if (!text) return "(null)";
        // The string takes the reported length instead of stopping at a zero byte, so a wrong
        // length shows up in the comparisons.
        std::string s(text, static_cast<std::size_t>(length));
        mem_free(text);
        return s;
    }
};

TEST_F(RequestTest, PlainGetInOrder) {
    EXPECT_EQ(request("http://example.com/a/b?q=1"),
              "GET /a/b?q=1 HTTP/1.1\r\nHost: example.com\r\n" + common + "Connection: keep-alive\r\n\r\n");
    EXPECT_EQ(x.ask_close, 0);
    EXPECT_EQ(x.http10, 0);
}

TEST_F(RequestTest, HostLine) {
    // Port 80 is left out for http and 8080 is kept, the final dot of a name goes, and an IPv6
    // literal keeps its brackets but loses its zone: [fe80::1%25eth0]:81 becomes [fe80::1]:81.
    struct {
        const char *url;
        const char *host;
    } cases[] = {
        {"http://h:80/", "Host: h\r\n"},
        {"http://h:8080/", "Host: h:8080\r\n"},
        {"http://h.example./", "Host: h.example\r\n"},
        {"http://[fe80::1%25eth0]:81/", "Host: [fe80::1]:81\r\n"},
    };
    for (const auto &k : cases) {
        std::string r = request(k.url);
        EXPECT_NE(r.find(k.host), std::string::npos) << k.url << "\n" << r;
    }
}

TEST_F(RequestTest, PathEscaping) {
    // Byte 1 in a key ends the URL and starts the POST data, which also turns GET into POST. The
    // space becomes %20 and byte e9 becomes %E9, while the existing %41 is not escaped again.
    std::string r = request("http://h/a b\xe9%41\x01text/plain\n41");
    EXPECT_EQ(r.substr(0, r.find("\r\n")), "POST /a%20b%E9%41 HTTP/1.1");
}

TEST_F(RequestTest, PostBodies) {
    // The text up to the newline is the content type and the rest is the body in hex: 41, 42 and
    // 0a give "AB" and a newline, hence length 3.
    std::string r = request("http://h/form\x01text/plain\n41420a");
    EXPECT_NE(r.find("\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\nAB\n"), std::string::npos)
        << r;
    EXPECT_EQ(r.substr(r.size() - 3), "AB\n");
    EXPECT_EQ(c.unrestartable, 2);
    // request() does not reset this field, so the 2 left by the first POST would otherwise carry
    // over.
    c.unrestartable = 0;
    // The literal is split because a hex escape swallows every hex digit after it: joined, the 4
    // would become part of the escape. With no newline in the data there is no content type.
    r = request("http://h/form\x01"
                "4g4");
    EXPECT_EQ(r.find("Content-Type"), std::string::npos);
    EXPECT_NE(r.find("Content-Length: 1\r\n\r\n@"), std::string::npos)
        << "g counts as 0, the odd digit is dropped";
}

TEST_F(RequestTest, Http10AndHostFlags) {
    http_bugs_http10 = 1;
    std::string r = request("http://h/");
    EXPECT_EQ(r.substr(0, 16), "GET / HTTP/1.0\r\n");
    EXPECT_EQ(r.find("Connection"), std::string::npos);
    EXPECT_EQ(x.ask_close, 1);
    http_bugs_http10 = 0;
    set_host_flags("h", host_flag_no_accept_language | host_flag_no_accept_charset | host_flag_no_bzip2);
    r = request("http://h/");
    EXPECT_EQ(r, "GET / HTTP/1.1\r\nHost: h\r\n" + agent +
                     "Accept: */*\r\nAccept-Encoding: gzip, deflate\r\n" + "Connection: keep-alive\r\n\r\n");
    // The expected text still lacks Accept-Language and Accept-Charset, though only the earlier
    // call named them.
    set_host_flags("h", host_flag_no_accept_encoding | host_flag_http10);
    EXPECT_EQ(request("http://h/"), "GET / HTTP/1.0\r\nHost: h\r\n" + agent + "Accept: */*\r\n\r\n");
}

TEST_F(RequestTest, FixedBrowserMode) {
    fake_firefox = 1;
    EXPECT_EQ(
        request("http://h/"),
        "GET / HTTP/1.1\r\nHost: h\r\nUser-Agent: Mozilla/5.0 (Windows NT 10.0; rv:78.0) Gecko/20100101 "
        "Firefox/78.0\r\nAccept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
        "Accept-Language: en-US,en;q=0.5\r\nAccept-Encoding: gzip, deflate\r\nConnection: "
        "keep-alive\r\n\r\n");
    fake_firefox = 0;
    std::strcpy(fake_useragent, "Custom/1");
    EXPECT_NE(request("http://h/").find("\r\nUser-Agent: Custom/1\r\n"), std::string::npos);
}

TEST_F(RequestTest, NoEncodingForCompressedFiles) {
    EXPECT_EQ(request("http://h/f.tar.gz").find("Accept-Encoding"), std::string::npos);
    EXPECT_EQ(request("http://h/bug/attachment.cgi?id=1").find("Accept-Encoding"), std::string::npos);
    // Here .gz ends the host name, not the path, so compression is still offered.
    EXPECT_NE(request("http://h.gz/file").find("Accept-Encoding"), std::string::npos);
    c.no_compress = 1;
    EXPECT_EQ(request("http://h/").find("Accept-Encoding"), std::string::npos);
}

TEST_F(RequestTest, RefererModes) {
    // The user and password must not reach the server: the expected lines of modes 3 and 4 have
    // neither.
    c.referer = mem_strdup("http://user:pw@h/page");
    // Mode 0 sends nothing, 1 the requested URL itself, 2 the text of fake_referer, 3 the
    // referring page for any host, and 4 that page only when the hosts match, where H equals h.
    struct {
        int mode;
        const char *url;
        const char *want;
    } cases[] = {
        {0, "http://h/x", ""},
        {1, "http://h/x y", "Referer: http://h/x%20y\r\n"},
        {2, "http://h/x", "Referer: fake ref\r\n"},
        {3, "http://other/x", "Referer: http://h/page\r\n"},
        {4, "http://H/x", "Referer: http://h/page\r\n"},
        {4, "http://other/x", ""},
    };
    std::strcpy(fake_referer, "fake ref");
    for (const auto &k : cases) {
        http_referer = k.mode;
        std::string r = request(k.url);
        std::size_t at = r.find("Referer: ");
        // Cuts the line out together with its "\r\n", hence the 2; a missing header gives an empty
        // string, which matches the rows that want none.
        std::string got = at == std::string::npos ? "" : r.substr(at, r.find("\r\n", at) + 2 - at);
        EXPECT_EQ(got, k.want) << k.mode << " " << k.url;
    }
    // TearDown releases only the key, so the test must release the referer itself.
    mem_free(c.referer);
    c.referer = nullptr;
}

TEST_F(RequestTest, ExtraHeaders) {
    // A single backslash separates headers, and the empty piece between two of them is skipped.
    // The accept entry takes the place of the built-in Accept, whatever its case, with its blanks
    // reduced to one; the others follow Connection in their given order.
    std::strcpy(http_extra_header, "X-A: 1\\accept:  text/x\\\\Cookie: c=1\\bare");
    std::string r = request("http://h/");
    EXPECT_NE(r.find("\r\nAccept: text/x\r\n"), std::string::npos) << r;
    EXPECT_EQ(r.find("*/*"), std::string::npos);
    EXPECT_EQ(r.substr(r.find("Connection: keep-alive\r\n")),
              "Connection: keep-alive\r\nX-A: 1\r\nCookie: c=1\r\nbare\r\n\r\n");
}

TEST_F(RequestTest, RangeRevalidationAndNoCache) {
    c.start_offset = 100;
    c.cache_mode = 0;
    EXPECT_NE(request("http://h/").find("Connection: keep-alive\r\nRange: bytes=100-\r\n\r\n"),
              std::string::npos);
    // The offset is still 100, so it is the mode alone that drops the Range.
    c.cache_mode = 2;
    EXPECT_EQ(request("http://h/").find("Range"), std::string::npos);
    c.cache_mode = 4;
    EXPECT_NE(request("http://h/").find("\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n\r\n"),
              std::string::npos);
    // With no Range allowed for the host, a resume sends neither Range nor the no-cache pair.
    set_host_flags("h", host_flag_no_range);
    c.cache_mode = 1;
    std::string r = request("http://h/");
    EXPECT_EQ(r.find("Range"), std::string::npos);
    c.cache_mode = 4;
    c.start_offset = 0;
    EXPECT_NE(request("http://h/").find("Pragma"), std::string::npos);
}

TEST_F(RequestTest, RevalidationOfTheCachedCopy) {
    cached_object *o = nullptr;
    ASSERT_EQ(make_cached_object("http://h/cached", &o), 0);
    // Gives back the lock that came with the new object; the test goes on with the bare pointer
    // until it deletes the object.
    o->lock_count--;
    // With no last_modified, the Date of the stored head supplies If-Modified-Since; once
    // last_modified is set below, it wins.
    o->head = mem_strdup("HTTP/1.1 200 OK\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n");
    o->incomplete = 0;
    c.object = o;
    c.cache_mode = 2;
    EXPECT_NE(request("http://h/cached").find("\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"),
              std::string::npos);
    o->last_modified = mem_strdup("Mon, 07 Nov 1994 00:00:00 GMT");
    EXPECT_NE(request("http://h/cached").find("If-Modified-Since: Mon, 07"), std::string::npos);
    c.cache_mode = 3;
    EXPECT_EQ(request("http://h/cached").find("If-Modified"), std::string::npos);
    c.cache_mode = 1;
    o->incomplete = 1;
    EXPECT_EQ(request("http://h/cached").find("If-Modified"), std::string::npos);
    // Resuming an object stored with a Content-Encoding restarts whole and unencoded.
    o->incomplete = 0;
    mem_free(o->head);
    o->head = mem_strdup("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n");
    // Offset 10 would ask for a range, but the stored copy is gzip data. The builder must set the
    // offset back to 0, turn compression off for this connection and note that in the flags of the
    // host.
    c.start_offset = 10;
    c.tries = 1;
    std::string r = request("http://h/cached");
    EXPECT_EQ(c.start_offset, 0);
    EXPECT_EQ(c.no_compress, 1);
    EXPECT_EQ(r.find("Range"), std::string::npos);
    EXPECT_EQ(r.find("Accept-Encoding"), std::string::npos);
    EXPECT_EQ(get_host_flags("h") & host_flag_no_accept_encoding, host_flag_no_accept_encoding);
    c.object = nullptr;
    delete_cached_object(o);
}

TEST_F(RequestTest, ThroughAProxy) {
    // A proxy gets the full URL in the request line, and Proxy-Connection in place of Connection.
    // The credentials of the proxy URL travel as base64: "u:p" is dTpw.
    EXPECT_EQ(request("proxy://u:p@127.0.0.1:3128/http://h:81/x"),
              "GET http://h:81/x HTTP/1.1\r\nHost: h:81\r\n" + agent +
                  "Proxy-Authorization: Basic dTpw\r\nAccept: */*\r\nAccept-Language: en,*;q=0.1\r\n"
                  "Accept-Encoding: gzip, deflate, bzip2\r\n" +
                  charset + "Proxy-Connection: keep-alive\r\n\r\n");
    // The suffix goes between the host name and the port.
    std::strcpy(append_text_to_dns_lookups, ".suffix");
    EXPECT_EQ(request("proxy://127.0.0.1:3128/http://h:81/x").substr(0, 34),
              "GET http://h.suffix:81/x HTTP/1.1\r");
}

TEST_F(RequestTest, ConnectForHttpsThroughAProxy) {
    int connect = 0;
    // The URL names no port, yet CONNECT needs one, so 443 is filled in. Only the User-Agent goes
    // along; cookies, paths and the like wait for the tunnel.
    EXPECT_EQ(request("proxy://127.0.0.1:3128/https://secure/x", &connect),
              "CONNECT secure:443 HTTP/1.1\r\n" + agent + "\r\n");
    EXPECT_EQ(connect, 1);
    EXPECT_EQ(x.ask_close, 1);
    EXPECT_EQ(x.host_flags, 0);
    EXPECT_EQ(request("proxy://127.0.0.1:3128/https://secure:8443/x", &connect).substr(0, 29),
              "CONNECT secure:8443 HTTP/1.1\r");
    // Inside the tunnel the request is direct.
    c.tls = tls_wanted;
    std::string r = request("proxy://127.0.0.1:3128/https://secure:443/x", &connect);
    EXPECT_EQ(connect, 0);
    EXPECT_EQ(r.substr(0, 35), "GET /x HTTP/1.1\r\nHost: secure\r\nUser");
    EXPECT_NE(r.find("\r\nConnection: keep-alive\r\n"), std::string::npos);
    c.tls = nullptr;
}

TEST_F(RequestTest, BadUrls) {
    EXPECT_EQ(request("http:"), "(null)");
    EXPECT_EQ(request("proxy://127.0.0.1:3128/https:///x"), "(null)");
}

TEST_F(RequestTest, StoredCredentialsAfterTheRange) {
    // Credentials stored for /dir/page also serve /dir/other in the same directory.
    store_credentials("http://h/dir/page", "r", "u", "p", 0);
    c.start_offset = 5;
    std::string r = request("http://h/dir/other");
    EXPECT_NE(r.find("Range: bytes=5-\r\nAuthorization: Basic dTpw\r\n\r\n"), std::string::npos) << r;
}

} // namespace
} // namespace norvo
