// Searching the document: the search dialogs and their history, the page-by-page search over the
// document's index (only the index offsets that can touch a page are compared), the hits of the
// screen with their highlight, and moving the selected entry or the braille cursor to a hit.
#include "view/search.h"

#include <algorithm>
#include <cstring>

#include "console/screen.h"
#include "console/terminal.h"
#include "core/codepages.h"
#include "core/errors.h"
#include "core/memory.h"
#include "data/text_ids.h"
#include "dialogs/message_box.h"
#include "html/document.h"
#include "html/search_index.h"
#include "html/tokenizer.h"
#include "view/document_keys.h"
#include "view/document_view.h"
#include "view/draw_view.h"
#include "view/session.h"
#include "view/view_state.h"

namespace norvo {

// The sentinel points at itself; clang takes the address inside the initialiser for a read.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wuninitialized"
#endif
// An empty circular list: the sentinel in lines is its own neighbour on both sides, so adding or
// removing a line needs no special case for the ends. Both search dialogs share it, so a text
// typed into one is offered in the other.
input_history search_history = {
    .count = 0, .lines = {.next = &search_history.lines, .prev = &search_history.lines, .text = nullptr}};

void free_search_history() {
    free_history_lines(&search_history);
}

namespace {

bool braille_view(const document_view *view) {
    return view->owner && braille_terminal(view->owner->term);
}

// The dialogs carry the session's id, not its address. A session may be gone by the time the
// dialog is answered; looking the id up again then gives null, which the handlers test, where a
// stored address would dangle.
void *session_key(const session *ses) {
    return reinterpret_cast<void *>(static_cast<std::intptr_t>(ses->id));
}

session *session_of_key(void *key) {
    return find_session(static_cast<int>(reinterpret_cast<std::intptr_t>(key)));
}

void search_box(session *ses, const char *text) {
    message_box(ses->term, nullptr, text_search, 1, text, nullptr, nullptr, 1, text_cancel, nullptr, 3);
}

// Clears the pointer as well as freeing the text, because a null search_text is how the other
// functions see that no search is on. last_search_text stays, so search_next can take the search
// up again.
void drop_search_text(session *ses) {
    if (ses->search_text) mem_free(ses->search_text);
    ses->search_text = nullptr;
}

// The next offset at or after from (and at most last) where the text of length n starts, or -1.
int find_in_index(const formatted_document *d, const char *text, int n, int from, int last) {
    if (from > last) return -1;
    const char *base = d->search_text;
    const std::size_t span = static_cast<std::size_t>(last - from) + static_cast<std::size_t>(n);
    const void *hit = memmem(base + from, span, text, static_cast<std::size_t>(n));
    return hit ? static_cast<int>(static_cast<const char *>(hit) - base) : -1;
}

// A slot per screen position that matching hits to entries marks and always leaves clear again.
unsigned char mark_table[search_mark_table_size];

bool link_has_hit(const doc_link *link, const search_hit *hits, int count) {
    for (int i = 0; i < count; ++i) mark_table[search_mark_index(hits[i].line, hits[i].column)] = 1;
    bool found = false;
    for (const cell_run &r : link_runs(*link))
        for (int x = r.x; x < r.x + r.length && !found; ++x) {
            if (!mark_table[search_mark_index(r.y, x)]) continue;
            for (int j = 0; j < count; ++j)
                if (hits[j].column == x && hits[j].line == r.y) {
                    found = true;
                    break;
                }
        }
    // Clears just the slots set above, which is cheaper than wiping the table. This must run
    // whether or not a hit was found, hence no early return from the loops; a mark left behind
    // would send later calls into needless comparisons.
    for (int i = 0; i < count; ++i) mark_table[search_mark_index(hits[i].line, hits[i].column)] = 0;
    return found;
}

int move_braille_cursor_to_hit(document_view *view, int step, const search_hit *hits, int count) {
    view_state *vs = view->vs;
    const long long cursor = static_cast<long long>(vs->braille_line) * 2147483648LL + vs->braille_column;
    int best = -1;
    long long best_key = 0;
    for (int i = 0; i < count; ++i) {
        const long long key = static_cast<long long>(hits[i].line) * 2147483648LL + hits[i].column;
        if (step > 0) {
            if ((step == 1 && key <= cursor) || (best >= 0 && key >= best_key)) continue;
        } else {
            if ((step == -1 && key >= cursor) || (best >= 0 && key <= best_key)) continue;
        }
        best = i;
        best_key = key;
    }
    // Without a hit in that direction the cursor stays put, and the 1 lets search_next go on to
    // another page.
    if (best < 0) return 1;
    vs->braille_column = vs->requested_braille_column = hits[best].column;
    vs->braille_line = vs->requested_braille_line = hits[best].line;
    sync_braille_cursor(view);
    return 0;
}

} // namespace

int search_range_of_lines(const formatted_document *d, int first_line, int line_count, int length, int *start,
                          int *end) {
    int low = -1, high = -1;
    const int from = std::max(first_line, 0);
    // The sum is made in 64 bits, so a large first line plus the count cannot overflow before it
    // is cut to the document.
    const long long to = std::min<long long>(static_cast<long long>(first_line) + line_count, d->line_count);
    for (int line = from; line < to; ++line) {
        const int a = d->search_line_first[line], b = d->search_line_last[line];
        // A negative offset marks a line without text in the index; it must not pull the range
        // down, so such lines are passed over.
        if (a >= 0 && (low < 0 || a < low)) low = a;
        if (b >= 0 && b > high) high = b;
    }
    if (d->search_text_length < length || low < 0 || high < 0) return -1;
    // A hit may begin before the first line and reach into it, so the start moves back by the
    // text's length; the end is cut so that a whole hit still fits. With length 5, offsets 100 to
    // 180 and 183 characters of text, the range becomes 95 to 178. Some hits in it may miss the
    // lines, so callers check each character's place.
    low = std::max(low - length, 0);
    high = std::min(high, d->search_text_length - length);
    if (high < low) return -1;
    *start = low;
    *end = high;
    return 0;
}

// Binary search, so the entries must be sorted by offset and must not overlap. An entry covers the
// offsets from its own up to, but not including, offset + characters.
search_place search_lookup(const formatted_document *d, int offset) {
    int lo = 0, hi = d->search_entry_count - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const search_entry &e = d->search_entries[mid];
        if (offset < e.offset) {
            hi = mid - 1;
        } else if (offset >= e.offset + e.characters) {
            lo = mid + 1;
        } else {
            // In an entry of one-cell characters each character has its own column: offset 43 in
            // an entry at offset 40, column 10, stands in column 13. Otherwise every character of
            // the entry maps to the entry's whole span of cells, which may be 0.
            if (e.cells == 1) return {e.column + (offset - e.offset), e.line, 1};
            return {e.column, e.line, e.cells};
        }
    }
    // Reached when no entry covers the offset. No value is returned after this call, so it relies
    // on internal_error not coming back.
    internal_error("search_lookup: invalid index: %d, %d", offset, d->search_text_length);
}

