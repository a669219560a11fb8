// The search index of a formatted document: a flat upper-cased copy of its text with a table that
// maps every character back to its cells, built once on the first search.
#pragma once

namespace norvo {

struct formatted_document;

struct search_entry {
    int offset;
    int column;
    int line;
    unsigned short cells; // 1: one cell per character; 65535 when more
    unsigned short characters;
};

// 0 when the index exists or was built; -1 when memory ran out (nothing is then left allocated).
int get_search_data(formatted_document *document);
void free_search_index(formatted_document *document);

} // namespace norvo
