// Message boxes, input dialogs, input histories and field validators. Stand-ins until they exist.
#pragma once

namespace norvo {

struct terminal;

struct input_history_line {
    input_history_line *next{};
    input_history_line *prev{};
    char *text{};
};

// A count and the lines, newest first.
struct input_history {
    int count{};
    input_history_line lines{}; // sentinel head
};

constexpr int input_history_limit = 4096;

void remember_input(terminal *term, input_history *history, const char *text);
void free_history_lines(input_history *history);
// A box with a title, the texts up to a null, then buttons; the stand-in shows nothing.
void message_box(terminal *term, void *data, const char *title, int align, ...);
void init_dialog_toolkit();
void done_dialog_toolkit();

} // namespace norvo
