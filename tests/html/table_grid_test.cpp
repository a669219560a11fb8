// Reading tables into the cell grid: rows and cells, spans and their limits, overlapping spans,
// COLGROUP and COL, asked widths, outside text, nested tables; and the layout's width arithmetic.
#include "html/table_grid.h"

#include <gtest/gtest.h>

#include <string>

#include "core/codepages.h"
#include "core/format_options.h"
#include "core/memory.h"
#include "html/document.h"
#include "html/table_layout.h"
#include "html_harness.h"

namespace norvo {
namespace {

using norvo_test::html_harness;

// The grid of a table's content (the text after its TABLE tag).
struct grid {
    html_table *t = nullptr;
    outside_stretch *outside = nullptr;
    int outside_count = 0;
    const char *after = nullptr;
    std::string source;
    grid(const std::string &content, int mode = 1) : source(content) {
        t = build_table_grid(source.data(), source.data() + source.size(), &after, 0x123456, mode, &outside,
                             &outside_count);
    }
    ~grid() {
        free_html_table(t);
        if (outside) mem_free(outside);
    }
    grid(const grid &) = delete;
    grid &operator=(const grid &) = delete;
    // The cell that takes the position (its own or by its span).
    const table_cell &at(int x, int y) const { return *table_cell_at(t, x, y); }
    std::string content(int x, int y) const {
        const table_cell &c = at(x, y);
        return std::string(c.content_start, c.content_end);
    }
    std::string stretch(int i) const { return std::string(outside[i].start, outside[i].end); }
    // One letter per position, row by row: 'o' an owning cell, 's' spanned, '.' free.
    std::string map() const {
        std::string m;
        for (int y = 0; y < t->rows; ++y) {
            if (y) m += "/";
            for (int x = 0; x < t->columns; ++x)
                m += table_cell_starting_at(t, x, y) ? 'o' : table_cell_at(t, x, y) ? 's' : '.';
        }
        return m;
    }
};

TEST(TableGrid, RowsCellsAndContent) {
    html_harness h;
    grid g("<td>a<td>b</table>tail");
    EXPECT_EQ(g.map(), "oo");
    EXPECT_EQ(g.content(0, 0), "a");
    EXPECT_EQ(g.content(1, 0), "b");
    EXPECT_EQ(std::string(g.after), "tail");

    grid rows("<tr><td>a</td> <td>b<tr><th>c</table>");
    EXPECT_EQ(rows.map(), "oo/o.");
    EXPECT_EQ(rows.content(0, 0), "a");
    EXPECT_EQ(rows.content(0, 1), "c");
    EXPECT_EQ(rows.t->background, 0x123456);
    EXPECT_EQ(rows.at(0, 1).background, 0x123456);
}

TEST(TableGrid, SpansToTheEndAndTheirLimits) {
    html_harness h;
    grid zero("<tr><td colspan=0>a<td>ignored<tr><td>1<td>2<td>3</table>");
    EXPECT_EQ(zero.map(), "oss/ooo");
    EXPECT_EQ(zero.at(0, 0).column_span, 3);

    grid big("<tr><td colspan=1000 rowspan=200>a<td>b<tr><td>c</table>");
    // Both spans exceed 10 and their product 100000: each becomes "to the end", a single position.
    EXPECT_EQ(big.at(0, 0).column_span, 1);
    EXPECT_EQ(big.at(0, 0).row_span, 2);
    EXPECT_EQ(big.map(), "o/s");

    grid huge("<tr><td colspan=20000>a<td>b</table>");
    EXPECT_EQ(huge.map(), "oo");

    grid rows("<tr><td rowspan=0>a<td>b<tr><td>c<tr><td>d</table>");
    EXPECT_EQ(rows.map(), "oo/so/so");
    EXPECT_EQ(rows.at(0, 0).row_span, 3);
}

TEST(TableGrid, OverlappingSpansAreCut) {
    html_harness h;
    // The row span of "a" keeps its positions: "x" of the second row stops before them.
    grid g("<tr><td>p<td rowspan=3>a<tr><td colspan=2>x<tr><td>q</table>");
    EXPECT_EQ(g.at(1, 0).row_span, 3);
    EXPECT_EQ(g.at(0, 1).column_span, 1);
    EXPECT_EQ(g.map(), "oo/os/os");
    // "c" asks for three columns where the table has two: its span ends at the last real column.
    grid c("<tr><td rowspan=2>a<td>b<tr><td colspan=3>c</table>");
    EXPECT_EQ(c.map(), "oo/so");
    EXPECT_EQ(c.at(1, 1).column_span, 1);
    grid cut("<tr><td>a<td>b<td rowspan=2>c<tr><td colspan=3>d</table>");
    EXPECT_EQ(cut.map(), "ooo/oss");
    EXPECT_EQ(cut.at(0, 1).column_span, 2);
}

TEST(TableGrid, ColumnGroupsAndAskedWidths) {
    html_harness h;
    grid plain("<colgroup span=3 width=70><tr><td>a</table>");
    ASSERT_EQ(plain.t->spec_count, 3);
    EXPECT_EQ(plain.t->specs[0].group_start, 1);
    EXPECT_EQ(plain.t->specs[1].group_start, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(plain.t->asked_widths[i], 10);

    grid cols("<colgroup span=3 width=70 align=right><col><col width=140 "
              "valign=bottom></colgroup><tr><td>a<td>b</table>");
    ASSERT_EQ(cols.t->spec_count, 2);
    EXPECT_EQ(cols.t->specs[0].group_start, 1);
    EXPECT_EQ(cols.t->specs[1].group_start, 0);
    EXPECT_EQ(cols.t->asked_widths[0], 10);
    EXPECT_EQ(cols.t->asked_widths[1], 20);
    EXPECT_EQ(cols.at(0, 0).alignment, 2);
    EXPECT_EQ(cols.at(1, 0).vertical_alignment, 2);
    EXPECT_EQ(cols.at(0, 0).vertical_alignment, 1);

    grid average("<tr><td width=70>a<tr><td width=140>b</table>");
    EXPECT_EQ(average.t->asked_widths[0], 15);
    grid relative("<tr><td width=3*>a<tr><td width=140>b<tr><td width=*>c</table>");
    EXPECT_EQ(relative.t->asked_widths[0], (-5 + -2) / 2);
    grid wins("<col width=70><tr><td width=140>a<td width=x>b</table>");
    EXPECT_EQ(wins.t->asked_widths[0], 10);
    EXPECT_EQ(wins.t->asked_widths[1], -1);
    // Percentages only in width mode 1.
    grid percent("<tr><td width=50%>a</table>", 0);
    EXPECT_EQ(percent.t->asked_widths[0], -1);
}

TEST(TableGrid, AlignmentsRowGroupsAndClasses) {
    html_harness h;
    grid g("<thead><tr align=center valign=top><td>a<td align=JUSTIFY valign=baseline>b"
           "<tr><td>c<td align=char class=changelog>d</table>");
    EXPECT_EQ(g.at(0, 0).alignment, 1);
    EXPECT_EQ(g.at(0, 0).vertical_alignment, 0);
    EXPECT_EQ(g.at(0, 0).starts_row_group, 1);
    EXPECT_EQ(g.at(1, 0).alignment, 3);
    EXPECT_EQ(g.at(0, 1).alignment, 0);
    EXPECT_EQ(g.at(0, 1).vertical_alignment, 1);
    EXPECT_EQ(g.at(0, 1).starts_row_group, 0);
    EXPECT_EQ(g.at(1, 1).alignment, 4);
}

TEST(TableGrid, OutsideTextNestedTablesAndScripts) {
    html_harness h;
    grid g(
        "before<tr>between<td>a<table><tr><td>x</table>b</td>after<script>'</table>'</script><td>c</table>");
    ASSERT_EQ(g.outside_count, 3);
    EXPECT_EQ(g.stretch(0), "before");
    EXPECT_EQ(g.stretch(1), "between");
    EXPECT_EQ(g.stretch(2), "after<script>'</table>'</script>");
    EXPECT_EQ(g.map(), "oo");
    EXPECT_EQ(g.content(0, 0), "a<table><tr><td>x</table>b");
    EXPECT_EQ(g.content(1, 0), "c");

    grid open("<td>a<td>b");
    EXPECT_EQ(open.content(1, 0), "b");
    EXPECT_EQ(open.after, open.source.data() + open.source.size());
}

TEST(TableGrid, SkipToMatchingEndTag) {
    const std::string s = "<table><tr><td>x</table></TABLE>rest";
    const char *end = s.data() + s.size();
    EXPECT_EQ(std::string(skip_to_matching_end_tag(s.data(), end, "TABLE", 1)), "rest");
    EXPECT_EQ(std::string(skip_to_matching_end_tag(s.data(), end, "TABLE", 0)), "</TABLE>rest");
    EXPECT_EQ(skip_to_matching_end_tag(s.data(), end, "SCRIPT", 0), end);
}

TEST(TableGrid, PageContentCannotGrowTheGridWithoutBound) {
    html_harness h;
    std::string rows;
    for (int i = 0; i < 1100; ++i) rows += "<tr><td colspan=10000>x";
    // Spans reaching past the last real column make no columns: every row keeps its one cell.
    grid g(rows + "</table>");
    EXPECT_EQ(g.t->columns, 1);
    EXPECT_EQ(g.t->rows, 1100);
    EXPECT_EQ(g.at(0, 1099).column_span, 1);
    for (int i = 0; i < g.outside_count; ++i) EXPECT_EQ(g.stretch(i), "");
    // Nor past the last real row: one row however far the span asks.
    grid tall("<tr><td rowspan=10000 colspan=10000>x<td>y</table>");
    EXPECT_EQ(tall.map(), "o");
    EXPECT_EQ(tall.at(0, 0).row_span, 1);
    // A span reaches the real columns and rows that come after it: "a" and "c" stand right of it
    // (columns 5 and 6 are real), the fourth row is real through "c", the fifth is not.
    grid later("<tr><td colspan=5 rowspan=5>x<tr><td>a<td>b<tr><tr><td>c</table>");
    EXPECT_EQ(later.map(), "ossss../sssssoo/sssss../ssssso.");
    EXPECT_EQ(later.at(0, 0).column_span, 5);
    EXPECT_EQ(later.at(0, 0).row_span, 4);

    // Every real cell of a large table is kept (30,000 rows of 10 cells, a row of 300,000 cells).
    std::string long_table;
    for (int i = 0; i < 30000; ++i) long_table += "<tr><td>a<td>b<td>c<td>d<td>e<td>f<td>g<td>h<td>i<td>j";
    grid l(long_table);
    EXPECT_EQ(l.t->columns, 10);
    EXPECT_EQ(l.t->rows, 30000);
    EXPECT_EQ(l.content(9, 29999), "j");
    EXPECT_EQ(l.t->overflowed, 0);
    std::string wide = "<tr>";
    for (int i = 0; i < 300000; ++i) wide += "<td>";
    grid w(wide);
    EXPECT_EQ(w.t->columns, 300000);
    EXPECT_EQ(w.t->overflowed, 0);
    // Past the grid's limit of positions the further cells are left out, and the table says so:
    // 100,000 columns leave room for 23342213 / 100000 = 233 rows.
    std::string past = "<tr>";
    for (int i = 0; i < 100000; ++i) past += "<td>";
    for (int i = 0; i < 300; ++i) past += "<tr><td>r";
    grid p(past + "</table>");
    EXPECT_EQ(p.t->columns, 100000);
    EXPECT_EQ(p.t->rows, 233);
    EXPECT_EQ(p.t->overflowed, 1);
    EXPECT_EQ(p.content(0, 232), "r");
    for (int i = 0; i < p.outside_count; ++i) EXPECT_EQ(p.stretch(i), "");
}

TEST(TableWidths, SpreadOverSpannedColumns) {
    int values[3] = {1, 0, 0};
    spread_over_spanned_columns(values, 3, 9, nullptr);
    EXPECT_EQ(values[0], 4); // 8 missing: 3, 3 and 2, the first ones one more
    EXPECT_EQ(values[1], 3);
    EXPECT_EQ(values[2], 2);
    int limited[2] = {0, 0};
    const int limits[2] = {1, 10};
    spread_over_spanned_columns(limited, 2, 10, limits);
    // 5 and 5; the first is cut to 1 and its 4 are spread again over both.
    EXPECT_EQ(limited[0], 3);
    EXPECT_EQ(limited[1], 7);
    int enough[2] = {5, 5};
    spread_over_spanned_columns(enough, 2, 10, nullptr);
    EXPECT_EQ(enough[0], 5);
}

TEST(TableWidths, DistributeSpareWidth) {
    html_harness h;
    grid g("<tr><td>a<td>b</table>");
    html_table *t = g.t;
    int minimum[2] = {5, 5}, maximum[2] = {20, 40}, width[2] = {0, 0};
    t->column_minimum = minimum;
    t->column_maximum = maximum;
    t->column_width = width;
    t->minimum_total = 10;
    distribute_spare_width(t, 40);
    EXPECT_EQ(width[0], 17);
    EXPECT_EQ(width[1], 23);
    EXPECT_EQ(t->table_width, 40);
    // Past both maxima the rest goes evenly (pass 6).
    distribute_spare_width(t, 80);
    EXPECT_EQ(width[0] + width[1], 80);
    EXPECT_EQ(width[0], 20 + 10);
    t->asked_widths[0] = 8;
    distribute_spare_width(t, 40);
    // Pass 0 gives the first column its asked 8; pass 2 leaves it out and gives the rest to the second.
    EXPECT_EQ(width[0], 8);
    EXPECT_EQ(width[1], 32);
    t->column_minimum = t->column_maximum = t->column_width = nullptr;
}

TEST(TableWidths, Separators) {
    html_harness h;
    grid g("<col><colgroup><col><tr><td>a<td>b<tbody><tr><td>c<td>d</table>");
    html_table *t = g.t;
    t->spacing = 2;
    t->rules = 3;
    EXPECT_EQ(vertical_separator(t, 0), -1);
    EXPECT_EQ(vertical_separator(t, 1), 2);
    EXPECT_EQ(horizontal_separator(t, 1), 2);
    t->rules = 4;
    EXPECT_EQ(vertical_separator(t, 1), 1);
    EXPECT_EQ(horizontal_separator(t, 1), 2);
    t->rules = 0;
    t->cell_margin = 1;
    EXPECT_EQ(vertical_separator(t, 1), -1);
    EXPECT_EQ(horizontal_separator(t, 1), -1);
    t->cell_margin = 0;
    t->row_padding = 1;
    EXPECT_EQ(vertical_separator(t, 1), 0);
    EXPECT_EQ(horizontal_separator(t, 1), 0);
}

TEST(TableMemo, KeptOnlyWhileTheOutermostTableIsLaidOut) {
    init_utf8_codepage_index();
    format_options o{};
    o.view_width = 80;
    o.output_codepage = o.assumed_codepage = 1;
    o.tables = 1;
    std::string html;
    for (int i = 0; i < 4; ++i) html += "<table border><tr><td>a<td>";
    html += "x";
    for (int i = 0; i < 4; ++i) html += "</table>";
    formatted_document *d = new_formatted_document(&o);
    format_document("http://host/", nullptr, html.data(), html.data() + html.size(), d, 0);
    EXPECT_EQ(table_memo_size(), 0);
    EXPECT_EQ(table_measure_mismatches(), 0);
    // Four frames of three lines each around the innermost row: nine lines.
    EXPECT_EQ(d->line_count >= 9, true);
    free_formatted_document(d);
}

} // namespace
} // namespace norvo
