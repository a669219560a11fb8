// Table layout. A table is read into its grid (table_grid.cpp), every cell is measured with the
// renderer in measuring mode, the column widths are worked out, the cells are measured again at those
// widths for their heights, and finally each cell is formatted into its rectangle of the document and
// the frame and rules are drawn. A cell holding a table lays that table out once per measuring pass of
// the enclosing one; the pass number travels in the measured part's x.
#include "html/table_layout.h"

#include <cstdint>
#include <cstring>

#include "console/screen.h"
#include "core/errors.h"
#include "core/format_options.h"
#include "core/memory.h"
#include "core/strings.h"
#include "html/document.h"
#include "html/elements_text.h"
#include "html/parser.h"
#include "html/renderer.h"
#include "html/table_grid.h"
#include "html/tokenizer.h"

namespace norvo {

namespace {

// The cell attribute of frame characters of the table being laid out.
unsigned char frame_attribute;

// Cells whose written form took other room than their measured form (for tests and fmtdump).
int measure_mismatches;

// Tables begun so far (a measure taken from the memo counts as one): a cell whose measuring began
// none holds no table, and its measure then depends only on its width (a nested table's depends
// on the pass as well).
unsigned tables_begun;

// Indexed by a line weight from 0 to 2, as is the table below it. Weight 0 gives a space, so a
// blank rule still overwrites its cells. A weight of -1 means no line and has to be filtered out
// before the lookup, as draw_frame does.
constexpr unsigned char vertical_chars[3] = {' ', 0xb3, 0xba};
constexpr unsigned char horizontal_chars[3] = {' ', 0xc4, 0xcd};

// Indexed by 27 x down + 9 x left + 3 x right + up, each the weight 0, 1 or 2 of the line leaving
// the junction in that direction.
constexpr unsigned char junction_table[81] = {
    0x00, 0xb3, 0xba, 0xc4, 0xc0, 0xd3, 0xcd, 0xd4, 0xc8, 0xc4, 0xd9, 0xbd, 0xc4, 0xc1, 0xd0, 0xcd, 0xd4,
    0xc8, 0xcd, 0xbe, 0xbc, 0xcd, 0xbe, 0xbc, 0xcd, 0xcf, 0xca, 0xb3, 0xb3, 0xba, 0xda, 0xc3, 0xd3, 0xd5,
    0xc6, 0xc8, 0xbf, 0xb4, 0xbd, 0xc2, 0xc5, 0xd0, 0xd5, 0xc6, 0xc8, 0xb8, 0xb5, 0xbc, 0xb8, 0xb5, 0xbc,
    0xd1, 0xd8, 0xca, 0xba, 0xba, 0xba, 0xd6, 0xd6, 0xc7, 0xc9, 0xc9, 0xcc, 0xb7, 0xb7, 0xb6, 0xd2, 0xd2,
    0xd7, 0xc9, 0xc9, 0xcc, 0xbb, 0xbb, 0xb9, 0xbb, 0xbb, 0xb9, 0xcb, 0xcb, 0xce,
};

int add(int a, int b) {
    return checked_add(a, b);
}

// The cell whose own place is the position; null for a free position or one inside a span.
table_cell *cell_at(const html_table *t, int x, int y) {
    return table_cell_starting_at(t, x, y);
}

bool owns(const table_cell *c) {
    return c != nullptr;
}

// The bound keeps n four-byte entries below 2^31 bytes: 536870911 x 4 = 2147483644. For n of 0 a
// block of one entry is returned, so a table without columns or rows needs no special case when
// its arrays are passed on or freed. Callers count and accumulate straight into the result, so
// they depend on it starting at zero.
int *new_int_array(int n) {
    if (n > 536870911) fatal_block_too_large();
    return mem_calloc_array<int>(static_cast<std::size_t>(n > 0 ? n : 1));
}

// ---- The measuring memo: a chained hash that grows with its entries.

struct memo_key {
    // The pointers are compared as addresses, not by the text they point to, so an entry means
    // something only while that source buffer stays in place. x carries the pass number of the
    // measuring, which keeps the results of different passes apart.
    const char *start, *end;
    int alignment, margin, width, x, first_link;
    bool operator==(const memo_key &) const = default;
};

struct memo_entry {
    memo_entry *chain;
    memo_key key;
    format_part result;
};

// bucket_count is 0 or a power of two, which memo_hash needs for its mask. Entries belong to the
// chains and are freed by memo_clear.
struct memo_table {
    memo_entry **buckets;
    std::size_t bucket_count;
    std::size_t count;
};

memo_table memo;

std::size_t memo_hash(const memo_key &k, std::size_t buckets) {
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(k.start) * 0x9e3779b97f4a7c15ull;
    for (std::uint64_t v : {static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(k.end)),
                            static_cast<std::uint64_t>(static_cast<unsigned>(k.alignment)),
                            static_cast<std::uint64_t>(static_cast<unsigned>(k.margin)),
                            static_cast<std::uint64_t>(static_cast<unsigned>(k.width)),
                            static_cast<std::uint64_t>(static_cast<unsigned>(k.x)),
                            static_cast<std::uint64_t>(static_cast<unsigned>(k.first_link))})
        h = (h ^ v) * 0x100000001b3ull;
    // The shift folds high bits into the low ones, since the mask keeps just the low bits. The
    // mask is a valid remainder only for a power of two: with 1024 buckets it is 1023.
    return static_cast<std::size_t>(h ^ (h >> 29)) & (buckets - 1);
}

// The first call makes 1024 buckets, later ones double the number. The mask changes with the size,
// so the bucket of an entry is computed again. Entries are relinked, not copied, and keep their
// addresses.
void memo_grow() {
    const std::size_t n = memo.bucket_count ? memo.bucket_count * 2 : 1024;
    auto **buckets = mem_calloc_array<memo_entry *>(n);
    for (std::size_t i = 0; i < memo.bucket_count; ++i)
        for (memo_entry *e = memo.buckets[i]; e;) {
            // The link has to be read before it is overwritten for the new chain, or the rest of
            // the old chain would be lost.
            memo_entry *next = e->chain;
            const std::size_t b = memo_hash(e->key, n);
            e->chain = buckets[b];
            buckets[b] = e;
            e = next;
        }
    if (memo.buckets) mem_free(memo.buckets);
    memo.buckets = buckets;
    memo.bucket_count = n;
}

void memo_clear() {
    for (std::size_t i = 0; i < memo.bucket_count; ++i)
        for (memo_entry *e = memo.buckets[i]; e;) {
            memo_entry *next = e->chain;
            mem_free(e);
            e = next;
        }
    if (memo.buckets) mem_free(memo.buckets);
    // Zeroing the counts matters as much as freeing: lookup returns early on a count of 0, and the
    // next store sees 0 >= 0 x 2 and allocates buckets again.
    memo = {};
}

// ---- Measuring.

struct measured {
    int width_used, preferred_width, lines_used, link_counter;
};

// Formats the cell with a null document, which makes it a measurement. The pass number goes in
// where write_cells gives the part's position, so a table inside the cell can tell from its part's
// x which pass it is in. Width 0 is used for the first pass to learn the least and the preferred
// width; later passes give the real column width. The part is freed here, so its figures are
// copied out first.
measured measure_cell(const html_table *t, const table_cell *c, int width, int pass) {
    // The two preformatted alignments are kept; the others are measured as left aligned. The
    // cell's real alignment is used when write_cells formats it.
    const int alignment =
        c->alignment == align_pre || c->alignment == align_pre_wrap ? c->alignment : align_left;
    format_part *p = format_html_part(c->content_start, c->content_end, alignment, t->cell_margin, width,
                                      nullptr, pass, pass, nullptr, c->first_link);
    const measured m{p->width_used, p->preferred_width, p->lines_used, p->link_counter};
    mem_free(p);
    return m;
}

// The layout's working arrays of one table.
struct layout {
    // The arrays are released one by one at the end of lay_out_table. A position in the two orders
    // is y x columns + x, using the table's columns and not allocated_columns, so it is taken
    // apart with % and / by the same number.
    html_table *t;
    int *vsep;       // per column: separator before it, -1 none
    int *vsep_count; // per column: separators before columns 1..c
    int *hsep;       // per row
    int *hsep_count; // per row
    int *row_group;  // per row: some cell starts a row group
    // Owning cells ordered by column span, then by row span (row by row within one span).
    int *by_column_span, *by_row_span;
    int owners;
    int *compaction_widths; // per column: the widths the compaction measured the cells at
};

// The counts are running sums, so the difference leaves out the separator before column x itself,
// which lies outside the span. With a separator before every column, x = 1 and span = 3 give 3 - 1
// = 2. The span must be at least 1 and end inside the table.
int separators_inside_columns(const layout &l, int x, int span) {
    return l.vsep_count[x + span - 1] - l.vsep_count[x];
}

int separators_inside_rows(const layout &l, int y, int span) {
    return l.hsep_count[y + span - 1] - l.hsep_count[y];
}

// A spanning cell also covers the separators between its columns, so they count as room for it:
// widths 5 and 3 with one separator between them give 9.
int span_width(const layout &l, int x, int span, const int *widths) {
    int w = separators_inside_columns(l, x, span);
    for (int i = 0; i < span; ++i) w = add(w, widths[x + i]);
    return w;
}

int span_width(const layout &l, int x, int span) {
    return span_width(l, x, span, l.t->column_width);
}

// The separators depend on the table's cell_margin, so this has to run again whenever the margin
// changes; measure_columns does that by calling it first. A separator of weight 0 is blank but
// takes a position all the same, hence the comparison with -1. Column 0 and row 0 have none, since
// the frame is accounted for separately.
void compute_separators(layout &l) {
    const html_table *t = l.t;
    for (int c = 0; c < t->columns; ++c) {
        l.vsep[c] = vertical_separator(t, c);
        l.vsep_count[c] = (c ? l.vsep_count[c - 1] : 0) + (c && l.vsep[c] != -1);
    }
    for (int r = 0; r < t->rows; ++r) {
        l.hsep[r] = horizontal_separator(t, r);
        l.hsep_count[r] = (r ? l.hsep_count[r - 1] : 0) + (r && l.hsep[r] != -1);
    }
}

// Positions of the owning cells in ascending span order, bucketed so the order costs one pass.
void order_by_span(layout &l, int *out, bool by_rows) {
    const html_table *t = l.t;
    const int limit = by_rows ? t->rows : t->columns;
    int *counts = new_int_array(limit + 2);
    for (int y = 0; y < t->rows; ++y)
        for (int x = 0; x < t->columns; ++x) {
            const table_cell *c = cell_at(t, x, y);
            if (owns(c)) ++counts[(by_rows ? c->row_span : c->column_span) + 1];
        }
    for (int i = 1; i <= limit + 1; ++i) counts[i] += counts[i - 1];
    for (int y = 0; y < t->rows; ++y)
        for (int x = 0; x < t->columns; ++x) {
            const table_cell *c = cell_at(t, x, y);
            if (owns(c)) out[counts[by_rows ? c->row_span : c->column_span]++] = y * t->columns + x;
        }
    mem_free(counts);
}

void column_totals(layout &l) {
    html_table *t = l.t;
    int minimum = 0, maximum = 0;
    for (int c = 0; c < t->columns; ++c) {
        minimum = add(minimum, t->column_minimum[c]);
        maximum = add(maximum, t->column_maximum[c]);
        if (t->asked_widths[c] > t->column_maximum[c]) maximum = add(maximum, t->asked_widths[c]);
    }
    int extra = t->columns ? l.vsep_count[t->columns - 1] : 0;
    // A drawn side of the frame takes one column whatever its weight, so a double frame costs no
    // more than a single one.
    if (t->frame_width) extra += (t->frame_sides & 4 ? 1 : 0) + (t->frame_sides & 8 ? 1 : 0);
    t->minimum_total = add(minimum, extra);
    t->maximum_total = add(maximum, extra);
}

// The first measuring pass with the minima, maxima and totals; gives the link counter after the cells.
int measure_columns(layout &l, int first_link, bool column_order) {
    html_table *t = l.t;
    compute_separators(l);
    int counter = first_link;
    auto visit = [&](int x, int y) {
        table_cell *c = cell_at(t, x, y);
        if (!owns(c)) return;
        c->first_link = counter;
        const measured m = measure_cell(t, c, 0, 0);
        c->minimum_width = m.width_used;
        c->maximum_width = m.preferred_width;
        counter = m.link_counter;
    };
    if (column_order) {
        for (int x = 0; x < t->columns; ++x)
            for (int y = 0; y < t->rows; ++y) visit(x, y);
    } else {
        for (int y = 0; y < t->rows; ++y)
            for (int x = 0; x < t->columns; ++x) visit(x, y);
    }
    std::memset(t->column_minimum, 0, sizeof(int) * static_cast<std::size_t>(t->columns));
    std::memset(t->column_maximum, 0, sizeof(int) * static_cast<std::size_t>(t->columns));
    // Narrow spans come first, so a wide cell adds only what the columns do not already offer.
    // With minima 3 and 4 and one separator, a cell of minimum 10 over both needs 10 - 1 = 9 and
    // raises them to 4 and 5.
    for (int i = 0; i < l.owners; ++i) {
        const int x = l.by_column_span[i] % t->columns, y = l.by_column_span[i] / t->columns;
        const table_cell *c = cell_at(t, x, y);
        const int span = c->column_span;
        if (x + span > t->columns) continue;
        const int sep = separators_inside_columns(l, x, span);
        // The maxima found so far act as limits here, steering the growth towards columns with
        // longer content. The limits are soft, so a minimum can end above its maximum; the loop
        // below restores minimum <= maximum.
        spread_over_spanned_columns(t->column_minimum + x, span, c->minimum_width - sep,
                                    t->column_maximum + x);
        spread_over_spanned_columns(t->column_maximum + x, span, c->maximum_width - sep, nullptr);
        for (int k = x; k < x + span; ++k)
            if (t->column_maximum[k] < t->column_minimum[k]) t->column_maximum[k] = t->column_minimum[k];
    }
    column_totals(l);
    return counter;
}

// Compaction: the cells measured at their columns' widths, and narrower columns taken when the
// cells do not need the room.
void compact_columns(layout &l) {
    html_table *t = l.t;
    for (int i = 0; i < l.owners; ++i) {
        const int x = l.by_column_span[i] % t->columns, y = l.by_column_span[i] / t->columns;
        table_cell *c = cell_at(t, x, y);
        const int w = span_width(l, x, c->column_span);
        // The counter is compared across the measurement: unchanged, it proves that no table was
        // laid out inside the cell. Only then may row_heights reuse the line count taken here.
        const unsigned tables_before = tables_begun;
        const measured m = measure_cell(t, c, w, 1);
        c->used_width = m.width_used < w ? m.width_used : w;
        c->height = m.lines_used;
        c->height_known = tables_begun == tables_before;
    }
    // The widths are saved before they may be replaced below, because the heights just stored
    // belong to these widths and not to the final ones.
    std::memcpy(l.compaction_widths, t->column_width, sizeof(int) * static_cast<std::size_t>(t->columns));
    int *fresh = new_int_array(t->columns);
    for (int i = 0; i < l.owners; ++i) {
        const int x = l.by_column_span[i] % t->columns, y = l.by_column_span[i] / t->columns;
        const table_cell *c = cell_at(t, x, y);
        const int span = c->column_span;
        spread_over_spanned_columns(fresh + x, span, c->used_width - separators_inside_columns(l, x, span),
                                    t->column_maximum + x);
    }
    // The new widths are taken only if they need no more room than the old ones, and what they
    // save goes to the column with the largest maximum. The sum of the widths, and with it
    // table_width, therefore stays the same. Widths 20 and 20 with cells using 8 and 20, and
    // maxima 8 and 40, become 8 and 32. If the second maximum were 30, 32 would exceed it and the
    // old widths would stay.
    long long fresh_sum = 0, current_sum = 0;
    for (int c = 0; c < t->columns; ++c) fresh_sum += fresh[c], current_sum += t->column_width[c];
    if (fresh_sum <= current_sum && t->columns) {
        int widest = 0;
        for (int c = 1; c < t->columns; ++c)
            if (t->column_maximum[c] > t->column_maximum[widest]) widest = c;
        fresh[widest] = add(fresh[widest], static_cast<int>(current_sum - fresh_sum));
        if (fresh[widest] <= t->column_maximum[widest])
            std::memcpy(t->column_width, fresh, sizeof(int) * static_cast<std::size_t>(t->columns));
    }
    mem_free(fresh);
}

// Needs the final column widths, so it runs after compact_columns. Cells holding a table are
// measured again in any case, since a nested table's result depends on the pass.
void row_heights(layout &l) {
    html_table *t = l.t;
    for (int i = 0; i < l.owners; ++i) {
        const int x = l.by_row_span[i] % t->columns, y = l.by_row_span[i] / t->columns;
        table_cell *c = cell_at(t, x, y);
        const int w = span_width(l, x, c->column_span);
        // A cell without a table measured at this width by the compaction takes the same lines.
        if (c->height_known && w == span_width(l, x, c->column_span, l.compaction_widths)) continue;
        c->height = measure_cell(t, c, w, 2).lines_used;
    }
    std::memset(t->row_heights, 0, sizeof(int) * static_cast<std::size_t>(t->rows ? t->rows : 1));
    // The rows are filled in order of row span, so a tall cell stretches its rows only by the
    // lines still lacking. The separators inside its span count as lines it can use and are taken
    // off first.
    for (int i = 0; i < l.owners; ++i) {
        const int x = l.by_row_span[i] % t->columns, y = l.by_row_span[i] / t->columns;
        const table_cell *c = cell_at(t, x, y);
        spread_over_spanned_columns(t->row_heights + y, c->row_span,
                                    c->height - separators_inside_rows(l, y, c->row_span), nullptr);
    }
    // Separators and the drawn upper and lower frame sides add one line apiece. This must agree
    // with the positions worked out in write_cells, as lay_out_table moves on by this height.
    int height = t->rows ? l.hsep_count[t->rows - 1] : 0;
    for (int r = 0; r < t->rows; ++r) height = add(height, t->row_heights[r]);
    if (t->frame_width) height += (t->frame_sides & 1 ? 1 : 0) + (t->frame_sides & 2 ? 1 : 0);
    t->table_height = height;
}

// ---- Frame and rules.

struct line_grid {
    // The weights of lines along boundaries. -1 means that nothing is drawn there, as inside a
    // spanning cell, while 0 is a blank line that is drawn as spaces.
    short *cells;
    int stride;
    short &at(int boundary, int position) {
        return cells[static_cast<std::size_t>(boundary) * static_cast<std::size_t>(stride) +
                     static_cast<std::size_t>(position)];
    }
};

// The product is formed in 64 bits, so it cannot overflow before it is compared with the limit.
// The caller frees the cells.
line_grid new_line_grid(int boundaries, int positions) {
    const long long n = static_cast<long long>(boundaries) * positions;
    if (n > 536870911) fatal_block_too_large();
    auto *cells = mem_alloc_array<short>(static_cast<std::size_t>(n));
    for (long long i = 0; i < n; ++i) cells[i] = -1;
    return {cells, positions};
}

// First collects the weight of every line piece in two grids, then draws boundary by boundary.
// Position p of h stands for column p - 1 and position p of v for row p - 1. The extra position at
// each end lets a junction at the table's edge look at all four directions without leaving the
// grid.
void draw_frame(layout &l, format_part *part, int table_x, int top_line, const int *col_left,
                const int *row_top) {
    html_table *t = l.t;
    const int columns = t->columns, rows = t->rows;
    if (!columns || !rows) return;
    line_grid h = new_line_grid(rows + 1, columns + 2);
    line_grid v = new_line_grid(columns + 1, rows + 2);
    const short weight = static_cast<short>(t->spacing);
    const bool row_rules = t->rules == 1 || t->rules == 3 || t->rules == 4;
    const bool column_rules = t->rules == 2 || t->rules == 3 || t->rules == 4;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            const table_cell *c = cell_at(t, x, y);
            if (!owns(c)) continue;
            // A cell marks just its own edges. Boundaries that run through a span get no mark and
            // stay at -1, so no rule cuts through a spanning cell. The far edge is at x + span or
            // y + span, which may be the table's border; the frame overwrites that further down.
            if (row_rules)
                for (int p = x + 1; p <= x + c->column_span; ++p)
                    h.at(y, p) = h.at(y + c->row_span, p) = weight;
            if (column_rules)
                for (int p = y + 1; p <= y + c->row_span; ++p)
                    v.at(x, p) = v.at(x + c->column_span, p) = weight;
        }
    // For group rules the cells have marked all their edges by now, and the inner boundaries that
    // begin no group are blanked to 0.
    if (t->rules == 4) {
        for (int c = 1; c < columns; ++c)
            if (!(c < t->spec_count && t->specs[c].group_start))
                for (int p = 0; p < rows + 2; ++p) v.at(c, p) = 0;
        for (int r = 1; r < rows; ++r)
            if (!l.row_group[r])
                for (int p = 0; p < columns + 2; ++p) h.at(r, p) = 0;
    }
    const short fw = static_cast<short>(t->frame_width);
    const int sides = t->frame_width ? t->frame_sides : 0;
    // Set after the rules so that the frame wins on the outer boundaries. A side that is not asked
    // for becomes 0 and is then skipped, because it is not counted as drawn either.
    for (int p = 1; p <= columns; ++p) {
        h.at(0, p) = sides & 1 ? fw : 0;
        h.at(rows, p) = sides & 2 ? fw : 0;
    }
    for (int p = 1; p <= rows; ++p) {
        v.at(0, p) = sides & 4 ? fw : 0;
        v.at(columns, p) = sides & 8 ? fw : 0;
    }
    auto column_drawn = [&](int c) {
        if (c == 0) return (sides & 4) != 0;
        if (c == columns) return (sides & 8) != 0;
        return l.vsep[c] != -1;
    };
    // An inner separator stands just left of its column's content. The right frame stands at
    // col_left[columns], since no separator is added after the last column. The line of a row
    // boundary is found in the same way.
    auto column_x = [&](int c) {
        return c == 0 ? table_x : c == columns ? col_left[columns] : col_left[c] - 1;
    };
    auto weight_of = [](short w) { return w < 0 ? 0 : w; };
    for (int r = 0; r <= rows; ++r) {
        const bool drawn = r == 0 ? (sides & 1) != 0 : r == rows ? (sides & 2) != 0 : l.hsep[r] != -1;
        const int line = r == 0 ? top_line : r == rows ? row_top[rows] : row_top[r] - 1;
        if (drawn) {
            for (int c = 0; c <= columns; ++c) {
                if (!column_drawn(c)) continue;
                const short up = v.at(c, r), down = v.at(c, r + 1), left = h.at(r, c), right = h.at(r, c + 1);
                // With no line on any side the point lies inside a spanning cell, whose text must
                // not be overwritten.
                if (up == -1 && down == -1 && left == -1 && right == -1) continue;
                // Each weight is 0, 1 or 2, because spacing and frame_width are capped at 2, so
                // the index stays within 0 to 80. A -1 counts as 0. Single lines leaving down and
                // to the right give 27 + 3 = 30.
                unsigned char ch = junction_table[27 * weight_of(down) + 9 * weight_of(left) +
                                                  3 * weight_of(right) + weight_of(up)];
                if (!ch) ch = ' ';
                set_doc_cell(part, column_x(c), line, ch, frame_attribute);
            }
            for (int c = 0; c < columns; ++c) {
                const short w = h.at(r, c + 1);
                if (w != -1)
                    fill_doc_cells(part, col_left[c], line, t->column_width[c], horizontal_chars[w],
                                   frame_attribute);
            }
        }
        // There is no row below the last boundary, so its verticals are not looked up.
        if (r == rows) break;
        for (int c = 0; c <= columns; ++c) {
            if (!column_drawn(c)) continue;
            const short w = v.at(c, r + 1);
            if (w == -1) continue;
            // Covers the row's own lines. The separator line between two rows is the business of
            // the junctions above, which continue the vertical line through it.
            for (int i = 0; i < t->row_heights[r]; ++i)
                set_doc_cell(part, column_x(c), add(row_top[r], i), vertical_chars[w], frame_attribute);
        }
    }
    mem_free(h.cells);
    mem_free(v.cells);
}

