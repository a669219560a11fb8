// The block list's entries and its matcher. A pattern is cut at its '*' characters into pieces: the
// first piece is anchored at the start of the URL, the last at its end, and the middle ones are found
// in order between them.
#include "net/block_list.h"

#include <cstring>

#include "core/codepages.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/strings.h"
#include "core/texts.h"
#include "dialogs/message_box.h"

namespace norvo {

// Keeps URL patterns in a circular list that serves both the matcher and the list editor.
// url_is_blocked walks it and asks pattern_matches about each entry until one fits, while the
// editor reaches the same entries through the callbacks in block_list_spec. The head has depth -1
// and no pattern, so it marks the end of a walk and is never matched. init_block_list has to run
// before patterns are shown or edited, because it sets the code page they are converted from.
block_entry block_list = {.next = &block_list, .prev = &block_list, .depth = -1};

// The entry begins with the list editor's item head.
static_assert(offsetof(block_entry, next) == offsetof(list_item, next) &&
              offsetof(block_entry, prev) == offsetof(list_item, prev) &&
              offsetof(block_entry, item_flags) == offsetof(list_item, flags) &&
              offsetof(block_entry, depth) == offsetof(list_item, depth) &&
              offsetof(block_entry, parent) == offsetof(list_item, parent));

// The cast depends on the equal offsets asserted above. The assertion names five fields, so
// another one shared with list_item needs its own check there.
static list_item *as_item(block_entry *e) {
    return reinterpret_cast<list_item *>(e);
}
static block_entry *as_block(list_item *item) {
    return reinterpret_cast<block_entry *>(item);
}

namespace {

block_entry *block_list_end() {
    return &block_list;
}

input_history block_search_history{};

bool piece_matches_at(std::string_view text, std::size_t at, std::string_view piece) {
    // Comparing the remaining length avoids an addition that could wrap. An empty piece fits at
    // any position up to the end of the text.
    if (at > text.size() || text.size() - at < piece.size()) return false;
    for (std::size_t i = 0; i < piece.size(); i++)
        if (piece[i] != '?' && piece[i] != text[at + i]) return false;
    return true;
}

} // namespace

// Returns the leftmost fit at or after from, which leaves the most text for the pieces that
// follow, so pattern_matches never has to go back and try a later one.
long match_wildcard_part(std::string_view text, std::size_t from, std::string_view piece) {
    if (from > text.size()) return -1;
    // The subtraction cannot wrap: a non-empty piece ends the loop at text.size() at the latest,
    // and an empty one fits at once.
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
    // With a single '*' the loop is skipped, as at already lies past last_star. Adjacent stars
    // give an empty piece that fits where the previous one ended, so "**" works like "*".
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

// The whole URL must fit, so blocking a part of it takes stars on both sides, as in "*banner*". An
// empty pattern fits only an empty URL.
int url_is_blocked(const char *url) {
    for (block_entry *e = block_list.next; e != block_list_end(); e = e->next)
        if (pattern_matches(e->pattern, url)) return 1;
    return 0;
}

// Copies the pattern and puts it at the front, without looking for duplicates. While the window is
// open nothing is added, and a null session only suppresses the message about it.
void add_block_pattern(session *ses, const char *pattern) {
    // The open window's cursor and dialogs point into the list; it is not changed under them.
    if (block_list_spec.open) {
        if (ses && block_list_spec.dialog)
            list_window_in_use(&block_list_spec, block_list_spec.dialog->window->term);
        return;
    }
    auto *e = static_cast<block_entry *>(mem_calloc(sizeof(block_entry)));
    e->parent = &block_list;
    e->pattern = mem_strdup(pattern);
    e->next = block_list.next;
    e->prev = block_list_end();
    block_list.next->prev = e;
    block_list.next = e;
}

void init_block_list() {
    block_list_spec.codepage = utf8_codepage;
}

void free_block_list() {
    while (block_list.next != block_list_end()) block_list_delete(as_item(block_list.next));
    // The search history belongs to the list window but not to the entries, so it is freed
    // separately.
    free_history_lines(&block_search_history);
    // The window state pointed into the list.
    block_list_spec.cursor = block_list_spec.first_shown = nullptr;
    block_list_spec.cursor_line = 0;
}

// The item starts unlinked, with next null, and with an empty rather than null pattern, so that
// the edit dialog can copy it as it is.
list_item *block_list_new(void *) {
    auto *e = static_cast<block_entry *>(mem_calloc(sizeof(block_entry)));
    e->pattern = mem_strdup("");
    return as_item(e);
}

void block_list_delete(list_item *item) {
    block_entry *e = as_block(item);
    // An item from block_list_new that never entered the list has no neighbours to join.
    if (e->next) {
        e->prev->next = e->next;
        e->next->prev = e->prev;
    }
    mem_free(e->pattern);
    mem_free(e);
}

// Only the pattern is copied; links and flags stay. The two items must differ, because the old
// text is freed before the source is read.
void block_list_copy(list_item *source, list_item *destination) {
    block_entry *to = as_block(destination);
    mem_free(to->pattern);
    to->pattern = mem_strdup(as_block(source)->pattern);
}

char *block_list_text(terminal *term, list_item *item, int) {
    // The head has no pattern to convert, so it is shown under the list's title.
    if (item == as_item(&block_list)) return mem_strdup(translate_text(text_blocked_images, term));
    return convert_between_codepages(block_list_spec.codepage, terminal_code_page(term),
                                     as_block(item)->pattern, nullptr);
}

static bool pattern_contains(list_item *item, const char *text) {
    return contains_nocase(as_block(item)->pattern, text);
}

list_item *block_list_find(list_item *start, const char *text, int direction) {
    return find_matching_item(as_item(&block_list), start, direction, pattern_contains, text);
}

namespace {

void store_block_pattern(const list_edit_form *form, list_item *item) {
    block_entry *e = as_block(item);
    mem_free(e->pattern);
    e->pattern = mem_strdup(form->field_text[0]);
}

} // namespace

// The form works on a copy of the pattern, so the item keeps its old text until
// store_block_pattern is run as the form's apply step.
void block_edit_dialog(dialog_state *list_dialog, list_item *item, list_edit_completion completion,
                       void *completion_data, int is_new) {
    if (is_new != 0 && is_new != 1) internal_error("Unsupported dialog title.\n");
    list_edit_form form = {};
    form.title = is_new ? text_add_image_url_to_block : text_edit_image_url;
    form.fields = 1;
    form.field_labels[0] = text_enter_url;
    copy_bounded(form.field_text[0], as_block(item)->pattern, sizeof form.field_text[0]);
    form.codepage = block_list_spec.codepage;
    form.apply = store_block_pattern;
    open_list_edit_form(list_dialog, item, completion, completion_data, &form);
}

list_editor_spec block_list_spec = {
    .kind = list_flat,
    .head = as_item(&block_list),
    .new_item = block_list_new,
    .edit_item = block_edit_dialog,
    .delete_item = block_list_delete,
    .copy_item = block_list_copy,
    .item_text = block_list_text,
    .find_item = block_list_find,
    .search_history = &block_search_history,
    .codepage = 0,
    .lines_shown = 15,
    .item_noun = text_blocked_images,
    .in_use_text = text_blocked_images_is_already_open,
    .title = text_image_blocking_manager,
    .delete_title = text_remove,
};

void open_block_manager(terminal *term, session *ses) {
    open_list_window(&block_list_spec, as_item(&block_list), term, ses);
}

} // namespace norvo
