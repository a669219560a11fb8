// The block list: URL patterns ('*' any run of bytes, '?' one byte) whose fetches the scheduler refuses.
// This module keeps the list, matches URLs against it and supplies the list editor's callbacks and
// edit dialog for it.
#pragma once

#include <cstddef>
#include <string_view>

#include "dialogs/list_editor.h"

namespace norvo {

struct session;
struct terminal;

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

// The list editor's description of the block list (callbacks, texts and window state).
extern list_editor_spec block_list_spec;
void open_block_manager(terminal *term, session *ses);

list_item *block_list_new(void *default_data);
void block_edit_dialog(dialog_state *list_dialog, list_item *item, list_edit_completion completion,
                       void *completion_data, int is_new);
void block_list_delete(list_item *item);
void block_list_copy(list_item *source, list_item *destination);
char *block_list_text(terminal *term, list_item *item, int short_form);
list_item *block_list_find(list_item *start, const char *text, int direction);

} // namespace norvo