// Blank cells of the given attribute from the end of a line of the table's part up to column.
void pad_line(format_part *part, int line, int column, unsigned char attribute) {
    // The padding call takes no attribute and the part's background decides the fill, so it is
    // exchanged for the call. It has to be put back, as the same part goes on being formatted
    // after the table.
    const unsigned char own = part->background;
    part->background = attribute;
    ensure_doc_line_cells(part, line, column);
    part->background = own;
}

// The attribute of blank cells over a background: the entry's text colour over that background, as a
// part's fill.
unsigned char fill_attribute(const element_state *e, int background) {
    return static_cast<unsigned char>(make_cell_attribute(nearest_palette_colour(e->foreground, 16),
                                                          nearest_palette_colour(background, 8)));
}

// Formats the cells into the document at the widths, heights and link numbers found by measuring.
// col_left and row_top are relative to the part; part->x and part->y are added only for the cell
// parts and anchors. The cells are visited column by column so that lines grow from left to right,
// which the padding relies on: it extends a line from its end.
void write_cells(layout &l, format_part *part, int table_x, int top_line) {
    html_table *t = l.t;
    formatted_document *d = part->document;
    const int columns = t->columns, rows = t->rows;
    int *col_left = new_int_array(columns + 1);
    int *row_top = new_int_array(rows + 1);
    // Each array has one entry more than there are columns or rows, and the last is the place of
    // the right or lower frame. With table_x 0, a left frame, widths 5 and 3 and one separator,
    // col_left is 1, 7, 10: the separator is at 6 and the right frame at 10.
    col_left[0] = table_x + (t->frame_width && (t->frame_sides & 4) ? 1 : 0);
    for (int c = 0; c < columns; ++c)
        col_left[c + 1] =
            add(add(col_left[c], t->column_width[c]), c + 1 < columns && l.vsep[c + 1] != -1 ? 1 : 0);
    row_top[0] = top_line + (t->frame_width && (t->frame_sides & 1) ? 1 : 0);
    for (int r = 0; r < rows; ++r)
        row_top[r + 1] = add(add(row_top[r], t->row_heights[r]), r + 1 < rows && l.hsep[r + 1] != -1 ? 1 : 0);
    // Separators and the room left of a cell take the table's background, a cell's lines its own.
    const unsigned char table_fill = fill_attribute(top_element(), t->background);
    for (int x = 0; x < columns && !current_html->stopped; ++x)
        for (int y = 0; y < rows; ++y) {
            const table_cell *c = cell_at(t, x, y);
            if (!owns(c)) continue;
            // Each cell gets an element of its own, so its background and whatever its content
            // opens end with it and do not carry over to the next cell.
            element_state *entry = push_element();
            set_element_protection(entry, barrier);
            entry->background = entry->page_background = c->background;
            const int cell_x = add(part->x, col_left[x]);
            const int cell_y = add(part->y, row_top[y]);
            // The anchor marks the top left of the cell's place, before the shift for vertical
            // alignment.
            if (c->id) add_anchor_mark(d, c->id, cell_x, cell_y);
            int span_height = separators_inside_rows(l, y, c->row_span);
            for (int r = y; r < y + c->row_span; ++r) span_height = add(span_height, t->row_heights[r]);
            int offset = c->vertical_alignment == 1   ? (span_height - c->height) / 2
                         : c->vertical_alignment == 2 ? span_height - c->height
                                                      : 0;
            if (offset < 0) offset = 0;
            // What lies left of the cell is not the cell's: a line the cell starts is first filled
            // up to the cell's left edge, so the cell's own fill begins at that edge.
            if (t->column_width[x] > 0 && col_left[x] > 0)
                for (int i = 0; i < c->height; ++i)
                    pad_line(part, add(add(row_top[y], offset), i), col_left[x] - 1, table_fill);
            format_part *cp = format_html_part(c->content_start, c->content_end, c->alignment, t->cell_margin,
                                               span_width(l, x, c->column_span), d, cell_x,
                                               add(cell_y, offset), nullptr, c->first_link);
            // A cell cut short where the document reached its bound is not a mismatch.
            if (cp->lines_used != c->height && !current_html->stopped) ++measure_mismatches;
            if (t->column_width[x] > 0)
                for (int i = 0; i < cp->lines_used; ++i)
                    pad_line(part, add(add(row_top[y], offset), i), add(col_left[x], t->column_width[x] - 1),
                             cp->background);
            mem_free(cp);
            set_element_protection(entry, unprotected);
            pop_element(entry);
        }
    // Drawn after the cells, so that the rules replace the blank padding in the separator columns.
    // A stopped document gets no frame.
    if (!current_html->stopped) draw_frame(l, part, table_x, top_line, col_left, row_top);
    mem_free(col_left);
    mem_free(row_top);
}

