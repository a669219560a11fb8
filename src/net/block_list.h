// The block list: URL patterns whose fetches are refused.
#pragma once

namespace norvo {

struct session;

struct block_entry {
    block_entry *next{};
    block_entry *prev{};
    unsigned char item_flags{};
    int depth{}; // -1 for the list head
    void *parent{};
    char *pattern{};
};

// Sentinel head, newest first.
extern block_entry block_list;

void add_block_pattern(session *ses, const char *pattern);
void init_block_list();
void free_block_list();

} // namespace norvo
