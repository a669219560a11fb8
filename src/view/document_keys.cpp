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

void scroll_columns(document_view *view, int columns) {
    view_state *vs = view->vs;
    const int widest = view->document->longest_line;
    vs->view_column = std::max(std::min(vs->view_column + columns, widest - 1), 0);
    vs->requested_column = vs->view_column;
    if (!current_link_visible(view)) select_visible_link(view, 1, 0);
}

void repeat_movement(session *ses, document_view *view, void (*movement)(document_view *, int),
                     int argument) {
    const int times = ses->count_typed ? std::max(ses->typed_count, 1) : 1;
    for (int i = 0; i < times; ++i) movement(view, argument);
}

void switch_frame(session *ses, int direction) {
    document_view *v = active_frame(ses);
    document_view *stop = ses->root;
    for (document_view *child = v; child && child->parent; child = child->parent) {
        document_view *parent = child->parent;
        if (!parent->vs) break;
        const int lowest = parent->document && parent->document->frameset ? 0 : -1;
        int position = parent->vs->frame_position + direction;
        stop = parent;
        if (position < lowest) {
            parent->vs->frame_position = parent->child_count - 1;
        } else if (position >= parent->child_count) {
            parent->vs->frame_position = lowest;
        } else {
            parent->vs->frame_position = position;
            break;
        }
        stop = ses->root;
    }
    document_view *s = stop->vs ? child_view_at(stop, stop->vs->frame_position) : nullptr;
    while (s) {
        document_view *c = direction > 0 ? s->first_child : s->last_child;
        if (!c || !c->vs) break;
        c->vs->frame_position = -1;
        if (!c->document || (direction > 0 && !c->document->frameset)) break;
        c->vs->frame_position = direction > 0 ? 0 : c->child_count - 1;
        s = c;
    }
}

