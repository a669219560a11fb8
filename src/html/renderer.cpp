// The line renderer: text runs placed into lines of cells with wrapping on recorded spaces, alignment
// of finished lines, hyperlink entries with their cells, anchors, packing of one-attribute lines into
// shared chunks, and measuring without a document. The parse loop (parser.cpp) calls the three sinks.
#include "html/renderer.h"

#include <climits>
#include <cstring>

#include "console/screen.h"
#include "core/codepages.h"
#include "core/format_options.h"
#include "core/memory.h"
#include "core/os.h"
#include "core/strings.h"
#include "html/document.h"
#include "html/elements_form.h"
#include "html/parse_state.h"
#include "html/parser.h"
#include "html/shared_text.h"
#include "html/table_layout.h"
#include "net/url.h"

namespace norvo {

namespace {

// The hyperlink being drawn: the texts are references shared with the element entries.
struct drawn_link {
    // Set even when the texts and the form are all null, as for an entry with just a script hook.
    // text_run_sink compares the fields below only while this is set.
    bool active;
    // References of this record's own: the element that began the link may be popped before the
    // next run is compared with it. empty_last_link gives them back.
    shared_text *url, *target, *title;
    form_item *form;
    void *hook;
};

// The last result of run_attribute and the element fields it was worked out from. One record
// serves while runs of the same look follow each other; begin_rendering clears it with the rest of
// the state.
struct attribute_memo {
    bool valid;
    int flags, foreground, background, font_size, baseline_shift;
    unsigned char attribute;
};

// Renderer state of one formatting run; the marked fields are saved and restored around each part.
struct render_state {
    formatted_document *document;
    drawn_link last_link;      // saved
    // Scans of entries start here. A part starts it at the document's entry count, so entries of
    // enclosing parts are not touched, and advance_first_link raises it past entries whose cells
    // lie above the current line.
    int first_link_index;      // saved
    anchor_mark *first_anchor; // saved: anchors older than this one belong to enclosing parts
    // The oldest anchor recorded since the last real text. While it is set, new_line_sink carries
    // it and the newer anchors down to the next line, so that an anchor followed by empty lines
    // ends up at the text after them.
    anchor_mark *anchor_marker;
    int part_margin; // saved
    int measuring;   // saved
    // The next line break is then used up without starting a line. Set at the start of a part that
    // is not preformatted and after a wrap that leaves nothing on the new line; writing text
    // clears it.
    int swallow_line_break;
    int clip_overflow;
    attribute_memo memo;
    long long cells; // cells and lines of the document so far
};

// What render points to outside begin_rendering and end_rendering, so the functions here can read
// the state without testing for null.
render_state no_rendering{};
render_state *render = &no_rendering;
render_state running;

// Counts cells given to the document; past the bound the formatting stops. The cells asked for are
// still given, so every caller's writes stay inside its line.
void count_cells(long long n) {
    render->cells += n;
    if (render->cells > document_cell_bound && current_html) current_html->stopped = 1;
}

const format_options &options() {
    return *current_format_options();
}

// Both kinds keep the space at the start of a line. They differ in wrapping: align_pre has no
// space map and is not wrapped, align_pre_wrap goes through wrap_lines like ordinary text.
bool preformatted(int alignment) {
    return alignment == align_pre || alignment == align_pre_wrap;
}

void empty_last_link() {
    drawn_link &l = render->last_link;
    release_text(l.url);
    release_text(l.target);
    release_text(l.title);
    l = {};
}

bool same_text(const shared_text *a, const shared_text *b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return !std::strcmp(text_of(a), text_of(b));
}

// Bytes that last as long as the document, taken from its chunks: packed lines and the blocks of
// entries, which are many and small and would each cost a block of their own. Null when no chunk
// could be had; the caller then keeps a block of its own.
void *document_bytes(formatted_document *d, int size, int alignment) {
    line_chunk *chunk = d->chunks;
    // The next free offset rounded up to the alignment: with 13 bytes used and an alignment of 4,
    // the block starts at 16.
    int at = chunk ? (chunk->used + alignment - 1) / alignment * alignment : 0;
    if (!chunk || chunk->capacity - at < size) {
        // A request larger than the usual room gets a chunk of its own size. The 16 spare bytes
        // are part of the allocation and are counted in the capacity below.
        const int room = size > io_chunk_size - 16 ? size : io_chunk_size - 16;
        chunk = static_cast<line_chunk *>(
            mem_alloc(checked_sum_size(sizeof(line_chunk) + 16, static_cast<std::size_t>(room)), true));
        if (!chunk) return nullptr;
        chunk->capacity = room + 16;
        chunk->used = 0;
        chunk->next = d->chunks;
        // The new chunk goes to the front and is the one tried from now on; what was left in the
        // older chunk stays unused. Chunks are not moved, so pointers into them stay valid.
        d->chunks = chunk;
        at = 0;
    }
    chunk->used = at + size;
    return reinterpret_cast<unsigned char *>(chunk + 1) + at;
}

// The text of an entry, in the document's chunks when it can be (marked by bit in l.pooled).
char *entry_text(formatted_document *d, doc_link &l, const shared_text *t, unsigned char bit) {
    if (!t) return nullptr;
    const char *text = text_of(t);
    const std::size_t n = std::strlen(text);
    if (n < static_cast<std::size_t>(io_chunk_size))
        if (auto *copy = static_cast<char *>(document_bytes(d, static_cast<int>(n) + 1, 1))) {
            std::memcpy(copy, text, n + 1);
            l.pooled |= bit;
            return copy;
        }
    // A long text, or one for which no chunk could be had, gets a block of its own. The bit stays
    // clear, which is how the two kinds of ownership are told apart.
    return mem_strdup(text);
}

doc_line &line_at(formatted_document *d, int y) {
    return d->lines[y];
}

// An owned cell array again, for a line that was packed.
void unpack_line(doc_line &line) {
    if (!line_is_packed(line)) return;
    const unsigned char attribute = line_attribute(line, 0);
    const int length = line.length;
    // Rounded up to a multiple of 16 with at least one cell to spare: 20 cells give 32, 16 give 32
    // and none give 16.
    int capacity = (length + 16) / 16 * 16;
    auto *cells =
        static_cast<unsigned char *>(mem_alloc(checked_array_size(static_cast<std::size_t>(capacity), 2)));
    for (int i = 0; i < length; ++i) cells[2 * i] = line.cells[i], cells[2 * i + 1] = attribute;
    // The packed bytes are not freed, since they are part of a document chunk and not a block of
    // their own.
    line.cells = cells;
    line.capacity = capacity;
}

void grow_line(doc_line &line, int needed) {
    unpack_line(line);
    if (needed <= line.capacity) return;
    if (needed >= 1073741824) fatal_block_too_large();
    // Short lines grow in steps of 16 cells, long ones double so that appending stays cheap: 80
    // gives 96, 20000 gives 40000. Above half of INT_MAX doubling would overflow, so the exact
    // need is taken.
    int capacity = needed < 16384 ? (needed + 16) / 16 * 16 : (needed > INT_MAX / 2 ? needed : needed * 2);
    line.cells = static_cast<unsigned char *>(
        mem_realloc(line.cells, checked_array_size(static_cast<std::size_t>(capacity), 2)));
    line.capacity = capacity;
}

// Runs for an entry in the document's chunks: its first block, or more room for a block that is
// still the last one taken from the newest chunk (runs of one entry mostly follow each other).
bool grow_pooled_runs(formatted_document *d, doc_link &l, int needed) {
    const long long bytes = static_cast<long long>(needed) * static_cast<long long>(sizeof(cell_run));
    // No room yet: the first block is taken from a chunk, aligned for cell_run, and the entry is
    // marked so that the block is not later resized as if it were its own.
    if (!l.cells.capacity) {
        if (bytes >= io_chunk_size) return false;
        auto *runs = static_cast<cell_run *>(document_bytes(d, static_cast<int>(bytes), alignof(cell_run)));
        if (!runs) return false;
        l.cells.runs = runs;
        l.pooled |= link_pooled_cells;
        l.cells.capacity = needed;
        return true;
    }
    line_chunk *chunk = d->chunks;
    if (!(l.pooled & link_pooled_cells) || !chunk) return false;
    // The block can be stretched in place only if it ends exactly where the newest chunk's used
    // bytes end. Once something else has been taken after it, or a newer chunk has come, the two
    // ends differ and the caller has to copy.
    const auto *end = reinterpret_cast<unsigned char *>(chunk + 1) + chunk->used;
    const auto *block_end = reinterpret_cast<unsigned char *>(l.cells.runs + l.cells.capacity);
    const long long extra = bytes - static_cast<long long>(sizeof(cell_run)) * l.cells.capacity;
    if (block_end != end || chunk->capacity - chunk->used < extra) return false;
    chunk->used += static_cast<int>(extra);
    l.cells.capacity = needed;
    return true;
}

// Room for one more run of the entry.
void reserve_link_run(formatted_document *d, doc_link &l) {
    entry_cells &c = l.cells;
    // Pooled room grows by a single run at a time, which costs no copy. Only when that fails does
    // the entry turn to a doubled block.
    if (c.count < c.capacity || grow_pooled_runs(d, l, c.count + 1)) return;
    // A block of its own, doubled as it grows.
    const int capacity = c.capacity ? 2 * c.capacity : 1;
    if (l.pooled & link_pooled_cells) {
        // Runs in a chunk cannot be resized, so they are copied out and the bit is cleared. The
        // old runs stay behind in the chunk.
        auto *runs = mem_alloc_array<cell_run>(static_cast<std::size_t>(capacity));
        std::memcpy(runs, c.runs, sizeof(cell_run) * static_cast<std::size_t>(c.count));
        c.runs = runs;
        l.pooled &= static_cast<unsigned char>(~link_pooled_cells);
    } else {
        c.runs = mem_realloc_array(c.runs, static_cast<std::size_t>(capacity));
    }
    c.capacity = capacity;
}

// Puts a run at index at of the entry's runs; the pointer to it stays valid until runs are added.
cell_run *insert_link_run(formatted_document *d, doc_link &l, int at, cell_run run) {
    // Must come before c.runs is used, as it may move the block.
    reserve_link_run(d, l);
    entry_cells &c = l.cells;
    std::memmove(c.runs + at + 1, c.runs + at, sizeof(cell_run) * static_cast<std::size_t>(c.count - at));
    c.runs[at] = run;
    ++c.count;
    return &c.runs[at];
}

void append_link_cells(formatted_document *d, doc_link &l, int x, int y, int n) {
    if (n <= 0) return;
    if (static_cast<long long>(l.cell_count) + n > 268435455) fatal_block_too_large();
    // The sum is not needed: this stops the formatting when the column of the last cell would
    // overflow, so later code can add x and length within the run.
    checked_add(x, n - 1);
    entry_cells &c = l.cells;
    cell_run *last = c.count ? &c.runs[c.count - 1] : nullptr;
    // A run that starts where the last one ended on the same line makes it longer. Cells 4 to 8
    // followed by 5 cells at column 9 become one run of 10 cells from column 4.
    if (last && last->y == y && last->x + last->length == x)
        last->length += n;
    else
        insert_link_run(d, l, c.count, {x, y, n});
    l.cell_count += n;
}

// Cells of an entry are appended line by line, so the runs before the first one on a line lie
// above it: move the entry's scan start past them.
void skip_cells_above(doc_link &l, int abs_y) {
    while (l.scan_start < l.cells.count && l.cells.runs[l.scan_start].y < abs_y) ++l.scan_start;
}

// Entries from the first one with cells on or below abs_y can still change: the leading entries
// whose cells all lie above it are passed by later scans (move_line_tail and remove_link_cells).
// The document's last entry is never passed: text still to come appends its cells to it, and an
// entry just begun has none yet.
void advance_first_link(const formatted_document *d, int index, bool above, bool &all_above_so_far) {
    // Moves the start only while every entry scanned before this one was also above the line. One
    // entry that is not clears the flag, and the start stays put for the rest of the scan, so no
    // live entry is skipped.
    if (above && all_above_so_far && index + 1 < d->link_count)
        render->first_link_index = index + 1;
    else
        all_above_so_far = false;
}

// Cells on the line at or right of from_x leave the entries: the tail of each run there.
void remove_link_cells(formatted_document *d, int from_x, int abs_y) {
    bool all_above_so_far = true;
    for (int i = render->first_link_index; i < d->link_count; ++i) {
        doc_link &l = d->links[i];
        skip_cells_above(l, abs_y);
        // The runs are closed up in place: r reads and n writes. n begins at the scan start, so
        // the runs passed earlier keep their places.
        int n = l.scan_start;
        bool above = true;
        for (int r = l.scan_start; r < l.cells.count; ++r) {
            cell_run run = l.cells.runs[r];
            if (run.y == abs_y && run.x + run.length > from_x) {
                // The cells left of from_x stay. A run of 8 cells at column 10 cut from column 14
                // keeps 4 and the entry loses 4 cells; cut from column 10 or less, it keeps none
                // and is dropped.
                const int kept = run.x < from_x ? from_x - run.x : 0;
                l.cell_count -= run.length - kept;
                if (!kept) continue;
                run.length = kept;
            }
            if (run.y >= abs_y) above = false;
            l.cells.runs[n++] = run;
        }
        l.cells.count = n;
        if (l.scan_start > n) l.scan_start = n;
        advance_first_link(d, i, above, all_above_so_far);
    }
}

// Link cells and anchors of this part on the line at or right of from move to the target line,
// shifted; with a negative target line the link cells are deleted.
void move_line_tail(format_part *part, int from_column, int line, int to_column, int to_line) {
    formatted_document *d = part->document;
    if (!d) return;
    const int abs_y = checked_add(part->y, line);
    const int abs_from = checked_add(part->x, from_column);
    const int shift = to_column - from_column;
    // Deleting has its own function because runs may vanish there, while moving keeps them all and
    // can only add some by splitting.
    if (to_line < 0) return remove_link_cells(d, abs_from, abs_y);
    const int abs_to = checked_add(part->y, to_line);
    bool all_above_so_far = true;
    for (int i = render->first_link_index; i < d->link_count; ++i) {
        doc_link &l = d->links[i];
        skip_cells_above(l, abs_y);
        bool above = true;
        for (int r = l.scan_start; r < l.cells.count; ++r) {
            cell_run *run = &l.cells.runs[r];
            if (run->y == abs_y && run->x + run->length > abs_from) {
                // A run that begins left of from: its cells from there on move as a run of their own,
                // which follows it in the order of the cells.
                if (run->x < abs_from) {
                    const int kept = abs_from - run->x;
                    // Inserting may move the runs, so the pointer is taken anew and the left part
                    // is reached through the index. A run of 8 at column 10 with the tail from 14
                    // becomes 4 cells at 10 and 4 cells at 14; the second is then shifted below.
                    run = insert_link_run(d, l, r + 1, {abs_from, abs_y, run->length - kept});
                    l.cells.runs[r].length = kept;
                    // Steps to the inserted run, which is handled in this pass; the loop then goes
                    // on with the run after it.
                    ++r;
                }
                // The columns of a run are its first and last ones and those between: checking
                // both ends checks every moved cell.
                checked_add(run->x + run->length - 1, shift);
                run->x = checked_add(run->x, shift);
                run->y = abs_to;
            }
            if (run->y >= abs_y) above = false;
        }
        advance_first_link(d, i, above, all_above_so_far);
    }
    // The list has the newest anchor first, so the walk meets this part's unfinished anchors and
    // stops at the first finished one or the first of an enclosing part.
    for (anchor_mark *a = d->anchors; a && a != render->first_anchor; a = a->next)
        if (a->line == abs_y && a->column >= abs_from) {
            a->line = abs_to;
            a->column = checked_add(a->column, shift);
        }
}

// A part records its anchors in reading order (the newest first in the list) and only ever moves
// those on its current line, so the ones above it are finished: move_line_tail stops before them.
// Called once the part has moved on to a new line.
void pass_finished_anchors(format_part *part) {
    const formatted_document *d = part->document;
    if (!d) return;
    const int abs_y = checked_add(part->y, part->line);
    anchor_mark *a = d->anchors;
    while (a && a != render->first_anchor && a->line >= abs_y) a = a->next;
    render->first_anchor = a;
}

void cut_line(format_part *part, int column, int line) {
    formatted_document *d = part->document;
    if (!d) return;
    const int abs_y = checked_add(part->y, line);
    doc_line &l = line_at(d, abs_y);
    const int length = checked_add(part->x, column);
    if (length < l.length) {
        // The cells cut off went to the next line and were counted there.
        render->cells -= l.length - length;
        l.length = length;
    }
    // Done even when the line was not shortened, so that no entry keeps cells past the cut.
    remove_link_cells(d, length, abs_y);
}

// Turns pairs of character and attribute into plain characters when the whole line has one
// attribute. A line with mixed attributes, or one for which no chunk bytes could be had, stays as
// it is.
void pack_line(formatted_document *d, doc_line &line) {
    if (line_is_packed(line)) return;
    const int length = line.length;
    const unsigned char attribute = length ? line.cells[1] : 0;
    for (int i = 1; i < length; ++i)
        if (line.cells[2 * i + 1] != attribute) return;
    auto *bytes = static_cast<unsigned char *>(document_bytes(d, length, 1));
    if (!bytes) return;
    for (int i = 0; i < length; ++i) bytes[i] = line.cells[2 * i];
    mem_free(line.cells);
    line.cells = bytes;
    // The attribute is kept in the capacity, which is negative for a packed line: attribute 7 is
    // stored as -249. An empty line stores -256, that is attribute 0.
    line.capacity = length ? attribute - 256 : -256;
}

// Aligns a line once its text is final and then packs it. The alignment is that of the top element
// at this moment, so the caller must call it before the stack changes, and after trailing spaces
// and wrapped words have left the line.
void finish_line(format_part *part, int line) {
    formatted_document *d = part->document;
    if (!d) return;
    const int abs_y = checked_add(part->y, line);
    if (abs_y >= d->line_count) return;
    doc_line &l = line_at(d, abs_y);
    const element_state *top = top_element();
    if ((top->alignment == align_centre || top->alignment == align_right) && l.length > part->x) {
        int room = top->width - top->right_margin;
        if (room < 0) room = 0;
        // The line's length is measured from the part's left edge. With a room of 80 and 60 cells
        // used, 20 are free: a right-aligned line moves by 20, a centred one by 10. A line that is
        // too long gives a negative number and stays put.
        const int free_cells = room - (l.length - part->x);
        const int shift = top->alignment == align_right ? free_cells : free_cells / 2;
        if (shift >= 1) {
            unpack_line(l);
            const int old_length = l.length;
            grow_line(l, checked_add(old_length, shift));
            count_cells(shift);
            // Only cells from the part's left edge on are moved; what enclosing parts or
            // neighbouring table cells wrote to the left stays. The areas overlap, hence memmove.
            std::memmove(l.cells + 2 * (part->x + shift), l.cells + 2 * part->x,
                         static_cast<std::size_t>(old_length - part->x) * 2);
            for (int i = 0; i < shift; ++i) {
                l.cells[2 * (part->x + i)] = ' ';
                l.cells[2 * (part->x + i) + 1] = part->background;
            }
            l.length = old_length + shift;
            // The entries and anchors of the line have to follow the cells, or they would point at
            // the blanks just written.
            move_line_tail(part, 0, line, shift, line);
        }
    }
    // Inside a table other cells may still write to the same line, and each write would unpack it
    // again.
    if (!current_html->table_depth) pack_line(d, l);
}

// Works out the attribute byte of a run: colours reduced to the palette, then changed by the text
// flags. Readability is tested twice, since the flags can turn a readable foreground into one too
// close to the background.
unsigned char run_attribute(const element_state *e) {
    attribute_memo &m = render->memo;
    if (m.valid && m.flags == e->text_flags && m.foreground == e->foreground &&
        m.background == e->background && m.font_size == e->font_size && m.baseline_shift == e->baseline_shift)
        return m.attribute;
    int background = nearest_palette_colour(e->background, 8);
    int foreground = readable_foreground(nearest_palette_colour(e->foreground, 16), background);
    if (e->text_flags & text_italic) foreground ^= 1;
    if (e->text_flags & text_underline) foreground ^= 4, foreground |= 8;
    if (e->text_flags & text_bold) foreground |= 8;
    foreground = readable_foreground(foreground, background);
    if (e->text_flags & text_frame_chars) background |= 0x10;
    // Bits 0 to 2 hold the low part of the foreground, bits 3 to 5 the background, bit 6 the
    // foreground's bright bit and bit 7 the frame-character flag. Foreground 15 on background 4
    // gives 7 + 32 + 64 = 103.
    m = {true,
         e->text_flags,
         e->foreground,
         e->background,
         e->font_size,
         e->baseline_shift,
         static_cast<unsigned char>(background << 3 | (foreground & 7) | (foreground & 8) << 3)};
    return m.attribute;
}

int link_kind_of(const form_item *item) {
    switch (item->type) {
    case 1:
    case 2:
    case 3:
        return link_field;
    case 4:
        return link_area;
    case 5:
    case 6:
        return link_check;
    case 7:
        return link_select;
    default:
        return link_button;
    }
}

// Places the marker or number before a new entry, outside the entry.
void place_outside_link(format_part *part, const char *text) {
    // The link fields are taken off the top element while the marker is written. Otherwise
    // text_run_sink would see a link that is not yet drawn, call start_link again and never come
    // to an end. The references are only set aside, so no counts change.
    element_state *top = top_element();
    shared_text *url = top->link_url, *target = top->link_target, *title = top->link_title;
    form_item *form = top->form;
    void *hook = top->script_hook;
    top->link_url = top->link_target = top->link_title = nullptr;
    top->form = nullptr;
    top->script_hook = nullptr;
    text_run_sink(part, text, static_cast<int>(std::strlen(text)));
    top->link_url = url, top->link_target = target, top->link_title = title;
    top->form = form;
    top->script_hook = hook;
}

// Begins a new entry at the current column. It also runs when only measuring: the marker, the
// counter and last_link are handled the same way, so that measured widths agree with those drawn
// later. Only the document's entry is left out then.
void start_link(format_part *part) {
    element_state *top = top_element();
    const format_options &o = options();
    if (o.numbered_links) {
        char text[24] = "[";
        // The size passed leaves room for the closing bracket and the terminator. The number shown
        // is the one stored in link->number below, as the counter is raised only after the marker
        // is written.
        format_signed(text + 1, sizeof text - 3, part->link_counter);
        std::strcat(text, "]");
        place_outside_link(part, text);
    } else if (o.braille_markers) {
        const int type = top->form ? top->form->type : 0;
        const char *marker = top->form && (type == 1 || type == 2 || type == 3 || type == 4) ? ">"
                             : top->form && (type == 5 || type == 6 || type == 7)            ? ""
                                                                                             : "~";
        if (*marker) place_outside_link(part, marker);
        if (top->form && type == 4) new_line_sink(part);
    }
    // The marker of a form item of type 4 ends with a line break, which sets the column to -1. The
    // caller has already done its own test against the margin, so it is put right here.
    if (part->column < top->left_margin) part->column = top->left_margin;
    part->link_counter = checked_add(part->link_counter, 1);
    drawn_link &l = render->last_link;
    // Filled only after the marker is placed, because writing the marker empties last_link. The
    // references taken here are released by empty_last_link.
    l = {true,
         retain_text(top->link_url),
         retain_text(top->link_target),
         retain_text(top->link_title),
         top->form,
         top->script_hook};
    formatted_document *d = part->document;
    doc_link *link = new_doc_link(d);
    if (!link) return;
    link->number = part->link_counter - 1;
    link->script_hook = top->script_hook;
    if (top->form) {
        link->kind = link_kind_of(top->form);
        link->form = top->form;
        if (top->form->target) link->target = mem_strdup(top->form->target);
    } else {
        link->kind = link_hyperlink;
        link->url = entry_text(d, *link, top->link_url, link_pooled_url);
        link->target = entry_text(d, *link, top->link_target, link_pooled_target);
    }
    link->title = entry_text(d, *link, top->link_title, link_pooled_title);
    const int background8 = nearest_palette_colour(top->background, 8);
    const int link8 = nearest_palette_colour(top->link_colour, 8);
    // Fields and areas keep the colours of their text when highlighted. The other kinds swap them:
    // the link colour becomes the background and the element's background, made readable, becomes
    // the foreground.
    if (link->kind == link_field || link->kind == link_area)
        link->highlight = make_cell_attribute(
            readable_foreground(nearest_palette_colour(top->foreground, 8), background8), background8);
    else
        link->highlight = make_cell_attribute(readable_foreground(background8, link8), link8);
}

// Breaks the current line at recorded spaces until it fits or no usable space is left. The space
// at the break is dropped and the cells after it move to the left margin of the next line. Without
// a document the same steps run on the columns and the space map alone, which is how a part is
// measured.
void wrap_lines(format_part *part) {
    const element_state *top = top_element();
    const int lm = top->left_margin;
    const int rm = top->right_margin;
    int edge = top->width - rm;
    for (;;) {
        if (!(part->column > edge && part->column > lm)) break;
        int bp = -1;
        if (edge >= part->space_search_start) {
            // The last space that still fits is wanted. The search starts at the edge itself,
            // since the space is dropped: with an edge of 10 a space in column 10 leaves columns 0
            // to 9 filled.
            for (int i = edge < part->space_map_length - 1 ? edge : part->space_map_length - 1;
                 i >= lm && i >= part->space_search_start; --i)
                if (part->space_map[i]) {
                    bp = i;
                    break;
                }
        }
        if (bp < 0) {
            // Nothing fits, so the first space past the edge is taken and the line is as little
            // too long as possible.
            int from = edge + 1;
            if (from < lm) from = lm;
            if (from < part->space_search_start) from = part->space_search_start;
            for (int i = from; i < part->column && i < part->space_map_length; ++i)
                if (part->space_map[i]) {
                    bp = i;
                    break;
                }
        }
        if (bp < 0) {
            // A word too long to break: the columns up to here hold no usable space, so later
            // calls need not look at them again. The width used grows past the edge, which tells a
            // table how wide its cell has to be.
            part->space_search_start = part->column;
            const int used = checked_add(part->column, rm);
            if (used > part->width_used) part->width_used = used;
            break;
        }
        const int used = checked_add(bp, rm);
        if (used > part->width_used) part->width_used = used;
        // With "hello wonder" and an edge of 10, the column is 12 and the space is at 5: 6 cells
        // move, and the first line keeps columns 0 to 4.
        const int moved = part->column - bp - 1;
        if (formatted_document *d = part->document) {
            const int abs_y = checked_add(part->y, part->line);
            ensure_doc_lines(part, part->line + 1);
            if (moved > 0) {
                // Must precede taking the references to both lines: it may enlarge the line array
                // and move it.
                ensure_doc_line_cells(part, part->line + 1, lm + moved - 1);
                doc_line &from = line_at(d, abs_y);
                unpack_line(from);
                doc_line &to = line_at(d, abs_y + 1);
                std::memcpy(to.cells + 2 * (part->x + lm), from.cells + 2 * (part->x + bp + 1),
                            static_cast<std::size_t>(moved) * 2);
            }
            move_line_tail(part, bp + 1, part->line, lm, part->line + 1);
            // Comes after the tail is copied and its entries moved; cutting first would delete the
            // link cells that belong on the next line.
            cut_line(part, bp, part->line);
        }
        // The map now starts at the column after the break, shifted to the left margin.
        const int keep = part->space_map_length - (bp + 1);
        unsigned char *map = part->space_map;
        if (keep > 0) std::memmove(map + lm, map + bp + 1, static_cast<std::size_t>(keep));
        const int filled = keep > 0 ? lm + keep : lm;
        if (filled < part->space_map_length)
            std::memset(map + filled, 0, static_cast<std::size_t>(part->space_map_length - filled));
        if (lm > 0)
            std::memset(map, 0,
                        static_cast<std::size_t>(lm < part->space_map_length ? lm : part->space_map_length));
        part->space_search_start = 0;
        part->line = checked_add(part->line, 1);
        part->column = lm + moved;
        // Nothing moved: the new line is empty, so it is not counted in lines_used, and the flag
        // set below keeps a following line break from leaving an empty line.
        if (part->column == lm) part->column = -1;
        const int lines = part->column != -1 ? part->line + 1 : part->line;
        if (lines > part->lines_used) part->lines_used = lines;
        // The line just left is aligned and packed now that its tail is gone; part->line already
        // names the new one.
        finish_line(part, part->line - 1);
        pass_finished_anchors(part);
        if (part->column == -1) render->swallow_line_break = 1;
    }
}

} // namespace

// Adds two coordinates or widths and ends the program on overflow, so that a value taken from a
// huge document cannot wrap to a negative index.
int checked_add(int a, int b, source_place where) {
    int sum;
    if (__builtin_add_overflow(a, b, &sum)) fatal_arithmetic_overflow(a, b, where);
    return sum;
}

int current_part_margin() {
    return render->part_margin;
}

void begin_rendering(formatted_document *document) {
    running = {};
    running.document = document;
    render = &running;
}

void end_rendering() {
    // The references must go back before the state is cleared, or the texts would not be freed.
    empty_last_link();
    running = {};
    render = &no_rendering;
}

bool document_has_room(long long cells) {
    // Measuring stores no cells, so it is not limited here. When there is no room the formatting
    // is also marked as stopped, just as when count_cells passes the bound.
    if (!render->document || render->measuring) return true;
    if (render->cells + cells <= document_cell_bound) return true;
    if (current_html) current_html->stopped = 1;
    return false;
}

void ensure_doc_lines(format_part *part, int line) {
    formatted_document *d = part->document;
    if (!d) return;
    const int abs_y = checked_add(part->y, line);
    if (abs_y < d->line_count) return;
    count_cells(abs_y + 1 - d->line_count);
    if (abs_y >= (1 << 28) - 1) fatal_block_too_large();
    if (abs_y >= d->line_capacity) {
        // Sizes run 15, 31, 63 and so on. Enlarging may move the array, so a doc_line reference
        // taken before this call must not be used after it.
        int capacity = d->line_capacity ? d->line_capacity : 15;
        while (capacity <= abs_y) capacity = capacity * 2 + 1;
        d->lines = mem_realloc_array(d->lines ? d->lines : static_cast<doc_line *>(zero_size_block),
                                     static_cast<std::size_t>(capacity));
        d->line_capacity = capacity;
    }
    for (int i = d->line_count; i <= abs_y; ++i)
        d->lines[i] = {0, 0, static_cast<unsigned char *>(zero_size_block)};
    d->line_count = abs_y + 1;
}

void ensure_doc_line_cells(format_part *part, int line, int column) {
    formatted_document *d = part->document;
    if (!d) return;
    ensure_doc_lines(part, line);
    doc_line &l = line_at(d, checked_add(part->y, line));
    // The column counts from the part's left edge, the line's cells from the document's: column 9
    // of a part at x 20 needs 30 cells.
    const int needed = checked_add(checked_add(part->x, column), 1);
    if (needed <= l.length) {
        // A table may write into a finished line: it must own its cells first.
        unpack_line(l);
        return;
    }
    grow_line(l, needed);
    count_cells(needed - l.length);
    for (int i = l.length; i < needed; ++i) {
        // New cells are blanks in the part's background. Cells that were already there keep their
        // contents.
        l.cells[2 * i] = ' ';
        l.cells[2 * i + 1] = part->background;
    }
    l.length = needed;
}

void set_doc_cell(format_part *part, int x, int y, unsigned char character, unsigned char attribute) {
    if (!part->document) return;
    ensure_doc_line_cells(part, y, x);
    doc_line &l = line_at(part->document, checked_add(part->y, y));
    const int at = checked_add(part->x, x);
    l.cells[2 * at] = character;
    l.cells[2 * at + 1] = attribute;
}

void fill_doc_cells(format_part *part, int x, int y, int count, unsigned char character,
                    unsigned char attribute) {
    for (int i = 0; i < count; ++i) set_doc_cell(part, checked_add(x, i), y, character, attribute);
}

doc_link *new_doc_link(formatted_document *document) {
    if (!document) return nullptr;
    if (document->link_count >= 41297698) fatal_block_too_large();
    if (document->link_count == document->link_capacity) {
        // Grown by half: a page of many entries is not copied over and over (the reserve is not
        // touched, so it takes no memory until it is used).
        const long long capacity = document->link_capacity + document->link_capacity / 2LL + 64;
        // The capacities run 64, 160, 304 and so on up to the limit. Enlarging may move the
        // entries, so a doc_link pointer holds only until the next entry is made.
        document->link_capacity = capacity > 41297698 ? 41297698 : static_cast<int>(capacity);
        document->links =
            mem_realloc_array(document->links ? document->links : static_cast<doc_link *>(zero_size_block),
                              static_cast<std::size_t>(document->link_capacity));
    }
    doc_link *l = &document->links[document->link_count++];
    std::memset(static_cast<void *>(l), 0, sizeof *l);
    // Runs start at zero_size_block with no capacity; append_link_cells takes real room when the
    // first cells come.
    l->cells.runs = static_cast<cell_run *>(zero_size_block);
    return l;
}

void add_anchor_mark(formatted_document *document, const char *name, int column, int line) {
    if (!document) return;
    if (std::strlen(name) >= 2147483628u) fatal_block_too_large();
    char *escaped = str_new();
    int length = 0;
    add_escaped_to_str(&escaped, &length, name, static_cast<int>(std::strlen(name)), 0);
    auto *a = static_cast<anchor_mark *>(mem_alloc(sizeof(anchor_mark)));
    *a = {document->anchors, column, line, escaped};
    // Newest first: pass_finished_anchors and move_line_tail rely on this order to stop early.
    document->anchors = a;
}

// Writes one run at the current column: splits it at the line bound, drops a leading space,
// continues or begins the link entry, writes the cells, records the spaces and wraps. With no
// document it skips the cells but still keeps the columns and widths.
void text_run_sink(format_part *part, const char *bytes, int length) {
    if (length < 0) fatal_block_too_large();
    element_state *top = top_element();
    const int lm = top->left_margin;
    const int rm = top->right_margin;
    const bool pre = preformatted(top->alignment);
    // A line that would pass its bound (an endless line of plain text, a word of megabytes) goes on
    // at the start of the next line; a character of several bytes is not cut.
    const long long start = part->column > lm ? part->column : lm;
    // The second condition makes the recursion end: a line still at its start, with a margin
    // already past the bound, is not split, as a new line would give no more room.
    if (start + length > line_cell_bound && (start < line_cell_bound || part->column > lm)) {
        int room = start < line_cell_bound ? static_cast<int>(line_cell_bound - start) : 0;
        while (room > 1 && (static_cast<unsigned char>(bytes[room]) & 0xc0) == 0x80) --room;
        if (room) text_run_sink(part, bytes, room);
        // Otherwise the break could be swallowed and the rest of the run would be written over the
        // same line.
        render->swallow_line_break = 0;
        new_line_sink(part);
        return text_run_sink(part, bytes + room, length - room);
    }
    if (part->column <= lm) {
        if (!length) return;
        if (*bytes == ' ' && !pre) {
            ++bytes, --length;
            if (!length) return;
        }
        if (part->column < lm) part->column = lm;
    }
    // A lone space or a run starting with two spaces does not count as text here, so anchors
    // before it may still move down with the next line break.
    if (!(length >= 1 && bytes[0] == ' ' && (length == 1 || bytes[1] == ' ')))
        render->anchor_marker = nullptr;

    const bool has_link = top->link_url || top->link_title || top->form || top->script_hook;
    doc_link *link = nullptr;
    const drawn_link &last = render->last_link;
    // The same link goes on across runs, for instance where bold text begins inside it, and across
    // neighbouring elements with equal texts. Its entry is then the document's newest one, since
    // format_html_part drops the link after a nested part.
    if (last.active && same_text(last.url, top->link_url) && same_text(last.target, top->link_target) &&
        same_text(last.title, top->link_title) && last.form == top->form && last.hook == top->script_hook) {
        if (formatted_document *d = part->document) {
            if (!d->link_count) internal_error("no link");
            link = &d->links[d->link_count - 1];
        }
    } else {
        empty_last_link();
        if (has_link) {
            start_link(part);
            if (part->document) link = &part->document->links[part->document->link_count - 1];
        }
    }
    // An empty run in the middle of a line gets this far on purpose of its effect on the link: it
    // can end one or begin one without writing cells.
    if (!length) return;
    const int abs_y = checked_add(part->y, part->line);
    if (link) append_link_cells(part->document, *link, checked_add(part->x, part->column), abs_y, length);

    const unsigned char attribute = run_attribute(top);
    int edge = top->width - rm;
    if (edge < 0) edge = 0;
    const int end_column = checked_add(part->column, length);
    // With clipping on, a run that would pass the edge is left out whole and not cut.
    if (render->clip_overflow && end_column > edge) return;

    ensure_doc_lines(part, part->line);
    ensure_doc_line_cells(part, part->line, end_column - 1);
    if (top->alignment != align_pre) {
        if (end_column > part->space_map_length) {
            if (end_column > 2147483646) fatal_block_too_large();
            part->space_map = static_cast<unsigned char *>(
                mem_realloc(part->space_map, static_cast<std::size_t>(end_column)));
            std::memset(part->space_map + part->space_map_length, 0,
                        static_cast<std::size_t>(end_column - part->space_map_length));
            part->space_map_length = end_column;
        }
        for (int i = 0; i < length; ++i) part->space_map[part->column + i] = bytes[i] == ' ';
    }
    if (formatted_document *d = part->document) {
        doc_line &l = line_at(d, abs_y);
        const int at = part->x + part->column;
        for (int i = 0; i < length; ++i) {
            l.cells[2 * (at + i)] = static_cast<unsigned char>(bytes[i]);
            l.cells[2 * (at + i) + 1] = attribute;
        }
    }
    part->column = end_column;
    render->swallow_line_break = 0;
    // Text written: the part reaches at least the line after this one (a one-line cell is one line).
    if (part->line + 1 > part->lines_used) part->lines_used = part->line + 1;

    if (top->alignment != align_pre) wrap_lines(part);
    part->unwrapped_run = checked_add(part->unwrapped_run, length);
    // A space at the end does not count towards the preferred width. The runs "one " and "two"
    // give 3 and then 7, the width of the text on a single line; wrapping does not reset the sum,
    // only a line break does.
    const int trailing = bytes[length - 1] == ' ' && !pre ? 1 : 0;
    const int preferred = checked_add(checked_add(part->unwrapped_run - trailing, lm), rm);
    if (preferred > part->preferred_width) part->preferred_width = preferred;
}

void new_line_sink(format_part *part) {
    const element_state *top = top_element();
    const int lm = top->left_margin;
    if (part->column != -1) {
        const int used = checked_add(part->column, top->right_margin);
        if (used > part->width_used) part->width_used = used;
    }
    // The break is used up: the column and the unwrapped length start over but the line number
    // stays.
    if (render->swallow_line_break) {
        render->swallow_line_break = 0;
        part->column = -1;
        part->unwrapped_run = 0;
        return;
    }
    if (formatted_document *d = part->document) {
        ensure_doc_lines(part, part->line + 1);
        const int abs_y = checked_add(part->y, part->line);
        if (part->column > lm) {
            const doc_line &l = line_at(d, abs_y);
            const int last = part->x + part->column - 1;
            // The trailing space goes before finish_line, so that centred and right-aligned lines
            // are placed by their visible text.
            if (last < l.length && line_char(l, last) == ' ') {
                cut_line(part, part->column - 1, part->line);
                --part->column;
            }
        }
        if (part->column != -1) finish_line(part, part->line);
        if (render->anchor_marker) {
            // Runs from the newest anchor back to the marked one. It must come before
            // pass_finished_anchors, which would otherwise take these anchors as finished on the
            // old line.
            for (anchor_mark *a = d->anchors; a; a = a->next) {
                a->column = part->x;
                a->line = checked_add(abs_y, 1);
                if (a == render->anchor_marker) break;
            }
        }
    }
    part->line = checked_add(part->line, 1);
    pass_finished_anchors(part);
    part->column = -1;
    part->unwrapped_run = 0;
    // Only the length shrinks, not the block, so one very long line does not make the clearing of
    // each later line long. text_run_sink clears again what it adds.
    if (part->space_map_length > options().view_width && options().view_width >= 0)
        part->space_map_length = options().view_width;
    if (part->space_map_length > 0)
        std::memset(part->space_map, 0, static_cast<std::size_t>(part->space_map_length));
    part->space_search_start = 0;
}

std::intptr_t html_special(format_part *part, int code, void *data) {
    switch (code) {
    case special_anchor: {
        formatted_document *d = part->document;
        if (!d) return 0;
        add_anchor_mark(d, static_cast<const char *>(data),
                        checked_add(part->x, part->column > 0 ? part->column : 0),
                        checked_add(part->y, part->line));
        // Only the first of several anchors in a row is marked; the newer ones are reached from
        // the head of the list.
        if (!render->anchor_marker) render->anchor_marker = d->anchors;
        return 0;
    }
    case special_form_item: {
        auto *item = static_cast<form_item *>(data);
        formatted_document *d = part->document;
        if (!d) {
            // While measuring, the item has no document to go to. It waits in the part's own list
            // and format_html_part frees it at the end.
            item->next = part->measured_items;
            part->measured_items = item;
            return 0;
        }
        item->sequence_number = d->form_item_count++;
        if ((item->type == 1 || item->type == 2 || item->type == 4) && item->default_value) {
            const char *v = item->default_value;
            char *converted =
                convert_with_map(current_html->map, v, static_cast<int>(std::strlen(v)), &options());
            mem_free(item->default_value);
            item->default_value = converted;
            if (item->type == 4) {
                // CR LF and a lone CR both become LF, so "a\\r\\nb" turns into "a\\nb". The text
                // never grows, so it is rewritten in place.
                char *out = converted;
                for (const char *p = converted; *p; ++p) {
                    if (*p == '\r') {
                        *out++ = '\n';
                        if (p[1] == '\n') ++p;
                    } else {
                        *out++ = *p;
                    }
                }
                *out = 0;
            }
        }
        item->next = d->form_items;
        d->form_items = item;
        return 0;
    }
    case special_charset_map:
        return reinterpret_cast<std::intptr_t>(current_html->map);
    case special_writing:
        return part->document ? 1 : 0;
    case special_frameset:
        if (!part->document) return 0;
        return reinterpret_cast<std::intptr_t>(
            create_frameset_layout(part->document, static_cast<const frameset_description *>(data)));
    case special_frame:
        if (part->document) add_frame_slot(static_cast<const frame_description *>(data));
        return 0;
    case special_script:
    case special_base:
        return 0;
    case special_clip:
        render->clip_overflow = *static_cast<int *>(data);
        return 0;
    case special_refresh: {
        auto *request = static_cast<refresh_request *>(data);
        if (part->document) set_refresh_target(part->document, request->url, request->seconds);
        return 0;
    }
    case special_forced_break:
        // Breaks only when something stands on the line, so repeated requests leave no empty
        // lines. The flag is cleared first, or the break could be swallowed.
        if (part->column > top_element()->left_margin) {
            render->swallow_line_break = 0;
            new_line_sink(part);
        }
        return 0;
    default:
        internal_error("html_special: unknown code %d", code);
    }
}

// Formats one part, the body or a table cell, and returns its measurements. It may be called while
// an enclosing part is being formatted, so the shared state is saved, set up for this part and
// restored at the end. With no document it only measures.
format_part *format_html_part(const char *start, const char *end, int alignment, int margin, int width,
                              formatted_document *document, int x, int y, const char *head, int first_link) {
    if (y < 0) internal_error("format_html_part: ys == %d", y);
    element_state *top = top_element();
    if (top->wrap && options().view_width < width) width = options().view_width;
    // Comes after the width is limited, so that lookup and store use the same key, and before any
    // state is changed, so that it can return at once.
    if (!document)
        if (format_part *stored = table_memo_lookup(start, end, alignment, margin, width, x, first_link))
            return stored;

    // Save the state of the enclosing part.
    const drawn_link saved_link = render->last_link;
    // The references pass to saved_link without a new count, so this must be a plain clearing;
    // empty_last_link would release texts the enclosing part still owns.
    render->last_link = {};
    const int saved_first_link = render->first_link_index;
    anchor_mark *const saved_first_anchor = render->first_anchor;
    anchor_mark *const saved_marker = render->anchor_marker;
    const int saved_margin = render->part_margin;
    const int saved_measuring = render->measuring;

    part_rectangle *rectangle = nullptr;
    if (document) {
        rectangle = static_cast<part_rectangle *>(mem_alloc(sizeof(part_rectangle)));
        *rectangle = {document->rectangles, x, y, current_html->table_depth ? width : 2147483646, 0};
        document->rectangles = rectangle;
        // Entries and anchors that exist already belong to enclosing parts, and moving or cutting
        // lines in this part must leave them alone.
        render->first_link_index = document->link_count;
        render->first_anchor = document->anchors;
    } else {
        render->first_link_index = 0;
        render->first_anchor = nullptr;
    }
    render->anchor_marker = nullptr;
    render->part_margin = margin;
    render->measuring = !document;
    render->swallow_line_break = !preformatted(alignment);

    auto *part = static_cast<format_part *>(mem_calloc(sizeof(format_part)));
    part->x = x;
    part->y = y;
    part->document = document;
    part->background = make_cell_attribute(nearest_palette_colour(top->foreground, 16),
                                           nearest_palette_colour(top->page_background, 8));
    part->column = -1;
    part->space_map = static_cast<unsigned char *>(zero_size_block);
    part->link_counter = first_link;

    // The part's own bottom entry: it inherits the look of the element around it but has its own
    // margins, width and list state. Whatever the parse leaves open above it is popped below.
    element_state *base = push_element();
    set_element_protection(base, unkillable);
    base->alignment = alignment;
    base->left_margin = base->right_margin = margin;
    base->width = width;
    base->list_depth = base->item_counter = base->definition_indent = 0;
    if (preformatted(alignment)) base->text_flags |= text_fixed;

    html_parse_loop(start, end, text_run_sink, new_line_sink, html_special, part, head);

    // A word that could not be broken may have needed more than the preferred width, which must
    // not be less than the width used.
    if (part->width_used > part->preferred_width) part->preferred_width = part->width_used;
    if (preformatted(alignment) && part->line > part->lines_used) part->lines_used = part->line;
    render->swallow_line_break = 0;
    empty_last_link();
    for (;;) {
        element_state *e = top_element();
        if (e == stack_sentinel()) internal_error("html stack trashed");
        if (e == base) break;
        pop_element(e);
    }
    // The protection is taken off before the pop so that the open-element counts are adjusted for
    // the barrier that goes.
    set_element_protection(base, unprotected);
    pop_element(base);

    mem_free(part->space_map);
    part->space_map = nullptr;
    part->space_map_length = 0;
    if (document) document->rectangles->height = y + part->lines_used - document->rectangles->y;
    while (form_item *item = part->measured_items) {
        part->measured_items = item->next;
        free_form_item(item);
    }

    render->last_link = saved_link;
    render->first_link_index = saved_first_link;
    render->first_anchor = saved_first_anchor;
    render->anchor_marker = saved_marker;
    render->part_margin = saved_margin;
    render->measuring = saved_measuring;
    // Releases the enclosing part's link just restored. The document's newest entry may now belong
    // to the nested part, so text that follows has to begin an entry of its own and not add cells
    // to that one.
    empty_last_link();
    // Nested tables are measured again for every pass of the tables around them.
    if (!document && current_html->table_depth > 1)
        table_memo_store(start, end, alignment, margin, width, x, first_link, part);
    return part;
}

namespace {

// Colours as 0xRRGGBB. Backgrounds are looked up among the first eight only, foregrounds of text
// among all sixteen.
constexpr int palette[16] = {0x000000, 0x800000, 0x008000, 0xaa5500, 0x000080, 0x800080, 0x008080, 0xaaaaaa,
                             0x555555, 0xff5555, 0x55ff55, 0xffff55, 0x5555ff, 0xff55ff, 0x55ffff, 0xffffff};

struct palette_slot {
    bool used;
    int result, n, rgb;
};
palette_slot palette_memo[4096];

} // namespace

int nearest_palette_colour(int rgb, int n) {
    if (n > 16) internal_error("invalid length %d", n);
    const int r = rgb >> 16 & 0xff, g = rgb >> 8 & 0xff, b = rgb & 0xff;
    // Each colour has one slot, and a colour that falls on a slot in use replaces its content. The
    // test below compares both the colour and n, because the answer depends on n.
    palette_slot &slot = palette_memo[(8 * r + 4 * g + b + n) & 4095];
    if (slot.used && slot.n == n && slot.rgb == (rgb & 0xffffff)) return slot.result;
    int best = 0;
    long best_distance = -1;
    for (int i = 0; i < n; ++i) {
        const long dr = r - (palette[i] >> 16 & 0xff), dg = g - (palette[i] >> 8 & 0xff),
                   db = b - (palette[i] & 0xff);
        // Differences in green weigh most and in blue least. For 0xff0000 entry 1 is at 3 * 127 *
        // 127 = 48387 and wins among eight; among sixteen, entry 9 wins with 6 * 85 * 85 = 43350.
        // On a tie the lower index stays.
        const long distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (best_distance < 0 || distance < best_distance) best = i, best_distance = distance;
    }
    slot = {true, best, n, rgb & 0xffffff};
    return best;
}

int readable_foreground(int foreground, int background) {
    // Pairs of palette entries too close to read on each other, the lower index first; lo and hi
    // are ordered the same way, so a pair holds in both directions.
    static constexpr int close_pairs[][2] = {{0, 4}, {0, 8}, {0, 12}, {1, 3}, {1, 5},  {1, 8}, {1, 12},
                                             {2, 6}, {3, 5}, {3, 12}, {4, 8}, {4, 12}, {5, 8}, {5, 12}};
    const int lo = foreground < background ? foreground : background;
    const int hi = foreground < background ? background : foreground;
    bool close = foreground == background;
    for (const auto &p : close_pairs) close = close || (p[0] == lo && p[1] == hi);
    if (!close) return foreground;
    // Blue on black or on dark grey turns to cyan (6), which keeps it near its colour. Other close
    // pairs get black on the lighter backgrounds 2, 6 and 7, and light grey on the rest: 12 on 1
    // gives 7, 2 on 6 gives 0.
    if ((foreground == 4 || foreground == 12) && (background == 0 || background == 8)) return 6;
    return background == 2 || background == 6 || background == 7 ? 0 : 7;
}

} // namespace norvo