int search_hits_in_view(document_view *view, search_hit **hits, int *count) {
    *hits = nullptr;
    *count = 0;
    session *ses = view->owner;
    formatted_document *d = view->document;
    if (!ses || !ses->search_text || !*ses->search_text || !d || !view->vs) return -1;
    if (get_search_data(d)) {
        // Dropping the text makes later calls stop at the check above, instead of trying to build
        // the index again on each redraw.
        drop_search_text(ses);
        return -1;
    }
    const view_state *vs = view->vs;
    const char *text = ses->search_text;
    const int n = static_cast<int>(std::strlen(text));
    int start, end;
    if (search_range_of_lines(d, vs->view_line, view->height, n, &start, &end)) return 0;
    const bool braille = braille_view(view);
    int capacity = 0;
    // Goes on from o + 1 rather than o + n, so overlapping hits are found too: "ANA" is met twice
    // in "BANANA", at offsets 1 and 3.
    for (int o = find_in_index(d, text, n, start, end); o >= 0; o = find_in_index(d, text, n, o + 1, end)) {
        // In braille mode only the first character of a hit is recorded, as the cursor is to land
        // on the beginning of the hit.
        for (int k = 0; k < (braille ? 1 : n); ++k) {
            const search_place p = search_lookup(d, o + k);
            if (p.line < vs->view_line || p.line >= vs->view_line + view->height) continue;
            // Cuts a character's cells to the visible columns. With view_column 10, a character at
            // column 8 covering 4 cells gives j = 2 and 3, the columns 10 and 11. A line end has 0
            // cells and adds nothing.
            const int first = std::max(0, vs->view_column - p.column);
            const int last = std::min(p.cells, vs->view_column + view->width - p.column);
            for (int j = first; j < last; ++j) {
                if (*count == capacity) {
                    // Keeps the capacity, and so its size in bytes, within the range of an int.
                    // Here, as when memory runs out below, the hits gathered so far are still
                    // returned with 0, and the caller frees them.
                    if (capacity > 268435391) return 0;
                    capacity += 64;
                    const std::size_t size = static_cast<std::size_t>(capacity) * sizeof(search_hit);
                    auto *grown = static_cast<search_hit *>(*hits ? mem_realloc(*hits, size, true)
                                                                  : mem_alloc(size, true));
                    if (!grown) return 0;
                    *hits = grown;
                }
                (*hits)[(*count)++] = {p.column + j, p.line};
            }
        }
    }
    return 0;
}

