// Searching the document of the active frame, forwards and backwards, page by page over the
// document's search index; the hits on the screen, their highlight, moving the selected entry (or the
// braille cursor) to a hit; and the two search dialogs with their history.
#pragma once

#include <cstdint>

#include "dialogs/dialog.h"

namespace norvo {

struct document_view;
struct formatted_document;
struct session;
struct terminal;

constexpr unsigned search_mark_table_size = 4096;

// The mark-table slot of a cell: (line x 64 + column) modulo the table size, computed wide and
// unsigned so that documents of more than 2^25 lines do not overflow.
inline unsigned search_mark_index(int line, int column) {
    std::uint64_t position = static_cast<std::uint64_t>(static_cast<std::uint32_t>(line)) * 64u +
                             static_cast<std::uint32_t>(column);
    return static_cast<unsigned>(position % search_mark_table_size);
}

// The lines typed into both search dialogs.
extern input_history search_history;
void free_search_history();

void search_dialog(session *ses, document_view *frame);
void search_back_dialog(session *ses, document_view *frame);
void start_search_forward(session *ses, const char *text);
void start_search_backward(session *ses, const char *text);
// Searches in the session's direction; from_dialog 1 starts on the current screen.
void search_next(session *ses, document_view *view, int from_dialog);
// Searches once against the session's direction, which stays as it was.
void search_previous(session *ses, document_view *view, int from_dialog);

// 0 and the range of text offsets [*start, *end] where a hit touching the lines may begin; -1 for
// none.
int search_range_of_lines(const formatted_document *document, int first_line, int line_count, int length,
                          int *start, int *end);

// Where one character of the index text stands: its first cell and how many cells it covers
// (0 for a line end).
struct search_place {
    int column;
    int line;
    int cells;
};
search_place search_lookup(const formatted_document *document, int offset);

struct search_hit {
    int column, line; // document coordinates
};
// 0 with the hit cells of the screen (an owned array, null when none); -1 without a search text or
// index.
int search_hits_in_view(document_view *view, search_hit **hits, int *count);
void highlight_search_hits(terminal *term, document_view *view);
// 0 when it moved to a hit on the current screen, 1 when not. Step 1 / -1 from the current entry or
// cursor on; 2 / -2 from the top or bottom of the screen.
int move_to_search_hit(document_view *view, int step);

} // namespace norvo
