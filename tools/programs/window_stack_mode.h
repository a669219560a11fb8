// The window-stack mode of consoletest ("consoletest windows"): the terminal runs on the real console
// with a stack of test windows, for the program tests of routing and redrawing. "p" pushes a window,
// "x" removes the top one, "f" runs a foreground program, "b" a background one, "q" quits; every
// window shows the last event it got, the bottom window also the number of windows and the size.
#pragma once

#include "console_program.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/dos_console.h"
#include "console/input_side.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "core/errors.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/os.h"

namespace window_stack_mode {

using namespace norvo;

struct test_window {
    int number;
    char last[64];
};

inline int window_count = 0;

inline void describe(test_window *w, const input_event *event, int forwarded) {
    std::snprintf(w->last, sizeof w->last, "kind %d x %d y %d%s", event->kind, event->x, event->y,
                  forwarded ? " forwarded" : "");
}

inline void draw_root(terminal *term, void *data) {
    auto *w = static_cast<test_window *>(data);
    char line[128];
    fill_cells(term, 0, 0, term->width, term->height, ' ', make_cell_attribute(7, 0));
    put_text_cells(term, 0, 0, term->width, "windows: p push, x remove, f foreground, b background, q quit",
                   make_cell_attribute(15, 0));
    std::snprintf(line, sizeof line, "bottom got: %s", w->last);
    put_text_cells(term, 0, 1, term->width, line, make_cell_attribute(7, 0));
    std::snprintf(line, sizeof line, "windows: %d size %dx%d", window_count, term->width, term->height);
    put_text_cells(term, 0, 2, term->width, line, make_cell_attribute(7, 0));
    place_cursor(term, 0, 2, 0, 2);
}

inline void draw_window(terminal *term, void *data) {
    auto *w = static_cast<test_window *>(data);
    char line[96];
    int x = 2 + 3 * w->number, y = 4 + 2 * w->number;
    fill_cells(term, x, y, 36, 4, ' ', make_cell_attribute(0, 7));
    draw_box(term, x, y, 36, 4, make_cell_attribute(0, 7), 2);
    std::snprintf(line, sizeof line, "window %d", w->number);
    put_text_cells(term, x + 2, y + 1, 30, line, make_cell_attribute(0, 7));
    std::snprintf(line, sizeof line, "got: %s", w->last);
    put_text_cells(term, x + 2, y + 2, 32, line, make_cell_attribute(0, 7));
}

inline void window_handler(ui_window *window, input_event *event, int forwarded);

// Keys every window understands; true when the key was one of them.
inline bool run_command_key(ui_window *window, const input_event *event) {
    terminal *term = window->term;
    if (event->kind != event_key || event->y) return false;
    switch (event->x) {
    case 'p': {
        auto *w = static_cast<test_window *>(mem_calloc(sizeof(test_window)));
        w->number = ++window_count;
        std::strcpy(w->last, "nothing");
        push_window(term, window_handler, w);
        // The count on the bottom window changed: repaint it and everything above it.
        ui_window *root = bottom_window(term);
        paint_in_window(root, draw_root, root->data);
        return true;
    }
    case 'x':
        if (top_window(term) == bottom_window(term)) return true;
        --window_count;
        remove_window(top_window(term));
        return true;
    case 'f': {
        const char *command = std::getenv("CONSOLETEST_FOREGROUND");
        start_program_on_terminal(term, command ? command : "echo HELLO; sleep 1", nullptr, 1);
        return true;
    }
    case 'b': {
        const char *command = std::getenv("CONSOLETEST_BACKGROUND");
        start_program_on_terminal(term, command ? command : "sleep 3", nullptr, 0);
        return true;
    }
    case 'q':
        schedule_terminal_close(term);
        return true;
    }
    return false;
}

inline void window_handler(ui_window *window, input_event *event, int forwarded) {
    auto *w = static_cast<test_window *>(window->data);
    bool root = window == bottom_window(window->term);
    if (event->kind == event_start && root && !w) {
        w = static_cast<test_window *>(mem_calloc(sizeof(test_window)));
        std::strcpy(w->last, "nothing");
        window->data = w;
    }
    if (!w || event->kind == event_close) return;
    if (event->kind == event_key || event->kind == event_mouse) {
        describe(w, event, forwarded);
        if (run_command_key(window, event)) return;
    }
    paint_in_window(window, root ? draw_root : draw_window, w);
}

inline void start_up() {
    console_program::open_console_terminal(window_handler);
}

// The whole program in this mode; its exit code.
inline int run(char **argv) {
    return console_program::run(argv, start_up);
}

} // namespace window_stack_mode
