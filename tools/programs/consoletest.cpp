// A console test bench: opens the input side on the real terminal, reads the terminal pipe as the
// terminal would, and paints one line per event received ("key CODE MODIFIERS", "mouse X Y
// BUTTONS", ...) on the console screen. The key q quits (exit 0); so does the end of input.
// "consoletest windows" runs the terminal with a stack of test windows instead (window_stack_mode.h);
// "msgbox TEXT", "menu", "dialog" and "input" open the dialog toolkit (dialog_scenarios.h);
// "listedit block|assoc|ext" the list editor on that list (list_editor_scenarios.h); "external
// PROGRAM URL" follows a mailto, telnet, tn3270, mms or magnet URL with that program
// (external_scenario.h).
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "app/runtime_hooks.h"
#include "console/dos_console.h"
#include "console/input_side.h"
#include "console/screen.h"
#include "console/vpipe.h"
#include "core/errors.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/os.h"
#include "dialog_scenarios.h"
#include "external_scenario.h"
#include "list_editor_scenarios.h"
#include "window_stack_mode.h"

namespace {

using namespace norvo;

constexpr int kept_lines = 64;
char lines[kept_lines][64];
int line_count = 0;

int pipe_fds[2] = {-1, -1};
unsigned char received[8192];
int received_length = 0;
bool start_read = false;
int screen_rows = 25;

void add_line(const char *text) {
    if (line_count == kept_lines) {
        std::memmove(lines[0], lines[1], sizeof lines[0] * (kept_lines - 1));
        --line_count;
    }
    std::snprintf(lines[line_count++], sizeof lines[0], "%s", text);
}

void paint_screen() {
    char out[8192];
    int n = std::snprintf(out, sizeof out, "\033[0m\033[2J\033[1;1Hconsoletest: q quits\033[2;1H\033[11m");
    for (int i = 0; i < 20; ++i) out[n++] = static_cast<char>(0xC4);
    n += std::snprintf(out + n, sizeof out - static_cast<std::size_t>(n), "\033[10m");
    int room = screen_rows - 2;
    int first = line_count > room ? line_count - room : 0;
    for (int i = first; i < line_count && n < static_cast<int>(sizeof out) - 100; ++i)
        n += std::snprintf(out + n, sizeof out - static_cast<std::size_t>(n), "\033[%d;1H%s", 3 + i - first,
                           lines[i]);
    write_fully(1, out, static_cast<std::size_t>(n));
}

void quit() {
    free_input_side();
    terminate_flag = 1;
}

// Returns false when the program is to end.
bool show_event(const input_event &ev) {
    char text[64];
    switch (ev.kind) {
    case event_key:
        std::snprintf(text, sizeof text, "key %d %d", ev.x, ev.y);
        break;
    case event_mouse:
        std::snprintf(text, sizeof text, "mouse %d %d %d", ev.x, ev.y, ev.b);
        break;
    case event_resize:
        std::snprintf(text, sizeof text, "resize %d %d", ev.x, ev.y);
        screen_rows = ev.y;
        break;
    case event_redraw:
        std::snprintf(text, sizeof text, "redraw %d %d", ev.x, ev.y);
        break;
    case event_close:
        std::snprintf(text, sizeof text, "close");
        break;
    default:
        std::snprintf(text, sizeof text, "event %d %d %d %d", ev.kind, ev.x, ev.y, ev.b);
        break;
    }
    add_line(text);
    if (ev.kind == event_key && ev.x == 'q' && ev.y == 0) return false;
    return ev.kind != event_close;
}

void read_pipe(void *) {
    ssize_t n = vpipe_read(pipe_fds[0], received + received_length,
                           sizeof received - static_cast<std::size_t>(received_length));
    if (n <= 0) return;
    received_length += static_cast<int>(n);
    int at = 0;
    bool go_on = true;
    if (!start_read) {
        if (received_length < start_record_payload_offset) return;
        int payload = received[start_record_payload_length_offset] |
                      received[start_record_payload_length_offset + 1] << 8;
        if (received_length < start_record_payload_offset + payload) return;
        input_event start;
        std::memcpy(&start, received, sizeof start);
        char text[64];
        std::snprintf(text, sizeof text, "start %d %d", start.x, start.y);
        screen_rows = start.y;
        add_line(text);
        at = start_record_payload_offset + payload;
        start_read = true;
    }
    while (go_on && received_length - at >= static_cast<int>(sizeof(input_event))) {
        input_event ev;
        std::memcpy(&ev, received + at, sizeof ev);
        at += static_cast<int>(sizeof ev);
        go_on = show_event(ev);
    }
    std::memmove(received, received + at, static_cast<std::size_t>(received_length - at));
    received_length -= at;
    if (!go_on) {
        quit();
        return;
    }
    paint_screen();
}

void start_up() {
    if (c_pipe(pipe_fds) != 0) report_fatal_error("ERROR: can't create pipe for internal communication");
    set_handlers(pipe_fds[0], read_pipe, nullptr, nullptr);
    open_input_side(console_input_fd(), console_output_fd(), console_output_fd(), pipe_fds[1], 0, nullptr, 0);
}

} // namespace

int main(int argc, char **argv) {
    norvo::install_runtime_hooks();
    if (argc > 1 && std::strcmp(argv[1], "windows") == 0) return window_stack_mode::run(argv);
    if (argc > 1 && dialog_scenarios::handles(argv[1])) return dialog_scenarios::run(argc, argv);
    if (list_editor_scenarios::handles(argc, argv)) return list_editor_scenarios::run(argv);
    if (external_scenario::handles(argc, argv)) return external_scenario::run(argv);
    return console_program::run(argv, start_up);
}
