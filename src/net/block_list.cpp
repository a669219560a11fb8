// The block list of URL patterns. So far only the list itself, filled from the configuration files.
#include "net/block_list.h"

#include "core/memory.h"

namespace norvo {

block_entry block_list = {.next = &block_list, .prev = &block_list, .depth = -1};

void add_block_pattern(session *, const char *pattern) {
    auto *entry = static_cast<block_entry *>(mem_calloc(sizeof(block_entry)));
    entry->parent = &block_list;
    entry->pattern = mem_strdup(pattern);
    entry->next = block_list.next;
    entry->prev = &block_list;
    block_list.next->prev = entry;
    block_list.next = entry;
}

void init_block_list() {}

void free_block_list() {
    while (block_list.next != &block_list) {
        block_entry *entry = block_list.next;
        block_list.next = entry->next;
        mem_free(entry->pattern);
        mem_free(entry);
    }
    block_list.prev = &block_list;
}

} // namespace norvo
