// The external-program mode of consoletest: "external PROGRAM URL" sets PROGRAM as the protocol
// program of the URL's scheme and, once the terminal runs, follows the URL through the protocol
// table's external handler, as a session does: the program runs in the foreground on the console.
// The root window then says "done"; a message box (bad URL, no program) shows instead when nothing
// ran. "q" quits.
#pragma once

#include "console_program.h"

#include <cstring>

#include "console/dos_console.h"
#include "console/input_side.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "core/codepages.h"
#include "core/errors.h"
#include "core/event_loop.h"
#include "core/os.h"
#include "core/texts.h"
#include "dialogs/message_box.h"
#include "net/external_handlers.h"
#include "net/programs.h"
#include "net/url.h"

namespace external_scenario {

using namespace norvo;

inline const char *program_text = "";
inline const char *followed_url = "";
inline bool followed = false;

// The one terminal stands for the session's.
inline terminal *terminal_of_session(session *) {
    return first_terminal();
}

inline program_entry *programs_for(const char *url) {
    const struct {
        const char *scheme;
        program_entry *list;
    } rows[] = {{"mailto:", &mailto_programs},
                {"telnet:", &telnet_programs},
                {"tn3270:", &tn3270_programs},
                {"mms:", &mms_programs},
                {"magnet:", &magnet_programs}};
    for (const auto &row : rows)
        if (!std::strncmp(url, row.scheme, std::strlen(row.scheme))) return row.list;
    return nullptr;
}

inline void draw_root(terminal *term, void *) {
    fill_cells(term, 0, 0, term->width, term->height, ' ', make_cell_attribute(7, 0));
    const char *line = followed ? "consoletest external: done, q quits" : "consoletest external";
    put_text_cells(term, 0, 0, term->width, line, make_cell_attribute(15, 0));
    place_cursor(term, 0, term->height - 1, 0, term->height - 1);
}

inline void follow_later(void *data) {
    auto *term = static_cast<terminal *>(data);
    external_handler handler = url_external_handler(followed_url);
    // Any non-null pointer: the hook maps every session to the one terminal.
    if (handler) handler(reinterpret_cast<session *>(term), followed_url);
    followed = true;
    paint_in_window(bottom_window(term), draw_root, nullptr);
}

inline void root_handler(ui_window *window, input_event *event, int) {
    terminal *term = window->term;
    switch (event->kind) {
    case event_start:
        paint_in_window(window, draw_root, nullptr);
        schedule_deferred_call(follow_later, term);
        break;
    case event_redraw:
    case event_resize:
        paint_in_window(window, draw_root, nullptr);
        break;
    case event_key:
        if (event->x == 'q' && !event->y) schedule_terminal_close(term);
        break;
    default:
        break;
    }
}

inline void start_up() {
    init_utf8_codepage_index();
    init_dialog_toolkit();
    session_terminal_hook = terminal_of_session;
    if (program_entry *list = programs_for(followed_url))
        store_protocol_program(list, program_text, this_system_id);
    console_program::open_console_terminal(root_handler);
}

inline void release() {
    free_type_lists();
    done_dialog_toolkit();
    free_translations();
    free_clipboard_text();
}

inline bool handles(int argc, char **argv) {
    return argc > 3 && !std::strcmp(argv[1], "external");
}

inline int run(char **argv) {
    program_text = argv[2];
    followed_url = argv[3];
    return console_program::run(argv, start_up, release);
}

} // namespace external_scenario