// The values are sums of the side bits: hsides is 1 + 2 = 3, vsides is 4 + 8 = 12. Case does not
// matter, and an unknown word gives all four sides.
int frame_sides_of(const char *value) {
    struct side {
        const char *name;
        int sides;
    };
    static constexpr side table[] = {{"void", 0}, {"above", 1}, {"below", 2}, {"hsides", 3}, {"vsides", 12},
                                     {"lhs", 4},  {"rhs", 8},   {"box", 15},  {"border", 15}};
    for (const side &s : table)
        if (!compare_nocase(value, s.name)) return s.sides;
    return 15;
}

// The comparison respects case, unlike the other attribute words read here. A missing attribute is
// no match.
bool attribute_is(const char *attributes, const char *name, const char *want) {
    char *value = tag_attribute_value(attributes, name);
    if (!value) return false;
    const bool same = !std::strcmp(value, want);
    mem_free(value);
    return same;
}

// Fills in the drawing attributes of t, which is the caller's temporary table, and may also change
// entry, the element that the cells will inherit from. Lengths are reduced to what a character
// grid can show: weights of at most 2 and margins of 0 or 1.
void read_table_attributes(html_table *t, const char *attributes, int outer_alignment, element_state *entry) {
    int border = number_attribute(attributes, "border");
    // Without a usable number, the mere presence of border, rules or frame counts as a border of
    // 1.
    if (border < 0)
        border = has_attribute(attributes, "border") || has_attribute(attributes, "rules") ||
                 has_attribute(attributes, "frame");
    // spacing doubles as the weight of the rules, so a bordered table needs at least 1 and one
    // without a border gets 0. The caps at 2 keep both weights inside the character tables.
    int spacing = number_attribute(attributes, "cellspacing");
    if (spacing < 0) spacing = 1;
    if (border) {
        if (!spacing) spacing = 1;
    } else {
        spacing = 0;
    }
    t->spacing = spacing < 2 ? spacing : 2;
    t->frame_width = border < 2 ? border : 2;
    const int padding = number_attribute(attributes, "cellpadding");
    if (padding < 0) {
        t->cell_margin = border ? 1 : 0;
        t->row_padding = 0;
    } else {
        // A padding of 5 gives a margin beside the text but no blank line between rows; 8 gives
        // both.
        t->cell_margin = padding > 3;
        t->row_padding = padding > 6;
    }
    // This places the table as a block. The justified and preformatted modes concern text and have
    // no meaning for a block, so they become left; an unknown align word leaves the inherited
    // value.
    int alignment = outer_alignment;
    if (alignment == align_justify || alignment == align_pre || alignment == align_pre_wrap)
        alignment = align_left;
    if (char *value = tag_attribute_value(attributes, "align")) {
        if (!compare_nocase(value, "left"))
            alignment = 0;
        else if (!compare_nocase(value, "center"))
            alignment = 1;
        else if (!compare_nocase(value, "right"))
            alignment = 2;
        mem_free(value);
    }
    t->alignment = alignment;
    if (attribute_is(attributes, "summary", "diff") && attribute_is(attributes, "class", "diff")) {
        entry->text_flags |= text_fixed;
        entry->alignment = align_pre;
    }
    t->frame_sides = 15;
    if (char *value = tag_attribute_value(attributes, "frame")) {
        t->frame_sides = frame_sides_of(value);
        mem_free(value);
    }
    // Comes after the frame attribute, so a border of 0 removes the frame even if sides were
    // named. The rules attribute is read later and can still change the rules.
    if (!border) t->frame_sides = 0;
    t->rules = border ? 3 : 0;
    if (char *value = tag_attribute_value(attributes, "rules")) {
        if (!compare_nocase(value, "none"))
            t->rules = 0;
        else if (!compare_nocase(value, "groups"))
            t->rules = 4;
        else if (!compare_nocase(value, "rows"))
            t->rules = 1;
        else if (!compare_nocase(value, "cols"))
            t->rules = 2;
        else if (!compare_nocase(value, "all"))
            t->rules = 3;
        mem_free(value);
    }
}

