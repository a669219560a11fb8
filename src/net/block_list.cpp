// The block list's entries and its matcher. A pattern is cut at its '*' characters into pieces: the
// first piece is anchored at the start of the URL, the last at its end, and the middle ones are found
// in order between them.
#include "net/block_list.h"

#include "core/memory.h"

namespace norvo {

block_entry block_list = {.next = &block_list, .prev = &block_list, .depth = -1};

namespace {

block_entry *block_list_end() {
    return &block_list;
}

bool piece_matches_at(std::string_view text, std::size_t at, std::string_view piece) {
    if (at > text.size() || text.size() - at < piece.size()) return false;
    for (std::size_t i = 0; i < piece.size(); i++)
        if (piece[i] != '?' && piece[i] != text[at + i]) return false;
    return true;
}

} // namespace

long match_wildcard_part(std::string_view text, std::size_t from, std::string_view piece) {
    if (from > text.size()) return -1;
    for (std::size_t at = from; text.size() - at >= piece.size(); at++)
        if (piece_matches_at(text, at, piece)) return static_cast<long>(at);
    return -1;
}

int pattern_matches(std::string_view pattern, std::string_view text) {
    std::size_t star = pattern.find('*');
    std::string_view first = pattern.substr(0, star);
    if (star == std::string_view::npos)
        return first.size() == text.size() && piece_matches_at(text, 0, first);
    if (!piece_matches_at(text, 0, first)) return 0;
    std::size_t end = first.size(); // end of the previous match
    std::size_t last_star = pattern.rfind('*');
    std::size_t at = star + 1;
    while (at <= last_star) {
        std::size_t next = pattern.find('*', at);
        std::string_view piece = pattern.substr(at, next - at);
        long found = match_wildcard_part(text, end, piece);
        if (found < 0) return 0;
        end = static_cast<std::size_t>(found) + piece.size();
        at = next + 1;
    }
    std::string_view last = pattern.substr(last_star + 1);
    // The last piece sits at the very end, and it may not reach back into what the earlier pieces
    // already matched ("ab*ba" does not match "aba").
    if (text.size() < last.size() || text.size() - last.size() < end) return 0;
    return piece_matches_at(text, text.size() - last.size(), last);
}

int url_is_blocked(const char *url) {
    for (block_entry *e = block_list.next; e != block_list_end(); e = e->next)
        if (pattern_matches(e->pattern, url)) return 1;
    return 0;
}

void add_block_pattern(session *, const char *pattern) {
    auto *e = static_cast<block_entry *>(mem_calloc(sizeof(block_entry)));
    e->parent = &block_list;
    e->pattern = mem_strdup(pattern);
    e->next = block_list.next;
    e->prev = block_list_end();
    block_list.next->prev = e;
    block_list.next = e;
}

// The list editor that will show the list keeps its texts in UTF-8; nothing to set up before it exists.
void init_block_list() {}

void free_block_list() {
    while (block_list.next != block_list_end()) {
        block_entry *e = block_list.next;
        e->prev->next = e->next;
        e->next->prev = e->prev;
        mem_free(e->pattern);
        mem_free(e);
    }
}

} // namespace norvo