void highlight_search_hits(terminal *term, document_view *view) {
    search_hit *hits;
    int count;
    if (search_hits_in_view(view, &hits, &count)) return;
    const view_state *vs = view->vs;
    for (int i = 0; i < count; ++i) {
        // Hits are in document coordinates; taking off the scroll position and adding the view's
        // origin gives the screen cell. search_hits_in_view has already clipped them, so the cell
        // lies inside the view.
        const int x = view->x + hits[i].column - vs->view_column;
        const int y = view->y + hits[i].line - vs->view_line;
        const unsigned char a = cell_at(term, x, y).attribute;
        // Exchanges the two three-bit colour fields of the attribute and clears its top two bits:
        // 0x07 becomes 0x38.
        recolour_cell(term, x, y, static_cast<unsigned char>(((a >> 3) & 7) | ((a & 7) << 3)));
    }
    if (hits) mem_free(hits);
}

namespace {

// Outside braille mode: the selected entry moves to a visible entry that shows a hit.
int select_entry_with_hit(document_view *view, int step, const search_hit *hits, int count) {
    const int direction = step > 0 ? 1 : -1;
    bool test_current = false;
    // Steps 2 and -2 start from the first visible entry at that end of the screen, which may
    // itself show the hit and so is tested. Steps 1 and -1 leave the present entry untested, or
    // repeating the search would never get off it.
    if (step == 2 || step == -2) {
        select_visible_link(view, direction, 0);
        if (view->vs->current_link < 0) return 1;
        test_current = true;
    }
    for (;;) {
        if (test_current && link_has_hit(current_link(view), hits, count)) return 0;
        test_current = true;
        // The loop ends because find_link_from either moves current_link on to another visible
        // entry or leaves it negative. In the second case a visible entry is selected again, so
        // that a failed search does not leave the screen without a selection.
        if (view->vs->current_link >= 0)
            find_link_from(view, view->vs->current_link + direction, direction, link_visible, nullptr);
        if (view->vs->current_link < 0) {
            select_visible_link(view, direction, 0);
            return 1;
        }
    }
}

} // namespace

