// The line renderer and the formatted document, on small fixtures whose lines were worked out by hand
// from the wrapping, alignment and entry rules; and on every fixture the invariants that measuring and
// writing a part take the same space and that every entry cell lies inside its line.
#include "html/renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/codepages.h"
#include "core/memory.h"
#include "html/document.h"
#include "html/parser.h"
#include "html/search_index.h"
#include "html/shared_text.h"

namespace norvo {
namespace {

// Formats small HTML strings into real documents and compares the finished lines, link cells,
// anchors and attributes with values worked out by hand. Most tests build their settings with
// options_for, change a few and hand them to formatted, which formats in its constructor and frees
// the document in its destructor. The measuring tests instead open the context and the rendering
// by hand, because they need a pass that has no document. The remaining tests cover code-page
// choice, refresh, comparison of options, the search text and framesets.
format_options options_for(int width) {
    init_utf8_codepage_index();
    // Zeroed first, so margin, numbering, markers, frames and automatic refresh are off until a
    // test turns them on.
    format_options o{};
    o.view_width = width;
    o.view_height = 25;
    // Both pages are the same table row, so these fixtures need no conversion between character
    // sets.
    o.output_codepage = o.assumed_codepage = 1;
    o.text_colour = 0xaaaaaa;
    o.link_colour = 0xffffff;
    return o;
}

// Owns the document. Copying is deleted because two owners would free it twice.
struct formatted {
    formatted_document *d;
    explicit formatted(const std::string &html, const format_options &o, const char *head = nullptr) {
        d = new_formatted_document(&o);
        // Callers mostly pass literals, so html is a temporary that ends with the declaration.
        // What a test reads later has to come from the document and not from this range.
        format_document("http://host/dir/page.html", head, html.data(), html.data() + html.size(), d, 0);
    }
    ~formatted() { free_formatted_document(d); }
    formatted(const formatted &) = delete;
    formatted &operator=(const formatted &) = delete;

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (int y = 0; y < d->line_count; ++y) {
            std::string s;
            // line_char reads packed and unpacked lines alike. The cast to char suits the
            // single-byte output page used here.
            for (int x = 0; x < d->lines[y].length; ++x) s += static_cast<char>(line_char(d->lines[y], x));
            out.push_back(s);
        }
        return out;
    }
    // "x-x2,y" runs of an entry's cells.
    std::string cells(int link) const {
        const doc_link &l = d->links[link];
        std::string s;
        // There is no step in the loop head because c moves on by a whole run at the bottom. Since
        // n starts at 1, it always advances. Cells (3,0) (4,0) (5,0) (0,1) (1,1) (2,1) give "3-5,0
        // 0-2,1".
        for (int c = 0; c < l.cell_count;) {
            int n = 1;
            while (c + n < l.cell_count && l.cells[c + n].y == l.cells[c].y &&
                   l.cells[c + n].x == l.cells[c].x + n)
                ++n;
            if (!s.empty()) s += " ";
            s += std::to_string(l.cells[c].x) + "-" + std::to_string(l.cells[c].x + n - 1) + "," +
                 std::to_string(l.cells[c].y);
            c += n;
        }
        return s;
    }
};

using lines_t = std::vector<std::string>;

// The widths sit right at the limits. "aaa bbb" is 7 columns, so it fits at 7 and is split at 6,
// and "aaa bbb ccc" is exactly 11.
TEST(Renderer, WrapsAtSeveralWidths) {
    const struct {
        int width;
        std::string html;
        lines_t want;
    } cases[] = {
        {7, "aaa bbb ccc ddd", {"aaa bbb", "ccc ddd"}},
        {6, "aaa bbb ccc ddd", {"aaa", "bbb", "ccc", "ddd"}},
        {11, "aaa bbb ccc ddd", {"aaa bbb ccc", "ddd"}},
        {80, "aaa bbb ccc ddd", {"aaa bbb ccc ddd"}},
        // A word longer than the width stays on its line; the next space right of the edge breaks.
        {5, "a verylongword b", {"a", "verylongword", "b"}},
        {5, "verylongword", {"verylongword"}},
        // A line loses the one space it ends in.
        {80, "abc <br>def", {"abc", "def"}},
        // A wrap that moves nothing to the next line makes the following line break disappear.
        {7, "aaa bbb <br>ccc", {"aaa bbb", "ccc"}},
        {80, "a<br><br>b", {"a", "", "b"}},
        {80, "<p>a<p>b", {"a", "", "b"}},
    };
    for (const auto &c : cases) {
        formatted f(c.html, options_for(c.width));
        EXPECT_EQ(f.lines(), c.want) << c.html << " at width " << c.width;
    }
}

TEST(Renderer, MarginsIndentEveryLine) {
    format_options o = options_for(12);
    // The margin counts on both sides: two blanks are written on the left and two columns stay
    // free on the right. With ccc the first line would reach column 13, past the limit of 10, so
    // ccc wraps.
    o.margin = 2;
    formatted f("aaa bbb ccc", o);
    // Room 12 - 2 = 10 on the right: "aaa bbb" reaches column 9.
    EXPECT_EQ(f.lines(), (lines_t{"  aaa bbb", "  ccc"}));
}

TEST(Renderer, CentresAndRightAlignsWithEntryCells) {
    {
        // The BR only sets the alignment here and leaves no empty line at the top. Centring puts
        // the text at (10 - 2) / 2 = 4.
        formatted f("<br align=center>ab", options_for(10));
        EXPECT_EQ(f.lines(), (lines_t{"    ab"}));
    }
    {
        formatted f("<br align=right><a href=x>ab</a>", options_for(10));
        EXPECT_EQ(f.lines(), (lines_t{"        ab"}));
        ASSERT_EQ(f.d->link_count, 1);
        // Aligning happens after the text was placed, so the entry's cells must move with it: from
        // 0-1 by 10 - 2 = 8 columns to 8-9. Otherwise the link would answer at the wrong place.
        EXPECT_EQ(f.cells(0), "8-9,0");
    }
    {
        formatted f("<br align=center><a name=n></a>ab", options_for(10));
        ASSERT_NE(f.d->anchors, nullptr);
        // The anchor was set at column 0, before the text, and has to follow the line when it is
        // shifted by 4.
        EXPECT_EQ(f.d->anchors->column, 4);
        EXPECT_EQ(f.d->anchors->line, 0);
    }
}

TEST(Renderer, NumberedEntries) {
    format_options o = options_for(80);
    o.numbered_links = 1;
    formatted f("<a href=x>go</a> <a href=y>on</a>", o);
    EXPECT_EQ(f.lines(), (lines_t{"[1]go [2]on"}));
    ASSERT_EQ(f.d->link_count, 2);
    // The number is not part of the entry. "[1]" takes columns 0-2 and go 3-4, then after a space
    // "[2]" takes 6-8 and on 9-10.
    EXPECT_EQ(f.cells(0), "3-4,0");
    EXPECT_EQ(f.cells(1), "9-10,0");
    EXPECT_EQ(f.d->links[0].number, 1);
    EXPECT_STREQ(f.d->links[1].url, "http://host/dir/y");
}

TEST(Renderer, BrailleMarkersBeforeHyperlinks) {
    format_options o = options_for(80);
    o.braille_markers = 1;
    formatted f("a <a href=x>go</a>", o);
    EXPECT_EQ(f.lines(), (lines_t{"a ~go"}));
    ASSERT_EQ(f.d->link_count, 1);
    // The marker stands at column 2, outside the entry, just as a link number does.
    EXPECT_EQ(f.cells(0), "3-4,0");
    o.numbered_links = 1; // numbers win over markers
    formatted g("a <a href=x>go</a>", o);
    EXPECT_EQ(g.lines(), (lines_t{"a [1]go"}));
}

TEST(Renderer, EntriesJoinOnlyWhenEverythingMatches) {
    {
        formatted f("<a href=x>a</a><a href=x>b</a>", options_for(80));
        // Two A elements with the same URL and attributes touch, so they become one entry. In the
        // next block the target alone differs, and that is enough to keep them apart.
        ASSERT_EQ(f.d->link_count, 1);
        EXPECT_EQ(f.cells(0), "0-1,0");
    }
    {
        formatted f("<a href=x>a</a><a href=x target=t>b</a>", options_for(80));
        ASSERT_EQ(f.d->link_count, 2);
        EXPECT_EQ(f.cells(1), "1-1,0");
        EXPECT_STREQ(f.d->links[1].target, "t");
    }
    {
        // A wrapped entry keeps its cells on both lines; the space at the break is not one of them.
        formatted f("xx <a href=u>aaa bbb</a>", options_for(7));
        EXPECT_EQ(f.lines(), (lines_t{"xx aaa", "bbb"}));
        ASSERT_EQ(f.d->link_count, 1);
        EXPECT_EQ(f.cells(0), "3-5,0 0-2,1");
        // Stored as one run per line; the cells still come in the order they were placed.
        const doc_link &l = f.d->links[0];
        EXPECT_EQ(l.cells.count, 2);
        EXPECT_EQ(l.cell_count, 6);
        // Indexing counts cells, not runs: 2 is the last cell of the first run, at column 5, and 3
        // is the first cell of the second run, on the next line.
        EXPECT_EQ(l.cells[2].x, 5);
        EXPECT_EQ(l.cells[3].x, 0);
        EXPECT_EQ(l.cells[3].y, 1);
        EXPECT_EQ(link_at_position(f.d, 4, 0), &f.d->links[0]);
        // Column 6 is where the space at the break would have been. The line ends at column 5, so
        // no entry answers there.
        EXPECT_EQ(link_at_position(f.d, 6, 0), nullptr);
        EXPECT_EQ(get_first_link(f.d, 1, 1), &f.d->links[0]);
    }
}

TEST(Renderer, TextRunsOfOneEntryOnALineMakeOneRun) {
    // Three text runs (the bold one has an attribute of its own), one entry, one run of cells.
    formatted f("x <a href=u>a <b>b</b> c</a>", options_for(80));
    EXPECT_EQ(f.lines(), (lines_t{"x a b c"}));
    ASSERT_EQ(f.d->link_count, 1);
    // The cells include the spaces between the words: a is at 2, b at 4 and c at 6, with the
    // blanks at 3 and 5 belonging to the same entry.
    EXPECT_EQ(f.cells(0), "2-6,0");
    EXPECT_EQ(f.d->links[0].cells.count, 1);
}

TEST(Renderer, AnchorsMoveWithLineBreaks) {
    formatted f("a<a name=n></a><br>b", options_for(80));
    ASSERT_NE(f.d->anchors, nullptr);
    EXPECT_STREQ(f.d->anchors->name, "n");
    // An anchor at the very end of a line goes to the start of the next, because what follows it
    // is b. In the second fixture text follows on the same line, so the anchor stays at column 2.
    EXPECT_EQ(f.d->anchors->column, 0);
    EXPECT_EQ(f.d->anchors->line, 1);
    formatted g("ab<a name=m></a>c", options_for(80));
    EXPECT_EQ(g.d->anchors->column, 2);
    EXPECT_EQ(g.d->anchors->line, 0);
}

TEST(Renderer, PacksLinesOfOneAttribute) {
    formatted f("plain<br><a href=x>link</a> text<br><br>end", options_for(80));
    EXPECT_EQ(f.lines(), (lines_t{"plain", "link text", "", "end"}));
    EXPECT_TRUE(line_is_packed(f.d->lines[0]));
    EXPECT_EQ(line_attribute(f.d->lines[0], 0), 0x07);
    // Link and plain text differ in attribute, so this line needs a value per cell. A line with
    // one attribute throughout stores it once.
    EXPECT_FALSE(line_is_packed(f.d->lines[1]));
    EXPECT_EQ(f.d->lines[1].cells[1], 0x47); // the link colour, bright white
    EXPECT_EQ(f.d->lines[2].length, 0);      // an empty line ended by a break owns nothing
    EXPECT_TRUE(line_is_packed(f.d->lines[3]));
}

TEST(Renderer, PlainTextKeepsSpacesAndTags) {
    format_options o = options_for(80);
    o.document_kind = document_kind_plain_text;
    formatted f("  <b>x</b>\ta\r\nb", o);
    // Tags are ordinary characters here. The text before the tab is 2 + 8 = 10 columns, and the
    // tab fills up to column 16, hence six blanks. The \r\n pair makes one break, not two.
    EXPECT_EQ(f.lines(), (lines_t{"  <b>x</b>      a", "b"}));
    EXPECT_STREQ(f.d->title, "");
}

TEST(Renderer, Palette) {
    EXPECT_EQ(nearest_palette_colour(0x0000ff, 16), 4);
    EXPECT_EQ(nearest_palette_colour(0x5555ff, 16), 12);
    EXPECT_EQ(nearest_palette_colour(0x0000ff, 8), 4);
    EXPECT_EQ(nearest_palette_colour(0xffffff, 16), 15);
    // No exact match is needed: the value lies close to 0xaaaaaa, the grey used for normal text.
    EXPECT_EQ(nearest_palette_colour(0xa9a9a9, 16), 7);
    // Blue on black is drawn in cyan, grey on grey in black.
    EXPECT_EQ(readable_foreground(4, 0), 6);
    EXPECT_EQ(readable_foreground(7, 7), 0);
    EXPECT_EQ(readable_foreground(3, 1), 7);
    // A pair that can already be read comes back unchanged.
    EXPECT_EQ(readable_foreground(15, 0), 15);
}

TEST(RendererDeath, MisuseIsAnInternalError) {
    // 2147483647 is the largest 32-bit int. The overflow has to be noticed without performing the
    // addition, since signed overflow is undefined. It ends with a code of its own, 4, where the
    // palette error below gives 127.
    EXPECT_EXIT(checked_add(2147483647, 1), ::testing::ExitedWithCode(4), "arithmetic overflow");
    EXPECT_EXIT(nearest_palette_colour(0, 17), ::testing::ExitedWithCode(127), "invalid length 17");
}

// Formats the text once measuring and once into a document with the same settings.
void measure_and_write(const std::string &html, int width, int alignment) {
    format_options o = options_for(width);
    formatted_document *d = new_formatted_document(&o);
    format_part *results[2];
    // Pass 0 measures, with no document, and pass 1 writes into d. Both must see the same
    // settings, so they differ in nothing but the document pointer.
    for (int writing = 0; writing < 2; ++writing) {
        // A fresh context per pass keeps the first from influencing the second through the element
        // stack or the row order.
        html_context context;
        begin_html_context(&context, &d->options, nullptr);
        begin_rendering(writing ? d : nullptr);
        element_state *root = push_root_element();
        // format_document is not involved here, so the root entry must be filled in by hand before
        // a part is formatted.
        root->font_size = 3;
        root->width = width;
        root->break_kind = 1;
        root->link_colour = 0xffffff;
        root->base_url = share_text("http://h/");
        set_element_protection(root, barrier);
        results[writing] = format_html_part(html.data(), html.data() + html.size(), alignment, 0, width,
                                            writing ? d : nullptr, 0, 0, nullptr, 1);
        set_element_protection(root, unprotected);
        pop_element(root);
        end_rendering();
        end_html_context(&context);
    }
    // The parts outlive the rendering and the context they were made in, so they can be compared
    // here. They belong to this function, which frees them below.
    EXPECT_EQ(results[0]->width_used, results[1]->width_used) << html;
    EXPECT_EQ(results[0]->lines_used, results[1]->lines_used) << html;
    EXPECT_EQ(results[0]->link_counter, results[1]->link_counter) << html;
    for (int i = 0; i < d->link_count; ++i)
        for (int c = 0; c < d->links[i].cell_count; ++c) {
            const cell_position p = d->links[i].cells[c];
            // ASSERT and not EXPECT, because the next line uses p.y as an index into the
            // document's lines.
            ASSERT_LT(p.y, d->line_count) << html;
            EXPECT_LT(p.x, d->lines[p.y].length) << html;
        }
    mem_free(results[0]);
    mem_free(results[1]);
    free_formatted_document(d);
}

TEST(Renderer, MeasuringAndWritingAgree) {
    const char *fixtures[] = {
        "aaa bbb ccc ddd",
        "a verylongword b",
        "xx <a href=u>aaa bbb</a> cc dd <a href=v>ee</a>",
        "<br align=right><a href=x>ab</a> cd<br>ef",
        "a<br><br>b<p>c d e f g h i j k l",
        "one",
        "<a href=u>word word word word word</a>",
    };
    for (const char *html : fixtures)
        for (int width : {4, 7, 13, 80}) {
            measure_and_write(html, width, align_left);
            measure_and_write(html, width, align_pre_wrap);
        }
}

TEST(Renderer, OneLineMeasuresOneLine) {
    // A cell of one line of text must not measure 0 lines, or table rows collapse.
    format_options o = options_for(80);
    html_context context;
    begin_html_context(&context, &o, nullptr);
    // A null document makes this a measuring pass, so no lines are stored and the part's own
    // figures are what can be checked.
    begin_rendering(nullptr);
    element_state *root = push_root_element();
    root->width = 80;
    set_element_protection(root, barrier);
    const std::string html = "x";
    format_part *part =
        format_html_part(html.data(), html.data() + 1, align_left, 0, 80, nullptr, 0, 0, nullptr, 1);
    // The text has no break in it, so its last line must be counted although nothing ends it.
    EXPECT_EQ(part->lines_used, 1);
    EXPECT_EQ(part->width_used, 1);
    mem_free(part);
    set_element_protection(root, unprotected);
    pop_element(root);
    end_rendering();
    end_html_context(&context);
}

TEST(Document, CodePageChoice) {
    init_utf8_codepage_index();
    const int latin1 = 1, latin2 = find_codepage_by_name("ISO-8859-2"),
              win1250 = find_codepage_by_name("windows-1250");
    // Started at -1 so that a result left unwritten cannot pass for a real one.
    int page = -1, source = -1;
    const char *two = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=foo\r\nContent-Type: text/html; "
                      "charset=iso-8859-2\r\n";
    // The unknown name foo is passed over and the second Content-Type is used. Source 0 stands for
    // a page named by the document.
    choose_document_codepage(two, latin1, latin1, &page, &source, 0);
    EXPECT_EQ(page, latin2);
    EXPECT_EQ(source, 0);
    // The final 1 lets the assumed page override the one in the head, which is reported as source
    // 2. Without a charset in the head there is nothing to override, so the last call reports 1
    // even with this argument set.
    choose_document_codepage(two, latin1, win1250, &page, &source, 1);
    EXPECT_EQ(page, win1250);
    EXPECT_EQ(source, 2);
    choose_document_codepage("HTTP/1.1 200 OK\r\n", latin1, win1250, &page, &source, 0);
    EXPECT_EQ(page, win1250);
    EXPECT_EQ(source, 1);
    choose_document_codepage("HTTP/1.1 200 OK\r\n", latin1, win1250, &page, &source, 1);
    EXPECT_EQ(source, 1);
    // A META charset reaches the head through the pre-scan.
    formatted f("<meta charset=iso-8859-2><title>T&amp;x</title>a", options_for(80));
    EXPECT_EQ(f.d->codepage, latin2);
    EXPECT_EQ(f.d->codepage_source, 0);
    // The entity in the title is decoded, so the stored text has a plain ampersand.
    EXPECT_STREQ(f.d->title, "T&x");
}

TEST(Document, RefreshKeepsTheFirst) {
    format_options o = options_for(80);
    o.auto_refresh = 1;
    formatted f("<meta http-equiv=refresh content='5; url=x.html'>a", o,
                "HTTP/1.1 200 OK\r\nRefresh: 3; url=first.html\r\n");
    ASSERT_TRUE(f.d->has_refresh);
    // The HTTP header comes before the META, so its 3 seconds and URL win. Unlike the parse loop's
    // request, the document holds the resolved URL.
    EXPECT_STREQ(f.d->refresh_url, "http://host/dir/first.html");
    EXPECT_EQ(f.d->refresh_delay, 3);
    formatted g("<meta http-equiv=refresh content=0>a", o);
    // A refresh without a URL reloads the page itself, and its delay of 0 becomes 1, so it cannot
    // reload without a pause.
    EXPECT_STREQ(g.d->refresh_url, "http://host/dir/page.html");
    EXPECT_EQ(g.d->refresh_delay, 1);
    o.auto_refresh = 0;
    formatted h("<meta http-equiv=refresh content='5; url=x.html'>a", o);
    EXPECT_EQ(h.lines(), (lines_t{"Refresh: x.html", "a"}));
}

TEST(Document, OptionsDiffer) {
    format_options a = options_for(80), b = a;
    a.frame_name = const_cast<char *>("Main");
    b.frame_name = const_cast<char *>("mAIN");
    // This difference stays in place for all the comparisons of a and b below, so each result of 0
    // also shows that the field is ignored. The frame names match without regard to case.
    b.document_codepage = 7;
    EXPECT_EQ(format_options_differ(&a, &b), 0);
    b.margin = 1;
    EXPECT_EQ(format_options_differ(&a, &b), 1);
    // Put back so that the frame name is again the one thing that can differ. A null name differs
    // from a text, but two null names are equal.
    b.margin = 0;
    b.frame_name = nullptr;
    EXPECT_EQ(format_options_differ(&a, &b), 1);
    a.frame_name = nullptr;
    EXPECT_EQ(format_options_differ(&a, &b), 0);
    // Every word but the chosen document code page takes part.
    int format_options::*const words[] = {&format_options::view_width,
                                          &format_options::view_height,
                                          &format_options::view_x,
                                          &format_options::view_y,
                                          &format_options::scrolling,
                                          &format_options::colour_mode,
                                          &format_options::output_codepage,
                                          &format_options::assumed_codepage,
                                          &format_options::hard_assume,
                                          &format_options::braille_markers,
                                          &format_options::tables,
                                          &format_options::frames,
                                          &format_options::break_long_lines,
                                          &format_options::images,
                                          &format_options::image_names,
                                          &format_options::margin,
                                          &format_options::unused_16,
                                          &format_options::document_kind,
                                          &format_options::numbered_links,
                                          &format_options::table_order,
                                          &format_options::auto_refresh,
                                          &format_options::text_colour,
                                          &format_options::background_colour,
                                          &format_options::link_colour,
                                          &format_options::font_size,
                                          &format_options::display_images,
                                          &format_options::image_scale,
                                          &format_options::bare_image_autoscale,
                                          &format_options::unused_29,
                                          &format_options::unused_30};
    for (auto word : words) {
        // Starts from a again in each round, so exactly one word differs. A field added to the
        // options is not tested until it is listed above.
        format_options c = a;
        c.*word += 1;
        EXPECT_EQ(format_options_differ(&a, &c), 1);
    }
}

TEST(SearchIndex, TextAndEntries) {
    {
        formatted f("Hello&nbsp; &nbsp;World", options_for(80));
        // The no-break spaces are blank cells between the words.
        ASSERT_EQ(get_search_data(f.d), 0);
        EXPECT_EQ(std::string(f.d->search_text, static_cast<std::size_t>(f.d->search_text_length)),
                  "HELLO WORLD");
        // The entries are HELLO, the blank run, WORLD and a closing entry with no cells. The three
        // blank cells at columns 5 to 7 become one space in the text, so WORLD starts at offset 6.
        ASSERT_EQ(f.d->search_entry_count, 4);
        const search_entry *e = f.d->search_entries;
        EXPECT_EQ(e[0].characters, 5);
        EXPECT_EQ(e[1].cells, 3);
        EXPECT_EQ(e[1].column, 5);
        EXPECT_EQ(e[2].offset, 6);
        EXPECT_EQ(e[2].characters, 5);
        EXPECT_EQ(e[3].cells, 0);
        EXPECT_EQ(f.d->search_line_first[0], 0);
        // The last position is inclusive: 5 + 1 + 5 = 11 characters run from 0 to 10.
        EXPECT_EQ(f.d->search_line_last[0], 10);
        EXPECT_EQ(get_search_data(f.d), 0); // built once
    }
    {
        formatted f("a<br>b __", options_for(80));
        ASSERT_EQ(get_search_data(f.d), 0);
        // A line break counts as one space, so a phrase can be found across lines. Underscores are
        // kept as text.
        EXPECT_EQ(std::string(f.d->search_text, static_cast<std::size_t>(f.d->search_text_length)), "A B __");
    }
}

} // namespace
} // namespace norvo

