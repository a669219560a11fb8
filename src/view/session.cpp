// Stand-in until sessions exist: the bottom window of a terminal paints an empty screen on every
// start, redraw and resize, and "q" closes the terminal (which ends the program with the last one).
#include "view/session.h"

namespace norvo {

void session_window_handler(ui_window *window, input_event *event, int) {
    terminal *term = window->term;
    switch (event->kind) {
    case event_start:
    case event_redraw:
    case event_resize:
        fill_cells(term, 0, 0, term->width, term->height, ' ', make_cell_attribute(7, 0));
        place_cursor(term, 0, 0, 0, 0);
        break;
    case event_key:
        if (event->x == 'q' && !event->y) schedule_terminal_close(term);
        break;
    default:
        break;
    }
}

} // namespace norvo
