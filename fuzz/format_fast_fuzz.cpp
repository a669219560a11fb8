// The fast sibling of format_document_fuzz over the same formatter: inputs of at most 192 bytes (the
// same layout, two option bytes and the document), so that small tag soups run at thousands a second
// where format_document_fuzz spends most of its time on large pathological pages.
#include <cstddef>
#include <cstdint>

#include "core/codepages.h"
#include "core/format_options.h"
#include "html/document.h"
#include "html/frames_head.h"

using namespace norvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2 || size > 192) return 0;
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
    o.break_long_lines = b >> 5 & 1;
    o.frames = b >> 7;
    o.tables = 1;
    o.images = b >> 3 & 1;
    o.table_order = b >> 7;
    formatted_document *d = new_formatted_document(&o);
    const char *start = reinterpret_cast<const char *>(data + 2);
    format_document("http://host/dir/page.html", nullptr, start, start + size - 2, d, 0);
    for (int i = 0; i < d->link_count; ++i) {
        const doc_link &l = d->links[i];
        for (int c = 0; c < l.cell_count; ++c)
            if (l.cells[c].y < 0 || l.cells[c].y >= d->line_count || l.cells[c].x < 0 ||
                l.cells[c].x >= d->lines[l.cells[c].y].length)
                __builtin_trap();
    }
    free_formatted_document(d);
    return 0;
}
