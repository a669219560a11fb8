// Formatted documents: the lines of cells, hyperlink and form-control entries, anchors, part
// rectangles, title, code page and refresh target that the formatter makes of one loaded object for
// one set of format options; the choice of the document's code page; the per-line index of entries.
#pragma once

#include <cstdint>
#include <span>

#include "core/format_options.h"

namespace norvo {

struct charset_map;
struct document_view;
struct form_item;
struct load_request;
struct session;
struct frameset_layout;

// One line: capacity 0 or more means cells is an owned array of capacity (character, attribute) byte
// pairs; a negative capacity marks a packed line, one character byte per cell in a line_chunk, every
// cell with the attribute capacity + 256.
struct doc_line {
    int length;
    int capacity;
    unsigned char *cells;
};

inline bool line_is_packed(const doc_line &line) {
    return line.capacity < 0;
}
inline unsigned char line_char(const doc_line &line, int column) {
    return line_is_packed(line) ? line.cells[column] : line.cells[2 * column];
}
inline unsigned char line_attribute(const doc_line &line, int column) {
    return line_is_packed(line) ? static_cast<unsigned char>(line.capacity + 256)
                                : line.cells[2 * column + 1];
}

struct line_chunk {
    line_chunk *next; // older chunk
    int capacity;
    int used;
    // the bytes follow
};

struct cell_position {
    int x, y;
};

// Cells of an entry side by side on one line: (x, y) and the length - 1 cells to its right.
struct cell_run {
    int x, y;
    int length;
};

// The cells of an entry in the order they were placed, kept as runs: an entry costs a position
// per piece of a line it covers, not per character. cells[i] is the entry's i-th cell (found by
// walking the runs: loops over every cell go through link_runs instead).
struct entry_cells {
    cell_run *runs; // owned, or in the document's chunks (link_pooled_cells); zero_size_block while empty
    int count;      // runs in use
    int capacity;   // runs the block holds
    cell_position operator[](int i) const {
        const cell_run *r = runs;
        while (i >= r->length) i -= r->length, ++r;
        return {r->x + i, r->y};
    }
};

// Kinds of doc_link.
enum link_kind : int {
    link_hyperlink = 0,
    link_button = 1,
    link_check = 2,
    link_select = 3,
    link_field = 4,
    link_area = 5
};

// Blocks of an entry made while formatting lie in the document's chunks (freed with them, never
// on their own); these bits of doc_link::pooled say which.
enum link_pooled_bits : unsigned char {
    link_pooled_url = 1,
    link_pooled_target = 2,
    link_pooled_title = 4,
    link_pooled_cells = 8,
};

struct doc_link {
    int kind;
    int number;
    char *url;    // owned; hyperlinks only
    char *target; // owned
    char *title;  // owned
    form_item *form;
    entry_cells cells;
    void *script_hook;
    int cell_count; // cells in all runs
    int scan_start; // while formatting: runs before it lie above the line being changed
    // One per entry of a page, so the small fields come last, where they leave no padding.
    unsigned char highlight;
    unsigned char pooled; // link_pooled_* bits: which blocks lie in the document's chunks
};

inline std::span<const cell_run> link_runs(const doc_link &l) {
    return {l.cells.runs, static_cast<std::size_t>(l.cells.count)};
}
// Whether one of the entry's cells is at (column, line).
inline bool link_has_cell(const doc_link &l, int column, int line) {
    for (const cell_run &r : link_runs(l))
        if (r.y == line && column >= r.x && column - r.x < r.length) return true;
    return false;
}

struct anchor_mark {
    anchor_mark *next; // older
    int column;
    int line;
    char *name; // owned, escaped as a URL fragment
};

struct part_rectangle {
    part_rectangle *next; // older
    int x, y, width, height;
};

// A frameset: columns x rows slots, filled row by row by the FRAMEs and nested FRAMESETs.
struct frame_slot {
    frameset_layout *nested; // owned
    char *name;              // owned
    char *url;               // owned
    int margin_width, margin_height;
    int width, height;
    unsigned char scrolling; // 0 no, 1 yes, 2 auto
};
struct frameset_layout {
    int slot_count, columns, rows, next_column, next_row;
    frame_slot *slots; // owned, slot_count of them
};

// Data of special code 4 (a FRAMESET) and 5 (a FRAME).
struct frameset_description {
    frameset_layout *parent;
    int columns, rows;
    const int *column_sizes, *row_sizes;
};
struct frame_description {
    frameset_layout *layout;
    const char *name, *url;
    int margin_width, margin_height;
    unsigned char scrolling;
};

struct formatted_document {
    formatted_document *next, *prev;
    format_options options; // frame name owned
    char *title;            // owned, output code page
    char *url;              // owned: the object's URL, against which refresh targets resolve
    int codepage;
    int codepage_source; // 0 named, 1 assumed, 2 assumed although named, -1 fixed
    int longest_line;
    int line_count;
    int line_capacity;
    std::uint64_t formatting_time;
    std::uint64_t drawing_time;
    frameset_layout *frameset;
    int not_cacheable;
    unsigned char background;
    doc_line *lines;
    doc_link *links;
    int link_count;
    int link_capacity;
    line_chunk *chunks;
    doc_link **line_first_link; // per line, built by index_entries_by_line
    doc_link **line_last_link;
    part_rectangle *rectangles; // newest first
    form_item *form_items;
    int form_item_count;
    anchor_mark *anchors; // newest first
    char *refresh_url;    // owned, resolved
    int refresh_delay;
    int has_refresh;
    int locked; // shown by a view: never freed
    // Search index.
    struct search_entry *search_entries;
    int search_entry_count;
    char *search_text;
    int search_text_length;
    int *search_line_first;
    int *search_line_last;
    // Kept by the document views.
    load_request *request;    // the object's request: one reference
    std::uint64_t content_id; // the object's change stamp when formatted
    document_view *viewer;    // the view that shows it, or null
    session *owner;           // the session whose cache it returns to, or null
    int reused;
};

formatted_document *new_formatted_document(const format_options *options);
void free_formatted_document(formatted_document *document);
// Formats [start, end) of an object with the given URL and response head (either may be null).
void format_document(const char *url, const char *head, const char *start, const char *end,
                     formatted_document *document, int in_frame);

void copy_format_options(format_options *to, const format_options *from);
int format_options_differ(const format_options *a, const format_options *b);

const charset_map *choose_document_codepage(const char *head, int output_page, int assumed_page, int *page,
                                            int *source, int hard_assume);
void set_refresh_target(formatted_document *document, const char *url, int seconds);
doc_link *link_at_position(formatted_document *document, int column, int line);

void index_entries_by_line(formatted_document *document);
doc_link *get_first_link(formatted_document *document, int view_line, int height);
doc_link *get_last_link(formatted_document *document, int view_line, int height);

frameset_layout *create_frameset_layout(formatted_document *document,
                                        const frameset_description *description);
void add_frame_slot(const frame_description *description);
void add_frameset_slot(frameset_layout *layout, frameset_layout *nested, const char *name, const char *url,
                       int margin_width, int margin_height, int scrolling);
frameset_layout *copy_frameset_layout(const frameset_layout *layout);
void free_frameset_layout(frameset_layout *layout);

unsigned long formatted_info(int type);
void register_format_cache();
// The sessions keep the caches: their shrinker and statistics, registered at start-up.
void set_format_cache_functions(int (*shrink)(int request), unsigned long (*info)(int type));

} // namespace norvo
