// Code pages and character conversion: the generated tables (against glibc's iconv and their own
// ordering), conversion both ways with the trie and its approximations, character references,
// UTF-8 coding, name lookup, upper case, lengths and search.
#include "core/codepages.h"
#include "core/format_options.h"
#include "core/memory.h"
#include "data/approximation_table.h"
#include "data/case_tables.h"
#include "data/codepage_table.h"
#include "data/entity_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iconv.h>
#include <string>

namespace norvo {
namespace {

// Most tests here run rows of inputs and expected results through the conversion functions, and
// others walk the generated tables directly. The constants are positions in codepage_table and
// must follow its order; loops from 1 to below utf8 visit the pages that have pair lists. The
// UTF-8 page is looked up before each test and the charset maps are freed after it, so a map
// pointer is good for one test. Helpers copy returned heap strings into std::string and free them.
constexpr int ascii = 0, latin1 = 1, latin2 = 2, greek = 7, win1250 = 15, win1252 = 17, cp437 = 20,
              cp850 = 22, cp852 = 23, macroman = 26, kamenicky = 28, koi8r = 29, koi8ru = 31, tcvn = 32,
              viscii = 33, utf8 = 34;

class CodepagesTest : public ::testing::Test {
  protected:
    // Sets utf8_codepage, the index by which the program recognises the UTF-8 page.
    void SetUp() override { init_utf8_codepage_index(); }
    // Frees the maps built during the test; pointers from charset_map_between must not be kept
    // beyond this.
    void TearDown() override { free_charset_maps(); }
};

// Takes over the string and frees it. It copies up to the first zero byte, so results with
// embedded zeros are compared without it.
std::string take(char *text) {
    std::string s(text);
    mem_free(text);
    return s;
}

// The input is passed as a C string and so ends at its first zero byte.
std::string convert(int from, int to, const std::string &text, const format_options *options = nullptr) {
    return take(convert_between_codepages(from, to, text.c_str(), options));
}

// All other fields are zero. The HTML kind is what turns on decoding of character references; the
// output page decides how they are written.
format_options html_options(int output_page) {
    format_options o{};
    o.output_codepage = output_page;
    o.document_kind = document_kind_html;
    return o;
}

TEST_F(CodepagesTest, StartUpFindsUtf8AndSetsTheBookmarkPage) {
    // Starts from an unset value, so the check proves that the initialisation assigns the bookmark
    // page.
    bookmarks_codepage = -1;
    init_utf8_codepage_index();
    EXPECT_EQ(utf8_codepage, utf8);
    EXPECT_EQ(bookmarks_codepage, utf8);
}

TEST_F(CodepagesTest, TableNamesAndAliases) {
    EXPECT_STREQ(codepage_display_name(win1250), "Window$ 1250 (Central European)");
    EXPECT_STREQ(codepage_primary_alias(latin1), "ISO-8859-1");
    EXPECT_STREQ(codepage_primary_alias(utf8), "utf-8");
    // An index of -1 is allowed and has the text "none" for both the name and the alias.
    EXPECT_STREQ(codepage_display_name(-1), "none");
    EXPECT_STREQ(codepage_primary_alias(-1), "none");
    // ASCII and UTF-8 have empty pair lists, so code that walks the pairs finds nothing for them.
    EXPECT_TRUE(codepage_table[ascii].pairs.empty());
    EXPECT_TRUE(codepage_table[utf8].pairs.empty());
}

// Every page's pairs: bytes 128-255 in ascending order without repeats (ISO pages from 160 on).
TEST_F(CodepagesTest, PairListsCoverTheHighBytesInOrder) {
    for (int page = 1; page < utf8; ++page) {
        SCOPED_TRACE(codepage_display_name(page));
        int previous = -1;
        for (const auto &p : codepage_table[page].pairs) {
            // Starting from -1 and demanding a larger byte each time rules out both disorder and
            // repeats.
            EXPECT_GT(p.byte, previous);
            EXPECT_GE(p.byte, page <= 14 ? 160 : 128);
            previous = p.byte;
        }
        if (page >= 15) {
            // Pages from 15 on list all 128 high bytes, except that Windows 1250 lacks bytes 133,
            // 149 and 183: 128 - 3 = 125.
            EXPECT_EQ(codepage_table[page].pairs.size(), page == win1250 ? 125u : 128u);
        }
    }
}

// The pages against glibc's iconv, byte by byte, apart from the differences kept on purpose.
TEST_F(CodepagesTest, PagesAgreeWithIconv) {
    // Index 28, the Kamenicky page, is left out and has its own test.
    const struct {
        int page;
        const char *iconv_name;
    } pages[] = {
        {1, "ISO-8859-1"},   {2, "ISO-8859-2"},   {3, "ISO-8859-3"},
        {4, "ISO-8859-4"},   {5, "ISO-8859-5"},   {6, "ISO-8859-6"},
        {7, "ISO-8859-7"},   {8, "ISO-8859-8"},   {9, "ISO-8859-9"},
        {10, "ISO-8859-10"}, {11, "ISO-8859-13"}, {12, "ISO-8859-14"},
        {13, "ISO-8859-15"}, {14, "ISO-8859-16"}, {15, "CP1250"},
        {16, "CP1251"},      {17, "CP1252"},      {18, "CP1256"},
        {19, "CP1257"},      {20, "IBM437"},      {21, "CP737"},
        {22, "IBM850"},      {23, "IBM852"},      {24, "IBM866"},
        {25, "CP1125"},      {26, "MACINTOSH"},   {27, "MAC-CENTRALEUROPE"},
        {29, "KOI8-R"},      {30, "KOI8-U"},      {31, "KOI8-RU"},
        {32, "TCVN5712-1"},  {33, "VISCII"},
    };
    for (const auto &[page, name] : pages) {
        SCOPED_TRACE(name);
        // With the byte order spelled out, the output has no byte order mark, so one character is
        // exactly four bytes.
        iconv_t cd = iconv_open("UTF-32LE", name);
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
        // The lower half is plain ASCII in the tables under test, so the comparison starts at 128.
        for (int b = 128; b < 256; ++b) {
            char in = static_cast<char>(b);
            char *inp = &in;
            std::size_t inleft = 1;
            unsigned char out[8] = {};
            char *outp = reinterpret_cast<char *>(out);
            std::size_t outleft = sizeof out;
            // Resets the converter, so that nothing left from the previous byte affects this one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            std::size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
            // A converter may hold back a letter in case a combining mark follows. This call makes
            // it write the letter out; without it outleft would stay 8 and the byte would look
            // unmapped.
            if (r != static_cast<std::size_t>(-1)) iconv(cd, nullptr, nullptr, &outp, &outleft); // flush
            // -1 stands for a failed conversion or anything but one character. Three bytes are
            // enough to hold the highest code point, 0x10FFFF.
            int expected =
                r == static_cast<std::size_t>(-1) || outleft != 4 ? -1 : out[0] | out[1] << 8 | out[2] << 16;
            int ours = byte_to_code_point(b, page);
            // Differences kept on purpose.
            if (page <= 14 && b < 160) expected = -1;
            // These three bytes have no pair on this page; the conversion of the euro sign to it
            // depends on that and gives the letters EUR.
            if (page == 7 && (b == 164 || b == 165 || b == 170)) expected = -1;
            // These are the three bytes missing from the page's list, so they must answer -1, not
            // 0.
            if (page == win1250 && (b == 133 || b == 149 || b == 183)) expected = -1;
            // Two kinds of nothing are told apart: 0 is a listed byte without a character, -1 a
            // byte without a pair. The three Windows 1250 bytes were just set to -1 and are
            // excluded, so this step does not turn them into 0.
            if (page >= 15 && page <= 19 && expected == -1 &&
                !(page == win1250 && (b == 133 || b == 149 || b == 183)))
                expected = 0; // unused Windows bytes
            // 916 is U+0394, the Greek capital delta; a conversion case below relies on it in the
            // other direction.
            if (page == macroman && b == 198) expected = 916;
            // 8226 is U+2022, the bullet.
            if (page == koi8r && b == 149) expected = 8226;
            EXPECT_EQ(ours, expected) << "byte " << b;
        }
        iconv_close(cd);
    }
}

TEST_F(CodepagesTest, KamenickyPageHasTheCzechLetters) {
    // The Kamenicky page is not in glibc; spot checks of its published assignment.
    EXPECT_EQ(byte_to_code_point(0x80, kamenicky), 0x10C); // C with caron
    EXPECT_EQ(byte_to_code_point(0x87, kamenicky), 0x10D); // c with caron
    EXPECT_EQ(byte_to_code_point(0xA0, kamenicky), 0xE1);  // a with acute
    EXPECT_EQ(codepage_table[kamenicky].pairs.size(), 128u);
}

// Both standards place some Vietnamese capitals on bytes below 32. Here those bytes keep their
// control meaning, so the pair lists start at 128.
TEST_F(CodepagesTest, VietnamesePagesKeepTheControlBytes) {
    for (int page : {tcvn, viscii}) {
        for (int b = 0; b < 32; ++b) EXPECT_EQ(byte_to_code_point(b, page), b);
        for (const auto &p : codepage_table[page].pairs) EXPECT_GE(p.byte, 128);
    }
    // A capital that TCVN-5712 also assigns to a control byte goes out as its high byte or an
    // approximation, never as a control byte.
    std::string out = convert(utf8, tcvn, "\xC3\x9A"); // U+00DA
    ASSERT_EQ(out.size(), 1u);
    EXPECT_GE(static_cast<unsigned char>(out[0]), 32);
}

// ASCII bytes stand for themselves. On Latin-1, 0x85 has no pair and gives -1; on Windows 1250,
// 0x81 is listed without a character and gives 0. For UTF-8 and for page -1 the value comes back
// unchanged.
TEST_F(CodepagesTest, ByteToCodePoint) {
    EXPECT_EQ(byte_to_code_point('A', latin2), 'A');
    EXPECT_EQ(byte_to_code_point(0xE9, latin1), 0xE9);
    EXPECT_EQ(byte_to_code_point(0xB1, latin2), 0x105);
    EXPECT_EQ(byte_to_code_point(0x85, latin1), -1);
    EXPECT_EQ(byte_to_code_point(0x81, win1250), 0);
    EXPECT_EQ(byte_to_code_point(0xE9, utf8), 0xE9);
    EXPECT_EQ(byte_to_code_point(0xE9, -1), 0xE9);
}

// Every byte that a page maps comes back to the same byte through UTF-8, unless an earlier byte of
// the page has the same code point.
TEST_F(CodepagesTest, ConversionRoundTripsThroughUtf8) {
    for (int page = 1; page < utf8; ++page) {
        SCOPED_TRACE(codepage_display_name(page));
        for (const auto &p : codepage_table[page].pairs) {
            // Neither can come back: a byte without a character produces no output, and the soft
            // hyphen is dropped in conversion.
            if (p.code_point == 0 || p.code_point == 173) continue;
            std::string in(1, static_cast<char>(p.byte));
            std::string u = convert(page, utf8, in);
            EXPECT_EQ(u, code_point_to_utf8(p.code_point)) << "byte " << int(p.byte);
            std::string back = convert(utf8, page, u);
            // Both no-break spaces become byte 1 on an 8-bit page, so the original byte is lost on
            // the way back.
            if (p.code_point == 160 || p.code_point == 8239) {
                EXPECT_EQ(back, "\x01");
                continue;
            }
            // Two bytes of a page may share a code point. The way back can give just one of them,
            // and the earliest in the list wins.
            int first = -1;
            for (const auto &q : codepage_table[page].pairs)
                if (q.code_point == p.code_point) {
                    first = q.byte;
                    break;
                }
            EXPECT_EQ(back, std::string(1, static_cast<char>(first))) << "byte " << int(p.byte);
        }
    }
}

// A character unknown to the map costs one star per byte, so E4 B8 80 gives three. When a
// following byte breaks a started sequence, the part read so far gives one star and the breaking
// byte is converted anew: E2 80 A becomes *A. When the input ends inside a sequence, the first
// byte is kept and the rest converted, so E2 80 becomes E2 and a star.
TEST_F(CodepagesTest, ConversionCases) {
    const struct {
        // Page indexes of source and target; equal pages give a plain copy, which is why the
        // no-break space survives from UTF-8 to UTF-8.
        int from, to;
        std::string in, want;
    } cases[] = {
        {latin1, utf8, "caf\xE9", "caf\xC3\xA9"},
        {utf8, latin1, "caf\xC3\xA9", "caf\xE9"},
        {utf8, latin1, "a\xE2\x80\x94z", "a-z"}, // U+2014 approximated
        {utf8, latin1, "\xE4\xB8\x80", "***"},   // U+4E00: its lead byte starts nothing
        {win1250, utf8, "a\x81z", "az"},         // an unused byte gives nothing
        {latin1, utf8, "a\x85z", "a*z"},         // a byte without a pair
        {utf8, latin1, "ab\xC3", "ab\xC3"},      // the input ends inside a sequence
        {utf8, latin1, "\xE2\x80", "\xE2*"},     // the lead byte kept, the rest converted
        {utf8, latin1,
         "\xC3"
         "A",
         "*A"}, // the breaking byte is kept
        {utf8, latin1,
         "\xE2\x80"
         "A\xC3\xA9",
         "*A\xE9"},
        {utf8, latin1, "x\xC2\xA0y", "x\x01y"},   // no-break space is byte 1
        {utf8, utf8, "x\xC2\xA0y", "x\xC2\xA0y"}, // same page: a copy
        {utf8, latin1,
         "so\xC2\xAD"
         "ft",
         "soft"}, // soft hyphen
        {utf8, ascii, "\xC2\xA9 \xC2\xBD \xE2\x98\xBA", "(c)  1/2 :-)"},
        {utf8, ascii, "\xC3\x84\xC3\x9F\xC3\xBE", "Assth"},
        {utf8, ascii, "\xE2\x82\xAC \xE2\x84\xA2 \xE2\x80\xA6", "EUR (TM) ..."},
        {utf8, cp852, "\xC4\x8D", "\x9F"}, // c with caron
        {latin2, cp852, "\xE8", "\x9F"},
        {cp852, latin2, "\x9F", "\xE8"},
        {latin2, latin1, "\xE8", "c"},         // approximated between 8-bit pages
        {latin1, latin2, "\x85", "*"},         // a source byte without a pair
        {utf8, koi8r, "\xE2\x80\xA2", "\x95"}, // bullet in KOI8-R
        {utf8, macroman, "\xCE\x94", "\xC6"},  // Greek capital delta
        {utf8, greek, "\xE2\x82\xAC", "EUR"},  // euro removed from ISO 8859-7
        {ascii, utf8, "plain", "plain"},
        {utf8, ascii, "\xD0\x9A\xD0\xB8\xD1\x97\xD0\xB2", "Kyyiv"}, // Cyrillic transliterated
        {cp437, utf8, "\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},
        {win1252, utf8, "\x80", "\xE2\x82\xAC"},
        {utf8, win1252, "\xE2\x82\xAC", "\x80"},
        {utf8, latin1, "\xC2\x80", "*"}, // C1 controls are not in the trie
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(convert(c.from, c.to, c.in), c.want);
    }
}

// Between two 8-bit pages the map has one slot per source byte, holding the text to write for it.
TEST_F(CodepagesTest, PairMapWritesNoCharacterForUnknownSourceBytes) {
    const charset_map *map = charset_map_between(latin1, latin2);
    ASSERT_NE(map, nullptr);
    EXPECT_STREQ(map->slots[0x85].text, "*");
    EXPECT_STREQ(map->slots['a'].text, "a");
    EXPECT_STREQ(map->slots[0xA0].text, "\x01");
    // An unknown page on either side gives no map, and convert_with_map treats a null map as a
    // plain copy.
    EXPECT_EQ(charset_map_between(-1, latin1), nullptr);
    EXPECT_EQ(charset_map_between(latin1, -1), nullptr);
}

// Callers keep map pointers while other conversions go on, so building a new map must not move or
// replace an existing one.
TEST_F(CodepagesTest, MapsStayValidWhileOtherPairsAreBuilt) {
    const charset_map *to_latin1 = charset_map_between(utf8, latin1);
    const charset_map *from_latin2 = charset_map_between(latin2, utf8);
    std::string before = take(convert_with_map(to_latin1, "caf\xC3\xA9", 5, nullptr));
    // Asks for up to three maps for each of the 33 pages with pairs, enough to show up a cache
    // that moves or reuses its entries.
    for (int page = 1; page < utf8; ++page) {
        charset_map_between(utf8, page);
        charset_map_between(page, utf8);
        charset_map_between(page, latin1);
    }
    // The same pair must give the same pointer; the two conversions after it show that the
    // contents are intact as well.
    EXPECT_EQ(charset_map_between(utf8, latin1), to_latin1);
    EXPECT_EQ(charset_map_between(latin2, utf8), from_latin2);
    EXPECT_EQ(take(convert_with_map(to_latin1, "caf\xC3\xA9", 5, nullptr)), before);
    EXPECT_EQ(take(convert_with_map(from_latin2, "\xE8", 1, nullptr)), "\xC4\x8D");
}

TEST_F(CodepagesTest, ConvertWithMapHandlesEmbeddedBytesAndNoMap) {
    // The zero in the middle is why the length is passed along and why the results are not read as
    // C strings.
    const char bytes[] = {'a', 0, 'b', '\xE9'};
    char *copy = convert_with_map(nullptr, bytes, 4, nullptr);
    // Five bytes are compared: the four copied ones and the terminator that the function adds.
    EXPECT_EQ(std::string(copy, 5), std::string(bytes, 4) + '\0');
    mem_free(copy);
    // With a map, a NUL byte inside the input is copied and conversion goes on after it.
    char *converted = convert_with_map(charset_map_between(latin1, utf8), bytes, 4, nullptr);
    // The last input byte, E9, becomes C3 A9, so four bytes in give five out.
    EXPECT_EQ(std::string(converted, 5), std::string("a\0b\xC3\xA9", 5));
    mem_free(converted);
    // Empty input gives an allocated empty string, not null, and it must be freed like any other.
    std::string empty = take(convert_with_map(charset_map_between(utf8, latin1), "", 0, nullptr));
    EXPECT_EQ(empty, "");
}

// Names are case-sensitive, so &AMP; stays as it is, and a missing semicolon is accepted, as in
// &amp/x. What cannot be decoded is left as text: unknown names, missing digits, surrogates and
// numbers above 1114111. A reference to a control such as &#9; becomes a space.
TEST_F(CodepagesTest, CharacterReferencesInConversion) {
    format_options latin = html_options(latin1);
    format_options u = html_options(utf8);
    const struct {
        std::string in;
        // A null pointer means no decoding at all, which the last row checks.
        const format_options *options;
        std::string want;
    } cases[] = {
        {"a &amp; b", &latin, "a & b"},
        {"&AMP;", &latin, "&AMP;"},
        {"&#65;", &latin, "A"},
        {"&#x41 b", &latin, "A b"},
        {"&#X41;", &latin, "A"},
        {"&#1114112;", &latin, "&#1114112;"},
        {"&#9;", &latin, " "},
        {"&#xD800;", &u, "&#xD800;"},
        {"&eacute;", &latin, "\xE9"},
        {"&eacute;", &u, "\xC3\xA9"},
        {"&nbsp;", &latin, "\x01"},
        {"&nbsp;", &u, "\xC2\xA0"},
        {"&shy;", &latin, ""},
        {"&hellip;", &latin, "..."},
        {"&euro;", &latin, "EUR"},
        {"&lt;&gt;&quot;&apos;", &latin, "<>\"'"},
        {"&b.alpha;", &u, "\xCE\xB1"},
        {"&amp", &latin, "&"},
        {"&", &latin, "&"},
        {"&;", &latin, "&;"},
        {"&#;", &latin, "&#;"},
        {"&#x;", &latin, "&#x;"},
        {"&amp/x", &latin, "&/x"},
        {"&unknown;", &latin, "&unknown;"},
        {"&amp;", nullptr, "&amp;"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        // Source and target are both Latin-1 in most rows, so equal pages must not skip the
        // decoding of references when options are given.
        EXPECT_EQ(convert(latin1, c.options ? c.options->output_codepage : latin1, c.in, c.options), c.want);
    }
    format_options plain = html_options(latin1);
    // The same text in a plain text document keeps its references.
    plain.document_kind = document_kind_plain_text;
    EXPECT_EQ(convert(latin1, latin1, "&amp;", &plain), "&amp;");
    // The references of UTF-8 text are decoded while the text is converted.
    EXPECT_EQ(convert(utf8, latin1, "\xC3\xA9&amp;\xC3\xA9", &latin), "\xE9&\xE9");
}

TEST_F(CodepagesTest, ControlReferencesKeepTheirValueInTextAttributes) {
    // A global switch that changes what control references give; it is set back to 0 below, which
    // also keeps it from affecting later tests.
    references_keep_controls = 1;
    EXPECT_STREQ(entity_to_bytes("#9", 2, latin1), "\t");
    references_keep_controls = 0;
    EXPECT_STREQ(entity_to_bytes("#9", 2, latin1), " ");
    EXPECT_STREQ(entity_to_bytes("#0", 2, latin1), " ");
}

// The text is passed with its length and need not end there: from "ampersand" with length 3 just
// amp is looked up. The name has to match whole, so "am" finds nothing.
TEST_F(CodepagesTest, EntityToBytes) {
    EXPECT_EQ(entity_to_bytes("amp", 0, latin1), nullptr);
    EXPECT_EQ(entity_to_bytes("#", 1, latin1), nullptr);
    EXPECT_STREQ(entity_to_bytes("ampersand", 3, latin1), "&"); // only the given length counts
    EXPECT_EQ(entity_to_bytes("am", 2, latin1), nullptr);
    EXPECT_STREQ(entity_to_bytes("copy", 4, ascii), "(c)");
    EXPECT_STREQ(entity_to_bytes("copy", 4, latin1), "\xA9");
    // Numbers 128 to 159 are read as the Windows characters that pages often mean by them. 128 is
    // the euro sign, which Latin-1 lacks, so its approximation is returned.
    EXPECT_EQ(entity_to_bytes("#128", 4, latin1), std::string("EUR"));
    EXPECT_EQ(entity_to_bytes("#129", 4, latin1), nullptr); // a C1 value with no character
}

// The order is that of strcmp, where capitals come before small letters, hence AElig first and
// zwnj last. The name search depends on this order.
TEST_F(CodepagesTest, EntityTableIsStrictlySortedAndComplete) {
    // Stops the test if the count is off, since the checks below use it as the limit.
    ASSERT_EQ(entity_count, 1009);
    EXPECT_STREQ(entity_table[0].name, "AElig");
    EXPECT_STREQ(entity_table[entity_count - 1].name, "zwnj");
    for (int i = 1; i < entity_count; ++i)
        EXPECT_LT(std::strcmp(entity_table[i - 1].name, entity_table[i].name), 0) << entity_table[i].name;
    // Every name is found by the binary search and gives its code point.
    for (int i = 0; i < entity_count; ++i) {
        const entity_row &row = entity_table[i];
        const char *bytes = entity_to_bytes(row.name, static_cast<int>(std::strlen(row.name)), utf8);
        ASSERT_NE(bytes, nullptr) << row.name;
        // The soft hyphen gives an empty text, not null, so it still counts as found.
        std::string want = row.code_point == 173 ? "" : code_point_to_bytes(row.code_point, utf8, true);
        EXPECT_EQ(bytes, want) << row.name;
    }
    const struct {
        const char *name;
        int code_point;
    } examples[] = {{"amp", 38},   {"lt", 60},    {"gt", 62},     {"quot", 34},    {"apos", 39},
                    {"nbsp", 160}, {"shy", 173},  {"copy", 169},  {"euro", 8364},  {"hellip", 8230},
                    {"loz", 9674}, {"circ", 710}, {"lang", 9001}, {"Ccaron", 268}, {"b.alpha", 945}};
    // These rows are checked by a plain scan and fixed numbers, independent of the search and of
    // code_point_to_bytes.
    for (const auto &e : examples) {
        bool found = false;
        for (int i = 0; i < entity_count; ++i)
            if (!std::strcmp(entity_table[i].name, e.name)) {
                EXPECT_EQ(entity_table[i].code_point, e.code_point) << e.name;
                found = true;
            }
        // Without the flag, a name missing from the table would pass unnoticed.
        EXPECT_TRUE(found) << e.name;
    }
}

// Valid results run from 0 to 1114111 without the surrogates: 55295 and 57344, the neighbours of
// that gap, are accepted, and xD800 and xDFFF are not. The whole text must consist of digits, so a
// sign, a leading blank or a trailing letter gives -1. A number too long for an int must also give
// -1 and not wrap round to a valid value.
TEST_F(CodepagesTest, ParseNumericEntity) {
    const struct {
        const char *digits;
        int want;
    } cases[] = {
        {"65", 65},
        {"x41", 65},
        {"X41", 65},
        {"xfF", 255},
        {"0", 0},
        {"1114111", 1114111},
        {"1114112", -1},
        {"x110000", -1},
        {"x10FFFF", 1114111},
        {"", -1},
        {"x", -1},
        {"12a", -1},
        {"-1", -1},
        {"99999999999999", -1},
        {"xD800", -1},
        {"xDFFF", -1},
        {"55295", 55295},
        {"57344", 57344},
        {" 65", -1},
        {"x1g", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_numeric_entity(c.digits, static_cast<int>(std::strlen(c.digits))), c.want)
            << c.digits;
}

// The rows sit at the limits between lengths: 0x7F takes one byte and 0x80 two, 0x7FF two and
// 0x800 three. The encoder goes on to six bytes for 0x7FFFFFFF, beyond what the decoder accepts. A
// negative value gives an empty text.
TEST_F(CodepagesTest, EncodeUtf8) {
    const struct {
        int cp;
        std::string want;
    } cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
        {0x200000, "\xF8\x88\x80\x80\x80"},
        {0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF"},
        {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
        {-5, ""},
    };
    for (const auto &c : cases) EXPECT_EQ(std::string(code_point_to_utf8(c.cp)), c.want) << c.cp;
}

// An invalid sequence gives 0 and still moves the cursor, so a caller's loop cannot get stuck. A
// well-formed but forbidden sequence, such as an overlong one or a surrogate, is skipped whole. If
// a byte breaks the sequence, the cursor stops in front of it: E2 82 A consumes 2.
TEST_F(CodepagesTest, DecodeUtf8) {
    const struct {
        std::string in;
        int want;
        int consumed;
    } cases[] = {
        {"A", 'A', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\xF4\x90\x80\x80", 0, 4}, // above U+10FFFF
        {"\xC0\x80", 0, 1},         // lead byte never valid
        {"\xC1\xBF", 0, 1},
        {"\xE0\x80\x80", 0, 3},     // overlong
        {"\xF0\x80\x80\x80", 0, 4}, // overlong
        {"\xED\xA0\x80", 0, 3},     // surrogate
        {"\xED\x9F\xBF", 0xD7FF, 3},
        {"\x80", 0, 1}, // continuation byte alone
        {"\xFE", 0, 1},
        {"\xFF", 0, 1},
        {"\xC3"
         "A",
         0, 1}, // the breaking byte is not consumed
        {"\xE2\x82"
         "A",
         0, 2},
        {"\xF8\x88\x80\x80\x80", 0, 5}, // five bytes: beyond Unicode
        {"\xFC\x84\x80\x80\x80\x80", 0, 6},
    };
    for (const auto &c : cases) {
        // The function moves this pointer, so the distance from the start is the number of bytes
        // consumed.
        const char *cursor = c.in.c_str();
        EXPECT_EQ(decode_utf8_char(&cursor), c.want) << testing::PrintToString(c.in);
        EXPECT_EQ(cursor - c.in.c_str(), c.consumed) << testing::PrintToString(c.in);
    }
    // Every encoded value up to U+10FFFF decodes to itself, surrogates excepted.
    for (int cp = 1; cp <= 0x10FFFF; cp += cp < 0x3000 ? 1 : 97) {
        std::string s = code_point_to_utf8(cp);
        const char *cursor = s.c_str();
        // The encoder does write surrogates, and the decoder answers them with 0, its mark for an
        // invalid sequence. That is also why the loop starts at 1.
        EXPECT_EQ(decode_utf8_char(&cursor), cp >= 0xD800 && cp <= 0xDFFF ? 0 : cp);
        // The whole sequence is consumed in either case.
        EXPECT_EQ(cursor, s.c_str() + s.size());
    }
}

// The last argument allows substitutes. With false, a character the page lacks gives null, as the
// euro does on Latin-1; with true it gives EUR. Null means no representation, while an empty text
// means that nothing is to be written, as for -1 and the soft hyphen.
TEST_F(CodepagesTest, CodePointToBytes) {
    EXPECT_STREQ(code_point_to_bytes(-1, latin1, true), "");
    EXPECT_STREQ(code_point_to_bytes('x', latin1, false), "x");
    EXPECT_STREQ(code_point_to_bytes(160, utf8, false), "\xC2\xA0"); // UTF-8 keeps real no-break spaces
    EXPECT_STREQ(code_point_to_bytes(160, latin1, false), "\x01");
    EXPECT_STREQ(code_point_to_bytes(8239, latin2, false), "\x01");
    EXPECT_STREQ(code_point_to_bytes(173, utf8, false), "");
    EXPECT_STREQ(code_point_to_bytes(0xE9, utf8, false), "\xC3\xA9");
    EXPECT_STREQ(code_point_to_bytes(0x20AC, latin1, false), nullptr);
    EXPECT_STREQ(code_point_to_bytes(0x20AC, latin1, true), "EUR");
    // Page 13 is ISO-8859-15, which has the euro at 0xA4, so no substitute is needed.
    EXPECT_STREQ(code_point_to_bytes(0x20AC, 13, false), "\xA4");
    EXPECT_STREQ(code_point_to_bytes(0x80, latin1, true), "EUR"); // through the C1 table
    EXPECT_STREQ(code_point_to_bytes(0x81, latin1, true), nullptr);
    // Two steps: 0x8B is first read as the Windows character, a single angle quote, and that is
    // then approximated by <.
    EXPECT_STREQ(code_point_to_bytes(0x8B, latin1, true), "<");
    // Allowing substitutes does not guarantee one, so callers must be ready for null.
    EXPECT_STREQ(code_point_to_bytes(0x4E00, latin1, true), nullptr);
    EXPECT_STREQ(code_point_to_bytes(65276, ascii, true), "la.");
}

// Strictly rising code points mean at most one substitute for each character. The texts must be
// printable ASCII so that they can be used on pages with different upper halves; the exception is
// the no-break space, written as byte 1.
TEST_F(CodepagesTest, ApproximationTableIsSortedAndAscii) {
    // Guards against an empty or shortened table, for which the loops below would find nothing
    // wrong.
    ASSERT_GT(approximation_count, 1000);
    for (int i = 0; i < approximation_count; ++i) {
        const approximation_row &row = approximation_table[i];
        if (i) {
            EXPECT_LT(approximation_table[i - 1].code_point, row.code_point);
        }
        for (const char *p = row.text; *p; ++p) {
            auto c = static_cast<unsigned char>(*p);
            EXPECT_TRUE((c >= 32 && c < 127) || (row.code_point == 160 && c == 1)) << row.code_point;
        }
    }
    const struct {
        int cp;
        const char *text;
    } examples[] = {{0, "NUL"},    {1, "SH"},     {160, "\x01"},  {169, "(c)"},  {171, "<<"},   {174, "(R)"},
                    {189, " 1/2"}, {196, "A"},    {223, "ss"},    {233, "e"},    {254, "th"},   {8211, "-"},
                    {8230, "..."}, {8364, "EUR"}, {8482, "(TM)"}, {9786, ":-)"}, {65276, "la."}};
    for (const auto &e : examples) {
        bool found = false;
        for (int i = 0; i < approximation_count; ++i)
            if (approximation_table[i].code_point == e.cp) {
                EXPECT_STREQ(approximation_table[i].text, e.text) << e.cp;
                found = true;
            }
        // Makes a row that is missing from the table a failure.
        EXPECT_TRUE(found) << e.cp;
    }
}

// Case is ignored and the name may sit inside a longer text such as a content type. An alias that
// begins with another must not be mistaken for it: ISO-8859-15 gives 13 although ISO-8859-1 is its
// beginning, and koi8-ru gives 31, not the 29 of KOI8-R. An unknown or empty name gives -1.
TEST_F(CodepagesTest, FindCodepageByName) {
    const struct {
        const char *name;
        int want;
    } cases[] = {
        {"latin2", 2},
        {"utf8", 34},
        {"UTF-8", 34},
        {"koi8-ru", 31},
        {"KOI8-R", 29},
        {"ISO-8859-15", 13},
        {"iso-8859-1", 1},
        {"text/html; charset=windows-1250", 15},
        {"windows-1252", 17},
        {"iso8859-2", 2},
        {"8859-9", 9},
        {"Windows-1257", 19},
        {"ANSI_X3.4-1968", 0},
        {"cp850", 22},
        {"850", 22},
        {"x-mac-ce", 27},
        {"VISCII", 33},
        {"x-unknown", -1},
        {"", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(find_codepage_by_name(c.name), c.want) << c.name;
}

// Strict order on the from field in both tables also means that no character has two mappings in
// one direction.
TEST_F(CodepagesTest, CaseTablesAreSorted) {
    for (int i = 1; i < upper_to_lower_count; ++i)
        EXPECT_LT(upper_to_lower_table[i - 1].from, upper_to_lower_table[i].from);
    for (int i = 1; i < lower_to_upper_count; ++i)
        EXPECT_LT(lower_to_upper_table[i - 1].from, lower_to_upper_table[i].from);
}

// A character without a counterpart on the same page stays as it is, because the result must still
// fit the page. For the UTF-8 page the argument is a code point and not a byte.
TEST_F(CodepagesTest, CaseMapping) {
    EXPECT_EQ(upcase_codepage_char('a', latin1), 'A');
    EXPECT_EQ(upcase_codepage_char('1', latin1), '1');
    EXPECT_EQ(upcase_codepage_char(230, latin1), 198); // ae
    // The capital, U+0178, exists in Unicode but not on Latin-1.
    EXPECT_EQ(upcase_codepage_char(255, latin1), 255); // y with diaeresis has no capital here
    EXPECT_EQ(upcase_codepage_char(0xE8, latin2), 0xC8);
    EXPECT_EQ(upcase_codepage_char(0x9F, cp852), 0xAC);
    EXPECT_EQ(upcase_codepage_char(0xE6, utf8), 0xC6); // a code point for UTF-8
    EXPECT_EQ(upcase_codepage_char(0xD7, latin1), 0xD7);
    EXPECT_EQ(upcase_codepage_char(0xA4, win1252), 0xA4);
    EXPECT_EQ(upcase_unicode_char(0x3B1), 0x391);
    EXPECT_EQ(upcase_unicode_char(0x44F), 0x42F);
    EXPECT_EQ(upcase_unicode_char('!'), '!');
    EXPECT_EQ(lowercase_code_point(0x130), 0x69);
    EXPECT_EQ(lowercase_code_point('Q'), 'q');
    EXPECT_EQ(lowercase_code_point(0x42F), 0x44F);
    EXPECT_EQ(lowercase_code_point(0x4E00), 0x4E00);

    // Letters of several alphabets change within one string; the sharp s has no single capital in
    // the table and stays.
    EXPECT_EQ(take(upcase_utf8_string("stra\xC3\x9F"
                                      "e \xC5\xBE\xC3\xA1k \xD0\xB6")),
              "STRA\xC3\x9F"
              "E \xC5\xBD\xC3\x81K \xD0\x96");
    // The rest of the text is dropped, not copied: neither the broken byte nor cd appears in the
    // result.
    EXPECT_EQ(take(upcase_utf8_string("ab\xC3"
                                      "cd")),
              "AB"); // stops at an invalid sequence
    EXPECT_EQ(take(upcase_utf8_string("\xE1\xBA\xA1")), "\xE1\xBA\xA0");

    // The function gets the address of the pointer and may put another string there, since a UTF-8
    // capital can differ in length. The text must therefore come from the heap, and the caller
    // frees whatever the pointer holds afterwards.
    char *text = mem_strdup("caf\xE9 \xFF");
    upcase_text_in_codepage(&text, latin1);
    EXPECT_STREQ(text, "CAF\xC9 \xFF");
    mem_free(text);
    text = mem_strdup("caf\xC3\xA9");
    upcase_text_in_codepage(&text, utf8);
    EXPECT_STREQ(text, "CAF\xC3\x89");
    mem_free(text);
    // The source is Latin-2 and the result is UTF-8: byte E8 is c with caron, and its capital
    // U+010C is written as C4 8C.
    EXPECT_EQ(take(utf8_upcased_copy("\xE8"
                                     "ap",
                                     latin2)),
              "\xC4\x8C"
              "AP");
}

// On UTF-8 whole characters are counted, on an 8-bit page each byte. The euro sign and an
// exclamation mark are thus 2 characters in UTF-8 and 4 in Latin-1.
TEST_F(CodepagesTest, LengthsAndSearch) {
    EXPECT_EQ(count_utf8_chars("caf\xC3\xA9"), 4);
    EXPECT_EQ(count_utf8_chars(""), 0);
    // Counting stops at the first invalid byte, so the two letters behind FF are not included.
    EXPECT_EQ(count_utf8_chars("ab\xFF"
                               "cd"),
              2);
    EXPECT_EQ(text_length_in_chars(utf8, "\xE2\x82\xAC!"), 2);
    EXPECT_EQ(text_length_in_chars(latin1, "\xE2\x82\xAC!"), 4);
    const char *s = "a\xC3\xA9\xE2\x82\xAC";
    // The result points to the first byte of the character: a takes one byte and the accented e
    // two, so the euro sign starts at s + 3.
    EXPECT_EQ(find_char_in_text(utf8, s, 0x20AC), s + 3);
    EXPECT_EQ(find_char_in_text(utf8, s, 0xE9), s + 1);
    EXPECT_EQ(find_char_in_text(utf8, s, 'z'), nullptr);
    // Read as Latin-1, A9 is a character of its own, so the search finds the second byte of what
    // was one character in UTF-8.
    EXPECT_EQ(find_char_in_text(latin1, s, 0xA9), s + 2);
    // A character that the page cannot hold gives null, although its UTF-8 bytes are in the text.
    EXPECT_EQ(find_char_in_text(latin1, s, 0x20AC), nullptr);
}

} // namespace
} // namespace norvo
