// The block list: URL patterns ('*' any run of bytes, '?' one byte) whose fetches the scheduler refuses.
// This module keeps the list and matches URLs against it; editing it in a window comes with the list
// editor.
#pragma once

#include <cstddef>
#include <string_view>

namespace norvo {

struct session;

// The item head of the list editor comes first, so that the editor can walk the list as its own.
struct block_entry {
    block_entry *next{};
    block_entry *prev{};
    unsigned char item_flags{};
    int depth{}; // -1 for the list head
    void *parent{};
    char *pattern{}; // owned, UTF-8
};

// Sentinel head, newest first.
extern block_entry block_list;

// The first position at or after from where piece matches text ('?' matches any byte), or -1.
long match_wildcard_part(std::string_view text, std::size_t from, std::string_view piece);
// 1 when the whole of text matches pattern, else 0.
int pattern_matches(std::string_view pattern, std::string_view text);

int url_is_blocked(const char *url);
// Inserts a copy of the pattern at the front of the list (no duplicate check).
void add_block_pattern(session *ses, const char *pattern);
void init_block_list();
void free_block_list();

} // namespace norvo
