// Searching formatted documents page by page: which page a hit counts for, wrap-around, direction,
// the not-found box, the entry moved to a hit, the braille cursor jumping between hits, and the
// highlight's colours.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/screen.h"
#include "data/text_ids.h"
#include "dialogs/message_box.h"
#include "html/search_index.h"
#include "view/document_keys.h"
#include "view/search.h"
#include "view_fixture.h"

namespace norvo {
namespace {

using testing::view_fixture;

// A page formatted 30 columns wide into a view of the given height.
struct searched {
    view_fixture f;
    formatted_document *d;

    explicit searched(const std::string &html, int height = 3) : f(30, height + 2) {
        format_options o{};
        o.view_width = 30;
        o.view_height = height;
        o.output_codepage = o.assumed_codepage = 1;
        d = new_formatted_document(&o);
        format_document("http://h/", nullptr, html.data(), html.data() + html.size(), d, 0);
        f.show(d);
    }
    ~searched() {
        if (f.ses.search_text) mem_free(f.ses.search_text);
        if (f.ses.last_search_text) mem_free(f.ses.last_search_text);
        f.root.document = nullptr;
        d->locked = 0;
        free_formatted_document(d);
    }
    int line() const { return f.root.vs->view_line; }
    void at(int line) { f.root.vs->view_line = f.root.vs->requested_line = line; }
    bool not_found_box() { return message_box_open(f.term(), text_search, nullptr, nullptr) != 0; }
};

// "<pre>" lines l0 .. l<n-1>, with extra text on some.
std::string pre_lines(int n, const std::vector<std::pair<int, std::string>> &extra = {}) {
    std::string html = "<pre>";
    for (int i = 0; i < n; ++i) {
        html += "l" + std::to_string(i);
        for (const auto &e : extra)
            if (e.first == i) html += " " + e.second;
        html += "\n";
    }
    return html + "</pre>";
}

TEST(Search, WordsAcrossALineEndNeedTheSpaceBetweenThem) {
    searched s(pre_lines(2, {{0, "xa"}, {1, "b"}}));
    // Line 0 ends with "xa", line 1 is "l1 b": the index holds "L0 XA L1 B".
    start_search_forward(&s.f.ses, "xa l1");
    EXPECT_FALSE(s.not_found_box());
    EXPECT_STREQ(s.f.ses.search_text, "XA L1");
    start_search_forward(&s.f.ses, "xal1");
    EXPECT_TRUE(s.not_found_box());
}

TEST(Search, SpacesCollapseAndCaseIsIgnored) {
    searched s(pre_lines(3, {{2, "Hello   World"}}));
    start_search_forward(&s.f.ses, "hello \t world");
    EXPECT_STREQ(s.f.ses.search_text, "HELLO WORLD");
    EXPECT_STREQ(s.f.ses.last_search_text, "HELLO WORLD");
    EXPECT_FALSE(s.not_found_box());
}

TEST(Search, AHitEndingOnAPageCountsForThatPage) {
    // Height 3: lines 0-2 and 3-5. "END START" begins on line 2 and ends on line 3.
    std::string html = "<pre>a\nb\nc end\nstart d\ne\nf\ng\nh\ni\n</pre>";
    searched t(html);
    t.at(3);
    start_search_forward(&t.f.ses, "end start");
    EXPECT_EQ(t.line(), 3); // found on the screen it started from
    t.at(0);
    start_search_forward(&t.f.ses, "end start");
    EXPECT_EQ(t.line(), 0);
    EXPECT_FALSE(t.not_found_box());
}

TEST(Search, FindNextTurnsPagesWrapsAndReportsNothingFound) {
    // Height 3; the word is on lines 4 and 10 of 15.
    searched s(pre_lines(15, {{4, "w"}, {10, "w"}}));
    start_search_forward(&s.f.ses, "w");
    EXPECT_EQ(s.line(), 3);
    search_next(&s.f.ses, &s.f.root, 0);
    EXPECT_EQ(s.line(), 9);
    search_next(&s.f.ses, &s.f.root, 0); // past the end: from the first page again
    EXPECT_EQ(s.line(), 3);
    // Find previous searches backwards once and leaves the direction forwards.
    search_previous(&s.f.ses, &s.f.root, 0);
    EXPECT_EQ(s.line(), 9);
    EXPECT_EQ(s.f.ses.search_direction, 1);
    search_previous(&s.f.ses, &s.f.root, 0);
    EXPECT_EQ(s.line(), 3);
    EXPECT_FALSE(s.not_found_box());
    // Nothing anywhere: the box, and the view stays.
    start_search_backward(&s.f.ses, "nowhere");
    EXPECT_TRUE(s.not_found_box());
    EXPECT_EQ(s.line(), 3);
    EXPECT_EQ(s.f.ses.search_direction, -1);
}

TEST(Search, WithoutAnyTextTheBoxSaysSo) {
    searched s(pre_lines(4));
    search_next(&s.f.ses, &s.f.root, 0);
    EXPECT_TRUE(s.not_found_box()); // "No previous search", in a box titled Search
    EXPECT_EQ(s.f.ses.search_text, nullptr);
}

TEST(Search, TheSelectedEntryMovesToTheHit) {
    // Three entries on the first screen; only the second holds the word.
    searched s("<a href=a>one</a><br><a href=b>two word</a><br><a href=c>three</a>", 5);
    s.f.root.vs->current_link = 0;
    start_search_forward(&s.f.ses, "word");
    EXPECT_EQ(s.f.root.vs->current_link, 1);
    EXPECT_STREQ(s.d->links[s.f.root.vs->current_link].url, "http://h/b");
}

TEST(Search, BrailleFindNextMovesTheCursorFromHitToHit) {
    searched s(pre_lines(12, {{1, "w"}, {2, "w w"}, {7, "w"}}), 5);
    s.f.profile.braille = 1;
    start_search_forward(&s.f.ses, "w");
    view_state *vs = s.f.root.vs;
    EXPECT_EQ(s.line(), 0);
    const int first_line = vs->braille_line, first_column = vs->braille_column;
    EXPECT_EQ(first_line, 1);
    search_next(&s.f.ses, &s.f.root, 0);
    EXPECT_EQ(vs->braille_line, 2);
    const int second = vs->braille_column;
    search_next(&s.f.ses, &s.f.root, 0);
    EXPECT_EQ(vs->braille_line, 2);
    EXPECT_EQ(vs->braille_column, second + 2);
    EXPECT_EQ(s.line(), 0);
    search_next(&s.f.ses, &s.f.root, 0); // no further hit on this screen: the next page
    EXPECT_EQ(s.line(), 5);
    EXPECT_EQ(vs->braille_line, 7);
    EXPECT_EQ(first_column, second);
}

TEST(Search, HighlightSwapsColoursLosesBrightnessKeepsTheFrameBit) {
    searched s(pre_lines(2, {{0, "hit"}}));
    start_search_forward(&s.f.ses, "hit");
    terminal *term = s.f.term();
    search_hit *hits;
    int count;
    ASSERT_EQ(search_hits_in_view(&s.f.root, &hits, &count), 0);
    ASSERT_EQ(count, 3);
    const int y = s.f.root.y + hits[0].line - s.line();
    const int x = s.f.root.x + hits[0].column - s.f.root.vs->view_column;
    mem_free(hits);
    put_cell(term, x, y, 'H', make_cell_attribute(7, 1) | 0x40);
    put_cell(term, x + 1, y, 'I', make_cell_attribute(2, 4) | attribute_frame);
    highlight_search_hits(term, &s.f.root);
    EXPECT_EQ(cell_at(term, x, y).attribute, make_cell_attribute(1, 7));
    EXPECT_EQ(cell_at(term, x + 1, y).attribute, make_cell_attribute(4, 2) | attribute_frame);
    // Without a search text nothing is collected.
    mem_free(s.f.ses.search_text);
    s.f.ses.search_text = nullptr;
    EXPECT_EQ(search_hits_in_view(&s.f.root, &hits, &count), -1);
}

TEST(Search, RangeOfLinesAndLookup) {
    searched s(pre_lines(3));
    ASSERT_EQ(get_search_data(s.d), 0);
    int start, end;
    // Lines 1-2 hold "L1 L2" at offsets 3-7; a hit of 2 may begin 2 earlier, and must fit.
    ASSERT_EQ(search_range_of_lines(s.d, 1, 2, 2, &start, &end), 0);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, s.d->search_text_length - 2);
    EXPECT_EQ(search_range_of_lines(s.d, 5, 3, 2, &start, &end), -1);
    EXPECT_EQ(search_range_of_lines(s.d, 0, 3, 100, &start, &end), -1);
    const search_place p = search_lookup(s.d, 4); // the "1" of "L1"
    EXPECT_EQ(p.line, 1);
    EXPECT_EQ(p.cells, 1);
    EXPECT_EXIT(search_lookup(s.d, s.d->search_text_length + 5), ::testing::ExitedWithCode(127),
                "search_lookup: invalid index");
}

} // namespace
} // namespace norvo