// The cast keeps bytes above 127 from arriving as negative numbers.
bool is_space(char c) {
    return is_html_space(static_cast<unsigned char>(c));
}

} // namespace

// Gives the weight of the line before a column, 0 for a blank column and -1 for no separator. When
// no rule applies, a blank column keeps neighbouring cells apart if they have no margin of their
// own. Removing the cell margin can therefore add separators, which lay_out_table has to reckon
// with.
int vertical_separator(const html_table *t, int column) {
    if (column <= 0) return -1;
    if ((t->rules == 2 || t->rules == 3) && t->spacing) return t->spacing;
    if (t->rules == 4 && column < t->spec_count && t->specs[column].group_start) return 1;
    return t->cell_margin ? -1 : 0;
}

int horizontal_separator(const html_table *t, int row) {
    if (row <= 0) return -1;
    if ((t->rules == 1 || t->rules == 3) && t->spacing) return t->spacing;
    if (t->rules == 4 && t->spacing) {
        // One cell placed in this row that starts a group is enough. A cell reaching down from a
        // row above does not count, since cell_at gives null for positions covered by a span.
        for (int x = 0; x < t->columns; ++x) {
            const table_cell *c = cell_at(t, x, row);
            if (owns(c) && c->starts_row_group) return t->spacing;
        }
    }
    return t->row_padding ? 0 : -1;
}

