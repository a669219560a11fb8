// View states and form field states: reference counting, the state of each form control kept by its
// sequence number, the line layout of text areas with its cursor cache, and the check that pulls a
// view state back into the part of a document that exists while it is still loading.
#include "view/view_state.h"

#include <algorithm>
#include <cstring>

#include "console/terminal.h"
#include "core/codepages.h"
#include "core/errors.h"
#include "core/memory.h"
#include "html/document.h"
#include "html/elements_form.h"
#include "view/document_keys.h"
#include "view/document_view.h"
#include "view/session.h"

namespace norvo {

// The caller owns the first reference and gives it up through destroy_vs. The value -1 stands for
// no link, frame or document kind, as 0 is a valid index.
view_state *create_view_state() {
    auto *vs = static_cast<view_state *>(mem_calloc(sizeof(view_state)));
    vs->refcount = 1;
    vs->current_link = vs->requested_link = -1;
    vs->frame_position = -1;
    vs->document_kind = -1;
    // An empty array is this special block and not null; field_state_of later passes it to the
    // reallocation and destroy_vs to mem_free.
    vs->fields = static_cast<form_field_state *>(zero_size_block);
    return vs;
}

// Frees what the state owns but keeps its numbers and its identity, so a caller who reuses the
// slot for another field must reset those itself.
static void clear_field_state(form_field_state *state) {
    drop_textarea_layout(state);
    if (state->value) mem_free(state->value);
    state->value = nullptr;
}

// Frees the fields with the last reference only, since history entries share view states. A count
// below zero means that a holder gave up a reference it did not have.
void destroy_vs(view_state *vs) {
    if (--vs->refcount > 0) return;
    if (vs->refcount < 0) internal_error("destroy_vs: view_state refcount underflow");
    for (int i = 0; i < vs->field_count; ++i) clear_field_state(&vs->fields[i]);
    mem_free(vs->fields);
    mem_free(vs);
}

// Must be called whenever the value changes: textarea_layout_of does not compare the text, so an
// old layout would be used with offsets that no longer fit. The cursor cache goes with it.
void drop_textarea_layout(form_field_state *state) {
    if (!state->layout) return;
    mem_free(state->layout->lines);
    mem_free(state->layout);
    state->layout = nullptr;
}

static char *copy_or_empty(const char *text) {
    return mem_strdup(text ? text : "");
}

// For text fields, state is the cursor as a byte offset, set to the end: the default "abc" gives
// 3. For types 5 and 6 it is the checked flag, and for type 7 the index of the chosen option.
void reset_field_state(const form_item *item, form_field_state *state) {
    clear_field_state(state);
    switch (item->type) {
    case 1:
    case 2:
    case 4:
        state->value = copy_or_empty(item->default_value);
        state->state = static_cast<int>(std::strlen(state->value));
        state->horizontal_scroll = 0;
        break;
    // The value of this type starts empty even if the document gives a default.
    case 3:
        state->value = mem_strdup("");
        state->state = 0;
        state->horizontal_scroll = 0;
        break;
    case 5:
    case 6:
        state->state = item->checked;
        break;
    case 7:
        state->value = copy_or_empty(item->default_value);
        state->state = item->checked;
        match_select_value(item, state);
        break;
    default:
        break;
    }
}

// The index is not checked here, so callers keep it within option_count. An option without a value
// counts as an empty string.
static const char *option_value(const form_item *item, int index) {
    const char *v = item->option_values ? item->option_values[index] : nullptr;
    return v ? v : "";
}

// Makes index and value agree. The current index is tried first, so with the values "a", "b", "b"
// and index 2 the choice stays on the third option instead of jumping to the second. Then the
// first equal value is taken, and failing that the form's default gets a second round.
void match_select_value(const form_item *item, form_field_state *state) {
    for (int round = 0; round < 2; ++round) {
        const char *value = state->value ? state->value : "";
        if (state->state >= 0 && state->state < item->option_count &&
            !std::strcmp(option_value(item, state->state), value))
            return;
        for (int i = 0; i < item->option_count; ++i)
            if (!std::strcmp(option_value(item, i), value)) {
                state->state = i;
                return;
            }
        if (round == 0) {
            // reset_field_state calls back here; its own failure ends in the fallback below.
            drop_textarea_layout(state);
            if (state->value) mem_free(state->value);
            state->value = copy_or_empty(item->default_value);
            state->state = item->checked;
        }
    }
    // Neither the old value nor the default is among the options, so the first option is chosen,
    // or an empty value if the list has none.
    drop_textarea_layout(state);
    state->state = 0;
    if (state->value) mem_free(state->value);
    state->value = copy_or_empty(item->option_count ? option_value(item, 0) : "");
}

// A slot is found by its sequence number alone, and that number may mean another control once the
// document has changed. All four properties must agree before the user's input is reused.
static bool state_belongs_to(const form_field_state *s, const form_item *item) {
    return s->form_number == item->form_number && s->position == item->position &&
           s->sequence == item->sequence_number && s->type == item->type;
}

// Creates the state on first use. The pointer leads into the array, so it becomes invalid when a
// later call with a higher sequence number makes the array grow.
form_field_state *field_state_of(document_view *view, const form_item *item) {
    view_state *vs = view->vs;
    if (item->sequence_number < 0)
        internal_error("field_state_of: bad sequence number %d", item->sequence_number);
    if (item->sequence_number >= vs->field_count) {
        auto n = static_cast<std::size_t>(item->sequence_number) + 1;
        vs->fields = mem_realloc_array(vs->fields, n);
        // The new slots must be zero, because the mismatch below runs clear_field_state on them
        // and would otherwise free stray pointers.
        std::memset(vs->fields + vs->field_count, 0,
                    (n - static_cast<std::size_t>(vs->field_count)) * sizeof(form_field_state));
        vs->field_count = static_cast<int>(n);
    }
    form_field_state *s = &vs->fields[item->sequence_number];
    if (!state_belongs_to(s, item)) {
        // Comes before the memset, which would wipe the only pointers to the old value and layout.
        clear_field_state(s);
        std::memset(s, 0, sizeof *s);
        s->form_number = item->form_number;
        s->position = item->position;
        s->sequence = item->sequence_number;
        s->source_position = item->source_position;
        s->type = item->type;
        reset_field_state(item, s);
    }
    return s;
}

int count_chars(const char *from, const char *to, int codepage) {
    if (codepage != utf8_codepage) return static_cast<int>(to - from);
    int n = 0;
    // Counts the bytes that begin a character: UTF-8 continuation bytes have the form 10xxxxxx and
    // are passed over, so the two bytes C3 A9 count as one.
    for (const char *p = from; p < to; ++p)
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++n;
    return n;
}

// One character further: a whole UTF-8 sequence on the UTF-8 page, else one byte; never past the
// terminating zero.
static const char *next_char(const char *p, int codepage) {
    if (!*p) return p;
    ++p;
    if (codepage == utf8_codepage)
        while (*p && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
    return p;
}

// Stops at the terminating zero, so a count larger than the text gives its end.
const char *skip_chars(const char *from, int n, int codepage) {
    while (n-- > 0 && *from) from = next_char(from, codepage);
    return from;
}

static int document_codepage_of(const document_view *view) {
    return view && view->document ? view->document->options.output_codepage : 0;
}

static void add_layout_line(textarea_layout *layout, int start, int end, int chars) {
    if (layout->line_count == layout->line_capacity) {
        // Doubling needs a capacity above zero to start from; textarea_layout_of begins with 64.
        layout->line_capacity *= 2;
        layout->lines = mem_realloc_array(layout->lines, static_cast<std::size_t>(layout->line_capacity));
    }
    layout->lines[layout->line_count++] = {start, end, chars};
}

// Hard wrap is laid out like soft wrap: the value keeps the user's own line breaks, and the breaks
// of the layout become newlines only in the submitted value.
static void build_textarea_layout(textarea_layout *layout, const char *value) {
    const char *line_start = value, *p = value;
    const char *space = nullptr;
    int count = 0, count_at_space = 0;
    // Without a positive width the break inside a word would make no progress and the loop would
    // not end, so such fields are not wrapped.
    const bool wrap = layout->wrap && layout->columns > 0;
    auto offset = [value](const char *q) { return static_cast<int>(q - value); };
    for (;;) {
        // The last line is added even when empty, so there is at least one line: an empty value
        // gives one, and "a" followed by a newline gives two.
        if (!*p) {
            add_layout_line(layout, offset(line_start), offset(p), count);
            return;
        }
        // Tested before the width, so a line that is exactly full and ends in a newline does not
        // produce an additional empty line.
        if (*p == '\n') {
            add_layout_line(layout, offset(line_start), offset(p), count);
            line_start = ++p;
            count = 0;
            space = nullptr;
            continue;
        }
        // Also noted before the width test, so a space just past the last column can be the break.
        // With 5 columns "hello world" gives the offsets 0 to 5 and 6 to 11, and the space belongs
        // to neither line.
        if (*p == ' ') {
            space = p;
            count_at_space = count;
        }
        if (wrap && count >= layout->columns) {
            if (space) {
                add_layout_line(layout, offset(line_start), offset(space), count_at_space);
                // Goes back to the character after the space and counts that word again as the
                // start of the new line.
                p = line_start = space + 1;
            } else {
                // A word longer than the line is cut where it stands, and the next line starts at
                // the same offset: "abcdefg" in 3 columns breaks at 3 and 6.
                add_layout_line(layout, offset(line_start), offset(p), count);
                line_start = p;
            }
            count = 0;
            space = nullptr;
            continue;
        }
        p = next_char(p, layout->codepage);
        ++count;
    }
}

textarea_layout *textarea_layout_of(document_view *view, const form_item *item, form_field_state *state) {
    int codepage = document_codepage_of(view);
    textarea_layout *l = state->layout;
    // Only the width, the wrap mode and the code page are compared. Code that changes the value
    // has to call drop_textarea_layout itself.
    if (l && l->columns == item->columns && l->wrap == item->wrap && l->codepage == codepage) return l;
    drop_textarea_layout(state);
    l = static_cast<textarea_layout *>(mem_calloc(sizeof(textarea_layout)));
    l->columns = item->columns;
    l->wrap = item->wrap;
    l->codepage = codepage;
    // No valid cursor offset is -1, so the first textarea_cursor_cell call computes the cell
    // instead of reading an empty cache.
    l->cached_cursor = -1;
    l->line_capacity = 64;
    l->lines = mem_alloc_array<textarea_line>(64);
    build_textarea_layout(l, state->value ? state->value : "");
    state->layout = l;
    return l;
}

int find_textarea_line(const textarea_layout *layout, int offset) {
    int lo = 0, hi = layout->line_count - 1, found = -1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        if (layout->lines[mid].start <= offset) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return found;
}

// Returns row * columns + column within the visible part of the field, and as a side effect
// scrolls the field just far enough to show the cursor.
int textarea_cursor_cell(document_view *view, const form_item *item, form_field_state *state) {
    textarea_layout *l = textarea_layout_of(view, item, state);
    if (l->cached_cursor == state->state && l->cached_horizontal_scroll == state->horizontal_scroll &&
        l->cached_vertical_scroll == state->vertical_scroll)
        return l->cached_cell;
    int line = find_textarea_line(l, state->state);
    int cell = 0;
    if (line >= 0) {
        const char *value = state->value ? state->value : "";
        // The cursor is limited to the length of the value, and the end of the counted range to
        // the start of the line, so the count covers existing text and is not negative.
        int cursor = std::min(state->state, static_cast<int>(std::strlen(value)));
        int x = count_chars(value + l->lines[line].start, value + std::max(cursor, l->lines[line].start),
                            l->codepage);
        const int columns = item->columns, rows = item->rows;
        // Behind the last character of a full wrapped line the cursor is shown on that character;
        // otherwise the field would scroll sideways by one column.
        if (item->wrap && x == columns) --x;
        // Moves by the least amount: with 10 columns, scroll 0 and x = 12 the scroll becomes 3 and
        // the cursor lands in the last column, 9.
        if (x >= state->horizontal_scroll + columns) state->horizontal_scroll = x - columns + 1;
        if (x < state->horizontal_scroll) state->horizontal_scroll = x;
        // Avoids blank rows below the text when it has become shorter: 5 lines in 3 rows allow a
        // scroll of 2 at most.
        if (state->vertical_scroll > l->line_count - rows)
            state->vertical_scroll = std::max(l->line_count - rows, 0);
        if (line >= state->vertical_scroll + rows) state->vertical_scroll = line - rows + 1;
        if (line < state->vertical_scroll) state->vertical_scroll = line;
        cell = (x - state->horizontal_scroll) + (line - state->vertical_scroll) * columns;
    }
    // The scroll values are stored after the adjustment, so the next call with nothing changed
    // finds them equal.
    l->cached_cursor = state->state;
    l->cached_horizontal_scroll = state->horizontal_scroll;
    l->cached_vertical_scroll = state->vertical_scroll;
    l->cached_cell = cell;
    return cell;
}

// The caller owns the result. The stored value is left alone, so the user's text keeps its spaces
// after sending.
char *textarea_submission_value(document_view *view, const form_item *item, form_field_state *state) {
    char *copy = copy_or_empty(state->value);
    if (item->type != 4 || item->wrap != 2) return copy;
    textarea_layout *l = textarea_layout_of(view, item, state);
    for (int i = 0; i + 1 < l->line_count; ++i) {
        int end = l->lines[i].end;
        // A break at a space is recognised by the next line starting one byte after the end. It
        // turns "hello world" into two lines without changing the length, so the offsets stay
        // valid; breaks inside a word have no space to replace and are not sent.
        if (copy[end] == ' ' && l->lines[i + 1].start == end + 1) copy[end] = '\n';
    }
    return copy;
}

int terminal_charset(terminal *term) {
    return terminal_code_page(term);
}

static bool braille_view(const document_view *view) {
    return view->owner && braille_terminal(view->owner->term);
}

void validate_view_state(document_view *view) {
    view_state *vs = view->vs;
    formatted_document *d = view->document;
    if (!vs || !d) return;
    if (d->frameset) {
        // With no child views the first test gives -1 and the second brings it back to 0, so the
        // position can be 0 without a frame behind it.
        if (vs->frame_position >= view->child_count) vs->frame_position = view->child_count - 1;
        if (vs->frame_position < 0) vs->frame_position = 0;
        return;
    }
    // The requested positions are saved and put back at the end. The document may still be
    // growing, and the position wanted by the user must not be replaced by the one that fits so
    // far.
    const int requested_line = vs->requested_line, requested_column = vs->requested_column;
    const int requested_link = vs->requested_link;
    const int requested_braille_column = vs->requested_braille_column;
    const int requested_braille_line = vs->requested_braille_line;
    const bool braille = braille_view(view);

    // Without links this becomes -1, which leads to the selection of a visible link below.
    if (vs->current_link >= d->link_count) vs->current_link = d->link_count - 1;
    if (vs->current_link >= 0) {
        // A link already in sight leaves the scrolling as it is.
        if (!current_link_visible(view)) {
            doc_link *l = &d->links[vs->current_link];
            scroll_to_link_columns(view, l);
            if (l->cell_count) {
                int top = l->cells[0].y, bottom = top;
                for (const cell_run &r : link_runs(*l)) {
                    top = std::min(top, r.y);
                    bottom = std::max(bottom, r.y);
                }
                // Centres the link: rows 40 to 42 in a view of 20 rows give 41 - 10 = 31. In a
                // document of 45 lines this is reduced to 25 so that the view ends with the text,
                // and a short document gives 0.
                int line = (top + bottom + 1) / 2 - view->height / 2;
                line = std::min(line, d->line_count - view->height);
                vs->view_line = std::max(line, 0);
                // Only cells on visible lines count sideways: once more now that it is centred.
                scroll_to_link_columns(view, l);
            }
        }
    } else {
        select_visible_link(view, 1, 0);
    }
    if (braille) {
        // The inner maximum keeps the upper limit from falling below the lower one in a view
        // without width, as std::clamp requires. The next line then limits the column to the
        // document, ending at 0 if that is empty.
        vs->braille_column = std::clamp(vs->braille_column, vs->view_column,
                                        std::max(vs->view_column + view->width - 1, vs->view_column));
        vs->braille_column = std::max(std::min(vs->braille_column, d->longest_line - 1), 0);
        vs->braille_line = std::clamp(vs->braille_line, vs->view_line,
                                      std::max(vs->view_line + view->height - 1, vs->view_line));
        vs->braille_line = std::max(std::min(vs->braille_line, d->line_count - 1), 0);
        sync_braille_cursor(view);
    }
    vs->requested_line = requested_line;
    vs->requested_column = requested_column;
    vs->requested_braille_column = requested_braille_column;
    vs->requested_braille_line = requested_braille_line;
    // On a braille terminal the requested link is left as the calls above made it.
    if (!braille) vs->requested_link = requested_link;
}

} // namespace norvo
