// Reading a TABLE: its cells placed into a grid with their spans, alignments and colours, the column
// specifications of COLGROUP and COL, the widths asked for, and the stretches of text that lie inside
// the table but outside every cell. Nothing is formatted here: cells are stretches of the source.
#pragma once

namespace norvo {

struct format_part;

// One real cell of the table. Positions of the grid refer to cells (html_table::slots), so a grid of
// many positions costs little beyond its real cells.
struct table_cell {
    const char *content_start, *content_end; // into the document
    char *id;                                // owned; null when absent
    int owner_column, owner_row;             // the cell's own position, its top left
    int alignment;
    int vertical_alignment; // 0 top, 1 middle, 2 bottom
    int background;
    int column_span, row_span; // -1 while the span runs to the end of the table
    // Layout results.
    int minimum_width, maximum_width, used_width, height;
    int first_link;
    unsigned char starts_row_group;
    unsigned char height_known; // layout: height holds the lines at the compaction widths
};

struct column_spec {
    int group_start;
    int alignment;          // -1 when not given
    int vertical_alignment; // -1 when not given
    int width;              // -1 when not given, else as an asked width
};

struct outside_stretch {
    const char *start, *end;
};

struct html_table {
    format_part *part;
    int columns, rows;
    int allocated_columns, allocated_rows;
    int alignment;
    int frame_width;
    int cell_margin;
    int row_padding;
    int spacing;
    int frame_sides; // 1 above, 2 below, 4 left, 8 right
    int rules;       // 0 none, 1 rows, 2 columns, 3 all, 4 groups
    int width, width_not_given;
    int *column_minimum, *column_maximum, *column_width; // owned, columns entries
    int table_width, minimum_total, maximum_total;
    // allocated_columns x allocated_rows, row by row: 0 a free position, k > 0 the position of
    // cells[k - 1], -k a position covered by the span of cells[k - 1].
    int *slots;
    table_cell *cells; // the real cells, in the order they were read
    int cell_count, cell_capacity;
    int overflowed; // cells were left out because the grid reached its limit
    int spec_count, spec_capacity;
    column_spec *specs;
    int asked_count;   // capacity of asked_widths, every entry valid
    int *asked_widths; // -1 none, cells, or -(N + 2) for "N*"
    int *row_heights;
    int table_height;
    int link_counter;
    int background;
};

// The grid may hold at most this many positions (columns x rows). Cells that would take the grid
// past it are left out (html_table::overflowed) and spans are cut to fit, so page content cannot ask
// for gigabytes.
constexpr long long table_grid_limit = 23342213;

// Reads the table whose content starts at start (after the TABLE tag). The outside stretches are a
// new array the caller frees (null when there are none). The width mode goes to width_attribute.
html_table *build_table_grid(const char *start, const char *end, const char **after, int background,
                             int width_mode, outside_stretch **outside, int *outside_count);
void free_html_table(html_table *t);

// The cell that takes the position, by its own place or by its span; null when the position is free.
// A position outside the grid grows it (and the spans that reach into it).
table_cell *table_cell_at(html_table *t, int column, int row);
// The cell whose own place is the position (not one of its span); null otherwise. Never grows.
// Inline: the layout asks it for every position of the grid, several times.
inline table_cell *table_cell_starting_at(const html_table *t, int column, int row) {
    const int k =
        t->slots[static_cast<unsigned long>(row) * static_cast<unsigned long>(t->allocated_columns) +
                 static_cast<unsigned long>(column)];
    return k > 0 ? &t->cells[k - 1] : nullptr;
}
void add_column_specs(html_table *t, int span, int width, int alignment, int vertical_alignment, int group);
void set_column_width(html_table *t, int column, int width, int force);
void read_cell_align(const char *attributes, int *value);
void read_cell_valign(const char *attributes, int *value);
void read_cell_width(const char *attributes, int *value, int mode);
// The position after the end tag that closes the element (name without '/'); the end of the buffer
// when there is none.
const char *skip_to_matching_end_tag(const char *position, const char *end, const char *name,
                                     int count_nested);

} // namespace norvo
