// The tokenizer: which tags scan and where their parts lie, the attribute readers with their quoting,
// references, URL mode and saturated numbers, comments and declarations, preformatted characters, and
// the conversion of text runs into sink calls.
#include "html/tokenizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory.h"
#include "html_harness.h"

namespace norvo {
namespace {

using norvo_test::html_harness;

// Takes over the block a reader returns: copies it, then releases it with mem_free, so the pointer
// must not be used again. A null pointer becomes the text "(null)", which lets the tables tell a
// missing attribute from one that is present but empty, whose result is "".
std::string take(char *text) {
    if (!text) return "(null)";
    std::string s = text;
    mem_free(text);
    return s;
}

TEST(ScanTag, AcceptsAndSplitsTags) {
    // The inputs are std::string because one row holds a NUL byte and needs an explicit length. A
    // tag closed by '>' ends behind it, so "<b>x" gives 3. One cut short by the next '<' ends on
    // that character, so "<b<i>" gives 2 and the following tag can still be scanned from there.
    const struct {
        std::string input;
        bool accepted;
        std::string name, area;
        int end; // offset of the tag end
    } cases[] = {
        {"<b>x", true, "b", ">", 3},
        {"<B class=x>", true, "B", "class=x>", 11},
        {"<3>x", false, "", "", 0},
        {"</3>x", true, "/3", ">", 4},
        {"<b<i>", true, "b", "<", 2},
        {"<a href=x\\>y", false, "", "", 0},
        {"<br/>x", true, "br", ">", 5},
        {"<script src=a />", true, "script", "src=a />", 16},
        {std::string("<a href=\"x\0y\">z", 15), false, "", "", 0},
        {"</>x", true, "/", ">", 3},
        {"</ >x", true, "/", ">", 4},
        {"<a =x>", false, "", "", 0},
        {"<a", false, "", "", 0},
        {"<ab", false, "", "", 0},
        {"<a x='y", false, "", "", 0},
        {"<a x", false, "", "", 0},
        {"<p\x01>", false, "", "", 0},
        {"<a b=c d='e > f'>g", true, "a", "b=c d='e > f'>", 17},
        {"<a:b>", true, "a", "b>", 5},
        {"<h1-x_2=>", true, "h1-x_2=", ">", 9},
        {"<a x=<b>", true, "a", "x=<", 5},
        {"x<b>", false, "", "", 0},
    };
    for (const auto &c : cases) {
        const char *start = c.input.data();
        const char *name = nullptr, *area = nullptr, *end = nullptr;
        int length = -1;
        const int result = scan_tag(start, start + c.input.size(), &name, &length, &area, &end);
        EXPECT_EQ(result, c.accepted ? 0 : -1) << c.input;
        // The parts are read only after an accepted scan. On a refused tag name may still be null
        // and length -1, which must not reach the std::string constructor.
        if (!c.accepted || result) continue;
        EXPECT_EQ(std::string(name, static_cast<std::size_t>(length)), c.name) << c.input;
        // scan_tag reports no end for the attribute area, so the test finds it by walking to the
        // first '<' or '>' outside quotes. In "b=c d='e > f'>" strchr jumps from the opening to
        // the closing quote, passing over the inner '>'. This needs each quote in an accepted row
        // to be closed, or strchr returns null.
        const char *stop = area;
        while (*stop != '<' && *stop != '>') {
            if (*stop == '\'' || *stop == '"') stop = std::strchr(stop + 1, *stop);
            ++stop;
        }
        EXPECT_EQ(std::string(area, static_cast<std::size_t>(stop + 1 - area)), c.area) << c.input;
        EXPECT_EQ(end - start, c.end) << c.input;
    }
    // Every out-pointer may be absent.
    const std::string tag = "<b>";
    EXPECT_EQ(scan_tag(tag.data(), tag.data() + 3, nullptr, nullptr, nullptr, nullptr), 0);
}

// GoogleTest constructs a new fixture object for each TEST_F, so every test of this group starts
// with its own harness.
class AttributeTest : public ::testing::Test {
  protected:
    html_harness h;
};

TEST_F(AttributeTest, ValuesByQuotingAndMode) {
    // The same raw characters come out differently by reader. For a tab, a line feed and a
    // carriage return, tag gives a blank, a blank and nothing, while url drops all three. The text
    // reader keeps outer blanks and turns both CR LF and a lone CR into one line feed. It takes no
    // name, so its rows pass null.
    enum class reader { tag, url, text };
    const struct {
        std::string area;
        reader how;
        const char *name;
        std::string want;
    } cases[] = {
        {"href=x>", reader::tag, "href", "x"},
        {"HREF='a b'>", reader::tag, "href", "a b"},
        {"hreff=1 href=2>", reader::tag, "href", "2"},
        {"href=1 href=2>", reader::tag, "href", "1"},
        {"other=\"href=3\">", reader::tag, "href", "(null)"},
        {"title=\"a\tb\nc\rd\">", reader::tag, "title", "a b cd"},
        {"title=\"a\tb\nc\rd\">", reader::url, "title", "abcd"},
        {"title=\"  x  \">", reader::tag, "title", "x"},
        {"t=\"&amp;&lt;&#65;&bogus;\">", reader::tag, "t", "&<A&bogus;"},
        {"checked>", reader::tag, "checked", ""},
        {"checked x=1>", reader::tag, "checked", ""},
        {"a = 'b' c=d>", reader::tag, "c", "d"},
        {"a>", reader::tag, "b", "(null)"},
        {std::string("a=\"x\0y\">", 8), reader::tag, "a", "(null)"},
        {"value=\" a\r\nb\rc \">", reader::text, nullptr, " a\nb\nc "},
        {"value=\"&#10;x\">", reader::text, nullptr, "\nx"},
        {"href=\"caf\xe9\">", reader::url, "href", "caf\xc3\xa9"},
        {"href=\"caf\xe9\">", reader::tag, "href", "caf\xe9"},
    };
    // The area goes in through c_str(), so the row with a NUL byte reaches the reader as a="x with
    // its quote still open, and the wanted result is null rather than a shortened value.
    for (const auto &c : cases) {
        std::string got;
        if (c.how == reader::tag) got = take(tag_attribute_value(c.area.c_str(), c.name));
        if (c.how == reader::url) got = take(url_attribute_value(c.area.c_str(), c.name));
        if (c.how == reader::text) got = take(text_attribute_value(c.area.c_str()));
        EXPECT_EQ(got, c.want) << c.area;
    }
    // Only attribute names count: in "x=checked" the word is a value and must not match.
    EXPECT_EQ(has_attribute("checked>", "checked"), 1);
    EXPECT_EQ(has_attribute("x=checked>", "checked"), 0);
    EXPECT_EQ(take(pathlike_url_attribute("src=x>", "src")), "(null)");
    EXPECT_EQ(take(pathlike_url_attribute("src=x.png>", "src")), "x.png");
    EXPECT_EQ(take(pathlike_url_attribute("src=a/b>", "src")), "a/b");
}

TEST_F(AttributeTest, NoBreakSpaceBecomesSpace) {
    // The reference decodes to the internal no-break byte 1 in a single-byte page.
    EXPECT_EQ(take(tag_attribute_value("t=x&nbsp;y>", "t")), "x y");
}

TEST_F(AttributeTest, NumbersSaturate) {
    // -1 stands for a missing attribute as well as for an unusable number, and 10000 is the
    // largest value accepted. 4294967303 is 2^32 + 7, so arithmetic wrapping at 32 bits would give
    // 7 and fail the row.
    const struct {
        const char *area;
        int want;
    } cases[] = {
        {"n=12px>", -1}, {"n=-1>", -1},       {"n=10001>", -1},       {"n=+7>", 7},  {"n=' 7 '>", 7},
        {"n=-0>", 0},    {"n=10000>", 10000}, {"n=99999999999>", -1}, {"n=''>", -1}, {"n=+>", -1},
        {"x=1>", -1},    {"n>", -1},          {"n=4294967303>", -1},  {"n=007>", 7},
    };
    for (const auto &c : cases) EXPECT_EQ(number_attribute(c.area, "n"), c.want) << c.area;
}

TEST_F(AttributeTest, WidthsInCells) {
    // The room is the current element's width less its margins: 80 here.
    const struct {
        const char *area;
        int mode, want;
    } cases[] = {
        {"w=70>", 0, 10},     {"w=50%>", 1, 40},         {"w=50%>", 0, -1}, {"w=' 30 , 40'>", 0, 4},
        {"w='50 %'>", 1, 40}, {"w=200%>", 1, 80},        {"w=700>", 1, 80}, {"w=700>", 0, 100},
        {"w=0>", 0, 0},       {"w=99999999999>", 1, -1}, {"w=1e3>", 0, -1}, {"w=>", 0, -1},
        {"v=7>", 0, -1},
    };
    for (const auto &c : cases) EXPECT_EQ(width_attribute(c.area, "w", c.mode), c.want) << c.area;
    // The margins now add up to 90. Half of a negative room would be a negative width, which
    // callers could confuse with the -1 result, so 0 is wanted.
    top_element()->left_margin = 60;
    top_element()->right_margin = 30; // no room at all
    EXPECT_EQ(width_attribute("w=50%>", "w", 1), 0);
}

TEST(SkipSgmlComment, FindsTheEnd) {
    // After "--", blanks, dashes and '!' may stand before the closing '>', while another
    // character, as in "--x", continues the comment. The opening dashes cannot serve as the
    // closing ones too: "<!---->" ends at 7, but "<!--->" is still open.
    const struct {
        std::string input;
        int want; // offset after the comment; -1 for the end of the buffer
    } cases[] = {
        {"<!-- a -- b -->X", 15},
        {"<!-- x --!>X", 11},
        {"<!-- x -- >X", 11},
        {"<!DOCTYPE html>X", 15},
        {"<!-- never", -1},
        {"<?xml version=1?>X", 17},
        {"<!---->X", 7},
        {"<!-- a --x -->X", 14},
        {"<!--->X", -1},
        {"<!-->X", -1},
        {"<!>X", 3},
        {"<!-- ---!!-- >X", 14},
        {"<!x", -1},
    };
    for (const auto &c : cases) {
        const char *start = c.input.data();
        const char *end = start + c.input.size();
        const char *after = skip_sgml_comment(start, end);
        // An unclosed comment takes the rest of the buffer, so -1 in the table is replaced by the
        // input's size.
        EXPECT_EQ(after - start, c.want < 0 ? static_cast<long>(c.input.size()) : c.want) << c.input;
    }
}

TEST(SkipSgmlComment, LongRunsOfDashesAreLinear) {
    // Every "--" in the run reaches the same non-'>' byte; the scan must not restart at each.
    std::string text = "<!--" + std::string(1 << 20, '-') + "x-->Y";
    // No time limit is set, so a regression shows only as a test that hardly finishes: restarting
    // at each of the 2^20 dashes would cost about 2^39 steps.
    const char *after = skip_sgml_comment(text.data(), text.data() + text.size());
    EXPECT_EQ(*after, 'Y');
}

TEST_F(AttributeTest, PreformattedCharacters) {
    const struct {
        std::string input;
        int want, advance;
    } cases[] = {
        {"&Tab;", 9, 5},          {"&#65;", 65, 5},       {"&#x41;x", 65, 6}, {"&#1234567;", -1, 1},
        {"&#123456;", 123456, 9}, {"&#12345678;", -1, 1}, {"&amp;", -1, 1},   {"a", 'a', 1},
        {"&#;", -1, 1},           {"&Ta", -1, 1},         {"\xe9", 0xe9, 1},
    };
    for (const auto &c : cases) {
        int advance = 0;
        const int got = qd(c.input.data(), c.input.data() + c.input.size(), &advance);
        EXPECT_EQ(got, c.want) << c.input;
        // For rows wanting -1 the advance is not compared, so the 1 written there has no effect.
        if (c.want >= 0) {
            EXPECT_EQ(advance, c.advance) << c.input;
        }
    }
}

TEST(QdDeath, OutOfDataIsInternalError) {
    const char text[] = "x";
    // The statement runs in a child process, so the exit does not end the test program. The
    // pointer is the array's terminating NUL, a readable address, so the failure has to come from
    // the empty range and not from a bad read.
    EXPECT_EXIT(
        {
            int advance;
            qd(text + 1, text + 1, &advance);
        },
        ::testing::ExitedWithCode(127), "qd: out of data");
}

TEST(CollapseSpaces, BlanksAndRuns) {
    const struct {
        const char *input;
        int trim;
        const char *want;
    } cases[] = {
        {" a \t\n b  ", 1, "a b"},
        {" a \t\n b  ", 0, " a b "},
        {"\x01x\x01", 1, "x"},
        {"   ", 1, ""},
        {"", 1, ""},
        {"a\r\fb", 0, "a b"},
        {"\x0bv", 1, "\x0bv"},
    };
    for (const auto &c : cases) {
        // The collapsing is done in place, hence the writable copy. strcpy checks no length, so a
        // new row must fit in 32 bytes with its NUL.
        char buffer[32];
        std::strcpy(buffer, c.input);
        collapse_spaces(buffer, c.trim);
        EXPECT_STREQ(buffer, c.want) << c.input;
    }
    // Replacement is one for one without collapsing: five control characters become five blanks.
    char blanks[] = "a\x01\t\n\f\rb";
    blank_control_chars(blanks);
    EXPECT_STREQ(blanks, "a     b");
}

TEST(TextRuns, WhiteSpaceAndSinkCalls) {
    html_harness h;
    // Some literals are split before "b" because b is a hexadecimal digit and would otherwise be
    // absorbed into the preceding \x escape.
    const struct {
        std::string html;
        std::string trace;
    } cases[] = {
        {"a  b", "a b\n"},
        {"a\nb", "a b\n"},
        {"  hello", "hello\n"},
        {"a\t\t b ", "a b \n"},
        {"&amp", "&\n"},
        {"&unknown; &#65;", "&unknown; A\n"},
        {"a&lt;b&gt;", "a<b>\n"},
        {"a\x02\x03"
         "b",
         "a..b\n"},
        {"a\x0b"
         "b",
         "a.b\n"},
        {std::string("a\0b", 3), "a.b\n"},
        {"<3>", "<3>\n"},
        {"a <!-- x --> b", "a b\n"},
        {"a<!DOCTYPE html>b", "ab\n"},
        {"<a href=x\\>", "<a href=x\\>\n"},
        {"x<", "x<\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(h.parse(c.html), c.trace) << c.html;

    // The joined trace is the same for both inputs, so the separate calls are compared: two blanks
    // travel with the preceding text, a line feed becomes a call of its own. The exact lists also
    // rely on each parse starting with an empty recording.
    h.parse("a  b");
    EXPECT_EQ(h.recorder.calls, (std::vector<std::string>{"a ", "b"}));
    h.parse("a\nb");
    EXPECT_EQ(h.recorder.calls, (std::vector<std::string>{"a", " ", "b"}));
}

TEST(TextRuns, PlainTextKeepsTags) {
    html_harness h(html_harness::latin1, html_harness::latin1, true);
    EXPECT_EQ(h.parse("<b>x&amp;</b>", align_pre), "<b>x&amp;</b>\n");
}

TEST(TextRuns, Preformatted) {
    html_harness h;
    // Tabs advance to the next multiple of 8: after "a" that is 7 blanks, after "abcdefgh" a full
    // 8. The column restarts after a break, as the last row shows. A line break at the very start
    // is dropped, but a leading <br> is kept.
    const struct {
        std::string html;
        std::string trace;
    } cases[] = {
        {"a\tb", "a       b\n"},    {"abcdefgh\tb", "abcdefgh        b\n"},
        {"a&Tab;b", "a       b\n"}, {"a\r\n\r\nb", "a\n\nb\n"},
        {"a\n\n\nb", "a\n\n\nb\n"}, {"a\rb", "a\nb\n"},
        {"\r\nx", "x\n"},           {"a  b", "a  b\n"},
        {"  x", "  x\n"},           {"a<br>b", "a\nb\n"},
        {"<br>b", "\nb\n"},         {"a\fb", "a.b\n"},
        {"a&#10;b", "a\nb\n"},      {"a<br align=center>b\tc", "a\nb       c\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(h.parse(c.html, align_pre), c.trace) << c.html;
}

TEST(TextRuns, ConvertsThroughTheDocumentMap) {
    // The input is read as Latin-1 and written as UTF-8, so the raw byte and the reference must
    // both end as the same two bytes.
    html_harness h(html_harness::latin1, html_harness::utf8);
    EXPECT_EQ(h.parse("caf\xe9 &eacute;"), "caf\xc3\xa9 \xc3\xa9\n");
}

TEST(TextRuns, Utf8ByteOrderMarkAndWholeCharacters) {
    html_harness h(html_harness::utf8, html_harness::utf8);
    EXPECT_EQ(h.parse("\xef\xbb\xbfhi"), "hi\n");
    std::string run;
    for (int i = 0; i < 150; ++i) run += "\xc3\xa9";
    // With the leading "x" each two-byte character starts at an odd offset, so a cut at 256 would
    // fall inside the one at 255 and 256. The 301 bytes also force more than one call.
    run = "x" + run; // the characters start at an odd offset
    EXPECT_EQ(h.parse(run, align_pre), run + "\n");
    ASSERT_GT(h.recorder.calls.size(), 1u);
    for (const std::string &call : h.recorder.calls) {
        ASSERT_FALSE(call.empty());
        // A byte of the form 110xxxxx opens a two-byte character, so a call ending in one has lost
        // its second half. The check for an empty call comes first because back() needs at least
        // one character.
        EXPECT_NE(static_cast<unsigned char>(call.back()) & 0xe0, 0xc0) << "a character split between calls";
        EXPECT_LE(call.size(), 256u);
    }
}

TEST(TextRuns, BatchesAt256BytesInPreformattedText) {
    html_harness h;
    const std::string run(600, 'x');
    EXPECT_EQ(h.parse(run, align_pre), run + "\n");
    // 600 bytes make two full batches and a rest of 88. The line feed that ends the trace does not
    // appear among the recorded calls.
    EXPECT_EQ(h.recorder.calls,
              (std::vector<std::string>{std::string(256, 'x'), std::string(256, 'x'), std::string(88, 'x')}));
}

} // namespace
} // namespace norvo
