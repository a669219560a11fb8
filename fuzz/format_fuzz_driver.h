// The formatting and the checks shared by format_document_fuzz and its fast sibling format_fast_fuzz:
// the first two bytes pick the width, margin and options, the rest is the document. Tables are always
// laid out. Checks that every entry cell lies inside its line, that the per-line index covers the
// entries, that every form item was numbered in order, that every table cell took the room it was
// measured to take, that every byte of a line is a printable cell (no control byte but the internal
// no-break space), and builds the search index. LINK prefetches are dropped (no scheduler runs here).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/codepages.h"
#include "core/format_options.h"
#include "html/document.h"
#include "html/elements_form.h"
#include "html/frames_head.h"
#include "html/search_index.h"
#include "html/table_layout.h"

namespace norvo::fuzz {

inline int format_and_check(const std::uint8_t *data, std::size_t size) {
    if (size < 2) return 0;
    static bool started = false;
    if (!started) {
        init_utf8_codepage_index();
        set_prefetch_hook_for_tests([](const char *, const char *) {});
        started = true;
    }
    const unsigned a = data[0], b = data[1];
    format_options o{};
    o.view_width = 1 + (a & 63);
    o.view_height = 25;
    o.margin = a >> 6;
    o.output_codepage = b & 1 ? utf8_codepage : 1;
    o.assumed_codepage = b & 2 ? utf8_codepage : 1;
    o.document_kind = b & 4 ? document_kind_plain_text : document_kind_html;
    o.numbered_links = b >> 3 & 1;
    o.braille_markers = b >> 4 & 1;
    o.break_long_lines = b >> 5 & 1;
    o.auto_refresh = b >> 6 & 1;
    o.frames = b >> 7;
    // Tables are laid out as the browser does by default; the other element options share bits.
    o.tables = 1;
    o.images = b >> 3 & 1;
    o.image_names = b >> 4 & 1;
    o.colour_mode = b >> 6 & 1 ? 2 : 0;
    o.table_order = b >> 7;
    o.text_colour = 0xaaaaaa;
    o.link_colour = 0xffffff;
    formatted_document *d = new_formatted_document(&o);
    const char *start = reinterpret_cast<const char *>(data + 2);
    const int mismatches = table_measure_mismatches();
    format_document("http://host/dir/page.html", nullptr, start, start + size - 2, d, 0);
    if (table_measure_mismatches() != mismatches) __builtin_trap();
    for (int y = 0; y < d->line_count; ++y)
        for (int x = 0; x < d->lines[y].length; ++x) {
            const unsigned char c = line_char(d->lines[y], x);
            if (c < 32 && c != 1) __builtin_trap();
        }
    for (int i = 0; i < d->link_count; ++i) {
        const doc_link &l = d->links[i];
        for (int c = 0; c < l.cell_count; ++c) {
            if (l.cells[c].y < 0 || l.cells[c].y >= d->line_count) __builtin_trap();
            if (l.cells[c].x < 0 || l.cells[c].x >= d->lines[l.cells[c].y].length) __builtin_trap();
            if (link_at_position(d, l.cells[c].x, l.cells[c].y) == nullptr) __builtin_trap();
        }
    }
    // Items are kept newest first, numbered from 0 in document order.
    int expected = d->form_item_count;
    for (const form_item *f = d->form_items; f; f = f->next)
        if (f->sequence_number != --expected) __builtin_trap();
    if (expected != 0) __builtin_trap();
    if (get_search_data(d) == 0 && d->search_text_length < 0) __builtin_trap();
    free_formatted_document(d);
    return 0;
}

} // namespace norvo::fuzz