// Raises n neighbouring values until they add up to wanted; if they already do, nothing changes,
// so a negative wanted is harmless. The lack is shared evenly, the first entries taking the
// remainder. Values above their limit are cut, and the excess is shared once more without limits.
// Values 2 and 3, wanted 11 and limits 3 and 20 go to 5 and 6, then 3 and 6, then 4 and 7. Row
// heights use it as well.
void spread_over_spanned_columns(int *values, int n, int wanted, const int *limits) {
    if (n <= 0) return;
    long long sum = 0;
    for (int i = 0; i < n; ++i) sum += values[i];
    if (sum >= wanted) return;
    long long amount = wanted - sum;
    for (int round = 0; round < 2 && amount > 0; ++round) {
        const long long each = amount / n, rest = amount % n;
        for (int i = 0; i < n; ++i) values[i] = add(values[i], static_cast<int>(each + (i < rest ? 1 : 0)));
        amount = 0;
        if (!limits || round) break;
        for (int i = 0; i < n; ++i)
            if (values[i] > limits[i]) {
                amount += values[i] - limits[i];
                values[i] = limits[i];
            }
    }
}

// Starts from the minima and hands out the spare width in passes of falling priority, moving on
// when a pass finds no column to serve. The last pass accepts any column without limit, so with
// columns present the spare is used up and widths, separators and frame add up to width. If there
// are no columns, or width is below minimum_total, table_width becomes 0 and the widths stay at
// the minima.
void distribute_spare_width(html_table *t, int width) {
    const int columns = t->columns;
    for (int c = 0; c < columns; ++c) t->column_width[c] = t->column_minimum[c];
    t->table_width = width;
    long long spare = static_cast<long long>(width) - t->minimum_total;
    if (!columns || spare < 0) {
        t->table_width = 0;
        return;
    }
    long long largest = 0;
    for (int c = 0; c < columns; ++c)
        if (t->column_maximum[c] > largest) largest = t->column_maximum[c];
    auto *weight = mem_alloc_array<long long>(static_cast<std::size_t>(columns));
    auto *room = mem_alloc_array<long long>(static_cast<std::size_t>(columns));
    auto *offer = mem_alloc_array<long long>(static_cast<std::size_t>(columns));
    int *order = new_int_array(columns);
    constexpr long long unlimited = 1LL << 40;
    for (int pass = 0; spare && pass <= 6;) {
        long long total = 0;
        int weighted = 0;
        for (int c = 0; c < columns; ++c) {
            const long long xw = t->asked_widths[c], mx = t->column_maximum[c], cw = t->column_width[c];
            // A weight from 5 to 15, so columns with long content get more but short ones are not
            // starved. With a largest maximum of 40, a column of maximum 20 gets 5 + 10 x 20 / 40
            // = 10. A largest maximum of 0 is replaced by 1 to avoid dividing by zero.
            const long long proportional = 5 + 10 * mx / (largest ? largest : 1);
            long long w = 0, r = 0;
            switch (pass) {
            case 0:
                // Columns with an asked width grow towards it, but for now no further than their
                // content can use; pass 4 gives them the rest.
                if (xw > cw) w = 1, r = (mx < xw ? mx : xw) - cw;
                break;
            case 1:
                // A width of \"N*\" is stored as -(N + 2), so -xw - 2 gives N back: -5 means a
                // weight of 3. \"0*\" is stored as -2 and has no share here.
                if (xw <= -3) w = -xw - 2, r = mx - cw;
                break;
            case 2:
                if (xw == -1 && cw < mx) w = proportional, r = mx - cw;
                break;
            case 3:
                if (cw < mx) w = proportional, r = mx - cw;
                break;
            case 4:
                if (xw >= 0) w = 1, r = xw - cw;
                break;
            case 5:
                // The contents are satisfied by now, so columns without a fixed width are
                // stretched beyond their maxima: the relative ones by their N, the others with
                // weight 1.
                if (xw == -1)
                    w = 1, r = unlimited;
                else if (xw < -1)
                    w = -xw - 2, r = unlimited;
                break;
            default:
                w = 1, r = unlimited;
                break;
            }
            // A column without room gets no weight, so it does not reduce the shares of the rest.
            if (r <= 0) w = 0;
            weight[c] = w;
            room[c] = r;
            total += w;
            if (w) order[weighted++] = c;
        }
        if (!total) {
            ++pass;
            continue;
        }
        // One sweep: every weighted column is served once, the largest offer first (the lowest
        // column on ties). The offers do not change during the sweep, so one sort orders it.
        const long long s = spare;
        for (int i = 0; i < weighted; ++i) {
            const int c = order[i];
            long long o = weight[c] * s / total;
            // At least 1 is offered, or a small spare would round down to nothing and never be
            // used up. The offers can then exceed the spare, so the serving loop stops when it is
            // gone: a spare of 2 over three equal columns gives 1, 1 and 0.
            if (o < 1) o = 1;
            if (o > room[c]) o = room[c];
            offer[c] = o;
        }
        auto before = [&](int a, int b) { return offer[a] > offer[b] || (offer[a] == offer[b] && a < b); };
        // Merge sort by offer (stable and O(n log n)).
        int *scratch = new_int_array(weighted);
        for (int width_run = 1; width_run < weighted; width_run *= 2) {
            for (int lo = 0; lo < weighted; lo += 2 * width_run) {
                const int mid = lo + width_run < weighted ? lo + width_run : weighted;
                const int hi = lo + 2 * width_run < weighted ? lo + 2 * width_run : weighted;
                int i = lo, j = mid, k = lo;
                while (i < mid && j < hi) scratch[k++] = before(order[j], order[i]) ? order[j++] : order[i++];
                while (i < mid) scratch[k++] = order[i++];
                while (j < hi) scratch[k++] = order[j++];
            }
            std::memcpy(order, scratch, sizeof(int) * static_cast<std::size_t>(weighted));
        }
        mem_free(scratch);
        long long left = spare;
        for (int i = 0; i < weighted && left; ++i) {
            const int c = order[i];
            const long long given = offer[c] < left ? offer[c] : left;
            t->column_width[c] = add(t->column_width[c], static_cast<int>(given));
            left -= given;
        }
        // The same pass is repeated as long as it hands something out, because rounding and full
        // columns can leave spare width that others in the pass can still take.
        const bool gave = left != spare;
        spare = left;
        if (!gave) ++pass;
    }
    mem_free(weight);
    mem_free(room);
    mem_free(offer);
    mem_free(order);
}

