// Searching the document. Stand-ins until search exists: no hits are highlighted; the slot of the
// mark table that matches hits to entries.
#pragma once

#include <cstdint>

namespace norvo {

struct document_view;
struct terminal;

constexpr unsigned search_mark_table_size = 4096;

// The mark-table slot of a cell: (line x 64 + column) modulo the table size, computed wide and
// unsigned so that documents of more than 2^25 lines do not overflow.
inline unsigned search_mark_index(int line, int column) {
    std::uint64_t position = static_cast<std::uint64_t>(static_cast<std::uint32_t>(line)) * 64u +
                             static_cast<std::uint32_t>(column);
    return static_cast<unsigned>(position % search_mark_table_size);
}

void highlight_search_hits(terminal *term, document_view *view);

} // namespace norvo
