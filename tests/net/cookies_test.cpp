// Cookies: reading Set-Cookie values, replacing and deleting, the Cookie line (domain, path, secure
// and expiry, with the cookie clock held still), the file's reader and writer, and when the file is
// left alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/config.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/strings.h"
#include "net/cookies.h"

namespace norvo {
namespace {

// Every time the cookie code asks for goes through this variable, so a test moves time by
// assigning to it. It is shared by all tests, and SetUp puts it back to 1700000000 before each
// one.
std::int64_t fake_seconds = 1700000000;
std::int64_t fake_cookie_clock() {
    return fake_seconds;
}

// Saves the global cookie settings, gives each test the same known ones and an empty store, and
// puts the old values back afterwards. The cookie list and the settings are process-wide, so
// without this one test's cookies or modes would change the result of the next.
class CookieTest : public ::testing::Test {
  protected:
    // These initialisers run when the fixture is constructed, before SetUp overwrites the globals,
    // so they hold the values that TearDown must restore.
    int saved_enable = enable_cookies, saved_save = save_cookies, saved_anonymous = anonymous_mode,
        saved_only_proxies = only_proxies;
    double saved_age = max_cookie_age;
    char *saved_directory = config_directory;
    void SetUp() override {
        fake_seconds = 1700000000;
        set_cookie_clock_hook(fake_cookie_clock);
        drop_all_cookies();
        enable_cookies = 1;
        save_cookies = 1;
        // Zero means no age limit: records read with a creation time of 1 are still sent while
        // this is 0.
        max_cookie_age = 0;
        anonymous_mode = 0;
        only_proxies = 0;
    }
    void TearDown() override {
        drop_all_cookies();
        set_cookie_clock_hook(nullptr);
        enable_cookies = saved_enable;
        save_cookies = saved_save;
        max_cookie_age = saved_age;
        anonymous_mode = saved_anonymous;
        only_proxies = saved_only_proxies;
        config_directory = saved_directory;
    }
    // Returns what add_cookie_header appends for the URL, or an empty string when no cookie
    // applies. This is not a pure query: expired cookies that match the host are freed on the way,
    // so count() can be lower afterwards.
    static std::string header(const char *url) {
        char *text = str_new();
        int length = 0;
        add_cookie_header(&text, &length, url);
        std::string s(text, static_cast<std::size_t>(length));
        mem_free(text);
        return s;
    }
    // The list is circular, with cookie_list itself as a head that holds no cookie. The walk ends
    // on coming back to the head, and an empty list gives 0.
    static int count() {
        int n = 0;
        for (cookie_record *c = cookie_list.next; c != &cookie_list; c = c->next) ++n;
        return n;
    }
    // The text is handed over to the caller, so it is copied into a string and freed here.
    static std::string file_text() {
        char *text = make_cookie_file_text();
        std::string s = text;
        mem_free(text);
        return s;
    }
    // Taken by value so that the reader gets a writable buffer of its own. Callers such as
    // FileLinesWrittenOldestFirst compare their string again after reading it, and it must not
    // have changed.
    static void read_text(std::string text) { read_cookie_text(text.data()); }
};

// The fixed starting time, equal to what SetUp puts in fake_seconds. It stays put when a test
// moves the clock, so expected times are written relative to it.
constexpr std::int64_t now = 1700000000;
constexpr std::int64_t int64_max = INT64_MAX;

// Each row feeds one Set-Cookie value to an empty store and checks the single record that results,
// or that there is none. The default path is "/" even for a URL of /a/b, a path without a leading
// slash gets one, and Max-Age wins over Expires in either order unless it is not a number, as with
// 12x.
TEST_F(CookieTest, ParseSetCookie) {
    const struct {
        // Where a hex escape is followed by a letter that is also a hex digit, the literals below
        // are split in two. Otherwise the "c" of "cher" would be read as part of the \xbc before
        // it.
        const char *url, *text;
        const char *name; // null: nothing stored
        // A null value means the text had no "=" at all, as in "a". That is different from "a=",
        // which stores nothing.
        const char *value, *domain, *path;
        // Seconds since 1970 in UTC, or -1 for a session cookie with no expiry. An oversized
        // Max-Age ends at the largest 64-bit value instead of wrapping round to a time in the
        // past.
        std::int64_t expires;
        int secure;
    } cases[] = {
        {"http://shop.example.org/a/b", "a", "a", nullptr, "shop.example.org", "/", -1, 0},
        {"http://shop.example.org/", "a=", nullptr, nullptr, nullptr, nullptr, 0, 0},
        {"http://shop.example.org/", "=b", nullptr, nullptr, nullptr, nullptr, 0, 0},
        {"http://shop.example.org/", "a=; path=/x", nullptr, nullptr, nullptr, nullptr, 0, 0},
        {"http://shop.example.org/", "a=1=2;x", "a", "1=2", "shop.example.org", "/", -1, 0},
        {"http://shop.example.org/", "sid=xyz; Path=/docs; Domain=.example.org; Secure", "sid", "xyz",
         "example.org", "/docs", -1, 1},
        {"http://shop.example.org/", "a=1; PATH=docs; DOMAIN=EXAMPLE.org; SECURE", "a", "1", "EXAMPLE.org",
         "/docs", -1, 1},
        {"http://shop.example.org/", "a=1; path=", "a", "1", "shop.example.org", "/", -1, 0},
        // Domains the server may not set fall back to the server itself.
        {"http://shop.example.org/", "a=1; domain=org", "a", "1", "shop.example.org", "/", -1, 0},
        {"http://shop.example.org/", "a=1; domain=co.uk", "a", "1", "shop.example.org", "/", -1, 0},
        {"http://www.bbc.co.uk/", "a=1; domain=.co.uk", "a", "1", "www.bbc.co.uk", "/", -1, 0},
        {"http://www.bbc.co.uk/", "a=1; domain=bbc.co.uk", "a", "1", "bbc.co.uk", "/", -1, 0},
        {"http://shop.example.org/", "a=1; domain=other.org", "a", "1", "shop.example.org", "/", -1, 0},
        {"http://shop.example.org/", "a=1; domain=hop.example.org", "a", "1", "shop.example.org", "/", -1, 0},
        {"http://192.168.1.20/", "a=1; domain=1.20", "a", "1", "192.168.1.20", "/", -1, 0},
        {"http://a.b.x.ck/", "a=1; domain=x.ck", "a", "1", "a.b.x.ck", "/", -1, 0},
        {"http://a.www.ck/", "a=1; domain=www.ck", "a", "1", "www.ck", "/", -1, 0},
        // International names are kept in their ASCII form.
        {"http://shop.xn--bcher-kva.example/",
         "a=1; domain=b\xc3\xbc"
         "cher.example",
         "a", "1", "xn--bcher-kva.example", "/", -1, 0},
        {"http://b\xc3\xbc"
         "cher.example/",
         "a=1", "a", "1", "xn--bcher-kva.example", "/", -1, 0},
        // Times: 64-bit, UTC whatever the zone, Max-Age after Expires.
        {"http://h.org/", "a=1; expires=Wed, 21 Oct 2099 07:28:00 GMT", "a", "1", "h.org", "/", 4096250880,
         0},
        {"http://h.org/", "a=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT", "a", "1", "h.org", "/", 253402300799,
         0},
        {"http://h.org/", "a=1; expires=Thu, 01 Jul 2027 12:00:00 GMT", "a", "1", "h.org", "/", 1814443200,
         0},
        {"http://h.org/", "a=1; expires=soon", "a", "1", "h.org", "/", -1, 0},
        {"http://h.org/", "a=1; max-age=3600", "a", "1", "h.org", "/", now + 3600, 0},
        {"http://h.org/", "a=1; Max-Age=60; expires=Wed, 21 Oct 2099 07:28:00 GMT", "a", "1", "h.org", "/",
         now + 60, 0},
        {"http://h.org/", "a=1; max-age=99999999999999999999999", "a", "1", "h.org", "/", int64_max, 0},
        {"http://h.org/", "a=1; max-age=12x; expires=Wed, 21 Oct 2099 07:28:00 GMT", "a", "1", "h.org", "/",
         4096250880, 0},
        // Deletions store nothing.
        {"http://h.org/", "a=1; max-age=0", nullptr, nullptr, nullptr, nullptr, 0, 0},
        {"http://h.org/", "a=1; Max-Age=-5", nullptr, nullptr, nullptr, nullptr, 0, 0},
        {"http://h.org/", "a=1; expires=Thu, 01 Jan 1970 00:00:00 GMT", nullptr, nullptr, nullptr, nullptr, 0,
         0},
        {"http://h.org/", "a=1; expires=Sun, 06 Nov 1994 08:49:37 GMT", nullptr, nullptr, nullptr, nullptr, 0,
         0},
        {"http://h.org/", "a=deleted", nullptr, nullptr, nullptr, nullptr, 0, 0},
        {"http://h.org/", "a=DELETED; path=/", nullptr, nullptr, nullptr, nullptr, 0, 0},
        // Control bytes would break the request line and the file.
        {"http://h.org/",
         "a\x01"
         "b=1",
         nullptr, nullptr, nullptr, nullptr, 0, 0},
        {"http://h.org/", "a=1\x7f", nullptr, nullptr, nullptr, nullptr, 0, 0},
        {"http://h.org/", "a=1\t2", nullptr, nullptr, nullptr, nullptr, 0, 0},
        {"http://h.org/", "a=1\r\nX-Injected: 1", nullptr, nullptr, nullptr, nullptr, 0, 0},
        {"http://h.org/", "a=caf\xc3\xa9", "a", "caf\xc3\xa9", "h.org", "/", -1, 0},
        {"data:,x", "a=1", nullptr, nullptr, nullptr, nullptr, 0, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.text);
        // Rows reuse the names "a" and h.org, so a cookie left from the row before would be
        // replaced or counted in this one.
        drop_all_cookies();
        parse_set_cookie(k.text, k.url);
        // With nothing stored, cookie_list.next is the list head and not a cookie, so the field
        // checks have to be skipped.
        if (!k.name) {
            EXPECT_EQ(count(), 0);
            continue;
        }
        // ASSERT leaves the test here on a wrong count, before the next line takes the first entry
        // to be a real cookie.
        ASSERT_EQ(count(), 1);
        const cookie_record *c = cookie_list.next;
        EXPECT_STREQ(c->name, k.name);
        // A missing value must be a null pointer and not an empty string, so the two cases are
        // checked apart.
        if (k.value)
            EXPECT_STREQ(c->value, k.value);
        else
            EXPECT_EQ(c->value, nullptr);
        EXPECT_STREQ(c->domain, k.domain);
        EXPECT_STREQ(c->path, k.path);
        EXPECT_EQ(c->expires, k.expires);
        EXPECT_EQ(c->secure, k.secure);
        EXPECT_EQ(c->created, now);
        // Cookies from a server are marked 0 and those from the file 1. The mark decides which
        // ones are held back while saving is off.
        EXPECT_EQ(c->from_file, 0);
    }
}

// Turning cookies off ignores new ones and sends none, but keeps what is stored: "a" comes back
// once they are on again, while "b" was never taken.
TEST_F(CookieTest, DisabledCookiesAreNeitherTakenNorSent) {
    parse_set_cookie("a=1", "http://h.org/");
    enable_cookies = 0;
    parse_set_cookie("b=1", "http://h.org/");
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(header("http://h.org/"), "");
    enable_cookies = 1;
    EXPECT_EQ(header("http://h.org/"), "Cookie: a=1\r\n");
}

// A cookie is identified by its name and domain alone. The path is not part of the key, so "a" for
// /y takes the place of "a" for /x instead of standing beside it.
TEST_F(CookieTest, SameNameAndDomainReplacesWhateverThePath) {
    parse_set_cookie("a=1; path=/x", "http://h.org/");
    parse_set_cookie("b=2", "http://h.org/");
    parse_set_cookie("a=3; path=/y", "http://h.org/");
    ASSERT_EQ(count(), 2);
    // New records go in at the head of the list, so the first entry is the newest one. The Cookie
    // line runs the other way, oldest first, and a replaced cookie counts as new: "a=3" comes
    // after "b=2".
    EXPECT_STREQ(cookie_list.next->path, "/y");
    EXPECT_EQ(header("http://h.org/x"), "Cookie: b=2\r\n");
    EXPECT_EQ(header("http://h.org/y"), "Cookie: b=2; a=3\r\n");
    // Names and domains compare ignoring case.
    parse_set_cookie("A=4; domain=H.ORG", "http://h.org/");
    EXPECT_EQ(header("http://h.org/"), "Cookie: b=2; A=4\r\n");
    // Another domain is another cookie.
    parse_set_cookie("b=5", "http://www.h.org/");
    EXPECT_EQ(header("http://www.h.org/"), "Cookie: b=2; A=4; b=5\r\n");
}

// A deletion is recognised by the value "deleted", by a Max-Age of zero or less, or by an Expires
// in the past. The fake clock stands at 14 November 2023, so the 13 November date has just passed.
TEST_F(CookieTest, DeletingSetCookieRemovesTheCookie) {
    for (const char *deletion :
         {"a=deleted", "a=x; Max-Age=0", "a=x; max-age=-5", "a=x; expires=Thu, 01 Jan 1970 00:00:01 GMT",
          "a; expires=Mon, 13 Nov 2023 00:00:00 GMT", "a=; Max-Age=0; Path=/",
          "a=; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}) {
        SCOPED_TRACE(deletion);
        drop_all_cookies();
        // Given a lifetime so that it would appear in the file text if the deletion missed it. "b"
        // is a session cookie and is not written, which is why the file text must be empty.
        parse_set_cookie("a=1; max-age=3600", "http://h.org/");
        parse_set_cookie("b=2", "http://h.org/");
        parse_set_cookie(deletion, "http://h.org/");
        EXPECT_EQ(header("http://h.org/"), "Cookie: b=2\r\n");
        EXPECT_EQ(file_text(), "");
    }
    // An empty value that does not expire is dropped and leaves the stored cookie alone.
    drop_all_cookies();
    parse_set_cookie("a=1", "http://h.org/");
    parse_set_cookie("a=; Max-Age=3600", "http://h.org/");
    EXPECT_EQ(header("http://h.org/"), "Cookie: a=1\r\n");
    // A deletion for another domain leaves the cookie alone.
    drop_all_cookies();
    parse_set_cookie("a=1", "http://h.org/");
    parse_set_cookie("a=1; max-age=0", "http://other.org/");
    EXPECT_EQ(header("http://h.org/"), "Cookie: a=1\r\n");
}

// The Cookie line of cookies c<first> to c<last>, each "=1", oldest first.
std::string numbered_line(int first, int last) {
    // For example, numbered_line(1, 3) gives "Cookie: c1=1; c2=1; c3=1" and a line end.
    std::string line = "Cookie: ";
    for (int i = first; i <= last; ++i) line += (i > first ? "; c" : "c") + std::to_string(i) + "=1";
    return line + "\r\n";
}

TEST_F(CookieTest, ServersCannotStoreWithoutBound) {
    // Name, value, path and domain together: 4096 bytes are taken, one more is not.
    const std::string fits(4096 - 1 - 1 - 5, 'v');
    // The name "n", the path "/" and the domain "h.org" take 1 + 1 + 5 bytes, which leaves 4089
    // for the value. The next line is one byte longer, 4097 in all, and is refused whole, not cut
    // short.
    parse_set_cookie(("n=" + fits).c_str(), "http://h.org/");
    parse_set_cookie(("m=" + fits + "v").c_str(), "http://h.org/");
    EXPECT_EQ(header("http://h.org/"), "Cookie: n=" + fits + "\r\n");

    // 50 a domain: the 51st pushes out the oldest of that domain only.
    drop_all_cookies();
    parse_set_cookie("other=1", "http://other.org/");
    // This stores c0 to c50. c0 is pushed out by c50, so h.org keeps 50 cookies and the total with
    // other.org is 51.
    for (int i = 0; i < 51; ++i) parse_set_cookie(("c" + std::to_string(i) + "=1").c_str(), "http://h.org/");
    EXPECT_EQ(count(), 51);
    EXPECT_EQ(header("http://h.org/"), numbered_line(1, 50));
    EXPECT_EQ(header("http://other.org/"), "Cookie: other=1\r\n");

    // 3000 in all: the oldest go, whatever their domain.
    drop_all_cookies();
    // 61 domains of 50 cookies make 3050, which is 50 over the limit. Those 50 are exactly the
    // cookies of d0.org, the first domain filled, so d1.org still has all of its own.
    for (int d = 0; d < 61; ++d)
        for (int i = 0; i < 50; ++i)
            parse_set_cookie(("c" + std::to_string(i) + "=1").c_str(),
                             ("http://d" + std::to_string(d) + ".org/").c_str());
    EXPECT_EQ(count(), 3000);
    EXPECT_EQ(header("http://d0.org/"), "");
    EXPECT_EQ(header("http://d1.org/"), numbered_line(0, 49));
    // Cookies read from the file count as well.
    read_text("\"d0.org\" \"d0.org\" \"/\" \"n\" \"v\" 0 \"1\" \"4000000000\"\r\n");
    // The record from the file pushes out c0 of d1.org and stays itself, although its creation
    // time of 1 is far earlier. The oldest is judged by the order of arrival in the list, not by
    // the stored time.
    EXPECT_EQ(count(), 3000);
    EXPECT_EQ(header("http://d0.org/"), "Cookie: n=v\r\n");
    EXPECT_EQ(header("http://d1.org/"), numbered_line(1, 49));
}

TEST_F(CookieTest, TrailingDotHostsAreTheSameHost) {
    // "com." is "com", a public suffix: a cookie for it is refused and the host's own domain used.
    parse_set_cookie("wide=1; domain=.com.", "http://www.example.com./");
    parse_set_cookie("wider=1; domain=.com", "http://www.example.com./");
    EXPECT_EQ(header("http://victim.com./"), "");
    EXPECT_EQ(header("http://victim.com/"), "");
    // Both cookies fell back to the domain of the host that set them, and that host is the same
    // with or without its trailing dot.
    EXPECT_EQ(header("http://www.example.com/"), "Cookie: wide=1; wider=1\r\n");
    // A domain written with its trailing dot is the domain.
    parse_set_cookie("site=1; domain=example.com.", "http://www.example.com./");
    EXPECT_EQ(header("http://shop.example.com./"), "Cookie: site=1\r\n");
    EXPECT_EQ(header("http://example.com/"), "Cookie: site=1\r\n");
}

// A host matches when it equals the domain or ends in a dot followed by the domain. The dot is
// what keeps badexample.org from matching example.org. Case does not count, and a parent such as
// org never matches a longer domain.
TEST_F(CookieTest, DomainMatching) {
    const struct {
        const char *domain, *host;
        int match;
    } cases[] = {
        {"example.org", "example.org", 1},
        {"example.org", "EXAMPLE.Org", 1},
        {"example.org", "a.example.org", 1},
        {"example.org", "a.b.example.org", 1},
        {"example.org", "badexample.org", 0},
        {"example.org", "org", 0},
        {"a.example.org", "example.org", 0},
        {"example.org", ".example.org", 1},
        {"", "", 1},
    };
    for (const auto &k : cases)
        EXPECT_EQ(cookie_domain_matches(k.domain, k.host), k.match) << k.domain << " " << k.host;
}

// The quick test of a request's host against the stored domains lets through every host that a
// stored cookie's domain matches, whatever the case, and no other.
TEST_F(CookieTest, TheCookieLineGoesToTheHostsTheDomainMatches) {
    const struct {
        const char *domain, *host;
        bool sent;
    } cases[] = {
        {"example.org", "example.org", true},     {"EXAMPLE.org", "a.Example.ORG", true},
        {"example.org", "a.b.example.org", true}, {"b.example.org", "a.b.example.org", true},
        {"example.org", "badexample.org", false}, {"example.org", "org", false},
        {"a.example.org", "example.org", false},  {"a.example.org", "b.example.org", false},
    };
    for (const auto &k : cases) {
        drop_all_cookies();
        // The cookie comes through the file reader, because a Set-Cookie value would have its
        // domain checked against the host that sent it. The fields are domain, setting host, path,
        // name, value, secure flag, creation time and expiry.
        read_text(std::string("\"") + k.domain + "\" \"" + k.domain +
                  "\" \"/\" \"n\" \"v\" 0 \"1\" \"4000000000\"\r\n");
        EXPECT_EQ(header((std::string("http://") + k.host + "/").c_str()), k.sent ? "Cookie: n=v\r\n" : "")
            << k.domain << " " << k.host;
    }
}

// The cookie path must be a prefix of the URL path that ends at a boundary: the end, a slash, "?",
// "&" or byte 1. So /docs matches /docs?x but not /docsx. A cookie path with its own trailing
// slash needs that slash in the URL, and case counts.
TEST_F(CookieTest, PathMatching) {
    const struct {
        const char *cookie, *url;
        int match;
    } cases[] = {
        {"/docs", "/docs", 1},
        {"/docs", "/docs/", 1},
        {"/docs", "/docs?x", 1},
        {"/docs", "/docs&x", 1},
        {"/docs", "/docs\x01p", 1},
        {"/docs", "/docsx", 0},
        {"/docs", "/Docs", 0},
        {"/docs", "/doc", 0},
        {"/docs/", "/docs/a", 1},
        {"/docs/", "/docs", 0},
        {"/", "/anything", 1},
        {"", "/anything", 1},
        {"", "", 1},
    };
    for (const auto &k : cases)
        EXPECT_EQ(cookie_path_matches(k.cookie, k.url), k.match) << k.cookie << " " << k.url;
}

// The expiry second itself is still valid: with expires equal to now the cookie is kept, and one
// second less makes it old. The age limit is in days and may be a fraction, so half a day is 43200
// seconds and 43201 is too old. A creation time in the future is not old.
TEST_F(CookieTest, TooOld) {
    const struct {
        std::int64_t created, expires;
        double max_age;
        int old;
    } cases[] = {
        {now, -1, 0, 0},          {now, now, 0, 0},        {now, now - 1, 0, 1},    {now, 0, 0, 1},
        {now, int64_max, 0, 0},   {now - 86400, -1, 1, 0}, {now - 86401, -1, 1, 1}, {now - 43201, -1, 0.5, 1},
        {now + 999999, -1, 1, 0}, {0, -1, 30, 1},
    };
    for (const auto &k : cases) {
        // A zeroed record on the stack is enough, as only its two times are set. It is never
        // linked into cookie_list, so nothing tries to free it.
        cookie_record c{};
        c.created = k.created;
        c.expires = k.expires;
        max_cookie_age = k.max_age;
        EXPECT_EQ(cookie_too_old(&c, now), k.old) << k.created << " " << k.expires << " " << k.max_age;
    }
}

TEST_F(CookieTest, CookieLineOrderAndSelection) {
    parse_set_cookie("first=1", "http://www.example.org/");
    parse_set_cookie("wide=2; domain=example.org", "http://www.example.org/");
    parse_set_cookie("docs=3; path=/docs", "http://www.example.org/");
    parse_set_cookie("safe=4; secure", "http://www.example.org/");
    parse_set_cookie("bare", "http://www.example.org/");
    // "docs" is missing because of its path and "safe" because the URL is not https. "bare" has no
    // value and is sent without "=".
    EXPECT_EQ(header("http://www.example.org/"), "Cookie: first=1; wide=2; bare\r\n");
    EXPECT_EQ(header("http://www.example.org:8080/docs/a?q"), "Cookie: first=1; wide=2; docs=3; bare\r\n");
    // The scheme is compared ignoring case, so HTTPS also releases the secure cookie.
    EXPECT_EQ(header("HTTPS://www.example.org/docs"), "Cookie: first=1; wide=2; docs=3; safe=4; bare\r\n");
    EXPECT_EQ(header("http://example.org/"), "Cookie: wide=2\r\n");
    EXPECT_EQ(header("http://sub.www.example.org/x"), "Cookie: first=1; wide=2; bare\r\n");
    EXPECT_EQ(header("http://badexample.org/"), "");
    EXPECT_EQ(header("http://other.net/"), "");
    // The line is appended to what the request already holds.
    char *text = str_new();
    int length = 0;
    str_append(&text, &length, "GET / HTTP/1.1\r\n");
    add_cookie_header(&text, &length, "http://example.org/");
    EXPECT_STREQ(text, "GET / HTTP/1.1\r\nCookie: wide=2\r\n");
    // The length passed in must follow the text, since whatever is appended next relies on it.
    EXPECT_EQ(length, static_cast<int>(std::strlen(text)));
    mem_free(text);
}

TEST_F(CookieTest, ExpiredCookiesGoWhenMatched) {
    parse_set_cookie("short=1; max-age=60", "http://h.org/");
    parse_set_cookie("long=2; max-age=86400", "http://h.org/");
    parse_set_cookie("other=3; max-age=60", "http://other.org/");
    fake_seconds = now + 60;
    // With Max-Age 60 the cookie expires at now + 60, and it is still sent in that very second.
    EXPECT_EQ(header("http://h.org/"), "Cookie: short=1; long=2\r\n");
    fake_seconds = now + 61;
    EXPECT_EQ(header("http://h.org/"), "Cookie: long=2\r\n");
    EXPECT_EQ(count(), 2); // only the matched one was freed
    // The result is 1 although two records are listed, so it must not be read as the length of the
    // list.
    EXPECT_EQ(drop_all_cookies(), 1);
    // The age limit counts from when the cookie arrived.
    fake_seconds = now;
    max_cookie_age = 1;
    parse_set_cookie("a=1", "http://h.org/");
    // The limit of one day is 86400 seconds. The cookie is sent at that age and is freed one
    // second later, although it has no expiry of its own.
    fake_seconds = now + 86400;
    EXPECT_EQ(header("http://h.org/"), "Cookie: a=1\r\n");
    fake_seconds = now + 86401;
    EXPECT_EQ(header("http://h.org/"), "");
    EXPECT_EQ(count(), 0);
}

// A public suffix may own a cookie only for its exact host: the one set by co.uk goes to co.uk and
// not to bbc.co.uk. A domain read from the file gets the same treatment, so the rule holds when
// sending as well as when storing.
TEST_F(CookieTest, PublicSuffixesKeepTheirCookiesToThemselves) {
    // A host that is itself a public suffix, and the same from a file.
    parse_set_cookie("a=1", "http://co.uk/");
    read_text("\"github.io\" \"github.io\" \"/\" \"b\" \"2\" 0 \"1\" \"4000000000\"\r\n");
    EXPECT_EQ(header("http://co.uk/"), "Cookie: a=1\r\n");
    EXPECT_EQ(header("http://CO.UK/"), "Cookie: a=1\r\n");
    EXPECT_EQ(header("http://bbc.co.uk/"), "");
    EXPECT_EQ(header("http://github.io/"), "Cookie: b=2\r\n");
    EXPECT_EQ(header("http://someone.github.io/"), "");
    // A site under a suffix may share with its own subdomains, never with its siblings.
    parse_set_cookie("c=3; domain=bbc.co.uk", "http://www.bbc.co.uk/");
    parse_set_cookie("d=4; domain=co.uk", "http://www.bbc.co.uk/");
    EXPECT_EQ(header("http://news.bbc.co.uk/"), "Cookie: c=3\r\n");
    EXPECT_EQ(header("http://www.bbc.co.uk/"), "Cookie: c=3; d=4\r\n");
    EXPECT_EQ(header("http://itv.co.uk/"), "");
}

// Turning saving off withholds the cookies that came from the file, while those received in this
// session still go out.
TEST_F(CookieTest, SavedCookiesAreNotSentWhileSavingIsOff) {
    read_text("\"h.org\" \"h.org\" \"/\" \"old\" \"1\" 0 \"1\" \"4000000000\"\r\n");
    parse_set_cookie("new=2", "http://h.org/");
    EXPECT_EQ(header("http://h.org/"), "Cookie: old=1; new=2\r\n");
    save_cookies = 0;
    EXPECT_EQ(header("http://h.org/"), "Cookie: new=2\r\n");
}

// A time is either all decimal digits or a date. An empty string gives 0, while a sign, a trailing
// space or a number beyond 64 bits gives -1 and a message on stderr.
TEST_F(CookieTest, CookieTime) {
    const struct {
        const char *text;
        std::int64_t seconds;
    } cases[] = {
        {"0", 0},
        {"", 0},
        {"1700000000", 1700000000},
        {"004294967295", 4294967295},
        {"9223372036854775807", int64_max},
        {"9223372036854775808", -1},
        {"99999999999999999999999999", -1},
        {"Wed, 21 Oct 2099 07:28:00 GMT", 4096250880},
        {"abc", -1},
        {"-5", -1},
        {"12 ", -1},
    };
    for (const auto &k : cases) {
        // Each capture must be ended by GetCapturedStderr before the next starts, as GoogleTest
        // allows only one at a time.
        testing::internal::CaptureStderr();
        EXPECT_EQ(parse_cookie_time(k.text), k.seconds) << k.text;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, k.seconds == -1 ? "Invalid cookie time '" + std::string(k.text) + "'\n" : "");
    }
    testing::internal::CaptureStderr();
    // The escape byte is printed as "?", so text from a damaged file cannot send control sequences
    // to the terminal.
    EXPECT_EQ(parse_cookie_time("a\x1b[2Jb"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid cookie time 'a?[2Jb'\n");
}

// In July, London is one hour ahead of UTC and New York four behind, so a parser that used local
// time would miss the expected second in those zones.
TEST_F(CookieTest, TimesDoNotDependOnTheZone) {
    const char *saved = std::getenv("TZ");
    // Copied at once, because the setenv calls below may invalidate the string that getenv
    // returned.
    std::string old = saved ? saved : "";
    for (const char *zone : {"UTC", "Europe/London", "America/New_York", "Australia/Lord_Howe"}) {
        setenv("TZ", zone, 1);
        // The C library keeps its zone data until tzset makes it read TZ again, so a change of the
        // variable needs this call.
        tzset();
        drop_all_cookies();
        parse_set_cookie("a=1; expires=Thu, 01 Jul 2027 12:00:00 GMT", "http://h.org/");
        ASSERT_EQ(count(), 1);
        EXPECT_EQ(cookie_list.next->expires, 1814443200) << zone;
    }
    // An unset TZ and an empty one mean different zones, so a variable that was not there is
    // removed and not set to "".
    if (saved)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(CookieTest, FileLinesWrittenOldestFirst) {
    parse_set_cookie("session=1", "http://h.org/");
    parse_set_cookie("p=\"q\\r\"; max-age=100; path=/a b", "http://www.h.org/");
    parse_set_cookie("s; secure; domain=h.org; expires=Wed, 21 Oct 2099 07:28:00 GMT", "http://www.h.org/");
    parse_set_cookie("far=1; expires=Fri, 31 Dec 9999 23:59:59 GMT", "http://h.org/");
    parse_set_cookie("gone=1; max-age=10", "http://h.org/");
    // "gone" expired at now + 10, so it is left out of the text, as is "session", which has no
    // expiry. Of the five cookies three are written, with quotes and backslashes escaped and the
    // far expiry of year 9999 held down to 4294967294.
    fake_seconds = now + 11;
    EXPECT_EQ(file_text(), "\"www.h.org\" \"www.h.org\" \"/a b\" \"p\" \"\\\"q\\\\r\\\"\" 0 \"1700000000\" "
                           "\"1700000100\"\r\n"
                           "\"h.org\" \"www.h.org\" \"/\" \"s\" \"\" 1 \"1700000000\" \"4096250880\"\r\n"
                           "\"h.org\" \"h.org\" \"/\" \"far\" \"1\" 0 \"1700000000\" \"4294967294\"\r\n");
    // What was written reads back as it was, clamped time and all.
    std::string written = file_text();
    drop_all_cookies();
    testing::internal::CaptureStderr();
    read_text(written);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(file_text(), written);
    // "s" was written with an empty value and still comes back without "=", so an empty value in
    // the file is read as no value.
    EXPECT_EQ(header("https://www.h.org/a b"), "Cookie: p=\"q\\r\"; s; far=1\r\n");
    for (cookie_record *c = cookie_list.next; c != &cookie_list; c = c->next) EXPECT_EQ(c->from_file, 1);
}

TEST_F(CookieTest, DamagedFileIsReadAndRewrittenWellFormed) {
    // Far beyond the 4096 bytes allowed in a Set-Cookie value, yet kept: that limit does not apply
    // to the file.
    std::string long_value(200000, 'v');
    std::string text = "\"h.org\" \"h.org\" \"/\" \"first\" \"1\" 0 \"1\" \"4000000000\"\r\n"
                       "\r\n\n\r"
                       "\"h.org\" \"h.org\" \"/\" \"seven\" \"1\" 0 \"1\"\n"
                       "\"h.org\" \"h.org\" \"/\" \"badtime\" \"1\" 0 \"abc\" \"4000000000\"\n"
                       "\"h.org\" \"h.org\" \"/\" \"long\" \"" +
                       long_value +
                       "\" 0 \"1\" \"4000000000\"\r"
                       "\"h.org\" \"h.org\" \"/\" \"" +
                       std::string(100000, 'n') +
                       "\n"
                       "\x89PNG\x1a\xff\xfe garbage \"\\\n"
                       "\"h.org\" \"h.org\" \"/\" \"ctl\\\x07\" \"1\" 0 \"1\" \"4000000000\"\n"
                       "\"h.org\" \"h.org\" \"/\" \"\" \"noname\" 0 \"1\" \"4000000000\"\n"
                       "\"h.org\" \"h.org\" \"\" \"extra\" \"\" x \"1\" \"4000000000\" \"more\" tokens\n"
                       "\"h.org\" \"h.org\" \"/\" \"first\" \"2\" 0 \"2\" \"4000000000\"\n"
                       "\t \"h.org\"\t\"h.org\" / expired 1 0 1 5\n"
                       "\"h.org\" \"h.org\" \"/\" \"unterminated";
    testing::internal::CaptureStderr();
    // Lines may end in \n, \r or both. A line is skipped when it has fewer than eight fields, an
    // empty name, a control byte or a bad time, and only the bad time is reported. Tokens without
    // quotes are accepted, surplus ones are ignored, and a secure field of "x" counts as 1.
    read_text(text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid cookie time 'abc'\n");
    // The later "first" replaced the earlier one; the expired line is dropped on writing.
    EXPECT_EQ(file_text(), "\"h.org\" \"h.org\" \"/\" \"long\" \"" + long_value +
                               "\" 0 \"1\" \"4000000000\"\r\n"
                               "\"h.org\" \"h.org\" \"\" \"extra\" \"\" 1 \"1\" \"4000000000\"\r\n"
                               "\"h.org\" \"h.org\" \"/\" \"first\" \"2\" 0 \"2\" \"4000000000\"\r\n");
    // Asked over https because "extra" was read as secure. Its empty path matches every URL path.
    EXPECT_EQ(header("https://h.org/"), "Cookie: long=" + long_value + "; extra; first=2\r\n");
}

// Adds a temporary configuration directory, so that the real file functions run without touching
// the user's own cookies.txt.
class CookieFileTest : public CookieTest {
  protected:
    std::string directory;
    void SetUp() override {
        // The base SetUp runs first so that the settings and the store are in order before the
        // directory is swapped. The old pointer was already saved at construction.
        CookieTest::SetUp();
        // mkdtemp writes the chosen name over the X characters, so it needs a writable array and
        // not a string literal.
        char name[] = "/tmp/norvo-cookies-XXXXXX";
        directory = mkdtemp(name);
        // The slash is needed because the file name is joined on directly. It must be added before
        // data() is taken below, since growing the string can move its buffer and leave
        // config_directory dangling.
        directory += "/";
        config_directory = directory.data();
    }
    void TearDown() override {
        std::string command = "rm -rf '" + directory + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        // Called last, it points config_directory back at the saved value before the directory
        // string is destroyed.
        CookieTest::TearDown();
    }
    std::string path() const { return directory + "cookies.txt"; }
    // The temporary stream is closed at the end of the statement, so the text is on disk when put
    // returns. Binary mode keeps the \r\n line ends as they are, here and in get.
    void put(const std::string &text) const { std::ofstream(path(), std::ios::binary) << text; }
    std::string get() const {
        std::ifstream in(path(), std::ios::binary);
        // A missing file gives a marker of its own, so that tests can tell it from an empty file.
        if (!in) return "(none)";
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// Spelled exactly as the writer would spell it, so a file can be compared with it byte for byte.
// Its expiry lies well past the fake clock.
const std::string saved_line = "\"h.org\" \"h.org\" \"/\" \"p\" \"1\" 0 \"1\" \"4000000000\"\r\n";

TEST_F(CookieFileTest, ReadAtStartAndWrittenAtExit) {
    put(saved_line);
    read_cookie_file();
    EXPECT_EQ(header("http://h.org/"), "Cookie: p=1\r\n");
    parse_set_cookie("session=1", "http://h.org/");
    parse_set_cookie("q=2; max-age=100", "http://h.org/");
    write_cookie_file();
    // The session cookie is missing, and "p" comes first because it was read before "q" arrived.
    EXPECT_EQ(get(),
              saved_line + "\"h.org\" \"h.org\" \"/\" \"q\" \"2\" 0 \"1700000000\" \"1700000100\"\r\n");
    delete_cookie_file();
    EXPECT_EQ(get(), "(none)");
}

TEST_F(CookieFileTest, ModesThatLeaveTheFileAlone) {
    const struct {
        const char *name;
        int anonymous, proxies, save, directory;
        // With saving off the file is still read but not written; the other modes do neither.
        bool reads;
    } cases[] = {
        {"anonymous", 1, 0, 1, 1, false},
        {"proxies only", 0, 1, 1, 1, false},
        {"saving off", 0, 0, 0, 1, true},
        {"no configuration directory", 0, 0, 1, 0, false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        drop_all_cookies();
        put(saved_line);
        anonymous_mode = k.anonymous;
        only_proxies = k.proxies;
        save_cookies = k.save;
        config_directory = k.directory ? directory.data() : nullptr;
        read_cookie_file();
        EXPECT_EQ(count(), k.reads ? 1 : 0);
        // This cookie has a lifetime and would be written in normal mode, so an unchanged file
        // shows that the write was really held back.
        parse_set_cookie("q=2; max-age=100", "http://h.org/");
        write_cookie_file();
        EXPECT_EQ(get(), saved_line);
        anonymous_mode = only_proxies = 0;
        save_cookies = 1;
        config_directory = directory.data();
    }
}

TEST_F(CookieFileTest, AStoreThatWasNotLoadedFromTheFileNeverReplacesIt) {
    // Started with only proxies: the file is not read; leaving the mode must not write the new
    // store over it.
    put(saved_line);
    only_proxies = 1;
    read_cookie_file();
    only_proxies = 0;
    parse_set_cookie("q=2; max-age=100", "http://h.org/");
    // Writing is allowed by now, but the store did not start from the file. Saving it would lose
    // "p", which was never loaded, so the write does nothing.
    write_cookie_file();
    EXPECT_EQ(get(), saved_line);
    // Loaded, then forgotten when the mode changes: the same.
    drop_all_cookies();
    read_cookie_file();
    EXPECT_EQ(count(), 1);
    // Empties the store and also cancels the right to write that read_cookie_file had given;
    // otherwise the next write would replace the file with "q" alone.
    forget_cookie_store();
    EXPECT_EQ(count(), 0);
    parse_set_cookie("q=2; max-age=100", "http://h.org/");
    write_cookie_file();
    EXPECT_EQ(get(), saved_line);
    // Once the file is deleted there is nothing to lose: what is collected afterwards is written.
    delete_cookie_file();
    // Deleting removed only the file. "q" is still in memory and is written now.
    write_cookie_file();
    EXPECT_EQ(get(), "\"h.org\" \"h.org\" \"/\" \"q\" \"2\" 0 \"1700000000\" \"1700000100\"\r\n");
}

TEST_F(CookieFileTest, NoFileGivesAnEmptyOneAtExit) {
    // A file that does not exist counts as loaded, since there is nothing in it to lose. The write
    // at exit is therefore allowed and creates an empty file.
    read_cookie_file();
    EXPECT_EQ(count(), 0);
    write_cookie_file();
    EXPECT_EQ(get(), "");
}

} // namespace
} // namespace norvo
