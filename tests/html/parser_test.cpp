// The parse loop driven into a recording sink: pairing and misnesting, hiding, the lookahead space,
// line and paragraph breaks, anchors, refresh, the element table's order, and the element stack with
// its barriers.
#include "html/parser.h"

#include <gtest/gtest.h>

#include <string>

#include "core/memory.h"
#include "html/elements_form.h"
#include "html/tokenizer.h"
#include "html_harness.h"

namespace norvo {
namespace {

using norvo_test::html_harness;

// Runs HTML strings through the parse loop and compares what the recorder saw with the expected
// trace, open entries and count check. The table tests go through html_harness::parse, which
// pushes a base entry and pops down to it again, so one harness can serve many rows. Later tests
// call html_parse_loop directly, so elements left open stay on the stack between calls and can be
// examined or changed. The harness sets the current context and the active recorder, and its
// destructor clears both, so two harnesses must not be alive at once.
struct trace_case {
    std::string html;
    std::string trace;
    std::string stack; // open entries above the base entry when the loop ended, top first
};

// The order matters: parse fills stack_at_end and consistent, so both are read after it. EXPECT
// rather than ASSERT lets one bad row report its three results, and the source text is printed
// because rows have no names.
void check(html_harness &h, const trace_case &c) {
    EXPECT_EQ(h.parse(c.html), c.trace) << c.html;
    EXPECT_EQ(h.stack_at_end, c.stack) << c.html;
    EXPECT_TRUE(h.consistent) << c.html;
}

TEST(ParseLoop, PairingAndMisnesting) {
    html_harness h;
    // The literals are split after \x01 because a hex escape takes as many hex digits as follow
    // it: "\x01" "a" is two characters, but "\x01a" would be the single character 0x1a.
    const trace_case cases[] = {
        {"<p>a<p>b", "\na\n\nb\n", "P"},
        {"<p><b>a<p>b", "\na\n\nb\n", "P"},
        {"<div><p>a</div>", "\na\n\n", ""},
        {"<b>a<p>b</b>c</p>", "a\n\nbc\n\n", ""},
        {"<b>a<p>b</b>c", "a\n\nbc\n", "P"},
        {"<li>a<li>b", "*\x01" "a\n*\x01" "b\n", "LI"},
        {"<li>a</li>b", "*\x01" "ab\n", "LI"},
        {"<b></b>", "", ""},
        {"<b><i>x</b>y", "xy\n", ""},
        {"</u></p>x", "x\n", ""},
        {"<h1>a<h2>b</h1>c", "\na\n\nb\n\nc\n", ""},
        {"<u><br>x</u>", "x\n", ""},
        {"<BlockQuote>x</blockquote>y", "\nx\n\ny\n", ""},
        {"<b><div>x</b>y", "xy\n", "DIV"},
    };
    for (const auto &c : cases) check(h, c);
}

// A second A closes the first, and relative URLs resolve against the harness's base URL. The title
// stands in for a link with no content, so T is written for "<a href=u title=T></a>" but not when
// y follows. The recorder opens {a ...} when text is written, so a link that writes nothing leaves
// no mark in the trace.
TEST(ParseLoop, Hyperlinks) {
    html_harness h;
    const trace_case cases[] = {
        {"<a href=x>a<a href=y>b</a>", "{a http://host/dir/x}a{/a}{a http://host/dir/y}b{/a}\n", ""},
        {"<a name=n>text</a>", "{0 n}text\n", ""},
        {"<a href=' /x '>y</a>", "{a http://host/x}y{/a}\n", ""},
        {"<a href=u title=T></a>", "{a http://host/dir/u}T{/a}\n", ""},
        {"<a href=u title=T> </A>z", "{a http://host/dir/u}T{/a} z\n", ""},
        {"<a href=u title=T></A >z", "z\n", ""},
        {"<a href=/raw/x title=T>y</a>", "{a http://host/raw/x}Ty{/a}\n", ""},
        {"<a href=u title=T>y</a>", "{a http://host/dir/u}y{/a}\n", ""},
        {"<a title=T></a>x", "x\n", ""},
    };
    for (const auto &c : cases) check(h, c);
}

// Where a space lands decides whether it is part of a link. In "x<a href=u> y</a>" it is written
// before the link opens, and in "<a href=u>x </a>y" after the link has closed.
TEST(ParseLoop, SpacesAroundTags) {
    html_harness h;
    const trace_case cases[] = {
        // The space before a start tag and the one after an end tag belong to the outer element.
        {"x <a href=u>y</a> z", "x {a http://host/dir/u}y{/a} z\n", ""},
        {"x<a href=u> y</a>", "x {a http://host/dir/u}y{/a}\n", ""},
        {"x<a href=u><b><b> y</a>", "x {a http://host/dir/u}y{/a}\n", ""},
        // A run of tags that reaches an end tag writes nothing ahead.
        {"x<a href=u><b></b> y</a>", "x{a http://host/dir/u} y{/a}\n", ""},
        {"<a href=u>x </a>y", "{a http://host/dir/u}x{/a} y\n", ""},
        {"<a href=u>x\n\t</a>y", "{a http://host/dir/u}x{/a} y\n", ""},
        {"x<b><b><b>y", "xy\n", "B B B"},
        {"<p> <b> x", "\nx\n", "B P"},
    };
    for (const auto &c : cases) check(h, c);
}

// BR breaks add up, so two of them give an empty line, but paragraph breaks merge: "<p><p><p>a"
// starts with a single break. A BR hidden by its style breaks nothing.
TEST(ParseLoop, LineBreaks) {
    html_harness h;
    const trace_case cases[] = {
        {"a<br>b", "a\nb\n", ""},          {"a<br><br>b", "a\n\nb\n", ""},
        {"a<br>x<br>b", "a\nx\nb\n", ""},  {"a<br><br style='display:none'>b", "a\nb\n", ""},
        {"a<br/><br />b", "a\n\nb\n", ""}, {"a<p>b</p>c", "a\n\nb\n\nc\n", ""},
        {"<p><p><p>a", "\na\n", "P"},
    };
    for (const auto &c : cases) check(h, c);
}

// Hidden text writes nothing, so a wholly hidden input has not even the closing line break in its
// trace. A script is still reported, with null when it has no src, and so is an id inside a TITLE.
// Comments count inside SCRIPT, where a commented end tag is passed over, but not inside STYLE,
// which ends at the first </style>.
TEST(ParseLoop, HidingContent) {
    html_harness h;
    const trace_case cases[] = {
        {"<script>if (a<b) x='</p>';</script>z", "{6 null}z\n", ""},
        {"<script src=x />y", "{6 x}y\n", "SCRIPT"},
        {"<SCRIPT>a</ScRiPt>b", "{6 null}b\n", ""},
        {"<script<b>x</script>y", "{6 null}y\n", ""},
        {"<title<br/>x", "", "TITLE"},
        {"<script><!-- </script> -->x</script>y", "{6 null}y\n", ""},
        {"<style>a<b>c</b><!--</style>-->d", "-->d\n", ""},
        {"<span style='display: none'>x</span>y", "y\n", ""},
        {"<span style='DISPLAY : NONE ; color:red'>x<b>z</b></span>y", "y\n", ""},
        {"<span style='display:nonesuch'>x</span>", "", ""},
        {"<noembed>x<b>y</b></noembed>z", "z\n", ""},
        {"<title>T</title>x", "x\n", ""},
        {"<title/>x", "x\n", "TITLE"},
        {"<title>a<p>b</title>c", "c\n", ""},
        {"<title><b id=i>x</title>", "{0 i}", ""},
        // The end tag of an element below the barrier does not reach it.
        {"<a href=u><noembed></a></noembed>x</a>y", "{a http://host/dir/u}x{/a}y\n", ""},
        {"<noframes>x</noframes>", "x\n", ""},
    };
    for (const auto &c : cases) check(h, c);
    // NOFRAMES is hidden when frames are on. The harness gave the context a pointer to these
    // options, so changing them between parses takes effect.
    h.options.frames = 1;
    check(h, {"<noframes>x</noframes>y", "y\n", ""});
}

TEST(ParseLoop, AnchorsFromIds) {
    html_harness h;
    // An id makes an anchor even on an unknown element such as foo, and a quoted id keeps its
    // space. The anchor of the last P comes after the paragraph's breaks, so a jump lands on the
    // new paragraph and not on the end of the old one.
    check(h, {"<b id=top>x</b><foo id=z>y</foo><p id='q r'>", "{0 top}x{0 z}y\n\n{0 q r}", "P"});
}

TEST(ParseLoop, OrdinaryTablesAndSelects) {
    // Without the table layout a TABLE is an ordinary element; a SELECT asks for the charset map and
    // is then read whole (while measuring, its form is not looked for: code 3 answers 0).
    html_harness h;
    check(h, {"<table><tr><td>a</td><td>b</td></tr></table>c", "\na b\n\nc\n", ""});
    check(h, {"<select><option>a</select>b", "{2}{3}[_]{1}b\n", ""});
}

TEST(ParseLoop, Refresh) {
    // With automatic refresh off the header becomes a visible link on a line of its own. With it
    // on, the request goes to the sink with the URL as written, here x.html, and nothing is shown.
    html_harness h;
    const char *head = "HTTP/1.1 200 OK\r\nRefresh: 5; url=x.html\r\n";
    EXPECT_EQ(h.parse("a", -1, head), "Refresh: {a http://host/dir/x.html}x.html{/a}\na\n");
    h.options.auto_refresh = 1;
    EXPECT_EQ(h.parse("a", -1, head), "{9 x.html 5}a\n");
    // A delay of 0 is raised to 1, and a header without a URL hands over null. The next row shows
    // that "url=" may be left out.
    EXPECT_EQ(h.parse("a", -1, "\nRefresh: 0\r\n"), "{9 null 1}a\n");
    EXPECT_EQ(h.parse("a", -1, "\nRefresh: 7; other.html\r\n"), "{9 other.html 7}a\n");
    // The view counts the delay in milliseconds: it stops at a day.
    EXPECT_EQ(h.parse("a", -1, "\nRefresh: 99999999999999\r\n"), "{9 null 86400}a\n");
    EXPECT_EQ(h.parse("a", -1, "\nRefresh: 86401\r\n"), "{9 null 86400}a\n");
    EXPECT_EQ(h.parse("a", -1, "\nRefresh: 86399\r\n"), "{9 null 86399}a\n");
    // Never to a program the browser would hand the URL to; relative URLs resolve first.
    EXPECT_EQ(h.parse("a", -1, "\nRefresh: 1; url=mailto:a@b\r\n"), "a\n");
    EXPECT_EQ(h.parse("a", -1, "\nRefresh: 1; url=telnet://h\r\n"), "a\n");
    EXPECT_EQ(h.parse("a", -1, "\nRefresh: 1; url=https://h/\r\n"), "{9 https://h/ 1}a\n");
    EXPECT_EQ(h.parse("a", -1, "\nRefresh: 1; url=mail.html\r\n"), "{9 mail.html 1}a\n");
    h.options.auto_refresh = 0;
    // Without a URL there is nothing to link to, so the header leaves no text when refresh is off.
    EXPECT_EQ(h.parse("a", -1, "\nRefresh: 5\r\n"), "a\n");
    EXPECT_EQ(h.parse("a", -1, "\nX: 5\r\n"), "a\n");
}

TEST(ElementTable, SeventyThreeRowsMovedToFrontWhenFound) {
    html_harness h;
    EXPECT_EQ(element_count, 73);
    // The lookup ignores case but needs the full length to match, which is why TAB below finds
    // nothing although TABLE begins with it. It reorders rows in the current context, so a harness
    // must be alive.
    const int table = find_element("table", 5);
    ASSERT_GE(table, 0);
    EXPECT_STREQ(element_table[table].name, "TABLE");
    EXPECT_EQ(h.context.row_order[0], table);
    EXPECT_EQ(h.context.row_order[1], 0); // SPAN moved down one place
    // A row among the first five stays where it is.
    const int b = find_element("B", 1);
    EXPECT_EQ(h.context.row_order[0], table);
    EXPECT_EQ(h.context.row_order[2], b);
    EXPECT_EQ(find_element("blink", 5), -1);
    EXPECT_EQ(find_element("TAB", 3), -1);
}

TEST(ParseContext, EndedContextLeavesNothingBehind) {
    {
        html_harness first;
        // This lookup disturbs the row order on purpose. Otherwise the check on the second harness
        // would pass even if the order were carried over.
        find_element("noframes", 8);
        first.parse("<b><i>");
        EXPECT_EQ(current_html, &first.context);
    }
    EXPECT_EQ(current_html, nullptr);
    html_harness second;
    EXPECT_EQ(second.context.row_order[0], 0); // a fresh order
    EXPECT_EQ(top_element(), second.root);
}

TEST(ElementStack, PushSharesTextsAndPopFreesThem) {
    html_harness h;
    element_state *e = push_element();
    // Sharing makes replacement delicate: set_element_text below must change this entry alone. If
    // it altered or freed the shared block, the root would lose its URL too.
    EXPECT_EQ(e->base_url, h.root->base_url); // the same block, not a copy
    EXPECT_EQ(e->protection, 0);
    EXPECT_EQ(e->name_length, 0);
    set_element_text(&e->base_url, share_text("http://other/"));
    EXPECT_STREQ(text_of(h.root->base_url), "http://host/dir/page.html");
    pop_element(e);
    EXPECT_EQ(top_element(), h.root);
}

TEST(ElementStack, CloseOpenElements) {
    html_harness h;
    // A null range is an empty document and must be accepted.
    html_parse_loop(nullptr, nullptr, norvo_test::record_text, norvo_test::record_break,
                    norvo_test::record_special, nullptr, nullptr);
    const std::string html = "<table><tr><td>a<b>b<i>";
    h.recorder.trace.clear();
    html_parse_loop(html.data(), html.data() + html.size(), norvo_test::record_text, norvo_test::record_break,
                    norvo_test::record_special, nullptr, nullptr);
    auto names = [] {
        std::string s;
        for (element_state *e = top_element(); e != stack_sentinel(); e = e->next)
            if (e->name_length) s += std::string(e->name, static_cast<std::size_t>(e->name_length)) + " ";
        return s;
    };
    ASSERT_EQ(names(), "i b td tr table ");
    // With 1 the top entry, i, is kept while b and td go. A name before the empty string is closed
    // along with what is above it. A name after it ends the walk and stays: in the next call tr
    // remains and i is closed.
    close_open_elements(1, {"TD", "TH", "", "TR", "TABLE"});
    EXPECT_EQ(names(), "i tr table ");
    close_open_elements(0, {"DT", "", "TR"});
    EXPECT_EQ(names(), "tr table ");
    // A TABLE stops the walk: nothing outside it is closed.
    close_open_elements(0, {"BODY"});
    EXPECT_EQ(names(), "tr table ");
    EXPECT_TRUE(open_counts_consistent());
}

// EXPECT_EXIT runs its block in a child process, so the exit does not end the test run. Each
// harness is built inside the block for the same reason: it lives and dies with the child.
TEST(ElementStackDeath, BadPopsAreInternalErrors) {
    EXPECT_EXIT(
        {
            html_harness h;
            pop_element(stack_sentinel());
        },
        ::testing::ExitedWithCode(127), "trying to free bad html element");
    EXPECT_EXIT(
        {
            html_harness h;
            pop_element(nullptr);
        },
        ::testing::ExitedWithCode(127), "trying to free bad html element");
    EXPECT_EXIT(
        {
            html_harness h;
            element_state *base = push_element();
            set_element_protection(base, unkillable);
            pop_element(base);
        },
        ::testing::ExitedWithCode(127), "trying to kill unkillable element");
    EXPECT_EXIT(handle_textarea(">"), ::testing::ExitedWithCode(127), "This should be never called");
}

TEST(ElementStack, CountsFollowBarriersInTheMiddle) {
    html_harness h;
    const std::string html = "<b><u><i>";
    html_parse_loop(html.data(), html.data() + html.size(), norvo_test::record_text, norvo_test::record_break,
                    norvo_test::record_special, nullptr, nullptr);
    // The stack is now i, u, b, root, top first, so this picks an entry in the middle. Changing
    // its protection has to keep the open counts right for the entries on both sides.
    element_state *u = top_element()->next;
    set_element_protection(u, barrier);
    EXPECT_TRUE(open_counts_consistent());
    // </b> cannot pass the barrier; </u> reaches it.
    const std::string more = "</b></u>";
    html_parse_loop(more.data(), more.data() + more.size(), norvo_test::record_text, norvo_test::record_break,
                    norvo_test::record_special, nullptr, nullptr);
    EXPECT_TRUE(open_counts_consistent());
    // Guards the name check below: had </b> passed the barrier, the root would be on top. The
    // variable u is not used again, since </u> has popped its entry.
    ASSERT_NE(top_element(), h.root);
    EXPECT_EQ(std::string(top_element()->name, 1), "b");
    element_state *b = top_element();
    set_element_protection(b, barrier);
    set_element_protection(h.root, unprotected);
    EXPECT_TRUE(open_counts_consistent());
    // Unlike an unkillable entry, a barrier may be popped, and the counts must still agree once it
    // is gone.
    pop_element(b);
    EXPECT_TRUE(open_counts_consistent());
}

} // namespace
} // namespace norvo
