// Drawing a document view into the terminal's cells. A paint with an unchanged position only restores
// the previous highlight, redraws the form controls and draws the new highlight; anything else
// rewrites the visible lines. Nothing here writes to the screen: the loop sends the changed cells.
#include "view/draw_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/screen.h"
#include "console/terminal.h"
#include "core/codepages.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/os.h"
#include "core/strings.h"
#include "core/texts.h"
#include "html/document.h"
#include "html/elements_form.h"
#include "view/document_keys.h"
#include "view/search.h"
#include "view/session.h"
#include "view/view_state.h"

namespace norvo {

namespace {

// Two groups of four box characters: the plain line, the two tees, the cross; vertical lines first.
constexpr unsigned char frame_junctions[2][4] = {{0xB3, 0xC3, 0xB4, 0xC5}, {0xC4, 0xC2, 0xC1, 0xC5}};

// A view without an owning session counts as not braille, so callers need no null check of their
// own.
bool braille_view(const document_view *view) {
    return view->owner && braille_terminal(view->owner->term);
}

unsigned char default_attribute(const document_view *view) {
    return view->owner ? session_default_attribute(view->owner) : make_cell_attribute(7, 0);
}

// The right and bottom edges are exclusive: a view at x 10 with width 5 accepts columns 10 to 14.
bool inside_view(const document_view *view, int x, int y) {
    return x >= view->x && x < view->x + view->width && y >= view->y && y < view->y + view->height;
}

void set_window_position(document_view *view, int x, int y) {
    if (view->owner && view->owner->window) {
        view->owner->window->x = x;
        view->owner->window->y = y;
    }
}

// Forgets the saved attributes without putting them back, which suits a paint that rewrites the
// cells anyway. The null pointer left behind is what draw_current_link demands before it saves a
// new set.
void free_link_background(document_view *view) {
    if (view->link_background) mem_free(view->link_background);
    view->link_background = nullptr;
    view->link_background_count = 0;
}

void restore_link_background(terminal *term, document_view *view) {
    // Backwards, because a cell saved twice holds its true attribute in the earlier entry and the
    // highlight in the later one; the earlier must be applied last.
    for (int i = view->link_background_count - 1; i >= 0; --i) {
        const link_background_cell &c = view->link_background[i];
        // draw_current_link stores x as -1 for link cells that lay outside the view; there is
        // nothing on the screen to restore for them.
        if (c.x >= 0) recolour_cell(term, c.x, c.y, c.attribute);
    }
    free_link_background(view);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte at *p with a %XX escape decoded, moving past it; ASCII letters in lower case.
unsigned char take_decoded(const char **p) {
    const char *q = *p;
    int hi, lo;
    unsigned char c;
    // The order of the tests keeps the reads inside the string: q[2] is looked at only once q[1]
    // has proved to be a digit. A broken escape such as "%4" at the end of the text is taken as a
    // plain '%'.
    if (*q == '%' && (hi = hex_value(q[1])) >= 0 && (lo = hex_value(q[2])) >= 0) {
        c = static_cast<unsigned char>(hi * 16 + lo);
        *p = q + 3;
    } else {
        c = static_cast<unsigned char>(*q);
        *p = q + 1;
    }
    // Lower-casing comes after decoding, so "%41", "A" and "a" all give 'a'.
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// Anchor names are kept escaped and fragments may come either way: both are compared decoded.
bool same_fragment(const char *a, const char *b) {
    // The end is looked for in the raw text, not in the decoded bytes, so an escaped zero byte
    // does not end a name early.
    while (*a && *b)
        if (take_decoded(&a) != take_decoded(&b)) return false;
    return !*a && !*b;
}

// The anchor of the fragment: the oldest matching one, as the list is newest first.
const anchor_mark *find_fragment_anchor(const formatted_document *d, const char *fragment) {
    // No break on a match: the walk goes on to the end so that the last match in the list wins. A
    // name stored with a leading '#' also matches without it.
    const anchor_mark *found = nullptr;
    for (const anchor_mark *a = d->anchors; a; a = a->next)
        if (a->name &&
            (same_fragment(a->name, fragment) || (a->name[0] == '#' && same_fragment(a->name + 1, fragment))))
            found = a;
    return found;
}

// Moves the view to the anchor of its fragment, once. While the anchor is not in the document, or
// has no line yet (-1), the fragment stays set and the next paint tries again.
void go_to_fragment(terminal *term, document_view *view) {
    formatted_document *d = view->document;
    view_state *vs = view->vs;
    const anchor_mark *a = find_fragment_anchor(d, view->fragment);
    if (!a || a->line == -1) return;
    int line = a->line;
    if (line > d->line_count) line = d->line_count - 1;
    if (line < 0) line = 0;
    // Current and requested positions are set together, otherwise take_requested_position, which
    // runs right after this, would move the view back to the older request.
    vs->view_line = vs->requested_line = line;
    vs->view_column = vs->requested_column = 0;
    const bool braille = braille_view(view);
    if (braille) {
        vs->braille_column = vs->requested_braille_column = 0;
        vs->braille_line = vs->requested_braille_line = line;
    }
    ensure_link_selected(view);
    if (view->pending_fragment) mem_free(view->pending_fragment);
    // The text changes owner here and is not copied. Clearing the fragment is what stops later
    // paints from jumping to the anchor again after the user has scrolled away.
    view->pending_fragment = view->fragment;
    view->fragment = nullptr;
    if (braille) place_braille_cursor(term, view);
}

// A view line at or beyond the end steps back by whole view heights (computed, so that a far
// request cannot spin), then not below 0.
int step_back_into_document(int line, int line_count, int height) {
    const long long step = height > 0 ? height : 1;
    long long l = line;
    if (l >= line_count) l -= ((l - line_count) / step + 1) * step;
    return static_cast<int>(std::max(l, 0LL));
}

// Makes the requested position the current one. Other code asks for a move by setting the
// requested fields; the change takes effect at the next paint, before draw_document_view compares
// the position with the last drawn one.
void take_requested_position(terminal *term, document_view *view) {
    view_state *vs = view->vs;
    formatted_document *d = view->document;
    const bool braille = braille_view(view);
    if (vs->requested_line == vs->view_line && vs->requested_column == vs->view_column &&
        vs->requested_link == vs->current_link &&
        (!braille || (vs->requested_braille_column == vs->braille_column &&
                      vs->requested_braille_line == vs->braille_line)))
        return;
    // Kept aside so that the request outlives the calls below, whatever they do to the view state.
    const int requested_link = vs->requested_link;
    vs->view_line = vs->requested_line;
    vs->view_column = vs->requested_column;
    vs->braille_column = vs->requested_braille_column;
    vs->braille_line = vs->requested_braille_line;
    // A link number beyond the list is not taken yet. Outside braille the request is put back at
    // the end, so it still differs from the current link and is tried again at the next paint,
    // when the document may have more links.
    if (vs->requested_link < d->link_count) vs->current_link = vs->requested_link;
    if (vs->requested_line == requested_line_document_end)
        vs->view_line = std::max(d->line_count - view->height, 0);
    else
        vs->view_line = step_back_into_document(vs->view_line, d->line_count, view->height);
    if (!braille) ensure_link_selected(view);
    validate_view_state(view);
    if (braille) {
        // In braille the request is settled at once: it follows whatever link is current after
        // validation.
        vs->requested_link = vs->current_link;
        place_braille_cursor(term, view);
    } else {
        vs->requested_link = requested_link;
    }
}

// The frame flag marks the cell as part of a border; fix_frame_junction leaves cells without it
// alone.
void draw_border_cell(terminal *term, int x, int y, unsigned char character, unsigned char attribute) {
    put_cell(term, x, y, character, attribute | attribute_frame);
}

// Draws the lines between the frames and joins their ends to borders already on the screen. Slots
// are stored row by row; row heights come from the first column and column widths from the first
// row.
void draw_frameset_borders(terminal *term, document_view *view, const frameset_layout *layout) {
    const unsigned char attribute = default_attribute(view);
    // The slot array must cover the whole grid, since the loops index it by columns and rows
    // without a further check.
    if (!layout->columns || !layout->rows || layout->slot_count < layout->columns * layout->rows) return;
    int border_line = view->y - 1;
    for (int i = 0; i < layout->rows; ++i) {
        const int height = layout->slots[i * layout->columns].height;
        int border_column = view->x - 1;
        for (int j = 0; j < layout->columns; ++j) {
            const int width = layout->slots[j].width;
            bool horizontal = true;
            if (j == 0 && i > 0) {
                // A row's line begins at the left edge of the frameset; if an outer vertical
                // border stands there, it gets a branch to the right.
                fix_frame_junction(term, border_column, border_line, 0);
            } else if (j > 0) {
                // The vertical line fills the rows below the border line. In the last row its
                // lower end is joined to a horizontal border beneath, in the first row its upper
                // end to one above.
                for (int k = 0; k < height; ++k)
                    draw_border_cell(term, border_column, border_line + 1 + k, 0xB3, attribute);
                if (i == layout->rows - 1)
                    fix_frame_junction(term, border_column, border_line + height + 1, 3);
                if (i == 0) {
                    fix_frame_junction(term, border_column, border_line, 2);
                    horizontal = false;
                }
            }
            if (horizontal) {
                for (int k = 0; k < width; ++k)
                    draw_border_cell(term, border_column + 1 + k, border_line, 0xC4, attribute);
                if (j == layout->columns - 1)
                    fix_frame_junction(term, border_column + width + 1, border_line, 1);
                // Comes last, over the line pieces already drawn: where an inner row border meets
                // an inner column border the cell becomes a cross.
                if (j > 0 && i > 0) draw_border_cell(term, border_column, border_line, 0xC5, attribute);
            }
            // One extra column for the border: from view x 0, a first width of 39 moves the border
            // column from -1 to 39, and the second frame starts at 40.
            border_column += width + 1;
        }
        border_line += height + 1;
    }
}

void draw_lines(terminal *term, document_view *view) {
    formatted_document *d = view->document;
    view_state *vs = view->vs;
    for (int line = std::max(vs->view_line, 0); line < d->line_count && line < vs->view_line + view->height;
         ++line) {
        const doc_line &l = d->lines[line];
        const int from = std::max(vs->view_column, 0);
        // Computed in 64 bits so that a large column plus the width cannot overflow; the result is
        // at most the line length.
        const int to = static_cast<int>(
            std::min<long long>(l.length, static_cast<long long>(vs->view_column) + view->width));
        // The line ends to the left of the visible columns, so the background filled earlier
        // stays.
        if (from >= to) continue;
        const int screen_x = view->x + from - vs->view_column, screen_y = view->y + line - vs->view_line;
        if (line_is_packed(l)) {
            // A packed line holds bare characters and one attribute for the whole line, kept in
            // the capacity field with an offset of 256: a capacity of -249 means attribute 7.
            const auto attribute = static_cast<unsigned char>(l.capacity + 256);
            for (int c = from; c < to; ++c)
                put_cell(term, screen_x + c - from, screen_y, l.cells[c], attribute);
        } else {
            copy_cells_to_row(term, screen_x, screen_y, to - from,
                              reinterpret_cast<const screen_cell *>(l.cells) + from);
        }
    }
}

// Fields go first: drawing a text field may change its horizontal scroll, and draw_current_link
// counts from that scroll to find the cursor's cell. The link highlight and search hits belong to
// the active view alone.
void draw_active_parts(terminal *term, document_view *view) {
    draw_link_forms(term, view);
    if (view->active) {
        draw_current_link(term, view, view->vs->current_link);
        highlight_search_hits(term, view);
    }
}

// Clipped to the view, so that a field scrolled partly out of sight does not write over a border
// or a neighbouring frame.
void put_field_char(terminal *term, const document_view *view, int x, int y, unsigned char c) {
    if (inside_view(view, x, y)) put_cell_char(term, x, y, c, 0);
}

// The character at *p as one cell byte, moving past it.
unsigned char take_field_char(const char **p, int codepage) {
    if (codepage != utf8_codepage) return static_cast<unsigned char>(*(*p)++);
    // One whole character is consumed for each cell. Codes from 1 to 255 are stored as they are; a
    // larger one such as U+0416, or one that does not decode to a positive value, shows as '?'.
    int cp = decode_utf8_char(p);
    return static_cast<unsigned char>(cp > 0 && cp < 256 ? cp : '?');
}

// In UTF-8 the step goes back over continuation bytes to the lead byte: from the end of C3 A9 it
// moves two bytes. At the start of the text it stays put.
const char *previous_char(const char *start, const char *p, int codepage) {
    if (p <= start) return start;
    --p;
    if (codepage == utf8_codepage)
        while (p > start && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) --p;
    return p;
}

// Scrolls the field so that the cursor is visible, then draws it from its first cell. Both state
// and horizontal_scroll are byte offsets into the value here, clamped because the value may be
// shorter than when they were set.
void draw_text_field(terminal *term, document_view *view, doc_link *link, const form_item *item,
                     form_field_state *st, int codepage) {
    const char *v = st->value ? st->value : "";
    const int length = static_cast<int>(std::strlen(v));
    const char *cursor = v + std::clamp(st->state, 0, length);
    const char *scroll = v + std::clamp(st->horizontal_scroll, 0, length);
    // Leaves a cell for the cursor itself. With size 10 and the cursor after 12 characters, the
    // scroll advances to 3, which puts the cursor in the tenth cell, index 9.
    while (scroll < cursor && count_chars(scroll, cursor, codepage) >= item->size)
        scroll = skip_chars(scroll, 1, codepage);
    while (cursor < scroll) scroll = previous_char(v, scroll, codepage);
    // Saved even when the link has no cells, because draw_current_link reads it for the cursor.
    st->horizontal_scroll = static_cast<int>(scroll - v);
    if (!link->cell_count) return;
    const int x = view->x + link->cells[0].x - view->vs->view_column;
    const int y = view->y + link->cells[0].y - view->vs->view_line;
    const char *p = scroll;
    for (int i = 0; i < item->size; ++i) {
        unsigned char c = '_';
        if (*p) {
            c = take_field_char(&p, codepage);
            if (item->type == 2) c = '*';
        }
        put_field_char(term, view, x + i, y, c);
    }
}

// Draws the visible rows of a text area from its line layout. Unlike in a text field,
// horizontal_scroll counts characters here, and vertical_scroll counts layout lines.
void draw_text_area(terminal *term, document_view *view, doc_link *link, const form_item *item,
                    form_field_state *st) {
    textarea_cursor_cell(view, item, st);
    textarea_layout *l = textarea_layout_of(view, item, st);
    if (!link->cell_count) return;
    const char *v = st->value ? st->value : "";
    const int x = view->x + link->cells[0].x - view->vs->view_column;
    const int y = view->y + link->cells[0].y - view->vs->view_line;
    for (int r = 0; r < item->rows; ++r) {
        const int index = st->vertical_scroll + r;
        const char *p = nullptr, *end = nullptr;
        // A row past the last layout line leaves p null and is filled with '_'.
        if (index < l->line_count) {
            end = v + l->lines[index].end;
            // Skipping characters can run past a short line into the text of the next one, hence
            // the limit to end below.
            p = skip_chars(v + l->lines[index].start, st->horizontal_scroll, l->codepage);
            if (p > end) p = end;
        }
        for (int c = 0; c < item->columns; ++c) {
            unsigned char ch = '_';
            if (p && p < end) ch = take_field_char(&p, l->codepage);
            put_field_char(term, view, x + c, y + r, ch);
        }
    }
}

} // namespace

// Joins a new border line to the frame cell it touches. Directions 0 and 1 add a branch to the
// right or left of a vertical line, 2 and 3 a branch down or up from a horizontal one.
void fix_frame_junction(terminal *term, int x, int y, int direction) {
    if (x < 0 || y < 0 || x >= term->width || y >= term->height) return;
    screen_cell c = cell_at(term, x, y);
    // Page text may contain the same byte values as the box characters; the flag tells them apart.
    if (!(c.attribute & attribute_frame)) return;
    const unsigned char *group = frame_junctions[direction / 2];
    unsigned char to;
    // A plain line becomes a tee; a tee that already branches the opposite way becomes a cross.
    // For direction 0, 0xB3 turns into 0xC3 and 0xB4 into 0xC5; other characters stay as they are.
    if (c.character == group[0])
        to = group[(direction & 1) + 1];
    else if (c.character == group[2 - (direction & 1)])
        to = group[3];
    else
        return;
    put_cell(term, x, y, to, c.attribute);
}

// The braille position is kept in document coordinates, so the scroll offset is taken off to get
// the screen cell.
void place_braille_cursor(terminal *term, document_view *view) {
    const view_state *vs = view->vs;
    const int x = view->x + vs->braille_column - vs->view_column;
    const int y = view->y + vs->braille_line - vs->view_line;
    place_cursor(term, x, y, x, y);
    set_window_position(view, x, y);
}

// Recolours the cells of the current link, saving their attributes for restore_link_background,
// and places the cursor on it. The earlier set must have been restored or freed first, or it would
// be lost.
void draw_current_link(terminal *term, document_view *view, int index) {
    if (view->link_background) internal_error("link background not empty");
    if (index < 0 || index >= view->document->link_count) return;
    doc_link *link = &view->document->links[index];
    if (link->kind > link_area || link->kind < 0) internal_error("bad link type");
    // The index, within the link's cells, where the text cursor belongs. For a text field it is
    // the number of characters between the scroll offset and the cursor.
    int m = 0;
    if ((link->kind == link_field || link->kind == link_area) && link->form) {
        form_field_state *st = field_state_of(view, link->form);
        if (link->kind == link_field) {
            const char *v = st->value ? st->value : "";
            const int length = static_cast<int>(std::strlen(v));
            m = count_chars(v + std::clamp(st->horizontal_scroll, 0, length),
                            v + std::clamp(st->state, 0, length), view->document->options.output_codepage);
        } else {
            m = textarea_cursor_cell(view, link->form, st);
        }
    }
    view->link_background = mem_alloc_array<link_background_cell>(static_cast<std::size_t>(link->cell_count));
    view->link_background_count = link->cell_count;
    // In braille the cursor marks the reading position, so the link takes it only while the user
    // is inside a field.
    const bool place = !braille_view(view) || view->vs->cursor_in_field;
    const bool text_like = link->kind == link_field || link->kind == link_area;
    bool cursor_placed = false;
    const int right = view->x + view->width - 1, bottom = view->y + view->height - 1;
    int i = 0;
    // The index counts hidden cells too, so it stays in step with m and with the saved array.
    for (const cell_run &r : link_runs(*link))
        for (int k = 0; k < r.length; ++k, ++i) {
            const int x = view->x + r.x + k - view->vs->view_column;
            const int y = view->y + r.y - view->vs->view_line;
            if (!inside_view(view, x, y)) {
                view->link_background[i] = {-1, -1, 0};
                continue;
            }
            const unsigned char attribute = cell_at(term, x, y).attribute;
            view->link_background[i] = {x, y, attribute};
            // The first visible cell takes the cursor as a fallback; a better one met later
            // replaces it: the second cell of a check box, the third of a button, or cell m of a
            // text field or area. If that cell is scrolled out, the fallback stands.
            if (place && (!cursor_placed || (link->kind == link_check && i == 1) ||
                          (link->kind == link_button && i == 2) || (text_like && i == m))) {
                cursor_placed = true;
                if (text_like) {
                    place_cursor(term, x, y, x, y);
                } else if ((attribute & 0x38) == (link->highlight & 0x38)) {
                    place_cursor(term, x, y, x, y);
                } else {
                    place_cursor(term, x, y, right, bottom);
                }
                set_window_position(view, x, y);
            }
            // Must come after the attribute was read above, or the highlight itself would be saved
            // as the background.
            recolour_cell(term, x, y, link->highlight);
        }
}

void draw_form_field(terminal *term, document_view *view, doc_link *link) {
    const form_item *item = link->form;
    if (!item) internal_error("link %d has no form", static_cast<int>(link - view->document->links));
    form_field_state *st = field_state_of(view, item);
    const int codepage = view->document->options.output_codepage;
    auto cell_screen = [view, link](int i, int *x, int *y) {
        *x = view->x + link->cells[i].x - view->vs->view_column;
        *y = view->y + link->cells[i].y - view->vs->view_line;
    };
    switch (item->type) {
    case 1:
    case 2:
    case 3:
        draw_text_field(term, view, link, item, st, codepage);
        break;
    case 4:
        draw_text_area(term, view, link, item, st);
        break;
    case 5:
    case 6:
        // The mark goes into the second cell of the link and the first keeps its text; a link of
        // one cell has no room for it.
        if (link->cell_count > 1) {
            int x, y;
            cell_screen(1, &x, &y);
            put_field_char(term, view, x, y, st->state ? 'X' : ' ');
        }
        break;
    case 7: {
        // Done before the state is used as an option index. An index still out of range, or an
        // option without a label, gives an empty label and a field of '_'.
        match_select_value(item, st);
        const char *label = "";
        if (st->state >= 0 && st->state < item->option_count && item->option_labels &&
            item->option_labels[st->state])
            label = item->option_labels[st->state];
        const int length = static_cast<int>(std::strlen(label));
        // Runs on across the cell runs, so a label split over several runs continues where it
        // stopped. Cells past its end get '_', and a label longer than the link is cut.
        int i = 0;
        for (const cell_run &r : link_runs(*link))
            for (int k = 0; k < r.length; ++k, ++i) {
                const int x = view->x + r.x + k - view->vs->view_column;
                const int y = view->y + r.y - view->vs->view_line;
                put_field_char(term, view, x, y, i < length ? static_cast<unsigned char>(label[i]) : '_');
            }
        break;
    }
    default:
        break;
    }
}

void draw_link_forms(terminal *term, document_view *view) {
    formatted_document *d = view->document;
    // Both pointers go into the document's link array, so the loop below walks the links between
    // them. One being null without the other would make that walk meaningless, which is why it is
    // an internal error.
    doc_link *first = get_first_link(d, view->vs->view_line, view->height);
    doc_link *last = get_last_link(d, view->vs->view_line, view->height);
    if (!first != !last)
        internal_error("get_first_link == %p, get_last_link == %p", static_cast<void *>(first),
                       static_cast<void *>(last));
    if (!first) return;
    for (doc_link *l = first; l <= last; ++l)
        if (l->kind != link_hyperlink) draw_form_field(term, view, l);
}

// Paints a view and, for a frameset, its child frames. The order matters: the fragment and the
// requested position are settled first, then the choice between a light and a full paint is made,
// and the form fields, link highlight and search hits go on top of the lines.
void draw_document_view(terminal *term, document_view *view) {
    session *ses = view->owner;
    const int right = view->x + view->width - 1, bottom = view->y + view->height - 1;
    if (!view->vs || !view->document) {
        if (view->active) {
            if (view->parent)
                place_cursor(term, view->x, view->y, view->x, view->y);
            else
                place_cursor(term, 0, 0, 0, 0);
        }
        fill_cells(term, view->x, view->y, view->width, view->height, ' ', default_attribute(view));
        if (view->active) set_window_position(view, view->x, view->y);
        return;
    }
    const bool braille = braille_view(view);
    if (view->active) {
        if (braille) {
            place_braille_cursor(term, view);
        } else {
            // The default place, used when no link takes the cursor; draw_current_link moves it
            // later if the current link has a visible cell.
            place_cursor(term, right, bottom, right, bottom);
            set_window_position(view, view->x, view->y);
        }
    }
    validate_view_state(view);
    formatted_document *d = view->document;
    view_state *vs = view->vs;
    // A frameset has no lines of its own to draw here: it paints background and borders, and the
    // recursion does the rest. A child is active only when its parent is and frame_position points
    // to it.
    if (d->frameset) {
        fill_cells(term, view->x, view->y, view->width, view->height, ' ', d->line_count ? d->background : 0);
        draw_frameset_borders(term, view, d->frameset);
        int i = 0;
        for (document_view *c = view->first_child; c; c = c->next, ++i) {
            c->active = view->active && i == vs->frame_position;
            draw_document_view(term, c);
        }
        return;
    }
    if (view->fragment) go_to_fragment(term, view);
    take_requested_position(term, view);
    // A search rules out the light paint, since restoring the link background does not remove the
    // highlight of old hits.
    const bool searching = ses && ses->search_text;
    if (vs->view_column == view->last_drawn_column && vs->view_line == view->last_drawn_line &&
        view->last_drawn_column != -1 && !searching) {
        restore_link_background(term, view);
        draw_active_parts(term, view);
        return;
    }
    // Dropped and not restored: the fill below overwrites the whole view, including those cells.
    free_link_background(view);
    fill_cells(term, view->x, view->y, view->width, view->height, ' ',
               d->line_count ? d->background : default_attribute(view));
    if (d->line_count) {
        int line = step_back_into_document(vs->view_line, d->line_count, view->height);
        if (line != vs->view_line) {
            vs->view_line = line;
            validate_view_state(view);
        }
    }
    // Recorded after the last correction of the line, so the next paint compares against what is
    // really on the screen.
    view->last_drawn_column = vs->view_column;
    view->last_drawn_line = vs->view_line;
    draw_lines(term, view);
    draw_active_parts(term, view);
    // Forces one more full paint after a search, so that the hits also vanish once the search text
    // is gone.
    if (searching) view->last_drawn_column = view->last_drawn_line = -1;
}

// The value -1 never allows a light paint. Child frames are included because each keeps a drawn
// position of its own.
void forget_drawn_position(document_view *view) {
    view->last_drawn_column = view->last_drawn_line = -1;
    for (document_view *c = view->first_child; c; c = c->next) forget_drawn_position(c);
}

void draw_view_fully(terminal *term, document_view *view) {
    forget_drawn_position(view);
    draw_document_view(term, view);
}

// Follows frame_position down to the innermost frame. An index without a child falls back to the
// first child; -1 stops the walk at the frameset itself.
document_view *active_frame(session *ses) {
    document_view *v = ses->root;
    while (v && v->first_child && v->vs && v->vs->frame_position != -1) {
        document_view *c = child_view_at(v, v->vs->frame_position);
        v = c ? c : v->first_child;
    }
    return v;
}

// The same walk as active_frame, but any view met on the way counts, so the framesets around the
// active frame are active too.
int view_is_active(document_view *root, document_view *view) {
    document_view *v = root;
    for (;;) {
        if (v == view) return 1;
        if (!v || !v->first_child || !v->vs || v->vs->frame_position == -1) return 0;
        document_view *c = child_view_at(v, v->vs->frame_position);
        v = c ? c : v->first_child;
    }
}

static void paint_root_view(terminal *term, void *data) {
    draw_view_fully(term, static_cast<session *>(data)->root);
}

void redraw_document(session *ses) {
    if (!ses->root) return;
    // The root lies on the path to whichever frame is active, so it needs no test with
    // view_is_active.
    ses->root->active = 1;
    if (ses->window)
        paint_in_window(ses->window, paint_root_view, ses);
    else
        paint_root_view(ses->term, ses);
    update_status_line(ses);
    update_window_title(ses);
}

static void paint_frame_view(terminal *term, void *data) {
    draw_document_view(term, static_cast<document_view *>(data));
}

// Unlike redraw_document this keeps the drawn position, so a view that has not moved gets the
// light paint. The active flag is computed afresh, as the user may have changed frames since.
void redraw_frame_view(document_view *view) {
    session *ses = view->owner;
    if (!ses) return;
    view->active = view_is_active(ses->root, view);
    const std::uint64_t start = interval_time_ms();
    if (ses->window)
        paint_in_window(ses->window, paint_frame_view, view);
    else
        paint_frame_view(ses->term, view);
    if (view->document) view->document->drawing_time = interval_time_ms() - start;
    update_status_line(ses);
    update_window_title(ses);
}

static std::size_t append_text(char *buffer, std::size_t used, std::size_t size, const char *text) {
    std::size_t n = std::strlen(text);
    // Cuts the text to leave room for the terminator: with size 10 and 7 bytes used, "abcd" adds 2
    // bytes and the result is 9. The caller must keep used below size.
    if (used + n >= size) n = size - 1 - used;
    std::memcpy(buffer + used, text, n);
    buffer[used + n] = 0;
    return used + n;
}

// Returns new text owned by the caller: the title with the page number after it, or before it on a
// braille terminal. Null means there is no document to describe; a document without a title gives
// the page text alone, which may be empty.
char *title_line_text(session *ses) {
    document_view *view = active_frame(ses);
    if (!view || !view->vs || !view->document) return nullptr;
    formatted_document *d = view->document;
    terminal *term = ses->term;
    const int page_codepage = terminal_code_page(term);
    char page_text[160] = "";
    if (d->line_count > view->height) {
        long long pages = 1, page = 1;
        if (view->height > 0) {
            const long long h = view->height;
            pages = (d->line_count + h - 1) / h;
            page = (h / 2 + view->vs->view_line) / h + 1;
            if (view->vs->view_line + h >= d->line_count || page > pages) page = pages;
        }
        char number[24];
        std::size_t n = append_text(page_text, 0, sizeof page_text, translate_text(text_page_p, term));
        std::snprintf(number, sizeof number, "%lld", page);
        n = append_text(page_text, n, sizeof page_text, number);
        n = append_text(page_text, n, sizeof page_text, translate_text(text_page_of, term));
        std::snprintf(number, sizeof number, "%lld", pages);
        n = append_text(page_text, n, sizeof page_text, number);
        append_text(page_text, n, sizeof page_text, translate_text(text_page_close, term));
    }
    const char *title = d->title && *d->title ? d->title : nullptr;
    if (!title) return mem_strdup(page_text);
    const std::size_t title_length = std::strlen(title), page_length = std::strlen(page_text);
    // The two extra bytes are for the space and the terminator.
    char *out = static_cast<char *>(mem_alloc(checked_sum_size(title_length + 2, page_length)));
    if (braille_terminal(term)) {
        std::strcpy(out, page_text);
        if (*page_text) std::strcat(out, " ");
        std::strcat(out, title);
        return out;
    }
    char spaced_page[sizeof page_text + 1] = "";
    if (*page_text) {
        spaced_page[0] = ' ';
        std::strcpy(spaced_page + 1, page_text);
    }
    const int page_chars = text_length_in_chars(page_codepage, spaced_page);
    const int title_chars = text_length_in_chars(page_codepage, title);
    const long long room = static_cast<long long>(term->width) - 1;
    std::size_t keep = title_length;
    // The title is shortened, not the page number. At width 80 there is room for 79 characters; a
    // page text of 12 with its space leaves 67 for the title. If the page text alone fills the
    // room, the title is dropped.
    if (title_chars + page_chars > room) {
        const long long chars = page_chars >= room ? 0 : room - page_chars;
        // The limit is in characters but the copy is in bytes, so skip_chars finds the byte length
        // and a multibyte character is not split.
        keep = static_cast<std::size_t>(skip_chars(title, static_cast<int>(chars), page_codepage) - title);
    }
    std::memcpy(out, title, keep);
    std::strcpy(out + keep, spaced_page);
    return out;
}

} // namespace norvo
