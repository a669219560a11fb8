// Sessions: the status and title lines. The session window itself is a stand-in until sessions
// exist: it shows an empty screen and closes its terminal on "q".
#include "view/session.h"

#include <cstring>

#include "console/screen.h"
#include "core/codepages.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/texts.h"
#include "html/document.h"
#include "view/document_keys.h"
#include "view/document_view.h"
#include "view/draw_view.h"
#include "view/link_menu.h"

namespace norvo {

bool braille_terminal(const terminal *term) {
    return term && term->profile && term->profile->braille;
}

static bool colour_terminal(const terminal *term) {
    return term && term->profile && term->profile->colour;
}

unsigned char session_default_attribute(const session *ses) {
    if (!colour_terminal(ses->term)) return make_cell_attribute(7, 0);
    return make_cell_attribute(ses->html.html_text_color, ses->html.html_background_color);
}

unsigned char session_line_attribute(const session *ses) {
    if (!colour_terminal(ses->term)) return only_proxies ? 0x38 : 7;
    if (only_proxies) return make_cell_attribute(ses->html.html_background_color, ses->html.html_text_color);
    return make_cell_attribute(ses->html.html_text_color, ses->html.html_background_color);
}

static void set_status_text(session *ses, char *text) {
    if (ses->status_text) mem_free(ses->status_text);
    ses->status_text = text;
}

void update_status_line(session *ses) {
    char *text = nullptr;
    if (document_view *v = active_frame(ses))
        if (const doc_link *l = current_link(v)) text = describe_link(ses, l);
    set_status_text(ses, text ? text : mem_strdup(""));
}

static void paint_session_lines(terminal *term, void *data) {
    auto *ses = static_cast<session *>(data);
    const unsigned char line = session_line_attribute(ses);
    fill_cells(term, 0, term->height - 1, term->width, 1, ' ', line);
    if (ses->status_text) put_text_cells(term, 0, term->height - 1, term->width, ses->status_text, 0x38);
    const unsigned char title_attribute = colour_terminal(term) ? line : 7;
    fill_cells(term, 0, 0, term->width, 1, ' ', title_attribute);
    if (char *title = title_line_text(ses)) {
        const int n = static_cast<int>(std::strlen(title));
        const int chars = text_length_in_chars(terminal_code_page(term), title);
        const int x = braille_terminal(term) ? 0 : term->width - 1 - chars;
        put_text_cells(term, x, 0, n, title, title_attribute);
        mem_free(title);
    }
}

void update_window_title(session *ses) {
    terminal *term = ses->term;
    if (ses->window)
        paint_in_window(ses->window, paint_session_lines, ses);
    else
        paint_session_lines(term, ses);
    const formatted_document *d = ses->root ? ses->root->document : nullptr;
    char *title;
    if (d && d->title && *d->title) {
        title = static_cast<char *>(mem_alloc(checked_sum_size(9, std::strlen(d->title))));
        std::strcpy(title, "Norvo - ");
        std::strcat(title, d->title);
    } else {
        title = mem_strdup("Norvo");
    }
    update_terminal_title(term, title);
    if (ses->braille_request == 1) place_cursor(term, 0, 0, 0, 0);
    if (ses->braille_request == 2) place_cursor(term, 0, term->height - 1, 0, term->height - 1);
}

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
