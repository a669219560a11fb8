// The line renderer: what the parse loop reports about one part of a document (the body, or one
// table cell) placed into lines of cells, with wrapping, alignment, hyperlink and form-control
// entries and anchors; or, without a document, only measured (how wide and how tall the part is).
#pragma once

#include <cstdint>

#include "core/errors.h"

namespace norvo {

struct formatted_document;
struct form_item;

struct format_part {
    int width_used;
    int lines_used;
    int x, y;
    int preferred_width;
    int unwrapped_run;
    int column;                   // relative to x; -1 while nothing is placed on the line
    int line;                     // relative to y
    formatted_document *document; // null while measuring
    unsigned char background;
    unsigned char *space_map; // owned
    int space_search_start;
    int space_map_length;
    int link_counter;
    form_item *measured_items; // freed when the part ends
};

// Formats [start, end) as one part at (x, y) of the document, or measures it without one. The caller
// frees the result with mem_free.
format_part *format_html_part(const char *start, const char *end, int alignment, int margin, int width,
                              formatted_document *document, int x, int y, const char *head, int first_link);

void text_run_sink(format_part *part, const char *bytes, int length);
void new_line_sink(format_part *part);
std::intptr_t html_special(format_part *part, int code, void *data);

// a + b, or the fatal arithmetic-overflow error at the caller's place.
int checked_add(int a, int b, source_place where = source_place::here());

// Cell operations for the table layout, relative to the part's position; nothing while measuring.
void set_doc_cell(format_part *part, int x, int y, unsigned char character, unsigned char attribute);
void fill_doc_cells(format_part *part, int x, int y, int count, unsigned char character,
                    unsigned char attribute);
void ensure_doc_lines(format_part *part, int line);
void ensure_doc_line_cells(format_part *part, int line, int column);

struct doc_link;
doc_link *new_doc_link(formatted_document *document);
void add_anchor_mark(formatted_document *document, const char *name, int column, int line);

int nearest_palette_colour(int rgb, int n);
int readable_foreground(int foreground, int background);

// The margin given to format_html_part for the part being formatted (paragraphs, rules and fallback
// tables use it).
int current_part_margin();

// Per-document renderer settings, set by format_document for one run.
// Page content bounds what one document costs, well below the sizes that end the program: a line
// is broken at line_cell_bound cells, and past document_cell_bound cells (lines count one each)
// formatting stops with what it has (html_context::stopped) and format_document says so on the page.
constexpr int line_cell_bound = 1 << 20;
constexpr long long document_cell_bound = 1LL << 26;
// Whether the document being written has room for this many more cells; stops the formatting
// when it has not. Always true while measuring.
bool document_has_room(long long cells);

void begin_rendering(formatted_document *document);
void end_rendering();

} // namespace norvo
