// The search index: two passes over the part rectangles of a document (the main text, then table
// cells in the order they were formatted), one counting and one filling buffers of the final size.
#include "html/search_index.h"

#include <cstring>

#include "core/codepages.h"
#include "core/errors.h"
#include "core/memory.h"
#include "html/document.h"

namespace norvo {

namespace {

// Flattens the text of a document's part rectangles into one searchable string, with entries that
// map stretches of it back to screen cells. get_search_data runs get_srch twice: a builder without
// buffers only counts, then a second one writes into buffers of exactly that size. Both passes
// must take the same branches, so add_search_char decides from the scalar state kept in the
// builder and not from the entries written. The per-line first and last offsets are derived from
// the finished entries.
struct search_builder {
    formatted_document *document;
    char *text;            // null in the counting pass
    search_entry *entries; // null in the counting pass
    long long length = 0;
    long long entry_count = 0;
    bool last_space = false;
    bool open_run = false; // the last entry may grow
    int last_characters = 0;
    int last_column = 0, last_line = 0;
    bool overflow = false;
};

void add_search_char(search_builder &b, int c, int column, int line, int cells) {
    if (c == ' ' && b.last_space) return;
    // Underscores lying on a select, field or text area link are left out of the text; those
    // elsewhere are indexed as usual.
    if (c == '_') {
        const doc_link *l = link_at_position(b.document, column, line);
        if (l && (l->kind == link_select || l->kind == link_field || l->kind == link_area)) return;
    }
    // Offsets and lengths end up as int, so a text that would outgrow one sets the flag, which
    // ends the walk and makes get_srch return -1.
    if (b.length >= 2147483647) {
        b.overflow = true;
        return;
    }
    if (b.text) b.text[b.length] = static_cast<char>(c);
    b.last_space = c == ' ';
    search_entry *last = b.entries && b.entry_count ? &b.entries[b.entry_count - 1] : nullptr;
    // An entry grows only while characters sit in adjacent cells of one line: "AB" at columns 5
    // and 6 is one entry with column 5 and characters 2. The count is an unsigned short, so
    // character 65536 of a run opens a new entry.
    if (cells == 1 && b.open_run && b.last_line == line && b.last_column + 1 == column &&
        b.last_characters < 65535) {
        if (last) ++last->characters;
        ++b.last_characters;
    } else {
        if (b.entry_count >= 2147483647) {
            b.overflow = true;
            return;
        }
        if (b.entries)
            b.entries[b.entry_count] = {static_cast<int>(b.length), column, line,
                                        static_cast<unsigned short>(cells > 65535 ? 65535 : cells), 1};
        ++b.entry_count;
        b.last_characters = 1;
    }
    // A space standing for zero or several cells closes its entry, because the column of a
    // character can only be computed by offset when each takes one cell.
    b.open_run = cells == 1;
    b.last_column = column;
    b.last_line = line;
    ++b.length;
}

// A cell with attribute bit 0x80 counts as blank whatever character it holds.
bool blank_cell(const doc_line &l, int x) {
    return line_char(l, x) < 33 || (line_attribute(l, x) & 0x80);
}

int get_srch(search_builder &b) {
    formatted_document *d = b.document;
    // Rectangles are kept newest first; walk them oldest first.
    int count = 0;
    for (part_rectangle *r = d->rectangles; r; r = r->next) ++count;
    part_rectangle **order = mem_alloc_array<part_rectangle *>(static_cast<std::size_t>(count ? count : 1));
    int i = count;
    // Filling from the back turns the newest-first list into oldest-first order.
    for (part_rectangle *r = d->rectangles; r; r = r->next) order[--i] = r;
    for (int k = 0; k < count && !b.overflow; ++k) {
        const part_rectangle &r = *order[k];
        for (int y = r.y;
             y < d->line_count && static_cast<long long>(y) < static_cast<long long>(r.y) + r.height; ++y) {
            const doc_line &l = d->lines[y];
            const long long right = static_cast<long long>(r.x) + r.width;
            int x = r.x;
            bool started = false;
            bool done = false;
            while (x < l.length && x < right) {
                const bool blank = blank_cell(l, x);
                // Blanks before the first text of a line produce nothing.
                if (!started && blank) {
                    ++x;
                    continue;
                }
                const int c = blank ? ' ' : upcase_codepage_char(line_char(l, x), d->options.output_codepage);
                if (!started || c != ' ') {
                    add_search_char(b, c > 255 ? '?' : c, x, y, 1);
                    started = true;
                    ++x;
                    continue;
                }
                // A space after text: one space for the whole run of blanks.
                int run_end = x;
                while (run_end < l.length && run_end < right && blank_cell(l, run_end)) ++run_end;
                // With "AB   CD" from column 0, the gap becomes one space at column 2 with cells
                // 3, and C starts a new entry at column 5.
                if (run_end < l.length && run_end < right) {
                    add_search_char(b, ' ', x, y, run_end - x);
                    x = run_end;
                } else {
                    add_search_char(b, ' ', x, y, 0);
                    done = true;
                    break;
                }
            }
            // Text reaching the right edge, or a line without text, still gets a zero-cell space,
            // so words on neighbouring lines don't join. Repeated spaces are dropped in
            // add_search_char.
            if (!done) add_search_char(b, ' ', x, y, 0);
        }
    }
    mem_free(order);
    return b.overflow ? -1 : 0;
}

} // namespace

void free_search_index(formatted_document *d) {
    if (d->search_entries) mem_free(d->search_entries);
    if (d->search_text) mem_free(d->search_text);
    if (d->search_line_first) mem_free(d->search_line_first);
    if (d->search_line_last) mem_free(d->search_line_last);
    d->search_entries = nullptr;
    d->search_text = nullptr;
    d->search_line_first = d->search_line_last = nullptr;
    d->search_entry_count = d->search_text_length = 0;
}

int get_search_data(formatted_document *d) {
    // At least one entry is allocated even for an empty document, so a non-null pointer reliably
    // means the index exists.
    if (d->search_entries) return 0;
    search_builder count{d, nullptr, nullptr};
    if (get_srch(count) || count.entry_count >= 268435456) return -1;
    auto *text = static_cast<char *>(mem_alloc(static_cast<std::size_t>(count.length) + 1, true));
    auto *entries = static_cast<search_entry *>(
        mem_alloc(checked_array_size(static_cast<std::size_t>(count.entry_count ? count.entry_count : 1),
                                     sizeof(search_entry)),
                  true));
    if (!text || !entries) {
        if (text) mem_free(text);
        if (entries) mem_free(entries);
        return -1;
    }
    search_builder fill{d, text, entries};
    if (get_srch(fill) || fill.entry_count != count.entry_count)
        internal_error("get_search_data: get_srch should not fail second time");
    // Only the text is trimmed: the entry of a trailing space stays, so an entry's offset can
    // equal search_text_length.
    long long length = fill.length;
    while (length > 0 && text[length - 1] == ' ') --length;
    text[length] = 0;
    d->search_text = text;
    d->search_text_length = static_cast<int>(length);
    d->search_entries = entries;
    d->search_entry_count = static_cast<int>(fill.entry_count);
    if (d->line_count >= 536870912) fatal_block_too_large();
    const std::size_t lines = static_cast<std::size_t>(d->line_count ? d->line_count : 1);
    d->search_line_first = static_cast<int *>(mem_alloc(lines * sizeof(int), true));
    d->search_line_last = static_cast<int *>(mem_alloc(lines * sizeof(int), true));
    int *leftmost = static_cast<int *>(mem_alloc(lines * sizeof(int), true));
    int *furthest = static_cast<int *>(mem_alloc(lines * sizeof(int), true));
    // The text and entries already belong to the document here, so free_search_index releases
    // them; the two scratch arrays must be freed separately.
    if (!d->search_line_first || !d->search_line_last || !leftmost || !furthest) {
        if (leftmost) mem_free(leftmost);
        if (furthest) mem_free(furthest);
        free_search_index(d);
        return -1;
    }
    for (std::size_t i = 0; i < lines; ++i) {
        d->search_line_first[i] = d->search_line_last[i] = -1;
        leftmost[i] = 2147483647;
        furthest[i] = -1;
    }
    for (int i = 0; i < d->search_entry_count; ++i) {
        const search_entry &e = entries[i];
        if (e.line < 0 || e.line >= d->line_count) continue;
        // Entries follow formatting order, not screen order, so the leftmost one on a line has to
        // be searched for.
        if (e.column < leftmost[e.line]) leftmost[e.line] = e.column, d->search_line_first[e.line] = e.offset;
        // For "AB" at column 5 the end is 7. The closing zero-cell space at column 7 also ends at
        // 7, and the strict comparison keeps the last offset on B.
        const int end = e.cells == 1 ? e.column + e.characters : e.column + e.cells;
        if (end > furthest[e.line])
            furthest[e.line] = end, d->search_line_last[e.line] = e.offset + e.characters - 1;
    }
    mem_free(leftmost);
    mem_free(furthest);
    return 0;
}

} // namespace norvo