// Gives the caller a copy of its own to free, so a later change or clearing of the memo does not
// touch it; null means not found. The test for an empty memo comes first because there may be no
// buckets yet to look into.
format_part *table_memo_lookup(const char *start, const char *end, int alignment, int margin, int width,
                               int x, int first_link) {
    if (!memo.count) return nullptr;
    const memo_key key{start, end, alignment, margin, width, x, first_link};
    for (memo_entry *e = memo.buckets[memo_hash(key, memo.bucket_count)]; e; e = e->chain)
        if (e->key == key) {
            // What was measured may have held a table: the caller cannot tell, so count one.
            ++tables_begun;
            auto *copy = static_cast<format_part *>(mem_alloc(sizeof(format_part)));
            *copy = e->result;
            return copy;
        }
    return nullptr;
}

void table_memo_store(const char *start, const char *end, int alignment, int margin, int width, int x,
                      int first_link, const format_part *result) {
    // Chains average at most two entries. An empty memo has 0 buckets and passes the test as well,
    // so this also makes the first allocation, without which the mask in memo_hash would be taken
    // from 0 buckets.
    if (memo.count >= memo.bucket_count * 2) memo_grow();
    auto *e = static_cast<memo_entry *>(mem_alloc(sizeof(memo_entry)));
    e->key = {start, end, alignment, margin, width, x, first_link};
    e->result = *result;
    // The copy owns nothing: the space map and measured items of a finished part are gone.
    e->result.space_map = nullptr;
    e->result.space_map_length = 0;
    e->result.measured_items = nullptr;
    const std::size_t b = memo_hash(e->key, memo.bucket_count);
    e->chain = memo.buckets[b];
    memo.buckets[b] = e;
    ++memo.count;
}