namespace {

bool letter(const input_event *e, char c) {
    return e->x == c && !(e->y & (modifier_ctrl | modifier_alt));
}

bool ctrl_letter(const input_event *e, char c) {
    return (e->y & modifier_ctrl) && (e->x == c || e->x == c - 32);
}

void page_down_step(document_view *view, int direct) {
    page_down(view, direct);
}
void page_up_step(document_view *view, int direct) {
    page_up(view, direct);
}
void next_link_step(document_view *view, int) {
    next_link(view);
}
void previous_link_step(document_view *view, int) {
    previous_link(view);
}
void scroll_lines_step(document_view *view, int n) {
    scroll_lines(view, n);
}
void scroll_columns_step(document_view *view, int n) {
    scroll_columns(view, n);
}
void start_step(document_view *view, int) {
    goto_document_start(view);
}
void end_step(document_view *view, int) {
    goto_document_end(view);
}

// Follows the current hyperlink; form controls wait for the form editor. 2 when a load started.
int activate_link(session *ses, document_view *view) {
    const doc_link *l = current_link(view);
    if (!l || l->kind != link_hyperlink || !l->url) return 0;
    follow_url(ses, nullptr, l->url, l->target, view, 0, 0);
    return 2;
}

// 0 not taken, 1 taken (redraw), 2 a new document is being fetched.
int document_key(session *ses, document_view *view, const input_event *e) {
    if (!view || !view->vs || !view->document || view->document->frameset) return 0;
    if (e->y & modifier_pasted) {
        ses->count_typed = 0;
        return 0;
    }
    const bool counting = ses->count_typed != 0;
    const int step = counting ? 1 : 0; // smaller steps while a count is typed
    if (e->x >= '0' && e->x <= '9' && (counting || e->x != '0') &&
        (!view->document->options.numbered_links || (e->y & (modifier_ctrl | modifier_alt)))) {
        if (!counting) ses->typed_count = 0;
        ses->typed_count = std::min(ses->typed_count * 10 + (e->x - '0'), 65536);
        ses->count_typed = 1;
        return 1;
    }
    void (*movement)(document_view *, int) = nullptr;
    int argument = 0;
    switch (e->x) {
    case key_page_down:
        movement = page_down_step;
        break;
    case key_page_up:
        movement = page_up_step;
        break;
    case key_down:
        movement = next_link_step;
        break;
    case key_up:
        movement = previous_link_step;
        break;
    case key_insert:
        if (!(e->y & modifier_ctrl)) movement = scroll_lines_step, argument = step ? -1 : -2;
        break;
    case key_delete:
        movement = scroll_lines_step, argument = step ? 1 : 2;
        break;
    case key_home:
        movement = start_step;
        break;
    case key_end:
        movement = end_step;
        break;
    case key_enter:
    case key_right:
        ses->count_typed = 0;
        return activate_link(ses, view);
    default:
        break;
    }
    if (!movement) {
        if ((e->x == ' ' && !(e->y & modifier_alt)) || ctrl_letter(e, 'f'))
            movement = page_down_step;
        else if ((e->x == 'b' || e->x == 'B') && !(e->y & modifier_alt))
            movement = page_up_step;
        else if (letter(e, 'p') || ctrl_letter(e, 'p'))
            movement = scroll_lines_step, argument = step ? -1 : -2;
        else if (letter(e, 'l') || ctrl_letter(e, 'n'))
            movement = scroll_lines_step, argument = step ? 1 : 2;
        else if (e->x == '[')
            movement = scroll_columns_step, argument = step ? -1 : -8;
        else if (e->x == ']')
            movement = scroll_columns_step, argument = step ? 1 : 8;
        else if (ctrl_letter(e, 'a'))
            movement = start_step;
        else if (ctrl_letter(e, 'e'))
            movement = end_step;
    }
    if (movement) {
        repeat_movement(ses, view, movement, argument);
        ses->count_typed = 0;
        return 1;
    }
    if (letter(e, 'H') || letter(e, 'L')) {
        select_visible_link(view, e->x == 'H' ? 1 : -1, 1);
        ses->count_typed = 0;
        return 1;
    }
    ses->count_typed = 0;
    return 0;
}

int document_mouse(session *ses, document_view *view, const input_event *e) {
    if (!view || !view->vs || !view->document || view->document->frameset) return 0;
    const int button = e->b & 0x0F;
    const bool counting = ses->count_typed != 0;
    if (button == 8 || button == 9) {
        repeat_movement(ses, view, scroll_lines_step, (button == 8 ? -1 : 1) * (counting ? 1 : 6));
        ses->count_typed = 0;
        return 1;
    }
    if (button == 12 || button == 13) {
        repeat_movement(ses, view, scroll_columns_step, (button == 12 ? -1 : 1) * (counting ? 1 : 4));
        ses->count_typed = 0;
        return 1;
    }
    if (button > 2) return 0;
    const int column = view->vs->view_column + e->x - view->x, line = view->vs->view_line + e->y - view->y;
    doc_link *l = link_at_position(view->document, column, line);
    if (!l) return 1;
    view->vs->current_link = view->vs->requested_link = static_cast<int>(l - view->document->links);
    const bool released = (e->b & 0x10) && !(e->b & 0x20);
    if (released && l->kind <= link_select && button == 0) return activate_link(ses, view);
    return 1;
}

} // namespace

void session_input_handler(session *ses, input_event *event) {
    document_view *frame = active_frame(ses);
    if (event->kind == event_mouse) {
        const int button = event->b & 0x0F;
        int r = 0;
        if (button == 3 && !(event->b & 0x30)) {
            go_history(ses, 1);
        } else if (button == 4 && !(event->b & 0x30)) {
            go_history(ses, -1);
        } else if (frame && event->x >= frame->x && event->x < frame->x + frame->width &&
                   event->y >= frame->y && event->y < frame->y + frame->height) {
            r = document_mouse(ses, frame, event);
        }
        ses->count_typed = 0;
        if (r == 1) redraw_document(ses);
        return;
    }
    if (event->kind != event_key) return;
    const int r = document_key(ses, frame, event);
    if (r == 1) redraw_document(ses);
    if (r) return;
    ses->count_typed = 0;
    const input_event *e = event;
    if (e->y & modifier_pasted) return;
    if (e->x == key_tab) {
        switch_frame(ses, e->y ? -1 : 1);
        redraw_document(ses);
    } else if (e->x == key_left || e->x == key_backspace || letter(e, 'z') || letter(e, 'Z')) {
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
