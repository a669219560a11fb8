// The element handlers of text, blocks, lists and images: colour texts, fonts, headings and margins
// read off the entry a handler changed, and what lists, breaks, rules and images write.
#include "html/elements_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/format_options.h"
#include "data/colour_names.h"
#include "html/elements_list.h"
#include "html/parser.h"
#include "html/tokenizer.h"
#include "html_harness.h"

namespace norvo {
namespace {

using norvo_test::html_harness;

// A text that can't be read gives -1 and leaves the caller's colour alone. Three digits are
// doubled one by one, so "#abc" becomes 0xaabbcc, and the "#" may be missing. With a "#" in front
// a name no longer counts, so "#red" fails. Spelling follows the table: "LightGrey" and "gray" are
// found, "lightgray" and "grey" are not.
TEST(ColourText, NamesAndHexadecimalForms) {
    struct colour_case {
        const char *text;
        int result, colour;
    };
    const colour_case cases[] = {
        {"#abc", 0, 0xaabbcc},      {"abcdef", 0, 0xabcdef},      {"#ABCDEF", 0, 0xabcdef},
        {"LightGrey", 0, 0xd3d3d3}, {"lightgray", -1, 0x123456},  {"red", 0, 0xff0000},
        {"AliceBlue", 0, 0xf0f8ff}, {"yellowgreen", 0, 0x9acd32}, {"gray", 0, 0x808080},
        {"grey", -1, 0x123456},     {"#abcd", -1, 0x123456},      {"#ab", -1, 0x123456},
        {"#12345g", -1, 0x123456},  {"", -1, 0x123456},           {"#", -1, 0x123456},
        {"fff", 0, 0xffffff},       {"#red", -1, 0x123456},       {"1234567", -1, 0x123456},
    };
    for (const colour_case &c : cases) {
        // Set afresh for each case, so that a failing text is seen to have written nothing and a
        // result from the case before can't pass for this one.
        int colour = 0x123456;
        EXPECT_EQ(parse_colour_text(c.text, &colour), c.result) << c.text;
        EXPECT_EQ(colour, c.colour) << c.text;
    }
}

TEST(ColourText, EveryNameOfTheTableIsFound) {
    for (const colour_name_row &row : colour_name_table) {
        std::string upper = row.name;
        // Subtracting 32 turns ASCII small letters into capitals without asking the locale.
        // Looking the name up in capitals shows that the case of the letters doesn't matter.
        for (char &c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        int colour = -1;
        EXPECT_EQ(parse_colour_text(upper.c_str(), &colour), 0) << row.name;
        EXPECT_EQ(colour, row.rgb) << row.name;
    }
}

// Runs a handler on a new entry the way the parse loop does (the entry is pushed first unless the
// element is empty) and gives the top entry's numbers afterwards.
struct probe {
    // Plain copies of the entry's numbers, because the entry itself is popped before the caller
    // looks at them.
    int text_flags, foreground, font_size, baseline_shift, alignment, left_margin, right_margin, list_depth,
        item_counter, list_style, hidden;
};

// With push set, the handler changes a second entry that starts from what setup put into the base,
// so tests can tell inherited values from new ones. Without it the handler works on the base
// itself.
probe run_handler(html_harness &h, const std::string &tag, element_handler handler, bool push = true,
                  const std::function<void(element_state *)> &setup = nullptr) {
    // Receives the start of the attributes inside the tag's own text, so the tag must live until
    // the handler has returned.
    const char *attributes = nullptr;
    EXPECT_EQ(scan_tag(tag.data(), tag.data() + tag.size(), nullptr, nullptr, &attributes, nullptr), 0)
        << tag;
    // The trace then holds just what this handler writes. A test must compare it before its next
    // call, which clears it again.
    h.recorder.trace.clear();
    // No parse is running here to supply the output functions, so they are set by hand; handlers
    // such as the one for SUP write text through them.
    h.context.text = norvo_test::record_text;
    h.context.line_break = norvo_test::record_break;
    h.context.special = norvo_test::record_special;
    element_state *base = push_element();
    // This must come before the push, since the new entry takes its values from the base at that
    // moment.
    if (setup) setup(base);
    if (push) push_element();
    handler(attributes);
    const element_state *t = top_element();
    // The values are matched to the fields by position and all are int, so a swapped pair would
    // still compile and fill the wrong fields.
    probe p{t->text_flags,   t->foreground, t->font_size,    t->baseline_shift, t->alignment, t->left_margin,
            t->right_margin, t->list_depth, t->item_counter, t->list_style,     t->hidden};
    while (top_element() != base) pop_element(top_element());
    // The loop above stops at the base, which is popped here on its own once any protection is
    // lifted. The stack is then as deep as before the call, so one harness can serve many calls.
    if (base->protection) set_element_protection(base, unprotected);
    pop_element(base);
    return p;
}

// A signed size counts from 3: "+1" gives 4 and "-1" gives 2. Results are held to 1 through 7,
// also for a number too long for a 32-bit int. A size without digits leaves 3.
TEST(FontHandler, SizeSignsAndLimits) {
    html_harness h;
    struct size_case {
        const char *tag;
        int size;
    };
    const size_case cases[] = {
        {"<font size=+9>", 7}, {"<font size=-5>", 1}, {"<font size=abc>", 3}, {"<font size=+>", 3},
        {"<font size=5>", 5},  {"<font size=+1>", 4}, {"<font size=0>", 1},   {"<font size=99999999999>", 7},
        {"<font size=>", 3},   {"<font size=-1>", 2},
    };
    for (const size_case &c : cases) EXPECT_EQ(run_handler(h, c.tag, handle_font).font_size, c.size) << c.tag;
}

// The text colour needs colour_mode 1 and the background needs 2. The mode stays set in the
// harness, so the order of these checks matters.
TEST(FontHandler, ColourOnlyWithAColourLevel) {
    html_harness h;
    EXPECT_EQ(run_handler(h, "<font color=red>", handle_font).foreground, 0);
    h.options.colour_mode = 1;
    EXPECT_EQ(run_handler(h, "<font color=red>", handle_font).foreground, 0xff0000);
    // This name is not in the colour table, so the foreground stays 0 although colours are on.
    EXPECT_EQ(run_handler(h, "<font color=lightgray>", handle_font).foreground, 0);
    int colour = 7;
    // The text starts with the blank after the tag name, the same place where scan_tag leaves the
    // attributes in run_handler. At mode 1 the attribute is refused with -1.
    EXPECT_EQ(bgcolor_attribute(" bgcolor=red>", &colour), -1);
    h.options.colour_mode = 2;
    EXPECT_EQ(bgcolor_attribute(" bgcolor=red>", &colour), 0);
    EXPECT_EQ(colour, 0xff0000);
}

TEST(TextFlags, FlagsInvertSupAndSub) {
    html_harness h;
    EXPECT_EQ(run_handler(h, "<b>", handle_bold).text_flags, text_bold);
    EXPECT_EQ(run_handler(h, "<em>", handle_italic).text_flags, text_italic);
    EXPECT_EQ(run_handler(h, "<s>", handle_underline).text_flags, text_underline);
    EXPECT_EQ(run_handler(h, "<tt>", handle_fixed).text_flags, text_fixed);
    // Two different colours show that inverting exchanges them: the old background 0x222222
    // arrives as the foreground.
    const probe inverted = run_handler(h, "<invert>", handle_invert, true, [](element_state *e) {
        e->foreground = 0x111111, e->background = 0x222222;
    });
    EXPECT_EQ(inverted.text_flags, text_inverted);
    EXPECT_EQ(inverted.foreground, 0x222222);
    const probe sup = run_handler(h, "<sup>", handle_sup);
    EXPECT_EQ(h.recorder.trace, "^");
    EXPECT_EQ(sup.font_size, 1);
    EXPECT_EQ(sup.baseline_shift, 1);
    // A superscript inside a superscript stays at a shift of 1; the shifts don't add up to 2.
    EXPECT_EQ(run_handler(h, "<sup>", handle_sup, true, [](element_state *e) { e->baseline_shift = 1; })
                  .baseline_shift,
              1);
    const probe sub = run_handler(h, "<sub>", handle_sub);
    EXPECT_EQ(h.recorder.trace, "_");
    EXPECT_EQ(sub.baseline_shift, -1);
}

// From H2 on the indent is twice the level less two: H3 gets 2, H4 gets 4, H6 gets 8. Right
// alignment moves it to the right margin, justify puts it on both sides and centring drops it. H1
// is centred whatever its align says, and an unknown word such as "middle" counts as left.
TEST(BlockHandlers, HeadingsAlignAndIndent) {
    html_harness h;
    auto margins = [](int l, int r) {
        // Captured by value, since l and r are gone by the time run_handler calls the function.
        return [l, r](element_state *e) { e->left_margin = l, e->right_margin = r; };
    };
    struct heading_case {
        const char *tag;
        element_handler handler;
        int alignment, left, right;
    };
    const heading_case cases[] = {
        {"<h1 align=left>", handle_h1, align_centre, 0, 0},
        {"<h2>", handle_h2, align_left, 0, 0},
        {"<h4>", handle_h4, align_left, 4, 0},
        {"<h6>", handle_h6, align_left, 8, 0},
        {"<h3 align=right>", handle_h3, align_right, 0, 2},
        {"<h5 align=justify>", handle_h5, align_justify, 6, 6},
        {"<h4 align=center>", handle_h4, align_centre, 0, 0},
        {"<h4 align=middle>", handle_h4, align_left, 4, 0},
    };
    for (const heading_case &c : cases) {
        // Starting from margins of 3 shows that a heading replaces the margins it finds and
        // doesn't add to them.
        const probe p = run_handler(h, c.tag, c.handler, true, margins(3, 3));
        EXPECT_EQ(p.alignment, c.alignment) << c.tag;
        EXPECT_EQ(p.left_margin, c.left) << c.tag;
        EXPECT_EQ(p.right_margin, c.right) << c.tag;
    }
    // Preformatted text keeps a trace of its surroundings: margins of 4 shrink to 1 instead of
    // vanishing.
    const probe pre = run_handler(h, "<pre>", handle_pre, true, margins(4, 4));
    EXPECT_EQ(pre.alignment, align_pre);
    EXPECT_EQ(pre.left_margin, 1);
    EXPECT_EQ(pre.right_margin, 1);
    EXPECT_EQ(pre.text_flags, text_fixed);
    // Two ways lead to wrapped preformatted text: the class, found here as the second word of the
    // list, and a wrap setting inherited from outside.
    EXPECT_EQ(run_handler(h, "<pre class='x bz_comment'>", handle_pre).alignment, align_pre_wrap);
    EXPECT_EQ(run_handler(h, "<pre>", handle_pre, true, [](element_state *e) { e->wrap = 1; }).alignment,
              align_pre_wrap);
    EXPECT_EQ(run_handler(h, "<pre>", handle_pre, true, margins(1, 3)).right_margin, 0);
    // ADDRESS adds 1 to the inherited margin and BLOCKQUOTE adds 2, while CENTER clears it.
    EXPECT_EQ(run_handler(h, "<address>", handle_address, true, margins(2, 0)).left_margin, 3);
    EXPECT_EQ(run_handler(h, "<blockquote>", handle_blockquote, true, margins(2, 0)).left_margin, 4);
    EXPECT_EQ(run_handler(h, "<center>", handle_center, true, margins(2, 2)).left_margin, 0);
}

// A class can set the alignment, the fixed font or hiding. An explicit align wins over the
// alignment from the class but leaves the font fixed. For DIV a class may be one word among
// several; for SPAN "blob-code-inner" must be the whole value.
TEST(BlockHandlers, DivAndSpanClasses) {
    html_harness h;
    struct class_case {
        const char *tag;
        int alignment, flags, hidden;
    };
    const class_case cases[] = {
        {"<div class=commit-msg>", align_pre, text_fixed, 0},
        {"<div class=pre>", align_pre, text_fixed, 0},
        {"<div class=diff-line>", align_pre, text_fixed, 0},
        {"<div class=DIFF-VIEW>", align_left, 0, 0},
        {"<div class=diffbar-x>", align_left, 0, 0},
        {"<div class='a plain-text-white-space'>", align_pre_wrap, text_fixed, 0},
        {"<div class=bz_extra_private_groups>", align_left, 0, 1},
        {"<div class=pre align=right>", align_right, text_fixed, 0},
        {"<span class=blob-code-inner>", align_pre, text_fixed, 0},
        {"<span class='blob-code-inner x'>", align_left, 0, 0},
    };
    for (const class_case &c : cases) {
        // The second character tells "<div" from "<span" and so picks the handler.
        const probe p = run_handler(h, c.tag, c.tag[1] == 'd' ? handle_div : handle_span);
        EXPECT_EQ(p.alignment, c.alignment) << c.tag;
        EXPECT_EQ(p.text_flags, c.flags) << c.tag;
        EXPECT_EQ(p.hidden, c.hidden) << c.tag;
    }
}

TEST(BlockHandlers, NestingMarginsStayUsable) {
    // Two hundred nested BLOCKQUOTEs in an 80-cell page leave the text a third of the width.
    html_harness h;
    std::string page;
    for (int i = 0; i < 200; ++i) page += "<blockquote>";
    page += "x";
    h.parse(page);
    const probe p = run_handler(h, "<blockquote>", handle_blockquote, true,
                                [](element_state *e) { e->left_margin = 52; });
    // 52 + 2 would be 54, but the margin stops at two thirds of the page: 80 * 2 / 3 = 53.
    EXPECT_EQ(p.left_margin, 53);
    // A margin already past the limit is pulled back to it. The entry's width of 0 does not turn
    // the limit into 0, even inside a table.
    h.context.table_depth = 1;
    EXPECT_EQ(
        run_handler(h, "<ul>", handle_ul, true, [](element_state *e) { e->left_margin = 60, e->width = 0; })
            .left_margin,
        53);
}

// UL indents by 2 at the outer level and by 3 when nested; OL by nothing and by 1. UL types ignore
// case, but for OL the case picks the style: "a" is 2 and "A" is 3. An unknown type gives style 1,
// and a start without digits counts from 1.
TEST(ListHandlers, MarginsStylesAndCounters) {
    html_harness h;
    struct list_case {
        const char *tag;
        element_handler handler;
        int depth_before, left_before;
        // Style numbers are shared by both kinds of list and mean different markers: 2 is "o" in a
        // UL and small letters in an OL. A counter of 0 stands for a bullet, which is why UL sets
        // it.
        int left, style, counter;
    };
    const list_case cases[] = {
        {"<ul>", handle_ul, 0, 0, 2, 1, 0},
        {"<ul type=SQUARE>", handle_ul, 0, 0, 2, 3, 0},
        {"<ul type=circle>", handle_ul, 1, 2, 5, 2, 0},
        {"<ul type=disc>", handle_ul, 0, 0, 2, 2, 0},
        {"<ul type=x>", handle_ul, 0, 60, 53, 1, 0},
        {"<ol>", handle_ol, 0, 0, 0, 1, 1},
        {"<ol start=9 type=a>", handle_ol, 1, 4, 5, 2, 9},
        {"<ol type=A start=0>", handle_ol, 0, 0, 0, 3, 0},
        {"<ol type=i start=x>", handle_ol, 0, 0, 0, 4, 1},
        {"<ol type=I>", handle_ol, 0, 0, 0, 5, 1},
        {"<ol type=R>", handle_ol, 0, 0, 0, 5, 1},
        {"<ol type=B>", handle_ol, 0, 0, 0, 1, 1},
    };
    for (const list_case &c : cases) {
        const probe p = run_handler(h, c.tag, c.handler, true, [&](element_state *e) {
            e->list_depth = c.depth_before, e->left_margin = c.left_before;
        });
        EXPECT_EQ(p.left_margin, c.left) << c.tag;
        EXPECT_EQ(p.list_style, c.style) << c.tag;
        EXPECT_EQ(p.item_counter, c.counter) << c.tag;
        EXPECT_EQ(p.list_depth, c.depth_before + 1) << c.tag;
        EXPECT_EQ(p.alignment, align_left) << c.tag;
    }
}

TEST(ListHandlers, ItemMarkers) {
    html_harness h;
    // The traces are cut after "\x01" where a hexadecimal digit follows, because the escape would
    // otherwise swallow it: "\x01a" is one character.
    struct marker_case {
        const char *html, *trace;
    };
    // The no-break space shows as byte 1.
    const marker_case cases[] = {
        {"<ol start=9><li>a<li>b</ol>", "\x01"
                                        "9.\x01"
                                        "a\n10.\x01"
                                        "b\n"},
        {"<ol start=0><li>x</ol>", "*\x01x\n"},
        {"<ol type=a start=26><li>z<li>a</ol>", "\x01z.\x01z\n\x01"
                                                "a.\x01"
                                                "a\n"},
        {"<ol type=a><li value=0>x</ol>", "\x01z.\x01x\n"},
        {"<ol type=A start=2><li>b</ol>", "\x01"
                                          "B.\x01"
                                          "b\n"},
        {"<ol type=I start=1999><li>y</ol>", "MIM.\x01y\n"},
        {"<ol type=i start=49><li>y<li value=0>z<li value=4000>w</ol>", "il.\x01y\no.\x01z\n---.\x01w\n"},
        {"<ol type=r start=3888><li>y</ol>", "mmmdccclxxxviii.\x01y\n"},
        {"<ul type=square><li>a</ul>", "+\x01"
                                       "a\n"},
        {"<ul type=circle><li>a</ul>", "o\x01"
                                       "a\n"},
        {"<menu><li>a</menu><dir><li>b</dir>", "*\x01"
                                               "a\n*\x01"
                                               "b\n"},
        {"<ul><li>a<ul><li>b</ul></ul>", "*\x01"
                                         "a\n*\x01"
                                         "b\n"},
    };
    // A one-character number gets a no-break space in front, so "9." lines up with "10.". Letters
    // start over after z: 27 is "a" and 0 is "z". Roman numbers allow long subtractions, so 1999
    // is M and IM; 0 gives "o" and 4000 gives "---". An OL that starts at 0 shows a bullet in its
    // default style.
    for (const marker_case &c : cases) EXPECT_EQ(h.parse(c.html), c.trace) << c.html;
}

// The item's margin grows by the length of its marker, final no-break space included, so that
// wrapped lines start under the text. A bullet takes 2 cells.
TEST(ListHandlers, ItemMarginsFollowTheMarker) {
    html_harness h;
    auto list = [](int style, int counter) {
        return [style, counter](element_state *e) { e->list_style = style, e->item_counter = counter; };
    };
    EXPECT_EQ(run_handler(h, "<li>", handle_li, true, list(1, 0)).left_margin, 2);
    EXPECT_EQ(run_handler(h, "<li>", handle_li, true, list(1, 9)).left_margin, 4);   // "`9.`"
    EXPECT_EQ(run_handler(h, "<li>", handle_li, true, list(1, 10)).left_margin, 4);  // "10.`"
    // 100 is 3 * 26 + 22, and the 22nd letter is v.
    EXPECT_EQ(run_handler(h, "<li>", handle_li, true, list(2, 100)).left_margin, 4); // "`v.`"
    EXPECT_EQ(run_handler(h, "<li>", handle_li, true, list(4, 8)).left_margin, 6);   // "viii.`"
}

TEST(ListHandlers, DefinitionLists) {
    html_harness h;
    // A compact list drops the blank lines around itself and between terms, but terms and
    // definitions still start on lines of their own. On DT the word changes nothing for the list's
    // blank lines.
    EXPECT_EQ(h.parse("<dl compact><dt>a<dd>b</dl>c"), "a\nb\nc\n");
    EXPECT_EQ(h.parse("<dl><dt>a<dd>b<dt>c</dl>d"), "\na\nb\n\nc\n\nd\n");
    EXPECT_EQ(h.parse("<dl><dt compact>a<dd>b</dl>"), "\na\nb\n\n");
    // Called without the push, so the handler works on the very entry that holds the indent. The
    // result is that indent of 2 plus 8.
    const probe dd =
        run_handler(h, "<dd>", handle_dd, false, [](element_state *e) { e->definition_indent = 2; });
    EXPECT_EQ(dd.left_margin, 10);
    // A nested list moves 5 cells further in: 2 + 5 = 7.
    const probe nested = run_handler(h, "<dl>", handle_dl, true,
                                     [](element_state *e) { e->list_depth = 1, e->left_margin = 2; });
    EXPECT_EQ(nested.left_margin, 7);
    EXPECT_EQ(nested.list_depth, 2);
}

TEST(LineHandlers, BreaksAndRules) {
    html_harness h;
    EXPECT_EQ(h.parse("a<br><br>b"), "a\n\nb\n");
    EXPECT_EQ(h.parse("a<br>x<br>b"), "a\nx\nb\n");
    // A TITLE closed within its own tag must not swallow the text that follows it.
    EXPECT_EQ(h.parse("<title/>shown"), "shown\n");
    // The rule is written between clipping on and off (special code 8).
    EXPECT_EQ(h.parse("<hr size=2 width=50%>"), "\n{8}" + std::string(40, '\xcd') + "{8}\n\n");
    // Without a percent sign the width is in pixels, and 70 of them come out as 10 cells. In the
    // case before, 50% of 80 cells is 40.
    EXPECT_EQ(h.parse("<hr size=1 width=70>"), "\n{8}" + std::string(10, '\xc4') + "{8}\n\n");
    EXPECT_EQ(h.parse("<hr>"), "\n{8}" + std::string(76, '\xcd') + "{8}\n\n");
    // A negative width is ignored and gives the default of 76 cells, 4 less than the page. Size 0
    // draws the same line as size 1.
    EXPECT_EQ(h.parse("<hr size=0 width=-3>"), "\n{8}" + std::string(76, '\xc4') + "{8}\n\n");
}

TEST(LinkHandlers, AnchorsBaseAndObjects) {
    html_harness h;
    EXPECT_EQ(h.parse("<a name=x>text</a>"), "{0 x}text\n");
    EXPECT_EQ(h.parse("<a href=' /x '>go</a>"), "{a http://host/x}go{/a}\n");
    EXPECT_EQ(h.parse("<base href=/b/><a href=c>go</a>"), "{10}{a http://host/b/c}go{/a}\n");
    EXPECT_EQ(h.parse("<embed src=movie.mpg>"), "{a http://host/dir/movie.mpg}[EMBED]{/a}\n");
    // The codebase comes before the page's address when the data is resolved, and the content of
    // OBJECT is still shown after the link.
    EXPECT_EQ(h.parse("<object codebase=/o/ data=m.swf>alt</object>"),
              "{a http://host/o/m.swf}[OBJ]{/a}\nalt\n");
    EXPECT_EQ(h.parse("<embed src=android-app:x>"), "");
    EXPECT_EQ(h.parse("<body onload=x>"), "{6 null}");
}

// A filled alt text wins over both options, and an empty one gives way to the title. File names
// lose the path and what follows "?" or "&". An image inside a link gets a text even with images
// off, since the link would otherwise have nothing to show. ISMAP adds the point "?0,0" to the
// link's address.
TEST(ImageHandler, TextsUnderEachOption) {
    html_harness h;
    struct image_case {
        int images, names;
        const char *html, *trace;
    };
    const image_case cases[] = {
        {0, 0, "<img src=a.gif>", ""},
        {1, 0, "<img src=a.gif>", "[IMG]"},
        {1, 1, "<img src=a.gif>", "[a.gif]"},
        {1, 1, "<img src=/p/x.png?s=1&t=2>", "[x.png]"},
        {1, 1, "<img src=/p/y.png&t=2>", "[y.png]"},
        {0, 0, "<img src=a.gif alt=Logo>", "Logo"},
        {0, 0, "<img src=a.gif alt='' title=T>", "T"},
        {1, 1, "<img data-src=lazy src=/real.png alt=''>", "[real.png]"},
        {1, 1, "<img>", "[IMG]"},
        {0, 0, "<a href=/m><img src=i.png></a>", "{a http://host/m}[IMG]{/a}"},
        {0, 0, "<a href=/m><img ismap src=i.png></a>", "{a http://host/m?0,0}[ISMAP]{/a}"},
        {0, 1, "<a href=/m><img src=i.png></a>", "{a http://host/m}[i.png]{/a}"},
        {0, 0, "<img usemap=#m src=i.png>", "{a MAP@http://host/dir/page.html#m}[USEMAP]{/a}"},
        {0, 0, "<img usemap=maps.html#m>", "{a MAP@http://host/dir/maps.html#m}[USEMAP]{/a}"},
    };
    for (const image_case &c : cases) {
        // Both options are set for each case because the harness, and with it the options, is
        // shared by all of them.
        h.options.images = c.images;
        h.options.image_names = c.names;
        std::string trace = h.parse(c.html);
        // Cases that show something end with a line end, which the table leaves out. The test for
        // empty comes first, as back() on an empty string is undefined.
        if (!trace.empty() && trace.back() == '\n') trace.pop_back();
        EXPECT_EQ(trace, c.trace) << c.html << " images " << c.images << " names " << c.names;
    }
}

TEST(TableFallback, CellsAreSeparatedBySpaces) {
    html_harness h;
    EXPECT_EQ(h.parse("<table><tr><td>a<td>b<tr><th>c</table>"), "\na b\nc\n\n");
    // Cells outside a table are separated in the same way, even with a B still open between them.
    EXPECT_EQ(h.parse("<td>a<b><td>b"), "a b\n");
}

} // namespace
} // namespace norvo