int move_to_search_hit(document_view *view, int step) {
    search_hit *hits;
    int count;
    // No search text or no index counts as "not moved". Otherwise the array belongs to this
    // function, and it is null when the screen has no hits.
    if (search_hits_in_view(view, &hits, &count)) return 1;
    const int result = braille_view(view) ? move_braille_cursor_to_hit(view, step, hits, count)
                                          : select_entry_with_hit(view, step, hits, count);
    if (hits) mem_free(hits);
    return result;
}

// First tries to move to another hit on the screen, then goes through the document a screen at a
// time, wrapping at either end, and stops at the first page with a hit. The text must already be
// in the form start_search gives it.
void search_next(session *ses, document_view *view, int from_dialog) {
    if (!view || !view->document || !view->vs) {
        search_box(ses, text_no_page_is_displayed);
        return;
    }
    formatted_document *d = view->document;
    view_state *vs = view->vs;
    const int h = view->height, lines = d->line_count, direction = ses->search_direction < 0 ? -1 : 1;
    long long c = vs->view_line;
    // Only a repeated search looks for a further hit on this screen. Outside braille mode a hit
    // counts here only if it lies in an entry; when none is left, the search goes on one screen
    // further. A search from the dialog starts with the current screen itself.
    if (!from_dialog && ses->search_text) {
        if (!move_to_search_hit(view, direction)) return;
        c = vs->view_line + static_cast<long long>(direction) * h;
    }
    if (!ses->search_text) {
        if (!ses->last_search_text) {
            search_box(ses, text_no_previous_search);
            return;
        }
        ses->search_text = mem_strdup(ses->last_search_text);
    }
    show_status_text(ses, text_searching);
    if (get_search_data(d)) {
        drop_search_text(ses);
        search_box(ses, text_out_of_memory);
        return;
    }
    const char *text = ses->search_text;
    const int n = static_cast<int>(std::strlen(text));
    // A view without height would otherwise never advance, and the divisions by step below would
    // be by zero.
    const long long step = h > 0 ? h : 1;
    if (c > lines) c = 0;
    // Going back past the top continues on the last page that starts at a multiple of step: with
    // 100 lines and a step of 24 that is 99 / 24 * 24 = 96.
    if (c < 0) c = lines > 0 ? (lines - 1) / step * step : 0;
    // The extra h lets the walk come round to where it began. With 100 lines, height 24 and a
    // start at 48, the pages are 48, 72, 96, 0, 24 and 48 again, so a hit on the starting screen
    // is found last.
    for (long long counter = 0; counter < static_cast<long long>(h) + lines; counter += step) {
        const int page = static_cast<int>(c);
        int start, end;
        bool any = false, extent = false;
        int leftmost = 0, rightmost = -1;
        // An empty text would match at every offset; it is not looked for and ends in the "not
        // found" box.
        if (n && !search_range_of_lines(d, page, h, n, &start, &end)) {
            for (int o = find_in_index(d, text, n, start, end); o >= 0;
                 o = find_in_index(d, text, n, o + 1, end)) {
                for (int k = 0; k < n; ++k) {
                    const search_place p = search_lookup(d, o + k);
                    // Characters without cells, such as line ends, cannot be shown and so do not
                    // make the page a match.
                    if (!p.cells || p.line < page || p.line >= page + h) continue;
                    any = true;
                    leftmost = extent ? std::min(leftmost, p.column) : p.column;
                    rightmost = extent ? std::max(rightmost, p.column + p.cells) : p.column + p.cells;
                    extent = true;
                }
            }
        }
        if (any) {
            vs->view_line = page;
            if (rightmost >= leftmost) {
                // rightmost is one past the last hit cell. With view_column 0, width 80 and hits
                // in columns 90 to 94, the view moves to column 15. The left edge is adjusted
                // second, so it wins when the hits of the page are together wider than the screen.
                if (vs->view_column + view->width < rightmost) vs->view_column = rightmost - view->width;
                if (leftmost < vs->view_column) vs->view_column = leftmost;
            }
            vs->requested_line = vs->view_line;
            vs->requested_column = vs->view_column;
            if (!braille_view(view)) ensure_link_selected(view);
            // The doubled step starts from the top or bottom of the new page, since the old
            // selection has no bearing on it. The result is ignored: the page is shown even if
            // none of its hits lies in an entry.
            move_to_search_hit(view, 2 * direction);
            return;
        }
        c += direction * step;
        if (c > lines) c = 0;
        if (c < 0) c = lines > 0 ? (lines - 1) / step * step : 0;
    }
    search_box(ses, text_search_string_not_found);
}

