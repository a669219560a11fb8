// Table layout: one TABLE measured cell by cell, its column widths and row heights worked out, each
// cell formatted into its rectangle of the document, and the frame and rules drawn with box-drawing
// characters. Measuring results of nested tables are kept in a memo until the outermost table ends.
#pragma once

namespace norvo {

struct format_part;
struct html_table;

// Lays out the TABLE whose content starts at html: 0 and *after set past the table, 1 the same when
// cells were left out because the table's grid reached its limit, or -1 when the table is not laid
// out (the loop then treats TABLE as an ordinary element).
int lay_out_table(const char *attributes, const char *html, const char *end, const char **after,
                  format_part *part);

// Adds the missing amount up to wanted evenly over n values; with limits, what passes a limit is
// taken back and spread again over all n without limits.
void spread_over_spanned_columns(int *values, int n, int wanted, const int *limits);
// Grows the column widths from the minima to the table width in up to seven weighted passes.
void distribute_spare_width(html_table *t, int width);
int vertical_separator(const html_table *t, int column);
int horizontal_separator(const html_table *t, int row);

// The measuring memo, used by format_html_part while tables are laid out. Lookup gives a new copy
// (the caller frees it with mem_free) or null.
format_part *table_memo_lookup(const char *start, const char *end, int alignment, int margin, int width,
                               int x, int first_link);
void table_memo_store(const char *start, const char *end, int alignment, int margin, int width, int x,
                      int first_link, const format_part *result);
// Cells written so far whose lines or width differ from what measuring them gave (for tests).
int table_measure_mismatches();
// Entries in the memo (for tests).
int table_memo_size();

} // namespace norvo