int table_measure_mismatches() {
    return measure_mismatches;
}

int table_memo_size() {
    return static_cast<int>(memo.count);
}

// The part decides what is done. Without a document, x = 0 asks for the least and preferred width,
// x = 1 for the width used, and other values for the height too; with a document the table is
// written. Each case reads the grid and measures the columns anew. Returns -1 without a part, 1 if
// cells were left out of the grid, else 0.
int lay_out_table(const char *attributes, const char *html, const char *end, const char **after,
                  format_part *part) {
    // Parsing into sinks of their own (no renderer part): the table stays an ordinary element.
    if (!part) return -1;
    html_context *h = current_html;
    const format_options *o = h->options;
    ++h->table_depth;
    ++tables_begun;
    const element_state *outer = top_element();
    const int outer_alignment = outer->alignment;
    int background = outer->page_background;
    bgcolor_attribute(attributes, &background);
    // Laying out a table in a cell replaces the shared attribute, and the enclosing table draws
    // its frame after its cells. It is therefore put back at the end.
    const unsigned char saved_frame = frame_attribute;
    frame_attribute =
        static_cast<unsigned char>(make_cell_attribute(nearest_palette_colour(o->text_colour, 16),
                                                       nearest_palette_colour(background, 8)) |
                                   0x80);
    element_state *entry = push_element();
    set_element_protection(entry, barrier);
    entry->alignment = align_left;

    const int lm = entry->left_margin, rm = entry->right_margin, room_width = entry->width;
    const int mode = part->document || part->x != 0 ? 1 : 0;
    int width = width_attribute(attributes, "width", mode);
    bool width_not_given = false;
    // No width asked for: the table may use the room between the margins, and 0 if the margins
    // leave none. Whether it was asked for is kept, since an asked width may stretch the table
    // beyond its content and mere room may not.
    if (width < 0) {
        const long long room = static_cast<long long>(room_width) - lm - rm;
        width = room < 0 ? 0 : static_cast<int>(room);
        width_not_given = true;
    }
    // The attributes are read before the grid: preformatted alignment of a diff table reaches the
    // row defaults.
    html_table probe{};
    read_table_attributes(&probe, attributes, outer_alignment, entry);
    outside_stretch *outside = nullptr;
    int outside_count = 0;
    html_table *t = build_table_grid(html, end, after, background, mode, &outside, &outside_count);
    t->part = part;
    t->alignment = probe.alignment;
    t->frame_width = probe.frame_width;
    t->cell_margin = probe.cell_margin;
    t->row_padding = probe.row_padding;
    t->spacing = probe.spacing;
    t->frame_sides = probe.frame_sides;
    t->rules = probe.rules;
    t->width = width;
    t->width_not_given = width_not_given;

    // Text outside the cells goes into the enclosing part ahead of the table. This must precede
    // the measuring, which starts from part->link_counter, and the reading of part->line as the
    // table's top. Stretches of nothing but spaces are dropped.
    for (int i = 0; i < outside_count; ++i) {
        const char *s = outside[i].start, *e = outside[i].end;
        while (s < e && is_space(*s)) ++s;
        while (e > s && is_space(e[-1])) --e;
        if (s < e) html_parse_loop(s, e, h->text, h->line_break, h->special, part, nullptr);
    }
    if (outside) mem_free(outside);

    layout l{};
    l.t = t;
    const int columns = t->columns, rows = t->rows;
    t->column_minimum = new_int_array(columns);
    t->column_maximum = new_int_array(columns);
    t->column_width = new_int_array(columns);
    l.vsep = new_int_array(columns);
    l.vsep_count = new_int_array(columns);
    l.hsep = new_int_array(rows);
    l.hsep_count = new_int_array(rows);
    l.row_group = new_int_array(rows);
    l.compaction_widths = new_int_array(columns);
    // The cells are counted first because the two span orders are sized by the count.
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            const table_cell *c = cell_at(t, x, y);
            if (!owns(c)) continue;
            ++l.owners;
            if (c->starts_row_group) l.row_group[y] = 1;
        }
    l.by_column_span = new_int_array(l.owners);
    l.by_row_span = new_int_array(l.owners);
    if (columns && rows) {
        order_by_span(l, l.by_column_span, false);
        order_by_span(l, l.by_row_span, true);
    }

    const bool column_order = o->table_order != 0;
    int counter = measure_columns(l, part->link_counter, column_order);
    const bool first_pass = !part->document && part->x == 0;
    const bool second_pass = !part->document && part->x == 1;
    // The first pass reports a range and chooses no widths. An asked width lowers the maximum,
    // though not below the minimum: asked 30 with minimum 35 and maximum 50 reports 35 for both.
    if (first_pass) {
        if (!width_not_given && width < t->maximum_total) t->maximum_total = width;
        if (t->maximum_total < t->minimum_total) t->maximum_total = t->minimum_total;
        const int preferred = add(add(t->maximum_total, lm), rm);
        const int used = add(add(t->minimum_total, lm), rm);
        if (preferred > part->preferred_width) part->preferred_width = preferred;
        if (used > part->width_used) part->width_used = used;
    } else {
        // If the minimum does not fit, the cell margins are given up and the columns measured
        // again. Since blank separators may take the margins' place, the minimum can also grow;
        // then the margin is restored and everything measured a third time, so that the totals,
        // separators and link counter match the margin in force.
        if (width < t->minimum_total && t->cell_margin) {
            const int before = t->minimum_total;
            t->cell_margin = 0;
            counter = measure_columns(l, part->link_counter, column_order);
            if (t->minimum_total > before) {
                t->cell_margin = 1;
                counter = measure_columns(l, part->link_counter, column_order);
            }
        }
        int table_width;
        // With minimum 20 and maximum 60, a room of 10 gives 20 and a room of 80 gives 60, but an
        // asked width of 80 gives 80.
        if (width <= t->minimum_total)
            table_width = t->minimum_total;
        else if (width <= t->maximum_total || !width_not_given)
            table_width = width;
        else
            table_width = t->maximum_total;
        distribute_spare_width(t, table_width);
        if (second_pass) {
            // The margins count only as far as the room allows. With room 80 and margins of 3, a
            // table of 70 uses 76, one of 78 uses 80, and one of 90 uses 90.
            const long long wide = static_cast<long long>(t->table_width) + lm + rm;
            const int narrow = static_cast<int>(room_width < wide ? room_width : wide);
            const int used = t->table_width > narrow ? t->table_width : narrow;
            if (used > part->width_used) part->width_used = used;
        } else {
            // The order matters: compaction can still change the column widths, and the heights
            // depend on them.
            compact_columns(l);
            row_heights(l);
            long long x;
            if (t->alignment == align_centre)
                x = (static_cast<long long>(room_width) + lm - rm - t->table_width) / 2;
            else if (t->alignment == align_right)
                x = static_cast<long long>(room_width) - rm - t->table_width;
            else
                x = lm;
            // A table too wide for its place moves left, into the left margin if need be. It does
            // not start before column 0, so what is wider still extends to the right.
            if (x + t->table_width > static_cast<long long>(room_width) - rm)
                x = static_cast<long long>(room_width) - rm - t->table_width;
            if (x < 0) x = 0;
            if (!part->document) {
                const int used = add(add(lm, t->table_width), rm);
                if (used > part->width_used) part->width_used = used;
                part->line = add(part->line, t->table_height);
            } else {
                formatted_document *d = part->document;
                // The head of the list is fetched before the cells are written, because formatting
                // them into the same document may put other rectangles in front of it.
                part_rectangle *rectangle = d->rectangles;
                const int top_line = part->line;
                // The part's rectangle ends where the table begins, and a new one of the same
                // place and width starts below the table, with height 0 for now.
                rectangle->height = add(part->y, top_line) - rectangle->y;
                // A table whose cells would pass the document's bound is not written: the formatting
                // stops before it.
                if (document_has_room(static_cast<long long>(x + t->table_width) * t->table_height))
                    write_cells(l, part, static_cast<int>(x), top_line);
                auto *next = static_cast<part_rectangle *>(mem_alloc(sizeof(part_rectangle)));
                *next = {d->rectangles, rectangle->x, add(add(part->y, top_line), t->table_height),
                         rectangle->width, 0};
                d->rectangles = next;
                // Set from the computed height and not from what was written, so the text after
                // the table lands in the same place even if the cells were skipped.
                part->line = add(top_line, t->table_height);
            }
        }
    }

    part->link_counter = counter;
    if (part->lines_used < part->line) part->lines_used = part->line;
    mem_free(l.vsep);
    mem_free(l.vsep_count);
    mem_free(l.hsep);
    mem_free(l.hsep_count);
    mem_free(l.row_group);
    mem_free(l.compaction_widths);
    mem_free(l.by_column_span);
    mem_free(l.by_row_span);
    // Read before the table is freed, as it decides the return value.
    const int overflowed = t->overflowed;
    free_html_table(t);
    // Elements left open by text outside the cells go with the table.
    while (top_element() != entry) pop_element(top_element());
    set_element_protection(entry, unprotected);
    pop_element(entry);
    // The memo is shared by a table and the tables nested in it, so it is cleared when the
    // outermost one ends. Its keys are addresses in the source, which must not outlive that
    // layout.
    if (!--h->table_depth) memo_clear();
    frame_attribute = saved_frame;
    return overflowed ? 1 : 0;
}

} // namespace norvo