void search_previous(session *ses, document_view *view, int from_dialog) {
    // search_next takes its direction from the session, so it is reversed for the call and turned
    // back afterwards, whichever way search_next returns. A direction of 0 counts as forward and
    // is left as 1.
    ses->search_direction = -(ses->search_direction < 0 ? -1 : 1);
    search_next(ses, view, from_dialog);
    ses->search_direction = -ses->search_direction;
}

namespace {

void start_search(session *ses, const char *text, int direction) {
    document_view *view = active_frame(ses);
    if (!view || !text || !*text) return;
    if (direction > 0 && (!view->vs || !view->document)) return;
    // The old text is freed before the new one is copied, so the argument must not be
    // ses->search_text itself.
    drop_search_text(ses);
    ses->search_text = mem_strdup(text);
    collapse_spaces(ses->search_text, 0);
    upcase_text_in_codepage(&ses->search_text, terminal_charset(ses->term));
    if (ses->last_search_text) mem_free(ses->last_search_text);
    // Copied after the spaces and the case have been dealt with, so search_next can reuse it as it
    // is. The copy is separate because search_text can be dropped while this one has to remain.
    ses->last_search_text = mem_strdup(ses->search_text);
    ses->search_direction = direction;
    search_next(ses, view, 1);
    redraw_document(ses);
}

// The answer is ignored when the session has been closed while the dialog was open.
void search_entered(void *key, char *text) {
    if (session *ses = session_of_key(key)) start_search_forward(ses, text);
}

void search_back_entered(void *key, char *text) {
    if (session *ses = session_of_key(key)) start_search_backward(ses, text);
}

bool page_shown(session *ses, document_view *frame) {
    return ses->history_first && frame && frame->document && frame->vs;
}

} // namespace

void start_search_forward(session *ses, const char *text) {
    start_search(ses, text, 1);
}

void start_search_backward(session *ses, const char *text) {
    start_search(ses, text, -1);
}

void search_dialog(session *ses, document_view *frame) {
    if (!page_shown(ses, frame)) {
        message_box(ses->term, nullptr, text_search_for_text, 1, text_no_page_is_displayed, nullptr, nullptr,
                    1, text_ok, nullptr, 3);
        return;
    }
    // The session goes in as a key, which the dialog hands back to search_entered together with
    // the typed text.
    open_input_dialog(ses->term, nullptr, text_search, text_search_for_text, session_key(ses),
                      &search_history, 65536, "", 0, 0, nullptr, 2, text_ok, search_entered, text_cancel,
                      ignore_input);
}

void search_back_dialog(session *ses, document_view *frame) {
    if (!page_shown(ses, frame)) {
        message_box(ses->term, nullptr, text_search, 1, text_no_page_is_displayed, nullptr, nullptr, 1,
                    text_ok, nullptr, 3);
        return;
    }
    open_input_dialog(ses->term, nullptr, text_search_backward, text_search_for_text, session_key(ses),
                      &search_history, 65536, "", 0, 0, nullptr, 2, text_ok, search_back_entered, text_cancel,
                      ignore_input);
}

} // namespace norvo
