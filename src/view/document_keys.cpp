// Movement in the document. So far the helpers that keeping a view state consistent needs: which
// entries are on the screen, selecting one of them, and keeping the braille cursor on the screen.
#include "view/document_keys.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/input_event.h"
#include "console/screen.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "core/strings.h"
#include "html/document.h"
#include "html/elements_form.h"
#include "net/load_request.h"
#include "net/url.h"
#include "view/document_view.h"
#include "view/draw_view.h"
#include "view/forms.h"
#include "view/help_dialogs.h"
#include "view/link_menu.h"
#include "view/search.h"
#include "view/session.h"
#include "view/view_state.h"

namespace norvo {

namespace {

// Turns key and mouse events into movements, link activation and window-level actions. An event
// enters at session_input_handler and goes to the active frame through document_key_handler; a key
// not taken there goes on to session_key_action. Movements change the view's first line or column,
// copy both to the requested fields and select a link on the screen; in braille mode
// sync_braille_cursor brings cursor, view and link together instead. The result codes tell callers
// whether to redraw, try further or leave a replaced view alone.
const main_menu_hooks *menu_hooks = nullptr;

} // namespace

// Keeps the pointer and not a copy, so the table must live as long as it is set. With null the
// menu keys do nothing.
void set_main_menu_hooks(const main_menu_hooks *hooks) {
    menu_hooks = hooks;
}
void (*open_bookmarks_hook)(session *ses) = nullptr;

bool link_in_visible_rows(const document_view *view, const doc_link *link) {
    const int top = view->vs->view_line, bottom = top + view->height;
    for (const cell_run &r : link_runs(*link))
        if (r.y >= top && r.y < bottom) return true;
    return false;
}

bool link_visible(const document_view *view, const doc_link *link) {
    if (!link_in_visible_rows(view, link)) return false;
    const int left = view->vs->view_column, right = left + view->width;
    // Overlap is enough: a run at column 5 of length 3 covers 5 to 7, so it shows at left edge 7
    // but not at 8.
    for (const cell_run &r : link_runs(*link))
        if (r.x < right && r.x + r.length > left) return true;
    return false;
}

doc_link *current_link(const document_view *view) {
    if (!view->vs || !view->document) return nullptr;
    int n = view->vs->current_link;
    // Covers -1 for no selection as well as an index past the end of the present document's links.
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
    // Both pointers must be set before the array start is subtracted from them to get indexes.
    if (!a || !b) return false;
    *first = static_cast<int>(a - d->links);
    *last = static_cast<int>(b - d->links);
    return true;
}

// Writes both fields, so that the requested entry does not stay behind on an older one.
static void select_link(document_view *view, int index) {
    view->vs->current_link = view->vs->requested_link = index;
}

// Walks from start in the direction of step, within the entries touching the visible lines,
// selects the first that passes test and then runs action on it. When none passes, the selection
// becomes -1, which next_link and previous_link take as the sign to turn the page.
void find_link_from(document_view *view, int start, int step, link_test test, link_action action) {
    int first, last;
    if (visible_link_range(view, &first, &last)) {
        // The start is pulled to the near end of the range: with entries 4 to 9 visible, start 2
        // going forward begins at 4. A start beyond the far end, such as 10, runs no step at all.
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

// With direct set, takes the first or last entry touching the visible lines and scrolls sideways
// to it. Without it, the columns stay and only an entry already visible in them is chosen.
void select_visible_link(document_view *view, int direction, int direct) {
    if (braille_view(view)) {
        // In braille mode the selection follows the cursor, so direction and direct have no
        // effect.
        sync_braille_cursor(view);
        return;
    }
    int first, last;
    if (!visible_link_range(view, &first, &last)) {
        // Clears only current_link; requested_link keeps its value here, unlike in select_link.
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

// Measures the part of the link that lies on the visible lines and moves the columns just far
// enough to show it.
void scroll_to_link_columns(document_view *view, doc_link *link) {
    view_state *vs = view->vs;
    const int top = vs->view_line, bottom = top + view->height;
    bool any = false;
    int left = 0, right = 0;
    for (const cell_run &r : link_runs(*link)) {
        if (r.y < top || r.y >= bottom) continue;
        if (!any || r.x < left) left = r.x;
        // The right edge is the last cell itself, not the one after it; hence the + 1 below.
        if (!any || r.x + r.length - 1 > right) right = r.x + r.length - 1;
        any = true;
    }
    if (!any) return;
    // With width 80 at column 0, a link ending in cell 99 moves the view to column 20, which shows
    // 20 to 99.
    if (right + 1 > vs->view_column + view->width)
        vs->view_column = vs->requested_column = right + 1 - view->width;
    // Tested last, so a link wider than the view shows its beginning and not its end.
    if (left < vs->view_column) vs->view_column = vs->requested_column = left;
}

void ensure_link_selected(document_view *view) {
    // A selection that is still visible is left alone; otherwise the first visible entry is taken.
    if (!current_link_visible(view)) select_visible_link(view, 1, 0);
}

// The cursor leads here: it is held inside the document, the view is moved to contain it, and the
// entry under it becomes the current one. The order matters, as each step uses the result of the
// one before.
void sync_braille_cursor(document_view *view) {
    view_state *vs = view->vs;
    formatted_document *d = view->document;
    if (d->longest_line > 0) vs->braille_column = std::min(vs->braille_column, d->longest_line - 1);
    vs->braille_line = std::min(vs->braille_line, d->line_count - 1);
    // The lower bound comes after the upper one: a document without lines first gives -1, which
    // this turns into 0.
    vs->braille_column = std::max(vs->braille_column, 0);
    vs->braille_line = std::max(vs->braille_line, 0);
    if (vs->braille_column < vs->view_column) vs->view_column = vs->braille_column;
    // At width 80, cursor column 80 moves the view from 0 to 1, so the cursor sits in the last
    // visible column. Treating a zero width as 1 keeps the view from going past the cursor.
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
    // The table may be absent and a line without entries holds null, so both are checked before
    // the subtraction.
    if (d->line_first_link && vs->braille_line < d->line_count && d->line_first_link[vs->braille_line]) {
        int from = static_cast<int>(d->line_first_link[vs->braille_line] - d->links);
        // The first and last entries only bound the search; those between them need not have a
        // cell under the cursor, so each is tested.
        int to = static_cast<int>(d->line_last_link[vs->braille_line] - d->links);
        for (int i = from; i <= to && found < 0; ++i)
            if (link_has_cell(d->links[i], vs->braille_column, vs->braille_line)) found = i;
    }
    // Moving off an entry ends editing in its field; staying on the same one keeps it.
    if (found < 0 || found != vs->current_link) vs->cursor_in_field = 0;
    vs->current_link = vs->requested_link = found;
}

// --- Movements ---------------------------------------------------------------------------------

namespace {

int widest(const document_view *view) {
    return view->document->longest_line;
}

void set_requested_view(view_state *vs) {
    vs->requested_line = vs->view_line;
    vs->requested_column = vs->view_column;
}

// The cursor line pulled into the visible lines, the cursor column into the visible columns.
void pull_braille_cursor_into_view(document_view *view) {
    // The view leads here, the reverse of sync_braille_cursor: after scrolling, the cursor is
    // moved and the view stays.
    view_state *vs = view->vs;
    vs->braille_line =
        std::clamp(vs->braille_line, vs->view_line, vs->view_line + std::max(view->height, 1) - 1);
    vs->braille_column =
        std::clamp(vs->braille_column, vs->view_column, vs->view_column + std::max(view->width, 1) - 1);
    // The cursor now lies within the view, so this has no reason to scroll back unless the end of
    // the document pulls the cursor in further.
    sync_braille_cursor(view);
}

} // namespace

// Moves by a full height without overlap. When the last line is already on the screen the view
// stays and the last entry is selected instead.
void page_down(document_view *view, int direct) {
    view_state *vs = view->vs;
    const int lines = view->document->line_count;
    if (vs->view_line + view->height < lines) {
        vs->view_line += view->height;
        set_requested_view(vs);
        // A cursor left above the new top would make sync_braille_cursor pull the view back up.
        if (braille_view(view)) vs->braille_line = std::max(vs->braille_line, vs->view_line);
        select_visible_link(view, 1, direct);
    } else {
        if (braille_view(view)) vs->braille_line = lines - 1;
        select_visible_link(view, -1, direct);
    }
}

void page_up(document_view *view, int direct) {
    view_state *vs = view->vs;
    // Kept because the cursor has to land relative to the top line before the move.
    const int old_line = vs->view_line;
    vs->view_line -= view->height;
    if (braille_view(view)) {
        // The cursor goes to the line just above the old top, which is the last line of the page
        // now coming in.
        if (vs->braille_line >= old_line) vs->braille_line = std::max(old_line - 1, 0);
        if (vs->view_line < 0) vs->view_line = 0;
        set_requested_view(vs);
        sync_braille_cursor(view);
        return;
    }
    select_visible_link(view, -1, direct);
    if (vs->view_line < 0) vs->view_line = 0;
    set_requested_view(vs);
}

// Scrolls without paging; the selection changes only when its entry has left the screen, and then
// goes to the edge where new lines came in.
void scroll_lines(document_view *view, int lines) {
    view_state *vs = view->vs;
    const int count = view->document->line_count;
    if (lines > 0) {
        // With the last line already visible nothing changes, neither the view nor the selection.
        if (vs->view_line + view->height >= count) return;
        vs->view_line = std::min(vs->view_line + lines, count - view->height);
    } else {
        vs->view_line += lines;
    }
    // Serves both directions: an upward step past the start, and a document shorter than the view.
    if (vs->view_line < 0) vs->view_line = 0;
    set_requested_view(vs);
    if (braille_view(view))
        pull_braille_cursor_into_view(view);
    else if (!current_link_visible(view))
        select_visible_link(view, lines > 0 ? 1 : -1, 0);
}

void scroll_columns(document_view *view, int columns) {
    view_state *vs = view->vs;
    // The limit is the last column of the widest line, so at least one column of the document
    // stays in view; an empty document gives 0.
    vs->view_column = std::clamp(vs->view_column + columns, 0, std::max(widest(view) - 1, 0));
    set_requested_view(vs);
    if (braille_view(view))
        pull_braille_cursor_into_view(view);
    else if (!current_link_visible(view))
        select_visible_link(view, 1, 0);
}

// Looks for the next entry on the visible lines and turns the page when there is none. In braille
// mode it moves the cursor down a line instead.
void next_link(document_view *view) {
    view_state *vs = view->vs;
    if (braille_view(view)) {
        vs->braille_line = std::min(vs->braille_line + 1, view->document->line_count - 1);
        if (vs->braille_line >= vs->view_line + view->height)
            page_down(view, 1);
        else
            sync_braille_cursor(view);
        return;
    }
    const int current = vs->current_link;
    // Without a selection the search starts at 0, which find_link_from raises to the first visible
    // entry.
    find_link_from(view, current < 0 ? 0 : current + 1, 1, link_in_visible_rows, scroll_to_link_columns);
    // A failed search has already dropped the selection, so page_down picks afresh; on the last
    // page it may choose the same entry again.
    if (vs->current_link < 0) page_down(view, 1);
    // Only an entry newly reached has its text area entered; coming back to the old one leaves it
    // as it was.
    if (vs->current_link != current)
        if (doc_link *l = current_link(view)) enter_textarea_line(view, l, -1);
}

void previous_link(document_view *view) {
    view_state *vs = view->vs;
    if (braille_view(view)) {
        vs->braille_line = std::max(vs->braille_line - 1, 0);
        if (vs->braille_line < vs->view_line)
            page_up(view, 1);
        else
            sync_braille_cursor(view);
        return;
    }
    // Saved before the search, which overwrites the selection even when it fails.
    const int current = vs->current_link;
    // From entry 0 the start is -1, the loop finds nothing and the page turns up. With no
    // selection the search starts from the last entry and is lowered to the last visible one.
    find_link_from(view, current < 0 ? view->document->link_count - 1 : current - 1, -1, link_in_visible_rows,
                   scroll_to_link_columns);
    if (vs->current_link < 0) page_up(view, 1);
    if (vs->current_link != current)
        if (doc_link *l = current_link(view)) enter_textarea_line(view, l, 1);
}

void goto_document_start(document_view *view) {
    view_state *vs = view->vs;
    vs->view_line = vs->view_column = 0;
    set_requested_view(vs);
    if (braille_view(view)) vs->braille_line = vs->braille_column = 0;
    select_visible_link(view, 1, 0);
}

void goto_document_end(document_view *view) {
    view_state *vs = view->vs;
    vs->view_column = 0;
    // Does not move the view up if it is already lower than that, and gives 0 for a document that
    // fits the screen.
    vs->view_line = std::max(std::max(vs->view_line, view->document->line_count - view->height), 0);
    set_requested_view(vs);
    if (braille_view(view)) {
        vs->braille_column = 0;
        vs->braille_line = std::max(view->document->line_count - 1, 0);
    }
    select_visible_link(view, -1, 0);
    // While the page loads, the end of the final document is the one wanted.
    if (!view->complete) {
        // Has to come last, because set_requested_view and sync_braille_cursor above write real
        // line numbers to these fields. document_key_handler takes the marker away again.
        vs->requested_line = requested_line_document_end;
        if (braille_view(view)) vs->requested_braille_line = requested_line_document_end;
    }
}

// --- Braille moves -----------------------------------------------------------------------------

int braille_word_cell(const formatted_document *document, int column, int line) {
    // Gives -1 outside the document's lines, which is what ends the word searches; 0 is a gap and
    // 1 part of a word.
    if (line < 0 || line >= document->line_count) return -1;
    const doc_line &l = document->lines[line];
    // Lines differ in length, so cells past the end of a short one read as a gap.
    if (column < 0 || column >= l.length) return 0;
    // Frame cells count as a gap whatever character they hold, so borders separate words.
    if (line_attribute(l, column) & attribute_frame) return 0;
    const unsigned char c = line_char(l, column);
    return c == '~' || c == ' ' || c == 0 || c == 1 ? 0 : 1;
}

void braille_cursor_right(document_view *view) {
    view_state *vs = view->vs;
    vs->braille_column = std::clamp(vs->braille_column + 1, 0, std::max(widest(view) - 1, 0));
    // scroll_columns pulls the cursor along and synchronizes by itself, so only the other branch
    // has to do it.
    if (vs->braille_column >= vs->view_column + view->width)
        scroll_columns(view, 1);
    else
        sync_braille_cursor(view);
}

void braille_cursor_left(document_view *view) {
    view_state *vs = view->vs;
    vs->braille_column = std::clamp(vs->braille_column - 1, 0, std::max(widest(view) - 1, 0));
    if (vs->braille_column < vs->view_column)
        scroll_columns(view, -1);
    else
        sync_braille_cursor(view);
}

void braille_line_start(document_view *view) {
    view->vs->braille_column = 0;
    sync_braille_cursor(view);
}

void braille_line_end(document_view *view) {
    // The end is that of the widest line in the document, not that of the cursor's own line.
    view->vs->braille_column = std::max(widest(view) - 1, 0);
    sync_braille_cursor(view);
}

void braille_next_word(document_view *view) {
    view_state *vs = view->vs;
    const formatted_document *d = view->document;
    // At least 1, so that with no width each step still goes on to another line and the loop ends.
    const int w = std::max(widest(view), 1);
    int x = vs->braille_column, y = vs->braille_line;
    // The cell under the cursor starts the comparison, so from inside a word the walk must leave
    // it before another start can match.
    int previous = braille_word_cell(d, x, y);
    for (;;) {
        if (++x >= w) {
            x = 0;
            ++y;
        }
        const int cell = braille_word_cell(d, x, y);
        // Past the last line no word was found, and the cursor stays where it was.
        if (cell < 0) break;
        if (cell == 1 && previous != 1) {
            vs->braille_column = x;
            vs->braille_line = y;
            break;
        }
        previous = cell;
    }
    sync_braille_cursor(view);
}

void braille_previous_word(document_view *view) {
    view_state *vs = view->vs;
    const formatted_document *d = view->document;
    const int w = std::max(widest(view), 1);
    int x = vs->braille_column, y = vs->braille_line;
    for (;;) {
        if (--x < 0) {
            x = w - 1;
            --y;
        }
        const int cell = braille_word_cell(d, x, y);
        if (cell < 0) break;
        // A word starts at column 0 or after a gap. From column 6 in a word over columns 4 to 6
        // this stops at 4; from 4 it goes on to the word before.
        if (cell == 1 && (x == 0 || braille_word_cell(d, x - 1, y) != 1)) {
            vs->braille_column = x;
            vs->braille_line = y;
            break;
        }
    }
    sync_braille_cursor(view);
}

namespace {

// The entry with cells (and a form item when asked), other than the current one, whose first cell
// comes first after the cursor (direction 1) or last before it (-1), in reading order.
int braille_link_from_cursor(const document_view *view, int direction, bool forms_only) {
    const view_state *vs = view->vs;
    const formatted_document *d = view->document;
    const long long cursor =
        static_cast<long long>(vs->braille_line) << 32 | static_cast<unsigned>(vs->braille_column);
    int best = -1;
    long long best_at = 0;
    for (int i = 0; i < d->link_count; ++i) {
        const doc_link &l = d->links[i];
        // An entry without cells has no position, and reading its first cell would be invalid.
        if (!l.cell_count || i == vs->current_link || (forms_only && !l.form)) continue;
        const long long at = static_cast<long long>(l.cells[0].y) << 32 | static_cast<unsigned>(l.cells[0].x);
        if (direction > 0 ? at <= cursor : at >= cursor) continue;
        // Strict comparisons keep the earlier entry in the list when two begin at the same cell.
        if (best < 0 || (direction > 0 ? at < best_at : at > best_at)) {
            best = i;
            best_at = at;
        }
    }
    return best;
}

void braille_go_to_link(document_view *view, int direction, bool forms_only) {
    const int index = braille_link_from_cursor(view, direction, forms_only);
    // With nothing in that direction the cursor and view stay as they are.
    if (index < 0) return;
    view_state *vs = view->vs;
    doc_link *l = &view->document->links[index];
    vs->braille_column = l->cells[0].x;
    vs->braille_line = l->cells[0].y;
    const int pages = std::max(view->height, 1);
    while (vs->braille_line >= vs->view_line + pages) vs->view_line += pages;
    while (vs->braille_line < vs->view_line) vs->view_line = std::max(vs->view_line - pages, 0);
    set_requested_view(vs);
    // Brings the link's columns into view before the cursor is synchronized, so that more than its
    // first cell can be seen.
    scroll_to_link_columns(view, l);
    sync_braille_cursor(view);
}

} // namespace

void braille_next_link(document_view *view, int forms_only) {
    braille_go_to_link(view, 1, forms_only != 0);
}

void braille_previous_link(document_view *view) {
    braille_go_to_link(view, -1, false);
}

// --- Keys and mouse ----------------------------------------------------------------------------

void repeat_movement(session *ses, document_view *view, void (*movement)(document_view *view, int argument),
                     int argument) {
    const int times = ses->count_typed ? std::max(ses->typed_count, 1) : 1;
    for (int i = 0; i < times; ++i) movement(view, argument);
}

namespace {

// Applied after each digit, so the next value is at most 65536 * 10 + 9 and fits an int.
constexpr int typed_count_limit = 65536;

bool has(const input_event *e, int modifiers) {
    // For key events y holds the modifier bits; for mouse events the same field is the row, so
    // this is for keys only.
    return (e->y & modifiers) != 0;
}

// The letter, case-sensitive, whatever the modifiers.
bool is(const input_event *e, int c) {
    return e->x == c;
}

bool without_ctrl_alt(const input_event *e, int c) {
    return e->x == c && !has(e, modifier_ctrl | modifier_alt);
}

bool without_alt(const input_event *e, int c) {
    return e->x == c && !has(e, modifier_alt);
}

// Ctrl with the letter in either case, as the input side delivers control bytes.
bool ctrl_letter(const input_event *e, int lower) {
    // 32 is the distance between the cases in ASCII, so lower must be a small letter.
    return has(e, modifier_ctrl) && (e->x == lower || e->x == lower - 32);
}

void clear_count(session *ses) {
    ses->count_typed = 0;
    ses->typed_count = 0;
}

using movement = void (*)(document_view *view);

// Runs the movement count times while a count is being typed, else once.
void repeat(session *ses, document_view *view, movement move) {
    const int times = ses->count_typed ? std::max(ses->typed_count, 1) : 1;
    for (int i = 0; i < times; ++i) move(view);
}

void repeat_scroll_lines(session *ses, document_view *view, int lines) {
    // A typed count replaces the step and does not multiply it: 5 before a two-line scroll moves 5
    // lines, not 10.
    if (ses->count_typed)
        for (int i = 0; i < std::max(ses->typed_count, 1); ++i) scroll_lines(view, lines > 0 ? 1 : -1);
    else
        scroll_lines(view, lines);
}

void repeat_scroll_columns(session *ses, document_view *view, int columns) {
    if (ses->count_typed)
        for (int i = 0; i < std::max(ses->typed_count, 1); ++i) scroll_columns(view, columns > 0 ? 1 : -1);
    else
        scroll_columns(view, columns);
}

void page_down_once(document_view *view) {
    page_down(view, 0);
}
void page_up_once(document_view *view) {
    page_up(view, 0);
}
void braille_next_link_once(document_view *view) {
    braille_next_link(view, 0);
}
void braille_next_field_once(document_view *view) {
    braille_next_link(view, 1);
}

// Packs the number of the session into the pointer instead of its address, so a dialog that
// outlives the session holds nothing that dangles.
void *session_key(const session *ses) {
    return reinterpret_cast<void *>(static_cast<std::intptr_t>(ses->id));
}

void link_number_entered(void *data, char *text) {
    // The session may have ended while the dialog was open; the lookup then gives null and the
    // answer is dropped.
    if (session *ses = find_session(static_cast<int>(reinterpret_cast<std::intptr_t>(data)))) {
        go_to_link_number(ses, text);
        redraw_document(ses);
    }
}

void open_go_to_link_dialog(session *ses, const formatted_document *d, int digit) {
    int digits = 1;
    // Counts decimal digits: 250 goes to 25 and then 2, which makes 3.
    for (int n = d->link_count; n >= 10; n /= 10) ++digits;
    // The digit that opened the dialog becomes its first character, so typing simply goes on.
    const char initial[2] = {static_cast<char>(digit), 0};
    open_input_dialog(ses->term, nullptr, text_go_to_link, text_enter_link_number, session_key(ses), nullptr,
                      digits + 1, initial, 1, d->link_count, validate_number_field, 2, text_ok,
                      link_number_entered, text_cancel, ignore_input);
}

// The document keys of the table, in its order. -1 for a key that no row takes.
int document_key(session *ses, document_view *view, const input_event *e) {
    const bool braille = braille_view(view);
    formatted_document *d = view->document;
    const int x = e->x;
    const bool digit = x >= '0' && x <= '9';
    // A leading 0 starts no count. With numbered links a plain digit is left for the link dialog
    // further down, and a count needs Ctrl or Alt.
    if (digit && (ses->count_typed || x != '0') &&
        (!d->options.numbered_links || has(e, modifier_ctrl | modifier_alt))) {
        if (!ses->count_typed) ses->typed_count = 0;
        ses->typed_count = std::min(ses->typed_count * 10 + (x - '0'), typed_count_limit);
        ses->count_typed = 1;
        // The 0 tells handle_document_event to keep the count; other results clear it.
        return 0;
    }
    // The tests run in order and the first match wins, so the more specific ones must stay before
    // the wider ones.
    if (without_alt(e, ' ') || is(e, key_page_down) || ctrl_letter(e, 'f')) {
        repeat(ses, view, page_down_once);
        return 1;
    }
    if (is(e, key_page_up) || without_alt(e, 'b') || without_alt(e, 'B')) {
        repeat(ses, view, page_up_once);
        return 1;
    }
    if (is(e, key_down)) {
        repeat(ses, view, next_link);
        return 1;
    }
    if (is(e, key_up)) {
        repeat(ses, view, previous_link);
        return 1;
    }
    if (braille) {
        const movement moves[] = {braille_cursor_left, braille_cursor_right, braille_line_start,
                                  braille_line_end};
        const int keys[] = {key_left, key_right, '{', '}'};
        for (int i = 0; i < 4; ++i)
            if (is(e, keys[i])) {
                repeat(ses, view, moves[i]);
                return 1;
            }
        if (without_ctrl_alt(e, 'y') || without_ctrl_alt(e, 'Y')) {
            repeat(ses, view, braille_next_word);
            return 1;
        }
        if (without_ctrl_alt(e, 't') || without_ctrl_alt(e, 'T')) {
            repeat(ses, view, braille_previous_word);
            return 1;
        }
        const bool root = view == ses->root;
        // In a sub-frame Tab is not taken here and falls through to session_key_action, which
        // switches frames.
        if ((root && is(e, key_tab) && !e->y) || ctrl_letter(e, 'y')) {
            repeat(ses, view, braille_next_link_once);
            return 1;
        }
        if ((root && is(e, key_tab) && e->y) || ctrl_letter(e, 't')) {
            repeat(ses, view, braille_previous_link);
            return 1;
        }
        if (ctrl_letter(e, 'o')) {
            repeat(ses, view, braille_next_field_once);
            return 1;
        }
    }
    if ((is(e, key_insert) && has(e, modifier_ctrl)) || ctrl_letter(e, 'c')) {
        copy_link_description(ses->term, nullptr, ses);
        return 1;
    }
    if ((is(e, key_insert) && !has(e, modifier_ctrl)) || without_ctrl_alt(e, 'p') || ctrl_letter(e, 'p')) {
        repeat_scroll_lines(ses, view, -2);
        return 1;
    }
    if (is(e, key_delete) || without_ctrl_alt(e, 'l') || ctrl_letter(e, 'n')) {
        repeat_scroll_lines(ses, view, 2);
        return 1;
    }
    if (is(e, '[') || is(e, ']')) {
        repeat_scroll_columns(ses, view, x == '[' ? -8 : 8);
        return 1;
    }
    if (is(e, key_home) || ctrl_letter(e, 'a')) {
        repeat(ses, view, goto_document_start);
        return 1;
    }
    if (is(e, key_end) || ctrl_letter(e, 'e')) {
        repeat(ses, view, goto_document_end);
        return 1;
    }
    // In braille mode the right arrow has already moved the cursor above. The result is passed on,
    // because 2 means the view may be gone.
    if ((is(e, key_right) && !braille) || is(e, key_enter)) return activate_link(ses, view);
    if (is(e, '*')) {
        ses->html.html_images = !ses->html.html_images;
        // The setting belongs to the session, so the whole tree is formatted again and not just
        // this frame.
        reformat_view_tree(ses->root);
        return 1;
    }
    if (without_alt(e, 'i')) {
        view_image_key(ses, view);
        return 1;
    }
    if (without_alt(e, 'I')) {
        // In anonymous mode the key still counts as taken, so it does not go on to the
        // window-level keys.
        if (!anonymous_mode) download_image_key(ses, view);
        return 1;
    }
    if (without_alt(e, 'd') || without_alt(e, 'D')) {
        if (!anonymous_mode) download_link_key(ses, view);
        return 1;
    }
    if (is(e, '/') || (is(e, -322) && !e->y)) {
        search_dialog(ses, view);
        return 1;
    }
    // The plain form of this code was taken by the test above, so only one with a modifier arrives
    // here.
    if (is(e, '?') || is(e, -322)) {
        search_back_dialog(ses, view);
        return 1;
    }
    if (without_alt(e, 'n') || is(e, -321)) {
        search_next(ses, view, 0);
        return 1;
    }
    if (without_alt(e, 'N') || is(e, -320)) {
        search_previous(ses, view, 0);
        return 1;
    }
    if (without_ctrl_alt(e, 'f') || without_ctrl_alt(e, 'F') || is(e, -328)) {
        show_frame_full_screen(ses, view);
        // Answers 2 even when nothing was opened, so that callers do not touch the view.
        return 2;
    }
    if (without_ctrl_alt(e, 'H') || without_ctrl_alt(e, 'L')) {
        select_visible_link(view, x == 'H' ? 1 : -1, 1);
        return 1;
    }
    // Digits get here only when they were not used for a count, which for 1 to 9 means that links
    // are numbered.
    if (x >= '1' && x <= '9' && !has(e, modifier_ctrl | modifier_alt) && d->link_count > 0) {
        open_go_to_link_dialog(ses, d, x);
        return 1;
    }
    return -1;
}

int document_mouse(session *ses, document_view *view, const input_event *e) {
    // The low four bits name the button; press, release and drag are flags above them.
    const int button = e->b & 0x0f;
    if (button == mouse_wheel_up || button == mouse_wheel_down) {
        repeat_scroll_lines(ses, view, button == mouse_wheel_up ? -6 : 6);
        return 1;
    }
    if (button == mouse_wheel_left || button == mouse_wheel_right) {
        repeat_scroll_columns(ses, view, button == mouse_wheel_left ? -4 : 4);
        return 1;
    }
    if (button > mouse_right) return 0;
    view_state *vs = view->vs;
    formatted_document *d = view->document;
    const int column = vs->view_column + e->x, line = vs->view_line + e->y;
    doc_link *l = link_at_position(d, column, line);
    // A click beside any entry is taken but leaves the selection alone.
    if (!l) return 1;
    vs->current_link = vs->requested_link = static_cast<int>(l - d->links);
    int result = 1;
    // Acts on the release only; the press and a drag just select the entry under the pointer.
    if (l->kind <= link_select && (e->b & (mouse_release | mouse_drag)) == mouse_release) {
        // Drawn first, so the new selection shows before the entry is followed or the menu opens.
        redraw_document(ses);
        if (button == mouse_left)
            result = activate_link(ses, view);
        else
            open_link_menu(ses->term, nullptr, ses);
    }
    // The view may have been replaced by following the entry; its cursor matters only when not.
    if (result != 2) place_field_cursor(view, l, column, line);
    return result;
}

void frame_rectangle_event(const document_view *view, const input_event *e, input_event *relative) {
    *relative = *e;
    relative->x = e->x - view->x;
    relative->y = e->y - view->y;
}

bool frame_contains(const document_view *view, const input_event *e) {
    // A null view contains nothing, which lets session_mouse pass a missing active frame.
    return view && e->x >= view->x && e->x < view->x + view->width && e->y >= view->y &&
           e->y < view->y + view->height;
}

// The document's own handling of one event of the active frame: 0 not taken, 1 taken, 2 the view was
// replaced (the caller touches it no more), 3 a field took it.
int handle_document_event(session *ses, document_view *view, input_event *event) {
    doc_link *current = current_link(view);
    if (current && (current->kind == link_field || current->kind == link_area)) {
        // A text field gets the event before the command keys, so that typed letters go into the
        // text and do not run commands.
        if (edit_form_field(ses, view, current, event)) {
            view->field_edited = 1;
            view->vs->cursor_in_field = 1;
            clear_count(ses);
            return 3;
        }
        view->field_edited = 0;
    }
    if (event->kind == event_mouse) {
        const int r = document_mouse(ses, view, event);
        clear_count(ses);
        return r;
    }
    if (event->kind != event_key) return 0;
    // Pasted characters outside a field must not run as commands; session_key_action refuses them
    // too.
    if (has(event, modifier_pasted)) {
        clear_count(ses);
        return 0;
    }
    const int r = document_key(ses, view, event);
    // A digit of a count answers 0 and goes on with the count; every other key ends it, taken or not.
    if (r == 0) return 1;
    clear_count(ses);
    return r < 0 ? 0 : r;
}

} // namespace

int document_key_handler(session *ses, input_event *event) {
    document_view *view = active_frame(ses);
    if (!view || !view->vs || !view->document) return 0;
    // End pressed while the page loads follows the end of the growing document until the document
    // takes another event (a movement, an entry chosen, a field edited); End itself asks again.
    view_state *vs = view->vs;
    // Both are saved before the marker is replaced, since an event that nobody takes must not stop
    // the view from following the end.
    const int requested_line = vs->requested_line, requested_braille_line = vs->requested_braille_line;
    if (requested_line == requested_line_document_end) {
        vs->requested_line = vs->view_line;
        if (requested_braille_line == requested_line_document_end)
            vs->requested_braille_line = vs->braille_line;
    }
    const int r = handle_document_event(ses, view, event);
    // The view state is written again only for 0; after 2 it may belong to a view that no longer
    // exists.
    if (r == 0) {
        // Not taken: nothing moved, the view and its state are the ones above.
        vs->requested_line = requested_line;
        vs->requested_braille_line = requested_braille_line;
    }
    return r;
}

// Returns 1 when the view stays and 2 when a page, map or window was asked for, after which the
// caller must not use the view. Form controls answer for themselves.
int activate_link(session *ses, document_view *view) {
    doc_link *l = current_link(view);
    if (!l) return 1;
    if (l->kind >= link_check) return activate_form_control(ses, view, l);
    if (l->kind == link_button && l->form && l->form->type == 12) return 1;
    char *url = link_target_url(ses, view, l);
    if (!url) return 1;
    const std::size_t n = std::strlen(url);
    if (n > 3 && !differs_nocase_n(url, "MAP@", 4)) {
        // Skips the four characters of the prefix; the string is freed only after the call that
        // reads it.
        open_usemap_url(ses, url + 4, view, url + 4, l->target);
        mem_free(url);
        return 2;
    }
    if (ses->html.html_target_in_new_window && l->target && *l->target &&
        !find_frame_target(ses, l->target, view) && new_window_methods_count(ses->term)) {
        // While a load runs the target string names the frame it goes into: replacing it would send
        // that load into the whole window. A new window has no frames, so the link's target matters
        // to it less than to the running load.
        if (!ses->loading) {
            // The session owns its target name, so the old one is released before the copy
            // replaces it.
            if (ses->target_name) mem_free(ses->target_name);
            ses->target_name = mem_strdup(l->target);
        }
        choose_new_window_method(ses->term, reinterpret_cast<void *>(open_link_in_new_window), ses);
        mem_free(url);
        return 2;
    }
    follow_url(ses, nullptr, url, l->target, view, 0, 0);
    mem_free(url);
    return 2;
}

void go_to_link_number(session *ses, const char *text) {
    document_view *view = active_frame(ses);
    if (!view || !view->vs || !view->document) return;
    formatted_document *d = view->document;
    const long n = std::strtol(text, nullptr, 10);
    // Text without a leading number reads as 0, which is let through and becomes index -1, no
    // selection.
    if (n < 0 || n > d->link_count) return;
    view_state *vs = view->vs;
    // Numbers shown to the user start at 1: 7 selects index 6.
    vs->current_link = vs->requested_link = static_cast<int>(n) - 1;
    doc_link *l = current_link(view);
    // In braille mode the selection is derived from the cursor, so the cursor has to move to the
    // entry as well.
    if (l && braille_view(view) && l->cell_count) {
        vs->braille_column = l->cells[0].x;
        vs->braille_line = l->cells[0].y;
    }
    validate_view_state(view);
    set_requested_view(vs);
    // Looked up again because validation works on the same view state. Text fields are only
    // selected, so that typing can begin.
    l = current_link(view);
    if (l && l->kind != link_field && l->kind != link_area) activate_link(ses, view);
}

// Climbs from the active frame until a parent has another position in the given direction,
// wrapping each exhausted level to its other end, and then goes down into the frame reached.
void switch_frame(session *ses, int direction) {
    document_view *v = active_frame(ses);
    if (!v) return;
    document_view *stop = v;
    for (;;) {
        document_view *p = v->parent;
        // At the top without a free position the levels below have already wrapped, so the walk
        // begins again at the other end.
        if (!p) {
            stop = v;
            break;
        }
        if (!p->vs) {
            stop = p;
            break;
        }
        // A document that is not a frameset has content of its own, so -1, the document itself, is
        // one more position beside its children.
        const int low = p->document && p->document->frameset ? 0 : -1;
        int position = p->vs->frame_position + direction;
        if (position < low) {
            p->vs->frame_position = p->child_count - 1;
            v = p;
            continue;
        }
        // With 3 children, going forward from position 2 gives 3: this level returns to low and
        // its parent is tried.
        if (position >= p->child_count) {
            p->vs->frame_position = low;
            v = p;
            continue;
        }
        p->vs->frame_position = position;
        stop = p;
        break;
    }
    if (!stop->vs) return;
    document_view *s = child_view_at(stop, stop->vs->frame_position);
    while (s) {
        document_view *c = direction > 0 ? s->first_child : s->last_child;
        if (!c || !c->vs) return;
        c->vs->frame_position = -1;
        if (!c->document || (direction > 0 && !c->document->frameset)) return;
        c->vs->frame_position = direction > 0 ? 0 : c->child_count - 1;
        s = c;
    }
}

void show_frame_full_screen(session *ses, document_view *view) {
    if (view == ses->root || !view->loc || !view->loc->url) return;
    // Copied because opening the page may replace the view that owns this string.
    char *url = mem_strdup(view->loc->url);
    open_url_top(ses, url, view);
    mem_free(url);
}

void follow_link_from_menu(terminal *, void *, void *data) {
    // Sends an Enter key through the normal input path, so the menu entry acts just as the key
    // does.
    input_event enter = {event_key, key_enter, 0, 0};
    session_input_handler(static_cast<session *>(data), &enter);
}

namespace {

// The Go to URL dialog with a URL's display form, or empty.
void enter_url_showing(session *ses, const char *url) {
    char *shown = url ? host_for_display(ses->term, url, 0) : nullptr;
    enter_url_dialog(ses, shown ? shown : "");
    if (shown) mem_free(shown);
}

// The window-level keys of the table, in its order: true when one took the key.
bool session_key_action(session *ses, input_event *e) {
    if (has(e, modifier_pasted)) return false;
    const int x = e->x;
    if (has(e, modifier_alt) && x != key_tab && !(x >= -511 && x <= -288)) {
        // The Alt bit is removed from a copy; the tests below still need it on the original event.
        input_event hotkey = *e;
        hotkey.y &= ~modifier_alt;
        // A menu that did not take the key closes again, and the table goes on with the Alt bit.
        if (menu_hooks && menu_hooks->hotkey(ses, &hotkey)) return true;
    }
    const bool braille = braille_terminal(ses->term);
    if (is(e, function_key_code(1)) || is(e, -323)) {
        show_keys_help(ses);
    } else if (is(e, key_escape) || is(e, function_key_code(9))) {
        if (menu_hooks) menu_hooks->open(ses, -1);
    } else if (is(e, function_key_code(10))) {
        if (menu_hooks) menu_hooks->open(ses, 0);
    } else if (is(e, key_tab)) {
        // Tab with any modifier goes backward.
        switch_frame(ses, e->y ? -1 : 1);
        redraw_document(ses);
    } else if (is(e, key_left) && !braille) {
        go_history(ses, 1);
    } else if (without_ctrl_alt(e, 'z') || without_ctrl_alt(e, 'Z') || is(e, key_backspace) || is(e, -330)) {
        go_history(ses, 1);
    } else if (without_ctrl_alt(e, 'x') || without_ctrl_alt(e, 'X') || is(e, '\'') || is(e, -331)) {
        go_history(ses, -1);
    } else if (braille && (is(e, 'a') || is(e, 'A') || is(e, 'w') || is(e, 'W'))) {
        // Lasts for one event: session_input_handler clears it when the next one arrives.
        ses->braille_request = x == 'a' || x == 'A' ? 2 : 1;
        update_window_title(ses);
    } else if (ctrl_letter(e, 'r') || is(e, -332)) {
        reload_session(ses, -1);
    } else if (without_ctrl_alt(e, 'g') || (is(e, -329) && !has(e, modifier_shift | modifier_ctrl))) {
        enter_url_dialog(ses, "");
    } else if (without_ctrl_alt(e, 'G') || (is(e, -329) && has(e, modifier_shift))) {
        // Without a history or a root request the dialog opens empty.
        const bool history = ses->history_first != nullptr;
        load_request *r = ses->root ? ses->root->request : nullptr;
        enter_url_showing(ses, history && r ? r->current_url : nullptr);
    } else if (ctrl_letter(e, 'g') || (is(e, -329) && has(e, modifier_ctrl))) {
        document_view *view = active_frame(ses);
        const doc_link *l = view ? current_link(view) : nullptr;
        enter_url_showing(ses, l ? l->url : nullptr);
    } else if (is(e, -327)) {
        if (menu_hooks) menu_hooks->html_options(ses);
    } else if (without_ctrl_alt(e, 's') || without_ctrl_alt(e, 'S') || is(e, -333)) {
        // The key counts as taken even when the hook is not set or the mode forbids it.
        if (!anonymous_mode && open_bookmarks_hook) open_bookmarks_hook(ses);
    } else if (without_ctrl_alt(e, 'q')) {
        exit_request(ses->term, 0, ses);
    } else if (without_ctrl_alt(e, 'Q') || is(e, key_ctrl_c)) {
        exit_request(ses->term, 1, ses);
    } else if (is(e, -513)) {
        close_session_terminal(ses);
    } else if (is(e, '=')) {
        document_info_of(ses);
    } else if (is(e, '|')) {
        show_header_info(ses);
    } else if (is(e, '\\')) {
        toggle_html_plain(ses, ses->root);
    } else {
        return false;
    }
    return true;
}

void session_mouse(session *ses, input_event *e) {
    const int button = e->b & 0x0f;
    const bool press = !(e->b & (mouse_release | mouse_drag));
    if (press && button == 3) {
        // The two extra buttons do what z and x do on the keyboard, wherever the pointer is.
        go_history(ses, 1);
        return;
    }
    if (press && button == 4) {
        go_history(ses, -1);
        return;
    }
    // The top row belongs to the menu, so it is tested before any frame is searched.
    if (press && e->y == 0 && e->x >= 0 && e->x < ses->term->width) {
        if (menu_hooks) menu_hooks->mouse(ses, e);
        return;
    }
    document_view *first = active_frame(ses);
    document_view *view = first;
    if (!frame_contains(view, e)) {
        for (;;) {
            switch_frame(ses, 1);
            view = active_frame(ses);
            // Coming back to the first frame means that none contains the pointer; the event is
            // dropped.
            if (!view || view == first) return;
            if (frame_contains(view, e)) break;
        }
        // Another frame has become active, which must show even if the event itself changes
        // nothing.
        redraw_document(ses);
    }
    input_event relative;
    frame_rectangle_event(view, e, &relative);
    const int r = document_key_handler(ses, &relative);
    // After 2 the view was replaced and after 0 nothing moved, so neither is drawn here.
    if (r == 1 || r == 3) redraw_document(ses);
}

} // namespace

void session_input_handler(session *ses, input_event *event) {
    // Cleared before the event is handled, so that the same key can set the request again.
    if (ses->braille_request) {
        ses->braille_request = 0;
        update_window_title(ses);
    }
    if (event->kind == event_mouse) {
        session_mouse(ses, event);
        clear_count(ses);
        return;
    }
    if (event->kind != event_key) return;
    const int r = document_key_handler(ses, event);
    if (r == 1 || r == 3) {
        redraw_document(ses);
        return;
    }
    // A result of 2 has used up the key; passing it on would run a second action on the new page.
    if (r) return;
    if (session_key_action(ses, event)) clear_count(ses);
}

} // namespace norvo
