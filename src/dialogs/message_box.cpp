// Stand-ins until the dialog toolkit exists: input histories only.
#include "dialogs/message_box.h"

#include "core/errors.h"
#include "core/memory.h"

namespace norvo {

static void drop_oldest_line(input_history *history) {
    input_history_line *line = history->lines.prev;
    if (line == &history->lines) internal_error("history is empty");
    line->prev->next = line->next;
    line->next->prev = line->prev;
    mem_free(line->text);
    mem_free(line);
    --history->count;
}

// Lines come without a terminal only from the history file; they are kept as they are.
void remember_input(terminal *, input_history *history, const char *text) {
    if (!history || !text || !*text) return;
    if (!history->lines.next) history->lines.next = history->lines.prev = &history->lines;
    auto *line = static_cast<input_history_line *>(mem_alloc(sizeof(input_history_line)));
    line->text = mem_strdup(text);
    line->next = history->lines.next;
    line->prev = &history->lines;
    history->lines.next->prev = line;
    history->lines.next = line;
    ++history->count;
    while (history->count > input_history_limit) drop_oldest_line(history);
}

void free_history_lines(input_history *history) {
    if (!history->lines.next) return;
    while (history->lines.next != &history->lines) {
        input_history_line *line = history->lines.next;
        history->lines.next = line->next;
        mem_free(line->text);
        mem_free(line);
    }
    history->lines.prev = &history->lines;
    history->count = 0;
}

void message_box(terminal *, void *, const char *, int, ...) {}

void init_dialog_toolkit() {}
void done_dialog_toolkit() {}

} // namespace norvo
