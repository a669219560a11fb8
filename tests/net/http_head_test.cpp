// The readers of HTTP heads (fields, parameters, status lines, dates, line ends, chunk sizes) and
// Basic authentication (Base64, the Authorization lines, realms, the credential list).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "app/options.h"
#include "core/memory.h"
#include "net/auth.h"
#include "net/http_response.h"
#include "net/load_request.h"

namespace norvo {
namespace {

// Takes ownership of the text and frees it, so a result must be passed in once and not used again.
// A null pointer becomes "(null)", which lets the tables tell a missing value from an empty one.
std::string take(char *text) {
    if (!text) return "(null)";
    std::string s = text;
    mem_free(text);
    return s;
}

TEST(HeaderField, FindsValuesAfterTheFirstLine) {
    const char *head = "Location: not this one\r\nContent-Type:  text/html ; charset=x  \r\n"
                       "X-Tab: a\tb\r\nset-cookie: a=1\r\nSet-Cookie: b=2\r\nEmpty:\r\n\r\n";
    // Names match whatever their case but must match as a whole, so "Content" doesn't find
    // Content-Type. Blanks around a value are cut off, a control character such as a tab ends it,
    // and of repeated fields the first one counts. An empty value is still a value.
    struct {
        const char *name;
        const char *want;
    } cases[] = {
        {"Location", "(null)"}, // the first line is never a field
        {"content-type", "text/html ; charset=x"},
        {"X-Tab", "a"},
        {"Set-Cookie", "a=1"},
        {"Empty", ""},
        {"Content", "(null)"},
    };
    for (const auto &c : cases) EXPECT_EQ(take(header_field_value(head, c.name, nullptr)), c.want) << c.name;
    // Each call writes the place where it found the field, and the next call takes that place as
    // its head. So the first search gives a=1, the second b=2 and the third nothing.
    char *position = nullptr;
    EXPECT_EQ(take(header_field_value(head, "Set-Cookie", &position)), "a=1");
    EXPECT_EQ(take(header_field_value(position, "Set-Cookie", &position)), "b=2");
    EXPECT_EQ(take(header_field_value(position, "Set-Cookie", &position)), "(null)");
    // Asks for presence only, so a field without a value counts.
    EXPECT_EQ(head_has_field(head, "EMPTY"), 1);
    EXPECT_EQ(head_has_field(head, "Nope"), 0);
}

// With from_start 0 the part before the first semicolon is the value proper and isn't searched:
// "charset=x; other=y" has no charset then, but gives x with from_start 1. A semicolon inside
// quotes doesn't end the value, a control character does, and a blank before the closing semicolon
// stays in an unquoted value.
TEST(HeaderField, ParametersOfAValue) {
    struct {
        const char *value;
        const char *name;
        int from_start;
        const char *want;
    } cases[] = {
        {"text/html; charset=utf-8", "charset", 0, "utf-8"},
        {"attachment; filename=\"a; b.txt\"; x=1", "filename", 0, "a; b.txt"},
        {"attachment; filename='q.txt'", "FILENAME", 0, "q.txt"},
        {"charset=x; other=y", "charset", 0, "(null)"},
        {"charset=x; other=y", "charset", 1, "x"},
        {"a; name = value ;", "name", 0, "value "},
        {"a; n", "name", 0, "(null)"},
        {"a; x=1; name=v\x01w", "name", 0, "v"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(header_param_value(c.value, c.name, c.from_start)), c.want) << c.value;
}

// The version is ten times the major number plus the minor one, so 1.1 gives 11, and 0 means that
// it couldn't be read. A code below 100 is replaced by 200, which lets odd servers through. A line
// without any code, or with a tab in place of the blank, is refused with -1.
TEST(StatusLine, CodeAndVersion) {
    struct {
        const char *head;
        int result, code, version;
    } cases[] = {
        {"HTTP/1.1 404 Not Found\r\n", 0, 404, 11},
        {"  http/1.0 301\r\n", 0, 301, 10},
        {"HTTP/2 200\r\n", 0, 200, 0},
        {"HTTP 99 odd\r\n", 0, 200, 0},
        {"HTTP/1.1 099\r\n", 0, 200, 11},
        {"HTTP/1.1\r\n", -1, 0, 0},
        {"HTTPS/1.1 200\r\n", 0, 200, 0},
        {"HTTX/1.1 200\r\n", -1, 0, 0},
        {"HTTP/1.1\t200\r\n", -1, 0, 0},
    };
    for (const auto &c : cases) {
        int code = 0, version = 0;
        EXPECT_EQ(parse_status_line(c.head, &code, &version), c.result) << c.head;
        // After a refusal the two outputs aren't part of the check; the result alone counts.
        if (!c.result) {
            EXPECT_EQ(code, c.code) << c.head;
            EXPECT_EQ(version, c.version) << c.head;
        }
    }
}

// 6 November 1994 08:49:37 UTC.
constexpr std::int64_t nov_1994 = 784111777;

// The cases are shared by the plain test and the one that changes the time zone. A two-digit year
// of 69 means 2069, which gives 3124224000, while 70 means 1970 and gives 0. The weekday isn't
// checked, so "x" will do. A day of one digit is taken in the form without a comma and refused in
// the other, and -1 stands for a date that can't be read.
void expect_dates() {
    struct {
        const char *text;
        std::int64_t want;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", nov_1994},
        {"Sunday, 06-Nov-94 08:49:37 GMT", nov_1994},
        {"Sun Nov  6 08:49:37 1994", nov_1994},
        {"Sun nov 6 08:49:37 1994", nov_1994},
        {"x 06 Nov 1994 08:49:37", nov_1994},
        {"x 01-Jan-69 00:00:00 GMT", 3124224000},
        {"x 01-Jan-70 00:00:00 GMT", 0},
        {"x 01 Jul 2026 12:00:00 GMT", 1782907200},
        {"Sun, 6 Nov 1994 08:49:37 GMT", -1},
        {"Sun, 06 Nox 1994 08:49:37 GMT", -1},
        {"Sun, 06 Nov 1994 8:49:37 GMT", -1},
        {"Sun, 06 Nov 1994 08:49:37GMT", -1},
        {"Sun, 06 Nov 194 08:49:37 GMT", -1},
        {"Sun Nov  6 08:49:37 94", -1},
        {"nodate", -1},
        {"", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(parse_http_time(c.text), c.want) << c.text;
}

TEST(HttpTime, TheThreeFormsAndTheirEdges) {
    expect_dates();
}

// HTTP dates are in GMT, so the results must not move with the local zone. A reader built on local
// time would pass in UTC and fail in the other three.
TEST(HttpTime, SameInEveryTimeZone) {
    const char *saved = std::getenv("TZ");
    // Copied because setenv may invalidate the text that getenv returned. After the loop, saved
    // itself only tells whether the variable was set at all.
    std::string old = saved ? saved : "";
    for (const char *zone : {"Europe/Berlin", "America/New_York", "Asia/Kolkata", "UTC"}) {
        setenv("TZ", zone, 1);
        // Makes the C library read the new TZ value.
        tzset();
        SCOPED_TRACE(zone);
        if (!std::strcmp(zone, "Europe/Berlin")) {
            // The zone must really be in force, in summer time, for the test to mean anything.
            std::tm summer{};
            // tm counts years from 1900 and months from 0, so this is 1 July 2026 at noon, and -1
            // leaves the choice of summer time to mktime. Berlin is then two hours ahead of UTC,
            // so the result lies 7200 seconds before noon UTC.
            summer.tm_year = 126, summer.tm_mon = 6, summer.tm_mday = 1, summer.tm_hour = 12,
            summer.tm_isdst = -1;
            ASSERT_EQ(std::mktime(&summer), 1782907200 - 7200);
        }
        expect_dates();
    }
    // A variable that wasn't set is removed again rather than left empty, as the two can mean
    // different zones.
    if (saved)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Plain addition would overflow here, which is undefined for signed numbers, so the sum stops at
// the end of the range it would pass. The last check uses 2^32, the first whole number that no
// longer fits in 32 unsigned bits.
TEST(HttpTime, SaturatingAdd) {
    EXPECT_EQ(saturating_add(INT64_MAX - 5, 10), INT64_MAX);
    EXPECT_EQ(saturating_add(100, 23), 123);
    EXPECT_EQ(saturating_add(INT64_MIN + 1, -10), INT64_MIN);
    EXPECT_STREQ(format_whole_number(4294967296.0), "4294967296");
}

// The result is the length of the line with its end: three letters and CR LF make 5. Zero asks for
// more bytes and -1 refuses the line. A CR as the last byte gives 0, because the LF may still be
// on its way, while a CR followed by anything else is refused, as are a tab and a zero byte.
TEST(LineEnd, CompleteIncompleteAndRefused) {
    struct {
        std::string bytes;
        int want;
    } cases[] = {
        {"abc\r\ndef", 5},
        {"abc\ndef", 4},
        {"abc", 0},
        {"abc\r", 0},
        {"abc\rx", -1},
        {"a\tb\r\n", -1},
        {std::string("a\0b\n", 4), -1},
        {"\n", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(find_line_end(reinterpret_cast<const unsigned char *>(c.bytes.data()),
                                static_cast<int>(c.bytes.size())),
                  c.want)
            << c.bytes;
    EXPECT_EQ(http_upcase('q'), 'Q');
    // Only ASCII letters change; a byte above 127 comes back as it was.
    EXPECT_EQ(http_upcase(0xe9), 0xe9);
}

// The limit given, 2147483646, is 7FFFFFFE in hexadecimal and is itself still accepted; one more
// is refused. Blanks are allowed after the digits, but only an extension may follow them, and a
// sign, a 0x prefix or a leading blank is refused. A general number reader such as strtoll would
// let those through.
TEST(ChunkSize, OnlyHexadecimalDigitsWithBlanksOrAnExtension) {
    struct {
        const char *line;
        long long want;
    } cases[] = {
        {"0", 0},
        {"1a", 26},
        {"00000A", 10},
        {"ff ", 255},
        {"5;name=v", 5},
        {"5 ;x", 5},
        {"7FFFFFFE", 2147483646},
        {"7FFFFFFF", -1},
        {"FFFFFFFFFFFFFFFFFFFF", -1},
        {"-3", -1},
        {"+5", -1},
        {"0x10", -1},
        {"", -1},
        {" 5", -1},
        {"5x", -1},
        {"5 x", -1},
        {"g", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_chunk_size(reinterpret_cast<const unsigned char *>(c.line),
                                   static_cast<int>(std::strlen(c.line)), 2147483646),
                  c.want)
            << c.line;
    // A limit near the type's own: every digit is checked before it could overflow.
    const struct {
        const char *line;
        long long limit, want;
    } large[] = {
        {"4000000000000000", 1LL << 62, 1LL << 62},         {"4000000000000001", 1LL << 62, -1},
        {"7FFFFFFFFFFFFFFF", INT64_MAX, INT64_MAX},         {"80000000000000000", INT64_MAX, -1},
        {"10610ccccccccccccccccccccccccc6", 1LL << 62, -1},
    };
    for (const auto &c : large)
        EXPECT_EQ(parse_chunk_size(reinterpret_cast<const unsigned char *>(c.line),
                                   static_cast<int>(std::strlen(c.line)), c.limit),
                  c.want)
            << c.line;
}

// The chunk framing run over a whole buffer: the data it gives, how it stopped, the bytes it took
// and the state it ended in.
struct framing_run {
    std::string body;
    chunk_action last;
    int taken;
    std::int64_t state;
};

// Feeds the bytes to next_chunk_step as a reader of the body would, carrying over nothing but the
// state and the position. The loop goes on while steps give framing or data, and stops at done,
// need_more or malformed.
framing_run run_framing(const std::string &bytes) {
    framing_run r{"", chunk_action::need_more, 0, chunk_state_size_line};
    for (;;) {
        // Points to the first byte not yet taken. A data step's bytes begin here, so they are
        // copied before taken moves on.
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data()) + r.taken;
        chunk_step step = next_chunk_step(r.state, p, static_cast<int>(bytes.size()) - r.taken);
        r.state = step.state;
        r.last = step.action;
        if (step.action == chunk_action::data) r.body.append(reinterpret_cast<const char *>(p), step.count);
        r.taken += step.count;
        if (step.action != chunk_action::framing && step.action != chunk_action::data) return r;
    }
}

TEST(ChunkFraming, SizesExtensionsLineEndsAndTrailers) {
    using enum chunk_action;
    // A state of zero or more is the number of data bytes the chunk still owes, and 0 means that
    // its line end is due. "5", CR LF and "hel" take 6 bytes and leave 2. An unfinished line isn't
    // taken at all, so the caller must offer it again from its start together with what follows. A
    // refused line isn't taken either, so the count shows where the framing broke.
    const struct {
        std::string bytes;
        std::string body;
        chunk_action last;
        int taken;
        std::int64_t state;
    } cases[] = {
        {"5\r\nhello\r\n0\r\n\r\n", "hello", done, 15, chunk_state_done},
        {"5;name=v\r\nhello\r\n0;last\r\n\r\n", "hello", done, 27, chunk_state_done},
        {"5 ;x\r\nhello\r\n0\r\n\r\n", "hello", done, 18, chunk_state_done},
        {"A\r\n0123456789\r\na\r\nabcdefghij\r\n0\r\n\r\n", "0123456789abcdefghij", done, 35,
         chunk_state_done},
        {"5\nhello\n0\n\n", "hello", done, 11, chunk_state_done},
        {"5\r\nhello\n0\n\r\n", "hello", done, 13, chunk_state_done},
        {"5\r\nhello\r\n0\r\nExpires: x\r\nX-A: b\r\n\r\n", "hello", done, 35, chunk_state_done},
        {"0\nA: b\n\n", "", done, 8, chunk_state_done},
        // Bytes after the last chunk's empty line are not the body's.
        {"0\r\n\r\nHTTP", "", done, 5, chunk_state_done},
        // Incomplete: the data, its line end, a size line, a trailer line wait for more bytes.
        {"5\r\nhel", "hel", need_more, 6, 2},
        {"5\r\nhello", "hello", need_more, 8, 0},
        {"5\r\nhello\r", "hello", need_more, 8, 0},
        {"5\r\nhello\r\n1", "hello", need_more, 10, chunk_state_size_line},
        {"0\r\nA: b", "", need_more, 3, chunk_state_trailer},
        {"0\r\n\r", "", need_more, 3, chunk_state_trailer},
        // The data not followed by its line end.
        {"5\r\nhelloX\r\n", "hello", malformed, 8, chunk_state_malformed},
        {"5\r\nhello\rX", "hello", malformed, 8, chunk_state_malformed},
        {"3\r\nabc3\r\ndef\r\n", "abc", malformed, 6, chunk_state_malformed},
        // Size lines that are not one.
        {"\r\n", "", malformed, 0, chunk_state_malformed},
        {" 5\r\nhello\r\n", "", malformed, 0, chunk_state_malformed},
        {"0x5\r\nhello\r\n", "", malformed, 0, chunk_state_malformed},
        {"5\rx", "", malformed, 0, chunk_state_malformed},
        {"5\t\r\n", "", malformed, 0, chunk_state_malformed},
        {"0\r\nA\rB\r\n\r\n", "", malformed, 3, chunk_state_malformed},
        // Sizes up to 2^62 are taken; one more, or more digits, is refused.
        {"4000000000000000\r\nab", "ab", need_more, 20, (std::int64_t{1} << 62) - 2},
        {"4000000000000001\r\n", "", malformed, 0, chunk_state_malformed},
        {"FFFFFFFFFFFFFFFFFFFF\r\n", "", malformed, 0, chunk_state_malformed},
        {"00000000000000000000001\r\nx\r\n0\r\n\r\n", "x", done, 33, chunk_state_done},
    };
    // The four results are checked together because an error could hide in one of them: the body
    // may be right although one byte too many was taken, which would spoil the next answer on the
    // connection.
    for (const auto &c : cases) {
        framing_run r = run_framing(c.bytes);
        EXPECT_EQ(r.body, c.body) << c.bytes;
        EXPECT_EQ(r.last, c.last) << c.bytes;
        EXPECT_EQ(r.taken, c.taken) << c.bytes;
        EXPECT_EQ(r.state, c.state) << c.bytes;
    }
}

// Both ends are final: the step repeats its action, takes nothing and keeps the state, even when
// the bytes would make a good chunk.
TEST(ChunkFraming, EndedStatesTakeNothingMore) {
    const auto *bytes = reinterpret_cast<const unsigned char *>("5\r\nhello\r\n");
    for (std::int64_t state : {chunk_state_done, chunk_state_malformed}) {
        chunk_step step = next_chunk_step(state, bytes, 10);
        EXPECT_EQ(step.action, state == chunk_state_done ? chunk_action::done : chunk_action::malformed);
        EXPECT_EQ(step.count, 0);
        EXPECT_EQ(step.state, state);
    }
    // Data is never more than the bytes given or the chunk holds.
    chunk_step step = next_chunk_step(3, bytes, 10);
    EXPECT_EQ(step.action, chunk_action::data);
    EXPECT_EQ(step.count, 3);
    EXPECT_EQ(step.state, 0);
    step = next_chunk_step(100, bytes, 10);
    EXPECT_EQ(step.count, 10);
    EXPECT_EQ(step.state, 90);
}

TEST(ResponseHead, LengthAndRangeStart) {
    // The length includes the empty line: 15 characters and two CR LF pairs make 19, which is
    // where the body begins. Zero means that the empty line hasn't come yet, and -1 that the bytes
    // can't be a head.
    const struct {
        std::string bytes;
        int want;
    } heads[] = {
        {"HTTP/1.1 200 OK\r\n\r\nbody", 19}, {"HTTP/1.0 200 OK\n\nbody", 17},
        {"HTTP/1.1 200 OK\n\r\n", 18},       {"HTTP/1.1 200 OK\r\nA: b\r\n", 0},
        {"HTTP/1.1 200 OK\r\n\r", 0},        {"HTTP/1.1 200 OK\n", 0},
        {"HTTP/1.1 200\rOK\r\n\r\n", -1},    {"HTTP/1.1 200 OK\n\rx", -1},
        {std::string("HT\0P\n\n", 6), -1},
    };
    for (const auto &c : heads)
        EXPECT_EQ(response_head_length(reinterpret_cast<const unsigned char *>(c.bytes.data()),
                                       static_cast<int>(c.bytes.size())),
                  c.want)
            << c.bytes;
    // Only the start of the range is read. The largest one accepted is 2^62, the same bound as for
    // chunk sizes. A star in place of the range gives no start, hence -1.
    const struct {
        const char *value;
        long long want;
    } ranges[] = {
        {"bytes 100-199/200", 100},
        {"BYTES 0-9/10", 0},
        {"bytes 4611686018427387904-", 4611686018427387904LL},
        {"bytes 4611686018427387905-", -1},
        {"bytes */200", -1},
        {"items 1-2/3", -1},
        {"bytes ", -1},
    };
    for (const auto &c : ranges) EXPECT_EQ(content_range_start(c.value), c.want) << c.value;
    // A length that is repeated with the same value is accepted. Two different ones get a result
    // of their own, apart from the -1 of an unreadable length, because the end of the body would
    // then be in doubt.
    EXPECT_EQ(declared_body_length("HTTP/1.1 200 OK\r\nContent-Length: 12, 12\r\n\r\n"), 12);
    EXPECT_EQ(declared_body_length("HTTP/1.1 200 OK\r\nContent-Length: 12\r\nContent-Length: 13\r\n\r\n"),
              body_length_conflict);
    EXPECT_EQ(declared_body_length("HTTP/1.1 200 OK\r\nContent-Length: many\r\n\r\n"), -1);
    // Only the last coding counts, since it is the outermost one on the wire. With gzip applied
    // after it, the chunk framing can't be read from the socket directly.
    EXPECT_TRUE(head_is_chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n"));
    EXPECT_FALSE(head_is_chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n"));
}

// The angle brackets are the prefix and suffix, there to show where the line breaks fall around
// them. The wrap value is a power of two: 6 breaks after 64 characters and 2 after 4, while -1
// means no breaks.
TEST(Base64, EncodingAndWrapping) {
    auto encode = [](const std::string &bytes, int wrap) {
        return take(encode_base64_wrapped(reinterpret_cast<const unsigned char *>(bytes.data()),
                                          static_cast<int>(bytes.size()), "<", ">", wrap));
    };
    EXPECT_EQ(encode("abc", -1), "<YWJj>");
    EXPECT_EQ(encode("ab", -1), "<YWI=>");
    EXPECT_EQ(encode("a", -1), "<YQ==>");
    EXPECT_EQ(encode("", 6), "<>");
    // When wrapping, even a short last line gets its break before the suffix. Empty input gives no
    // line and so no break.
    EXPECT_EQ(encode("abc", 6), "<YWJj\n>");
    std::string quad;
    for (int i = 0; i < 16; ++i) quad += "eHh4";
    // 48 bytes are 16 groups of three and so 64 characters, exactly one full line. It must end in
    // one break and not be followed by an empty line.
    std::string wrapped = encode(std::string(48, 'x'), 6);
    EXPECT_EQ(wrapped, "<" + quad + "\n>");
    EXPECT_EQ(wrapped.size(), 1u + 64 + 1 + 1);
    // The 49th byte starts a second line. The 66 characters skipped are the prefix, the 64 of the
    // first line and its break.
    EXPECT_EQ(encode(std::string(49, 'x'), 6).substr(66), "eA==\n>");
    EXPECT_EQ(encode(std::string(6, 'x'), 2), "<eHh4\neHh4\n>");
    EXPECT_EQ(take(encode_user_password("Aladdin", "open sesame")), "QWgmTVQrizupeAZnTFYvy4DjXS==");
}

// The credential list and the options are global, so both are cleared around each test. Otherwise
// a proxy set in one test would change which entries the next one stores and finds.
class Credentials : public ::testing::Test {
  protected:
    void SetUp() override { reset_options_for_tests(); }
    void TearDown() override {
        forget_all_credentials();
        reset_options_for_tests();
    }
};

// A line needs a user that isn't empty and a colon after it. The password may be empty: "user:" is
// then encoded with its colon. For a proxy the name and password come from the proxy's part of the
// address, not from the target's.
TEST_F(Credentials, LinesFromTheUrl) {
    struct {
        const char *url;
        int proxy;
        const char *want;
    } cases[] = {
        {"http://user:pass@h/", 0, "Authorization: Basic dXNlcjpwYXNz\r\n"},
        {"http://user:@h/", 0, "Authorization: Basic dXNlcjo=\r\n"},
        {"http://user@h/", 0, "(null)"},
        {"http://:pass@h/", 0, "(null)"},
        {"http://h/", 0, "(null)"},
        {"proxy://u:p@proxy:3128/http://h/", 1, "Proxy-Authorization: Basic dTpw\r\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(take(auth_line_from_url(c.url, c.proxy)), c.want) << c.url;
    EXPECT_EQ(take(make_authorization_line("http://user:pass@h/x", 0)),
              "Authorization: Basic dXNlcjpwYXNz\r\n");
    EXPECT_EQ(take(make_authorization_line("http://h/x", 1)), "(null)") << "a proxy line needs a proxy key";
    EXPECT_EQ(take(make_authorization_line("proxy://u:p@proxy:3128/http://h/", 1)),
              "Proxy-Authorization: Basic dTpw\r\n");
}

// An entry covers the directory of the page it was stored for, up to the last slash, and
// everything below it. The host is compared without regard to case, and the port has to be the
// same.
TEST_F(Credentials, StoredServerCredentialsFollowTheDirectory) {
    store_credentials("http://Host:8080/docs/a/page.html", "realm", "u", "p", 0);
    const std::string line = "Authorization: Basic dTpw\r\n";
    EXPECT_EQ(take(make_authorization_line("http://host:8080/docs/a/b/other.html", 0)), line);
    EXPECT_EQ(take(make_authorization_line("http://host:8080/docs/a/", 0)), line);
    EXPECT_EQ(take(make_authorization_line("http://host:8080/docs/other.html", 0)), "(null)");
    EXPECT_EQ(take(make_authorization_line("http://host/docs/a/x", 0)), "(null)") << "another port";
    EXPECT_EQ(take(make_authorization_line("http://other:8080/docs/a/x", 0)), "(null)");
    // The URL's own user and password win over the list.
    EXPECT_EQ(take(make_authorization_line("http://x:y@host:8080/docs/a/x", 0)),
              "Authorization: Basic eDp5\r\n");

    // A 401 elsewhere in the realm moves the entry there once; the same directory again asks the user.
    EXPECT_EQ(lookup_credentials("http://host:8080/docs/other.html", "realm"), 0);
    EXPECT_EQ(take(make_authorization_line("http://host:8080/docs/other.html", 0)), line);
    // The entry already belongs to this directory, so its password has just been refused. The -1
    // keeps the load from repeating it for ever.
    EXPECT_EQ(lookup_credentials("http://host:8080/docs/other.html", "realm"), -1);
    EXPECT_EQ(lookup_credentials("http://host:8080/docs/x/y", "other realm"), -1);

    // A new entry for the same host, port and realm replaces the old one.
    store_credentials("http://host:8080/docs/", "realm", "v", "q", 0);
    int count = 0;
    // The list is a ring, so the walk ends on coming back to the head, which isn't an entry
    // itself.
    for (credential_entry *e = credential_list.next; e != &credential_list; e = e->next) ++count;
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(credential_list.next->user, "v");
    // Kept without the leading slash but with the closing one, so that a neighbour such as docs2/
    // isn't taken for part of it.
    EXPECT_STREQ(credential_list.next->directory, "docs/");
}

// Proxy credentials are filed under the proxy's own host and port, whatever page was being loaded.
// Without a proxy there is nothing to file them under.
TEST_F(Credentials, ProxyCredentialsNeedAProxy) {
    store_credentials("http://h/x", "r", "u", "p", 1);
    EXPECT_EQ(credential_list.next, &credential_list) << "no proxy applies: nothing stored";
    // The option is a fixed character array, written in place; the fixture's reset clears it
    // again.
    std::strcpy(http_proxy, "127.0.0.1:3128");
    store_credentials("http://h/x", "r", "u", "p", 1);
    ASSERT_NE(credential_list.next, &credential_list);
    EXPECT_EQ(credential_list.next->proxy, 1);
    EXPECT_EQ(credential_list.next->port, 3128);
    EXPECT_EQ(take(make_authorization_line("proxy://127.0.0.1:3128/http://other/", 1)),
              "Proxy-Authorization: Basic dTpw\r\n");
    // The host and port are those of the stored entry, but a proxy entry isn't used for a server's
    // line. The proxy's password must not go to a page.
    EXPECT_EQ(take(make_authorization_line("http://127.0.0.1:3128/", 0)), "(null)");
}

// The scheme's name is matched in any case, a backslash keeps a quote within the realm, and a
// missing closing quote ends the realm with the line. Digest alone gives null, as there is no
// Basic offer to answer, but a Basic field after it is still found. Without a realm, or without
// the field, the host takes its place, here without its port.
TEST_F(Credentials, RealmOfTheAnswer) {
    struct {
        const char *head;
        int proxy;
        const char *want;
    } cases[] = {
        {"HTTP/1.1 401 x\r\nWWW-Authenticate: Basic realm=\"the door\"\r\n\r\n", 0, "the door"},
        {"HTTP/1.1 401 x\r\nWWW-Authenticate: basic realm=\"a\\\"b\"\r\n\r\n", 0, "a\"b"},
        {"HTTP/1.1 401 x\r\nWWW-Authenticate: Basic realm=\"open\r\n\r\n", 0, "open"},
        {"HTTP/1.1 401 x\r\nWWW-Authenticate: Digest realm=\"d\"\r\n\r\n", 0, "(null)"},
        {"HTTP/1.1 401 x\r\nWWW-Authenticate: Digest realm=\"d\"\r\nWWW-Authenticate: Basic "
         "realm=\"b\"\r\n\r\n",
         0, "b"},
        {"HTTP/1.1 401 x\r\nWWW-Authenticate: Digest realm=\"d\"\r\nWWW-Authenticate: Basic\r\n\r\n", 0,
         "server"},
        {"HTTP/1.1 401 x\r\n\r\n", 0, "server"},
        {"HTTP/1.1 407 x\r\nProxy-Authenticate: Basic realm=\"p\"\r\n\r\n", 1, "p"},
        {"HTTP/1.1 407 x\r\n\r\n", 1, "server"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(parse_basic_realm("http://server:81/x", c.head, c.proxy)), c.want) << c.head;
    std::strcpy(http_proxy, "127.0.0.1:3128");
    // With a proxy set, the substitute realm for a 407 is the proxy's host and port instead of the
    // page's host.
    EXPECT_EQ(take(parse_basic_realm("http://server/x", "HTTP/1.1 407 x\r\n\r\n", 1)), "127.0.0.1:3128");
}

} // namespace
} // namespace norvo

namespace norvo {
namespace {

// Without a terminal the texts come out in English. A missing host leaves out the whole second
// line, and a port is shown only if the URL has one. For a proxy the host comes from the option,
// so it is null until one is set.
TEST_F(Credentials, DialogTitleAndText) {
    EXPECT_STREQ(english_text(credential_dialog_title(0)), "Authorization required");
    EXPECT_STREQ(english_text(credential_dialog_title(1)), "Proxy authorization required");
    EXPECT_EQ(take(credential_dialog_text(nullptr, "door", "h:81")), "Enter username for door\nat h:81");
    EXPECT_EQ(take(credential_dialog_text(nullptr, "door", nullptr)), "Enter username for door");
    EXPECT_EQ(take(credential_host_text(nullptr, "http://h:81/x", 0)), "h:81");
    EXPECT_EQ(take(credential_host_text(nullptr, "http://h/x", 0)), "h");
    EXPECT_EQ(take(credential_host_text(nullptr, "http://h/x", 1)), "(null)");
    std::strcpy(http_proxy, "127.0.0.1:3128");
    EXPECT_EQ(take(credential_host_text(nullptr, "http://h/x", 1)), "127.0.0.1:3128");
}

} // namespace
} // namespace norvo
