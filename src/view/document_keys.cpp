// Movement in the document. So far the helpers that keeping a view state consistent needs: which
// entries are on the screen, selecting one of them, and keeping the braille cursor on the screen.
#include "view/document_keys.h"

#include <algorithm>

#include "console/input_event.h"
#include "html/document.h"
#include "view/document_view.h"
#include "view/draw_view.h"
#include "view/help_dialogs.h"
#include "view/session.h"
#include "view/view_state.h"

namespace norvo {

bool link_in_visible_rows(const document_view *view, const doc_link *link) {
    const int top = view->vs->view_line, bottom = top + view->height;
    for (int i = 0; i < link->cell_count; ++i)
        if (link->cells[i].y >= top && link->cells[i].y < bottom) return true;
    return false;
}

bool link_visible(const document_view *view, const doc_link *link) {
    if (!link_in_visible_rows(view, link)) return false;
    const int left = view->vs->view_column, right = left + view->width;
    for (int i = 0; i < link->cell_count; ++i)
        if (link->cells[i].x >= left && link->cells[i].x < right) return true;
    return false;
}

doc_link *current_link(const document_view *view) {
    if (!view->vs || !view->document) return nullptr;
    int n = view->vs->current_link;
    if (n < 0 || n >= view->document->link_count) return nullptr;
    return &view->document->links[n];
}

bool current_link_visible(const document_view *view) {
    const doc_link *l = current_link(view);
    return l && link_visible(view, l);
}

// The index range of the entries touching the visible lines; false when there are none.
static bool visible_link_range(const document_view *view, int *first, int *last) {
    formatted_document *d = view->document;
    doc_link *a = get_first_link(d, view->vs->view_line, view->height);
    doc_link *b = get_last_link(d, view->vs->view_line, view->height);
    if (!a || !b) return false;
    *first = static_cast<int>(a - d->links);
    *last = static_cast<int>(b - d->links);
    return true;
}

static void select_link(document_view *view, int index) {
    view->vs->current_link = view->vs->requested_link = index;
}

void find_link_from(document_view *view, int start, int step, link_test test, link_action action) {
    int first, last;
    if (visible_link_range(view, &first, &last)) {
        for (int i = step > 0 ? std::max(start, first) : std::min(start, last); i >= first && i <= last;
             i += step > 0 ? 1 : -1) {
            doc_link *l = &view->document->links[i];
            if (test && !test(view, l)) continue;
            select_link(view, i);
            if (action) action(view, l);
            return;
        }
    }
    select_link(view, -1);
}

static bool braille_view(const document_view *view) {
    return view->owner && braille_terminal(view->owner->term);
}

void select_visible_link(document_view *view, int direction, int direct) {
    if (braille_view(view)) {
        sync_braille_cursor(view);
        return;
    }
    int first, last;
    if (!visible_link_range(view, &first, &last)) {
        view->vs->current_link = -1;
        return;
    }
    int from = direction > 0 ? first : last;
    if (!direct) {
        find_link_from(view, from, direction, link_visible, nullptr);
        return;
    }
    select_link(view, from);
    scroll_to_link_columns(view, &view->document->links[from]);
}

void scroll_to_link_columns(document_view *view, doc_link *link) {
    view_state *vs = view->vs;
    const int top = vs->view_line, bottom = top + view->height;
    bool any = false;
    int left = 0, right = 0;
    for (int i = 0; i < link->cell_count; ++i) {
        const cell_position &c = link->cells[i];
        if (c.y < top || c.y >= bottom) continue;
        if (!any || c.x < left) left = c.x;
        if (!any || c.x > right) right = c.x;
        any = true;
    }
    if (!any) return;
    if (right + 1 > vs->view_column + view->width)
        vs->view_column = vs->requested_column = right + 1 - view->width;
    if (left < vs->view_column) vs->view_column = vs->requested_column = left;
}

void ensure_link_selected(document_view *view) {
    if (!current_link_visible(view)) select_visible_link(view, 1, 0);
}

void sync_braille_cursor(document_view *view) {
    view_state *vs = view->vs;
    formatted_document *d = view->document;
    if (d->longest_line > 0) vs->braille_column = std::min(vs->braille_column, d->longest_line - 1);
    vs->braille_line = std::min(vs->braille_line, d->line_count - 1);
    vs->braille_column = std::max(vs->braille_column, 0);
    vs->braille_line = std::max(vs->braille_line, 0);
    if (vs->braille_column < vs->view_column) vs->view_column = vs->braille_column;
    if (vs->braille_column >= vs->view_column + view->width)
        vs->view_column = vs->braille_column - std::max(view->width, 1) + 1;
    if (vs->braille_line < vs->view_line) vs->view_line = vs->braille_line;
    if (vs->braille_line >= vs->view_line + view->height)
        vs->view_line = vs->braille_line - std::max(view->height, 1) + 1;
    vs->requested_line = vs->view_line;
    vs->requested_column = vs->view_column;
    vs->requested_braille_column = vs->braille_column;
    vs->requested_braille_line = vs->braille_line;
    int found = -1;
    if (d->line_first_link && vs->braille_line < d->line_count && d->line_first_link[vs->braille_line]) {
        int from = static_cast<int>(d->line_first_link[vs->braille_line] - d->links);
        int to = static_cast<int>(d->line_last_link[vs->braille_line] - d->links);
        for (int i = from; i <= to && found < 0; ++i)
            for (int c = 0; c < d->links[i].cell_count; ++c)
                if (d->links[i].cells[c].x == vs->braille_column &&
                    d->links[i].cells[c].y == vs->braille_line) {
                    found = i;
                    break;
                }
    }
    if (found < 0 || found != vs->current_link) vs->cursor_in_field = 0;
    vs->current_link = vs->requested_link = found;
}

void page_down(document_view *view, int direct) {
    view_state *vs = view->vs;
    if (vs->view_line + view->height < view->document->line_count) {
        vs->view_line += view->height;
        vs->requested_line = vs->view_line;
        select_visible_link(view, 1, direct);
    } else {
        select_visible_link(view, -1, direct);
    }
}

void page_up(document_view *view, int direct) {
    view_state *vs = view->vs;
    vs->view_line -= view->height;
    select_visible_link(view, -1, direct);
    if (vs->view_line < 0) vs->view_line = 0;
    vs->requested_line = vs->view_line;
}

void scroll_lines(document_view *view, int lines) {
    view_state *vs = view->vs;
    const int count = view->document->line_count;
    if (lines > 0) {
        if (vs->view_line + view->height >= count) return;
        vs->view_line = std::min(vs->view_line + lines, count - view->height);
    } else {
        vs->view_line += lines;
    }
    if (vs->view_line < 0) vs->view_line = 0;
    vs->requested_line = vs->view_line;
    if (!current_link_visible(view)) select_visible_link(view, lines > 0 ? 1 : -1, 0);
}

void next_link(document_view *view) {
    const int current = view->vs->current_link;
    find_link_from(view, current < 0 ? 0 : current + 1, 1, link_in_visible_rows, scroll_to_link_columns);
    if (view->vs->current_link < 0) page_down(view, 1);
}

void previous_link(document_view *view) {
    const int current = view->vs->current_link;
    find_link_from(view, current < 0 ? view->document->link_count - 1 : current - 1, -1, link_in_visible_rows,
                   scroll_to_link_columns);
    if (view->vs->current_link < 0) page_up(view, 1);
}

void goto_document_start(document_view *view) {
    view->vs->view_line = view->vs->view_column = 0;
    view->vs->requested_line = view->vs->requested_column = 0;
    select_visible_link(view, 1, 0);
}

void goto_document_end(document_view *view) {
    view_state *vs = view->vs;
    vs->view_column = vs->requested_column = 0;
    vs->view_line = std::max(std::max(vs->view_line, view->document->line_count - view->height), 0);
    vs->requested_line = vs->view_line;
    select_visible_link(view, -1, 0);
}

namespace {

bool letter(const input_event *e, char c) {
    return e->x == c && !(e->y & (modifier_ctrl | modifier_alt));
}

bool ctrl_letter(const input_event *e, char c) {
    return (e->y & modifier_ctrl) && (e->x == c || e->x == c - 32);
}

// 1 when the key moved in the document.
bool document_key(session *ses, document_view *view, const input_event *e) {
    if (!view || !view->vs || !view->document || view->document->frameset) return false;
    switch (e->x) {
    case key_page_down:
        page_down(view, 0);
        return true;
    case key_page_up:
        page_up(view, 0);
        return true;
    case key_down:
        next_link(view);
        return true;
    case key_up:
        previous_link(view);
        return true;
    case key_home:
        goto_document_start(view);
        return true;
    case key_end:
        goto_document_end(view);
        return true;
    case key_insert:
        scroll_lines(view, -2);
        return true;
    case key_delete:
        scroll_lines(view, 2);
        return true;
    case key_enter:
    case key_right:
        if (const doc_link *l = current_link(view))
            if (l->kind == link_hyperlink && l->url) follow_url(ses, nullptr, l->url, l->target, view, 0, 0);
        return false;
    default:
        break;
    }
    if ((e->x == ' ' && !(e->y & modifier_alt)) || ctrl_letter(e, 'f')) {
        page_down(view, 0);
        return true;
    }
    if (letter(e, 'b') || letter(e, 'B')) {
        page_up(view, 0);
        return true;
    }
    if (letter(e, 'p')) {
        scroll_lines(view, -2);
        return true;
    }
    if (letter(e, 'l')) {
        scroll_lines(view, 2);
        return true;
    }
    return false;
}

} // namespace

void session_input_handler(session *ses, input_event *event) {
    if (event->kind != event_key || (event->y & modifier_pasted)) return;
    if (document_key(ses, active_frame(ses), event)) {
        redraw_document(ses);
        return;
    }
    const input_event *e = event;
    if (e->x == key_left || e->x == key_backspace || letter(e, 'z') || letter(e, 'Z')) {
        go_history(ses, 1);
    } else if (letter(e, 'x') || letter(e, 'X') || e->x == '\'') {
        go_history(ses, -1);
    } else if (ctrl_letter(e, 'r')) {
        reload_session(ses, -1);
    } else if (letter(e, 'q') || letter(e, 'Q') || e->x == key_ctrl_c) {
        exit_request(ses->term, letter(e, 'Q') || e->x == key_ctrl_c, ses);
    }
}

} // namespace norvo