namespace norvo {
namespace {

TEST(Frameset, SlotsFilledRowByRow) {
    format_options o = options_for(80);
    formatted_document *d = new_formatted_document(&o);
    const int columns[] = {40, 39}, rows[] = {25};
    frameset_description top{nullptr, 2, 1, columns, rows};
    frameset_layout *layout = create_frameset_layout(d, &top);
    // The document keeps the layout. It is not freed separately here, but goes with the document
    // at the end.
    ASSERT_EQ(layout, d->frameset);
    for (const char *name : {"a", "b", "c"}) {
        // Three frames are offered to a layout of 2 columns by 1 row, so the last one finds no
        // slot.
        const frame_description frame{layout, name, "u", -1, -1, 2};
        add_frame_slot(&frame);
    }
    EXPECT_STREQ(layout->slots[0].name, "a");
    EXPECT_STREQ(layout->slots[1].name, "b");
    EXPECT_EQ(layout->slots[1].width, 39);
    // Once the row index equals the number of rows, 1 here, there is no free slot left.
    EXPECT_EQ(layout->next_row, 1); // full: the third FRAME is ignored
    // A second top-level frameset is not kept; a nested one in a full parent gets no layout.
    EXPECT_EQ(create_frameset_layout(d, &top), nullptr);
    frameset_description nested{layout, 1, 1, columns, rows};
    EXPECT_EQ(create_frameset_layout(d, &nested), nullptr);
    frameset_layout *copy = copy_frameset_layout(layout);
    EXPECT_STREQ(copy->slots[0].name, "a");
    // The names must be copies of their own. With shared pointers, freeing the copy would take the
    // names away from the layout the document still holds.
    EXPECT_NE(copy->slots[0].name, layout->slots[0].name);
    free_frameset_layout(copy);
    free_formatted_document(d);
}

} // namespace
} // namespace norvo
