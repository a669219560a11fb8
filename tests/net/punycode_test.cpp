// Punycode: the RFC 3492 samples both ways, host labels with lowering, limits and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/strings.h"
#include "net/punycode.h"
#include "net/url.h"

namespace norvo {
namespace {

// The sample strings of RFC 3492, section 7.1: code points and their encoded form.
struct rfc3492_sample {
    const char *name;
    std::vector<int> code_points;
    // Without the "xn--" that a host label carries.
    const char *encoded;
};
// ASCII characters come first in the encoded form, followed by '-' and the digits that place the
// others. Sample A has no ASCII and so no '-', while S is all ASCII and just gains a '-' at the
// end.
const rfc3492_sample rfc3492_samples[] = {
    {"A",
     {0x644, 0x64A, 0x647, 0x645, 0x627, 0x628, 0x62A, 0x643, 0x644, 0x645, 0x648, 0x634, 0x639, 0x631, 0x628,
      0x64A, 0x61F},
     "egbpdaj6bu4bxfgehfvwxn"},
    {"B",
     {0x4ED6, 0x4EEC, 0x4E3A, 0x4EC0, 0x4E48, 0x4E0D, 0x8BF4, 0x4E2D, 0x6587},
     "ihqwcrb4cv8a8dqg056pqjye"},
    {"C",
     {0x4ED6, 0x5011, 0x7232, 0x4EC0, 0x9EBD, 0x4E0D, 0x8AAA, 0x4E2D, 0x6587},
     "ihqwctvzc91f659drss3x8bo0yb"},
    {"D",
     {0x50, 0x72, 0x6F, 0x10D, 0x70, 0x72, 0x6F,  0x73, 0x74, 0x11B, 0x6E,
      0x65, 0x6D, 0x6C, 0x75,  0x76, 0xED, 0x10D, 0x65, 0x73, 0x6B,  0x79},
     "Proprostnemluvesky-uyb24dma41a"},
    {"E",
     {0x5DC, 0x5DE, 0x5D4, 0x5D4, 0x5DD, 0x5E4, 0x5E9, 0x5D5, 0x5D8, 0x5DC, 0x5D0,
      0x5DE, 0x5D3, 0x5D1, 0x5E8, 0x5D9, 0x5DD, 0x5E2, 0x5D1, 0x5E8, 0x5D9, 0x5EA},
     "4dbcagdahymbxekheh6e0a7fei0b"},
    {"F",
     {0x92F, 0x939, 0x932, 0x94B, 0x917, 0x939, 0x93F, 0x928, 0x94D, 0x926,
      0x940, 0x915, 0x94D, 0x92F, 0x94B, 0x902, 0x928, 0x939, 0x940, 0x902,
      0x92C, 0x94B, 0x932, 0x938, 0x915, 0x924, 0x947, 0x939, 0x948, 0x902},
     "i1baa7eci9glrd9b2ae1bj0hfcgg6iyaf8o0a1dig0cd"},
    {"G",
     {0x306A, 0x305C, 0x307F, 0x3093, 0x306A, 0x65E5, 0x672C, 0x8A9E, 0x3092, 0x8A71, 0x3057, 0x3066, 0x304F,
      0x308C, 0x306A, 0x3044, 0x306E, 0x304B},
     "n8jok5ay5dzabd5bym9f0cm5685rrjetr6pdxa"},
    {"H",
     {0xC138, 0xACC4, 0xC758, 0xBAA8, 0xB4E0, 0xC0AC, 0xB78C, 0xB4E4, 0xC774, 0xD55C, 0xAD6D, 0xC5B4,
      0xB97C, 0xC774, 0xD574, 0xD55C, 0xB2E4, 0xBA74, 0xC5BC, 0xB9C8, 0xB098, 0xC88B, 0xC744, 0xAE4C},
     "989aomsvi5e83db1d2a355cv1e0vak1dwrv93d5xbh15a0dt30a5jpsd879ccm6fea98c"},
    {"I",
     {0x43F, 0x43E, 0x447, 0x435, 0x43C, 0x443, 0x436, 0x435, 0x43E, 0x43D, 0x438, 0x43D, 0x435, 0x433,
      0x43E, 0x432, 0x43E, 0x440, 0x44F, 0x442, 0x43F, 0x43E, 0x440, 0x443, 0x441, 0x441, 0x43A, 0x438},
     "b1abfaaepdrnnbgefbaDotcwatmq2g4l"},
    {"J",
     {0x50, 0x6F, 0x72, 0x71, 0x75, 0xE9, 0x6E, 0x6F, 0x70, 0x75, 0x65, 0x64, 0x65, 0x6E,
      0x73, 0x69, 0x6D, 0x70, 0x6C, 0x65, 0x6D, 0x65, 0x6E, 0x74, 0x65, 0x68, 0x61, 0x62,
      0x6C, 0x61, 0x72, 0x65, 0x6E, 0x45, 0x73, 0x70, 0x61, 0xF1, 0x6F, 0x6C},
     "PorqunopuedensimplementehablarenEspaol-fmd56a"},
    {"K",
     {0x54, 0x1EA1, 0x69,   0x73, 0x61,   0x6F, 0x68, 0x1ECD, 0x6B, 0x68, 0xF4,
      0x6E, 0x67,   0x74,   0x68, 0x1EC3, 0x63, 0x68, 0x1EC9, 0x6E, 0xF3, 0x69,
      0x74, 0x69,   0x1EBF, 0x6E, 0x67,   0x56, 0x69, 0x1EC7, 0x74},
     "TisaohkhngthchnitingVit-kjcr8268qyxafd2f1b9g"},
    {"L", {0x33, 0x5E74, 0x42, 0x7D44, 0x91D1, 0x516B, 0x5148, 0x751F}, "3B-ww4c5e180e575a65lsy2b"},
    {"M",
     {0x5B89, 0x5BA4, 0x5948, 0x7F8E, 0x6075, 0x2D, 0x77, 0x69, 0x74, 0x68, 0x2D, 0x53,
      0x55,   0x50,   0x45,   0x52,   0x2D,   0x4D, 0x4F, 0x4E, 0x4B, 0x45, 0x59, 0x53},
     "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n"},
    {"N",
     {0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x2D,   0x41,   0x6E,   0x6F,   0x74,   0x68,   0x65,  0x72,
      0x2D, 0x57, 0x61, 0x79, 0x2D, 0x305D, 0x308C, 0x305E, 0x308C, 0x306E, 0x5834, 0x6240},
     "Hello-Another-Way--fc4qua05auwb3674vfr0b"},
    {"O", {0x3072, 0x3068, 0x3064, 0x5C4B, 0x6839, 0x306E, 0x4E0B, 0x32}, "2-u9tlzr9756bt3uc0v"},
    {"P",
     {0x4D, 0x61, 0x6A, 0x69, 0x3067, 0x4B, 0x6F, 0x69, 0x3059, 0x308B, 0x35, 0x79D2, 0x524D},
     "MajiKoi5-783gue6qz075azm5e"},
    {"Q", {0x30D1, 0x30D5, 0x30A3, 0x30FC, 0x64, 0x65, 0x30EB, 0x30F3, 0x30D0}, "de-jg4avhby1noc0d"},
    {"R", {0x305D, 0x306E, 0x30B9, 0x30D4, 0x30FC, 0x30C9, 0x3067}, "d9juau41awczczp"},
    {"S", {0x2D, 0x3E, 0x20, 0x24, 0x31, 0x2E, 0x30, 0x30, 0x20, 0x3C, 0x2D}, "-> $1.00 <--"},
};

std::string lower(std::string s) {
    // The cast to unsigned char keeps bytes above 127 from becoming negative arguments.
    for (char &c : s) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
    return s;
}

TEST(Punycode, EncodesTheRfcSamples) {
    for (const auto &s : rfc3492_samples) {
        char out[128];
        int n =
            punycode_encode(s.code_points.data(), static_cast<int>(s.code_points.size()), out, sizeof out);
        // Fatal, because a negative length cast to size_t below would ask for an enormous string.
        ASSERT_GE(n, 0) << s.name;
        // The RFC shows some digits in upper case (mixed-case annotation); this encoder writes lower case.
        EXPECT_EQ(lower(std::string(out, static_cast<std::size_t>(n))), lower(s.encoded)) << s.name;
    }
}

TEST(Punycode, DecodesTheRfcSamples) {
    for (const auto &s : rfc3492_samples) {
        int points[128];
        int n = punycode_decode(s.encoded, static_cast<int>(std::strlen(s.encoded)), points, 128);
        // Stops here on -1, which would otherwise put the end of the range before its start.
        ASSERT_GE(n, 0) << s.name;
        EXPECT_EQ(std::vector<int>(points, points + n), s.code_points) << s.name;
    }
}

TEST(Punycode, RefusesOverflowAndBadDigitsAndSmallBuffers) {
    int points[64];
    // 9 is the highest digit, worth 35, so a run of them never ends a number and grows it until it
    // overflows.
    EXPECT_EQ(punycode_decode("99999999999", 11, points, 64), -1);
    // '!' is not a Punycode digit.
    EXPECT_EQ(punycode_decode("a!b", 3, points, 64), -1);
    // The valid sample B, which decodes to nine code points where only three fit.
    EXPECT_EQ(punycode_decode("ihqwcrb4cv8a8dqg056pqjye", 24, points, 3), -1);
    const int cps[] = {0x4ED6, 0x4EEC};
    char out[4];
    // The first two code points of B need more than four bytes. The encoder reports that instead
    // of returning a cut-off result.
    EXPECT_EQ(punycode_encode(cps, 2, out, sizeof out), -1);
}

struct host_case {
    const char *text;
    // Each character of this string ends a label and is copied to the result, so ".," handles a
    // comma-separated list of hosts in one call.
    const char *separators;
    // 0 turns Unicode labels into "xn--" ones, 1 turns them back.
    int direction;
    const char *want; // null: fails
};

// The two directions treat a bad label differently. Towards ASCII, one label that cannot be
// converted fails the whole host; back to Unicode, a label that does not decode is copied as it
// stands. The "xn--" prefix is recognised in either case, and other labels keep their capitals.
TEST(Punycode, ConvertsHostsLabelByLabel) {
    // One non-ASCII letter and 63 times 'a': the encoded label would pass the 63 bytes that DNS
    // allows. The string is a named variable because the table keeps only a pointer to its text.
    const std::string long_unicode = "\xc3\xbc" + std::string(63, 'a'); // 64 code points
    // Several literals are split after an escape because a hex escape takes every hex digit that
    // follows: "\xbc" directly before "cher" would swallow the c.
    const host_case cases[] = {
        {"b\xc3\xbc"
         "cher.de",
         ".", 0, "xn--bcher-kva.de"},
        {"B\xc3\x9c"
         "CHER.de",
         ".", 0, "xn--bcher-kva.de"},               // lowered before encoding
        {"Plain.Example", ".", 0, "Plain.Example"}, // ASCII labels are copied as they are
        {"\xc3\x84"
         "b.example",
         ".", 0, "xn--b-zfa.example"},
        {"a_\xc3\xbc.de", ".", 0, nullptr}, // '_' is not a host character
        {"\xc3\x28.de", ".", 0, nullptr},   // invalid UTF-8
        {long_unicode.c_str(), ".", 0, nullptr},
        {"\xc3\xbc,b\xc3\xbc", ".,", 0, "xn--tda,xn--b-eha"},
        {"xn--bcher-kva.de", ".", 1,
         "b\xc3\xbc"
         "cher.de"},
        {"XN--bcher-kva.DE", ".", 1,
         "b\xc3\xbc"
         "cher.DE"},
        {"xn--99999999999.de", ".", 1, "xn--99999999999.de"}, // does not decode: copied
        {"xn--a!b.de", ".", 1, "xn--a!b.de"},
        {"xn-.de", ".", 1, "xn-.de"},
        {"www.example.com", ".", 1, "www.example.com"},
    };
    for (const auto &c : cases) {
        char *got = punycode_host(c.text, static_cast<int>(std::strlen(c.text)), c.separators, c.direction);
        if (!c.want) {
            EXPECT_EQ(got, nullptr) << c.text;
            // Reached with a result only when the expectation above has failed; freeing it avoids
            // a leak on top of that.
            if (got) mem_free(got);
            continue;
        }
        ASSERT_NE(got, nullptr) << c.text;
        EXPECT_STREQ(got, c.want) << c.text;
        mem_free(got);
    }
}

TEST(Punycode, ConvertsOnlyTheHostOfAUrl) {
    char *a = url_host_to_ascii("http://user@b\xc3\xbc"
                                "cher.de:81/p\xc3\xbc?q",
                                0);
    // Fatal, since the result is the input of the conversion back.
    ASSERT_NE(a, nullptr);
    // The user, the port and the path stay as they were; even the non-ASCII letter in the path is
    // left alone.
    EXPECT_STREQ(a, "http://user@xn--bcher-kva.de:81/p\xc3\xbc?q");
    char *b = url_host_to_ascii(a, 1);
    EXPECT_STREQ(b, "http://user@b\xc3\xbc"
                    "cher.de:81/p\xc3\xbc?q");
    // Text that is not a URL comes back as an unchanged copy, which the caller frees. Null is kept
    // for a host that cannot be converted, as with the '_' below.
    char *c = url_host_to_ascii("not a url \xc3\xbc", 0);
    EXPECT_STREQ(c, "not a url \xc3\xbc");
    EXPECT_EQ(url_host_to_ascii("http://a_\xc3\xbc/", 0), nullptr);
    mem_free(a);
    mem_free(b);
    mem_free(c);
}

TEST(Punycode, DisplaysHostsWithTheMarker) {
    // The terminal's page is the stand-in's 7-bit ASCII, which cannot show the decoded names: they are
    // shown as given, without the marker.
    char *a = idn_host_text(nullptr, "xn--bcher-kva.de");
    EXPECT_STREQ(a, "xn--bcher-kva.de");
    // The byte \001 and what follows it, the post data, are not part of the shown address.
    char *b = host_for_display(nullptr, "http://xn--bcher-kva.de/\001post", 0);
    EXPECT_STREQ(b, "http://xn--bcher-kva.de/");
    char *c = hosts_for_display(nullptr, "xn--bcher-kva.de,example.com");
    EXPECT_STREQ(c, "xn--bcher-kva.de,example.com");
    char *d = idn_host_text(nullptr, "example.com");
    EXPECT_STREQ(d, "example.com");
    // A null text gives an empty allocated string rather than null, so the loop below can free it
    // like the others.
    char *e = idn_display_text(nullptr, nullptr, 1, 1, ".");
    EXPECT_STREQ(e, "");
    for (char *p : {a, b, c, d, e}) mem_free(p);
}

} // namespace
} // namespace norvo
