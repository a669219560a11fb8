// URLs: splitting, part copies, resolving, normalising, escaping, typed text, proxies and keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory.h"
#include "core/options.h"
#include "core/strings.h"
#include "net/data_url.h"
#include "net/finger.h"
#include "net/ftp.h"
#include "net/http_request.h"
#include "net/local_file.h"
#include "net/states.h"
#include "net/url.h"

namespace norvo {
namespace {

// A heap result as a std::string ("(none)" for null), freed.
std::string take(char *text) {
    // Null stays apart from an empty string: a lookup that yields "" compares as "", one that
    // yields null as "(none)", so the tables can tell an empty result from none.
    if (!text) return "(none)";
    std::string s(text);
    // The bytes are copied into s first, because the buffer is gone after this. The pointer
    // belongs to this helper once passed in, so a caller must not use or free it again.
    mem_free(text);
    return s;
}

// The length, not a terminator, ends the copy. A non-null pointer with length 0 gives "", so an
// empty part is not confused with an absent one.
std::string part(const char *p, int length) {
    return p ? std::string(p, static_cast<std::size_t>(length)) : "(none)";
}

TEST(ProtocolTable, HasTheTwelveRowsInOrder) {
    const char *names[] = {"data",   "file",   "https",  "http",   "proxy", "ftp",
                           "finger", "mailto", "telnet", "tn3270", "mms",   "magnet"};
    int i = 0;
    for (const protocol_row *row = protocol_table; row->name; ++row, ++i) {
        // This has to be an assertion that leaves the test: a thirteenth row would otherwise make
        // the next line read names[12], past the end of the array.
        ASSERT_LT(i, 12);
        EXPECT_STREQ(row->name, names[i]);
    }
    // Catches a table that stops early, which the loop alone would accept.
    EXPECT_EQ(i, 12);
    // The lookup ignores the case of the scheme, so "HTTPS" finds the row named "https".
    EXPECT_EQ(url_protocol_row("HTTPS://x/")->default_port, 443);
    EXPECT_EQ(url_protocol_row("proxy://x/")->default_port, 3128);
    EXPECT_EQ(url_protocol_row("ftp://x/")->accepts_post, 0);
    EXPECT_EQ(url_protocol_row("http://x/")->accepts_post, 1);
}

// One row of the table below: a URL, the return value of split_url, and the expected text of each
// part, with "(none)" standing for a null pointer.
struct split_case {
    const char *url;
    int result;
    const char *user, *password, *host, *port, *data, *post;
};

TEST(SplitUrl, CutsUrlsIntoTheirParts) {
    const char *n = "(none)";
    const split_case cases[] = {
        {"http://host", -1, n, n, n, n, n, n},
        {"http://host/", 0, n, n, "host", n, "", n},
        {"HTTP://Host/Path", 0, n, n, "Host", n, "Path", n},
        {"mailto:name@host", 0, "name", n, "host", n, n, n},
        {"proxy://10.0.0.1:3128/http://x/", 0, n, n, "10.0.0.1", "3128", "http://x/", n},
        {"ftp://a@b@c/x", 0, "a@b", n, "c", n, "x", n},
        {"ftp://u:p:q@h/x", 0, "u", "p:q", "h", n, "x", n},
        {"http://u@h/a@b", 0, "u", n, "h", n, "a@b", n},
        {"http://[fe80::1%251]:8080/x", 0, n, n, "[fe80::1%251]", "8080", "x", n},
        {"http://[::1]x/", -1, n, n, n, n, n, n},
        {"http://host:/x", 0, n, n, "host", "", "x", n},
        {"http://host:8a/x", -1, n, n, n, n, n, n},
        {"http://host:80", -1, n, n, n, n, n, n},
        {"http://h?q", 0, n, n, "h", n, "?q", n},
        {"http://h/p\001post", 0, n, n, "h", n, "p", "post"},
        {"telnet:host", 0, n, n, "host", n, n, n},
        {"telnet://host:23", 0, n, n, "host", "23", n, n},
        {"file:x", -1, n, n, n, n, n, n},
        {"file:///etc/x", 0, n, n, n, n, "/etc/x", n},
        {"data:text/plain,a\001b", 0, n, n, n, n, "text/plain,a\001b", n},
        {"magnet:?xt=1", 0, n, n, n, n, "?xt=1", n},
        {"gopher://h/", -1, n, n, n, n, n, n},
        {"no colon", -1, n, n, n, n, n, n},
        {"", -1, n, n, n, n, n, n},
        // Control bytes and blanks in a host would reach request lines unescaped.
        {"http://a\r\nx/", -1, n, n, n, n, n, n},
        {"http://a b/", -1, n, n, n, n, n, n},
        {"http://a\x7f/", -1, n, n, n, n, n, n},
    };
    for (const auto &c : cases) {
        url_parts p;
        // A leftover pointer from an earlier use must not survive a failed split: the rows with
        // result -1 expect a null host, so split_url has to clear the parts even when it refuses
        // the URL.
        p.host = "stale";
        EXPECT_EQ(split_url(c.url, &p), c.result) << c.url;
        EXPECT_EQ(part(p.user, p.user_length), c.user) << c.url;
        EXPECT_EQ(part(p.password, p.password_length), c.password) << c.url;
        EXPECT_EQ(part(p.host, p.host_length), c.host) << c.url;
        EXPECT_EQ(part(p.port, p.port_length), c.port) << c.url;
        EXPECT_EQ(part(p.data, p.data_length), c.data) << c.url;
        EXPECT_EQ(p.post ? std::string(p.post) : n, c.post) << c.url;
    }
    // A null URL must be refused before the parts pointer is touched, as both are null here.
    EXPECT_EQ(split_url(nullptr, nullptr), -1);
}

// A missing part is not reported the same way by all of these: the user and host copies give "",
// while the password and port copies give null. Callers must handle both forms.
TEST(SplitUrl, PartCopies) {
    EXPECT_EQ(take(url_scheme_copy("HTTP://h/")), "HTTP");
    EXPECT_EQ(take(url_user_copy("ftp://u:p@h/")), "u");
    EXPECT_EQ(take(url_user_copy("ftp://h/")), "");
    EXPECT_EQ(take(url_password_copy("ftp://u:p@h/")), "p");
    EXPECT_EQ(take(url_password_copy("bad")), "(none)");
    EXPECT_EQ(take(url_port_text_copy("http://h:81/")), "81");
    EXPECT_EQ(take(url_port_text_copy("http://h:/")), "(none)");
    EXPECT_EQ(take(url_host_copy("http://h:81/")), "h");
    EXPECT_EQ(take(url_host_copy("bad")), "");
    EXPECT_EQ(take(url_origin_copy("http://h:81/x")), "http://h:81");
    EXPECT_EQ(take(url_origin_copy("http://u@h/x")), "http://u@h");
    // A file URL splits correctly but has no host, so its origin is empty. Null is kept for text
    // that cannot be split, as in the next check.
    EXPECT_EQ(take(url_origin_copy("file:///x")), "");
    EXPECT_EQ(take(url_origin_copy("bad")), "(none)");
    // An https target behind a proxy stays in the origin, with its port if it has one, because a
    // tunnel through a proxy leads to one server. A plain http target is left out, so different
    // http servers behind one proxy share an origin.
    EXPECT_EQ(take(url_origin_copy("proxy://p:3128/https://s:444/x")), "proxy://p:3128/https://s:444");
    EXPECT_EQ(take(url_origin_copy("proxy://p:3128/https://s/x")), "proxy://p:3128/https://s");
    EXPECT_EQ(take(url_origin_copy("proxy://p:3128/http://s/x")), "proxy://p:3128");
    // This result is not passed to take, unlike the copies above, so it is not freed. The query
    // counts as part of the data.
    EXPECT_STREQ(url_data_part("http://h/a?b"), "a?b");
    EXPECT_EQ(url_data_part("http://h"), nullptr);
}

TEST(SplitUrl, PortNumbers) {
    // A written port must lie in 1 to 65535, so 65535 passes while 0 and 65536 give -1. Leading
    // zeros are harmless: "00080" is 80. The twenty nines do not fit in an int and must be
    // refused, not wrapped round to some valid number. A mailto URL gives 0, which means no port
    // and is not the failure value -1.
    const struct {
        const char *url;
        int port;
    } cases[] = {
        {"http://h/", 80},
        {"https://h/", 443},
        {"ftp://h/", 21},
        {"finger://h/", 79},
        {"mailto:a@b", 0},
        {"http://h:65535/", 65535},
        {"http://h:65536/", -1},
        {"http://h:0/", -1},
        {"http://h:00080/", 80},
        {"http://h:/", -1},
        {"http://h:99999999999999999999/", -1},
        {"gopher://h/", -1},
        {"http://h", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(url_port_number(c.url), c.port) << c.url;
}

TEST(SplitUrl, FragmentsAreCutOutInPlace) {
    const struct {
        const char *url, *fragment, *rest;
    } cases[] = {
        {"http://h/p#frag", "frag", "http://h/p"},
        {"http://h/p#f\001post", "f", "http://h/p\001post"},
        {"http://h/p#a#b", "a#b", "http://h/p"},
        {"http://h/p", "(none)", "http://h/p"},
        {"http://h/p\001#x", "(none)", "http://h/p\001#x"},
        {"not a url#x", "x", "not a url"},
    };
    for (const auto &c : cases) {
        // The function edits its argument, and string literals must not be written to, so each row
        // works on a heap copy.
        char *url = mem_strdup(c.url);
        // This call both returns the fragment and shortens url, so the remainder can only be
        // checked afterwards. The two strings are separate allocations and are freed separately.
        EXPECT_EQ(take(url_fragment_part(url)), c.fragment) << c.url;
        EXPECT_STREQ(url, c.rest) << c.url;
        mem_free(url);
    }
}

TEST(SplitUrl, HandlersProxyabilityAndPredicates) {
    EXPECT_EQ(url_connect_handler("http://h/"), http_protocol_handler);
    EXPECT_EQ(url_connect_handler("HTTPS://h/"), https_protocol_handler);
    EXPECT_EQ(url_connect_handler("proxy://p:8080/http://h/"), proxy_protocol_handler);
    EXPECT_EQ(url_connect_handler("ftp://h/"), ftp_protocol_handler);
    EXPECT_EQ(url_connect_handler("file:///x"), file_protocol_handler);
    EXPECT_EQ(url_connect_handler("data:,x"), data_protocol_handler);
    EXPECT_EQ(url_connect_handler("finger://h/"), finger_protocol_handler);
    // A known scheme may still have no handler: mailto gives null just as unparsable text does, so
    // callers must check before calling.
    EXPECT_EQ(url_connect_handler("mailto:a@b"), nullptr);
    EXPECT_EQ(url_connect_handler("bad"), nullptr);
    EXPECT_EQ(url_not_proxyable("file:///x"), 1);
    EXPECT_EQ(url_not_proxyable("http://h/"), 0);
    EXPECT_EQ(url_not_proxyable("TELNET:h"), 1);
    // An unknown scheme still counts as proxyable; only text without a scheme is refused.
    EXPECT_EQ(url_not_proxyable("gopher://h/"), 0);
    EXPECT_EQ(url_not_proxyable("no scheme"), 1);
    EXPECT_EQ(ends_url_path(nullptr, ';'), 1);
    EXPECT_EQ(ends_url_path("ftp://h/", ';'), 0);
    EXPECT_EQ(ends_url_path("HTTPS://h/", '?'), 1);
    EXPECT_EQ(ends_url_path("ftp://h/", '#'), 1);
    // Byte 1 ends a path because post data follows it. The terminating zero does not count, so a
    // loop built on this function must test for it separately.
    EXPECT_EQ(ends_url_path("ftp://h/", 1), 1);
    EXPECT_EQ(ends_url_path("http://h/", 0), 0);
    EXPECT_EQ(has_high_bytes("abc"), 0);
    EXPECT_EQ(has_high_bytes("a\xc3\xbc"), 1);
    EXPECT_EQ(url_prefix_differs("HTTP://x", "http://"), 0);
    // Text shorter than the prefix counts as different, even when all its characters match.
    EXPECT_EQ(url_prefix_differs("htt", "http://"), 1);
    // An empty host means this machine, and the comparison ignores case. The "invalid" domain
    // below is reserved, so no real machine should carry that name.
    EXPECT_EQ(is_own_host_name(""), 1);
    EXPECT_EQ(is_own_host_name("LocalHost"), 1);
    EXPECT_EQ(is_own_host_name("no-such-host.invalid"), 0);
    EXPECT_EQ(url_access_class("SMB://s/x"), 1);
    EXPECT_EQ(url_access_class("file:///x"), 2);
    EXPECT_EQ(url_access_class("http://h/"), 0);
    // The second argument behaves as a set of permitted class bits: smb is class 1 and is refused
    // with 2 but accepted with 3, which is 1 and 2 together. A URL of class 0 needs no permission.
    EXPECT_EQ(check_url_allowed("file:///x", 0), state_local_files_not_allowed);
    EXPECT_EQ(check_url_allowed("file:///x", 2), 0);
    EXPECT_EQ(check_url_allowed("smb://s/x", 2), state_smb_not_allowed);
    EXPECT_EQ(check_url_allowed("smb://s/x", 3), 0);
    EXPECT_EQ(check_url_allowed("http://h/", 0), 0);
}

TEST(ResolveUrl, ResolvesReferencesAgainstABase) {
    const struct {
        const char *base, *relative, *want;
    } cases[] = {
        {"http://h/a/b/x", "../c", "http://h/a/c"},
        {"http://h/p?old", "?q", "http://h/p?q"},
        {"http://h/p#g", "#f", "http://h/p#f"},
        {"http://h/p#g", "", "http://h/p"},
        {"https://h/", "//other/y", "https://other/y"},
        {"https://h/", "//other", "https://other/"},
        {"http://h/a?x=1&y=2", "&z", "http://h/a?x=1&z"},
        {"http://h/p#frag", "?q", "http://h/p?q"},
        {"http://h/a/b", "/c/d", "http://h/c/d"},
        {"http://h/a/b", "c", "http://h/a/c"},
        {"http://h/a/b/", "./c", "http://h/a/b/c"},
        {"http://h/x/y", "../../../z", "http://h/z"},
        {"http://h/a/b?q=/x/y", "c", "http://h/a/c"},
        {"http://h/a;p/b?q", ";x", "http://h/a;x"},
        {"http://h/a/b", "http://other/x", "http://other/x"},
        {"http://h/a/b", "http://other", "http://other/"},
        {"http://h/a/b", "http://other#x", "http://other/#x"},
        {"http://h/a/b", "http://other  ", "http://other/"},
        {"http://h/a/b", "mailto:x@y", "mailto:x@y"},
        {"http://h/a/b", "proxy://p:1/http://x/", "http://h/a/proxy://p:1/http://x/"},
        {"http://h/a/b",
         "http://b\xc3\xbc"
         "cher.de/",
         "http://xn--bcher-kva.de/"},
        {"file:///home/u/f.html", "g.html", "file:///home/u/g.html"},
        {"file:///c:\\dir\\f.html", "g.html", "file:///c:\\dir\\g.html"},
        {"file:///home/u/f.html", "/etc/x", "file:///etc/x"},
        {"ftp://h/d/f", "?x", "ftp://h/d/f?x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(resolve_url(c.base, c.relative)), c.want) << c.base << " + " << c.relative;
}

TEST(ResolveUrl, BasesWithoutDataPartLeaveTheReferenceUnresolved) {
    // Such bases come from BASE elements of pages; the reference must fail as bad syntax, not stop us.
    const struct {
        // With no path to attach to, the reference comes back unchanged. A fragment can still be
        // appended to the whole base, and an absolute reference needs nothing from the base.
        const char *base, *relative, *want;
    } cases[] = {
        {"mailto:x@y", "foo", "foo"},
        {"telnet:host", "?q", "?q"},
        {"no base", "a/b", "a/b"},
        {"no base", "//h/x", "//h/x"},
        {"telnet:host", "#f", "telnet:host#f"},
        {"mailto:x@y", "http://h", "http://h/"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(take(resolve_url(c.base, c.relative)), c.want) << c.base << " + " << c.relative;
    }
}

TEST(NormalizeUrl, DotSegmentsFragmentsAndRewrites) {
    // Dots are resolved only in the path, never in a fragment. Backslashes separate directories in
    // file URLs, and javascript: and magnet: URLs have no path to clean. For "#!" the separator
    // depends on what stands before it: "a" gets "?", "a?x=1" gets "&", and "a?" or "a?x&" get
    // nothing more. "%21" counts as "!", and &, + and % in the state are escaped so that they
    // cannot split the new parameter.
    const struct {
        const char *url, *want;
    } cases[] = {
        {"http://h/a/b/../c", "http://h/a/c"},
        {"http://h/a/b/..", "http://h/a/"},
        {"http://h/../x", "http://h/x"},
        {"http://h/a/./b", "http://h/a/b"},
        {"http://h/a/.", "http://h/a/"},
        {"http://h/a/..?q", "http://h/?q"},
        {"http://host?q", "http://host/?q"},
        {"http://h/a/b/../c#x/../y", "http://h/a/c#x/../y"},
        {"ftp://h/a/../b;c/../d", "ftp://h/d"},
        {"http://h/a/../b;c/../d", "http://h/b;c/../d"},
        {"file:///a\\b\\..\\c", "file:///a\\c"},
        {"javascript:a/../b", "javascript:a/../b"},
        {"magnet:?xt=a/../b", "magnet:?xt=a/../b"},
        {"telnet:host", "telnet:host"},
        {"http://h/a#!state", "http://h/a?_escaped_fragment_=state"},
        {"http://h/a?x=1#!s", "http://h/a?x=1&_escaped_fragment_=s"},
        {"http://h/a?#!s", "http://h/a?_escaped_fragment_=s"},
        {"http://h/a?x&#!s", "http://h/a?x&_escaped_fragment_=s"},
        {"http://h/a#%21k=v&w+%", "http://h/a?_escaped_fragment_=k=v%26w%2B%25"},
        {"http://h/a#!\xc3\xbc", "http://h/a?_escaped_fragment_=%C3%BC"},
        {"http://h/p#!s\001post", "http://h/p?_escaped_fragment_=s\001post"},
        {"http://h/a#x!y", "http://h/a#x!y"},
        {"http://h/a#x#!y", "http://h/a#x#!y"},
        {"https://docs.example.com/document/d/ID/edit#h",
         "https://docs.example.com/document/d/ID/export?format=pdf"},
        {"https://docs.example.com/document/u/0/d/ID/edit",
         "https://docs.example.com/document/u/0/d/ID/export?format=pdf"},
        {"https://docs.example.com/document/d/ID/export?format=pdf",
         "https://docs.example.com/document/d/ID/export?format=pdf"},
        {"https://DOCS.example.com/spreadsheets/d/ID/edit",
         "https://docs.example.com/spreadsheets/d/ID/export?format=pdf"},
        {"https://docs.example.com/presentation/d/ID/edit",
         "https://docs.example.com/presentation/d/ID/export/pdf"},
        {"https://docs.example.com/presentation/d/ID/export/pdf",
         "https://docs.example.com/presentation/d/ID/export/pdf"},
        {"https://docs.example.com/document/d/ID", "https://docs.example.com/document/d/ID"},
        {"https://drive.example.com/file/d/ID/view?usp=sharing",
         "https://drive.example.com/uc?export=download&id=ID"},
        {"https://drive.example.com/file/u/0/d/ID/view",
         "https://drive.example.com/uc?export=download&id=ID"},
        {"http://w/x/media/math/render/svg/abc", "http://w/x/media/math/render/png/abc"},
    };
    for (const auto &c : cases) {
        // normalize_url takes over the heap string it is given, so the copy is not freed here;
        // only the returned string is.
        EXPECT_EQ(take(normalize_url(mem_strdup(c.url))), c.want) << c.url;
        // Normalising is idempotent.
        EXPECT_EQ(take(normalize_url(mem_strdup(c.want))), c.want) << c.want;
    }
}

TEST(AddEscapedToStr, AllModes) {
    // The explicit count of 20 is needed because the text holds a zero byte before its final "b";
    // without it the string would end there.
    const std::string input("a <&>\"'\n\r#%41%zz\x7f\xc3\0b", 20);
    // The zero byte is dropped in every mode. Line breaks become %0A and %0D in a URL, vanish in
    // the two HTML text modes and stay as they are when only decoding. A URL keeps its escapes
    // visible by escaping the percent sign, so "%41" becomes "%2541"; the decoding modes turn it
    // into "A" and leave the malformed "%zz" alone.
    const struct {
        int mode;
        const char *want;
    } cases[] = {
        {escape_url_in_html, "a &#60;&#38;&#62;&#34;&#39;%0A%0D%23%2541%25zz%7F%C3b"},
        {escape_html_text, "a&nbsp;&#60;&#38;&#62;&#34;&#39;#%41%zz\x7f\xc3"
                           "b"},
        {escape_decode_html_text, "a&nbsp;&#60;&#38;&#62;&#34;&#39;#A%zz\x7f\xc3"
                                  "b"},
        {escape_decode_only, "a <&>\"'\n\r#A%zz\x7f\xc3"
                             "b"},
    };
    for (const auto &c : cases) {
        char *text = str_new();
        // The function appends at this offset and advances it, so it has to start at 0 for a new
        // string.
        int length = 0;
        add_escaped_to_str(&text, &length, input.data(), static_cast<int>(input.size()), c.mode);
        // Comparing by length rather than as a C string also proves that the length was kept in
        // step with the text.
        EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), c.want) << c.mode;
        mem_free(text);
    }
    // Decoding comes before HTML escaping, so "%3C" ends as "&#60;" and not as a raw bracket.
    // Encoded zero bytes and line breaks get the same treatment as literal ones. Hex digits may be
    // in either case, and a cut-off "%4" or "%" stays as text.
    const struct {
        const char *bytes;
        int mode;
        const char *want;
    } decoded[] = {
        {"%3C%20%00%0A%25", escape_decode_html_text, "&#60;&nbsp;%"},
        {"%00x%4", escape_decode_only, "x%4"},
        {"%4a%4A%", escape_decode_only, "JJ%"},
        {"%41", escape_url_in_html, "%2541"},
    };
    for (const auto &c : decoded) {
        char *text = str_new();
        int length = 0;
        // strlen is enough here, since these inputs spell a zero byte as "%00" and contain no real
        // one.
        add_escaped_to_str(&text, &length, c.bytes, static_cast<int>(std::strlen(c.bytes)), c.mode);
        EXPECT_STREQ(text, c.want) << c.bytes;
        mem_free(text);
    }
}

TEST(UrlFromUserText, GuessesTheScheme) {
    const struct {
        const char *text, *directory, *want;
    } cases[] = {
        {"news.example.com", "/home/u", "http://news.example.com/"},
        {"ftp.example.com", "/home/u", "ftp://ftp.example.com/"},
        {"FTP.example.com/pub", "/home/u", "ftp://FTP.example.com/pub"},
        {"readme.txt", "/home/u", "file:///home/u/readme.txt"},
        {"readme.md", "/home/u", "http://readme.md/"},
        {"c:\\autoexec.bat", "/home/u", "file://c:\\autoexec.bat"},
        {"  http://x/  ", "/home/u", "http://x/"},
        {"http://x", nullptr, "http://x/"},
        {"http://x#top", nullptr, "http://x/#top"},
        {"proxy://p/x", nullptr, "(none)"},
        {"a\001b", nullptr, "(none)"},
        {"user:pw@host", nullptr, "ftp://user:pw@host/"},
        {"user@host", nullptr, "ftp://user@host/"},
        {"[::1]:8080", nullptr, "http://[::1]:8080/"},
        {"example.com:8080/x", nullptr, "http://example.com:8080/x"},
        {"1.2.3.4", nullptr, "http://1.2.3.4/"},
        {"1.2.3.256", "/d", "file:///d/1.2.3.256"},
        {"file://localhost/x", "/home/u", "file:///x"},
        {"sub/dir", "/home/u", "file:///home/u/sub/dir"},
        {"../x", "/home/u", "file:///home/x"},
        {"f.txt", "/", "file:///f.txt"},
        // A directory with '#', '?' or '%' must not change what the URL names.
        {"f.txt", "/tmp/a#b?c%d", "file:///tmp/a%23b%3Fc%25d/f.txt"},
        {"f.txt", "/tmp/\xc3\xbc", "file:///tmp/%C3%BC/f.txt"},
        {"http://b\xc3\xbc"
         "cher.de/",
         nullptr, "http://xn--bcher-kva.de/"},
        {"http://a_\xc3\xbc/", nullptr, "(none)"},
        {"", nullptr, "file://"},
    };
    for (const auto &c : cases) EXPECT_EQ(take(url_from_user_text(c.text, c.directory)), c.want) << c.text;
    EXPECT_EQ(url_text_has_password("http://u:p@h/"), 1);
    EXPECT_EQ(url_text_has_password("http://u@h/"), 0);
    EXPECT_EQ(url_text_has_password("proxy://x/"), 1);
    EXPECT_EQ(url_text_has_password("news.example.com"), 0);
}

// The proxy settings are globals shared by the whole test program. They are filled before each
// test and emptied after it, so that tests outside this fixture run without proxies.
class ProxyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        copy_bounded(http_proxy, "proxy.test:3128", sizeof http_proxy);
        copy_bounded(ftp_proxy, "ftpproxy.test:21", sizeof ftp_proxy);
        // Left empty so that an https URL is expected to connect directly while http goes through
        // its proxy.
        https_proxy[0] = 0;
        // Entries match whole domain labels, ignoring case: "printer.local" matches LOCAL, but
        // "badexample.org" does not match "example.org" although it ends with the same letters.
        copy_bounded(no_proxy_domains, "example.org,LOCAL", sizeof no_proxy_domains);
        only_proxies = 0;
    }
    void TearDown() override {
        http_proxy[0] = ftp_proxy[0] = https_proxy[0] = no_proxy_domains[0] = 0;
        only_proxies = 0;
    }
};

TEST_F(ProxyTest, SelectsProxiesAndMakesKeys) {
    // A proxied key is the proxy's address with the complete original URL as its data; a direct
    // key is the URL unchanged. Schemes without a configured proxy, such as finger here, stay
    // direct.
    const struct {
        const char *url, *key;
    } cases[] = {
        {"http://www.example.org/", "http://www.example.org/"},
        {"http://Example.ORG/", "http://Example.ORG/"},
        {"http://printer.local/", "http://printer.local/"},
        {"http://badexample.org/", "proxy://proxy.test:3128/http://badexample.org/"},
        {"HTTP://x/", "proxy://proxy.test:3128/HTTP://x/"},
        {"ftp://x/f", "proxy://ftpproxy.test:21/ftp://x/f"},
        {"https://x/", "https://x/"},
        {"finger://x/", "finger://x/"},
    };
    for (const auto &c : cases) EXPECT_EQ(take(make_connection_key(c.url)), c.key) << c.url;
    // This overrides the exclusion list: the same host that was direct in the table above now goes
    // through the proxy. TearDown resets it.
    only_proxies = 1;
    EXPECT_EQ(host_skips_proxy("http://www.example.org/"), 0);
    EXPECT_EQ(take(make_connection_key("http://www.example.org/")),
              "proxy://proxy.test:3128/http://www.example.org/");
}

TEST_F(ProxyTest, StripsKeys) {
    const char *key = "proxy://proxy.test:3128/http://x/a";
    EXPECT_STREQ(strip_proxy_key(key), "http://x/a");
    const char *plain = "http://x/a";
    // The pointers are compared, not the text: a key without a proxy must come back as the very
    // same string, with nothing allocated. The results here are therefore never freed.
    EXPECT_EQ(strip_proxy_key(plain), plain);
    // There is no slash after the port, so no inner URL exists to return, and the key itself comes
    // back instead of null.
    const char *no_data = "proxy://p:1";
    EXPECT_EQ(strip_proxy_key(no_data), no_data);
    EXPECT_EQ(is_proxy_key("PROXY://x/"), 1);
    EXPECT_EQ(is_proxy_key("http://x/"), 0);
    // Port and host come from the outer proxy URL, so the connection goes to port 3128 on the
    // proxy and not to port 80 of the inner host "x".
    EXPECT_EQ(url_port_number(key), 3128);
    EXPECT_EQ(take(url_host_copy(key)), "proxy.test");
}

} // namespace
} // namespace norvo
