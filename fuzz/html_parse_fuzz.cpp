// libFuzzer target for the HTML parse loop: the input (after a first byte that picks the code pages,
// plain text, preformatted alignment and the options) is formatted as one part into recording sinks.
// The sinks check that text runs lie in a sane range and the stack's counts agree with its entries
// afterwards. The attribute readers on their own are tag_attributes_fuzz.
#include <cstddef>
#include <cstdint>

#include "core/codepages.h"
#include "core/format_options.h"
#include "html/elements_form.h"
#include "html/frames_head.h"
#include "html/parse_state.h"
#include "html/parser.h"
#include "html/shared_text.h"

using namespace norvo;

namespace {

long text_bytes;
long line_breaks;
// Form items handed over, freed after the parse (a BUTTON still reads its item after handing it on).
form_item *items;

void count_text(format_part *, const char *bytes, int length) {
    if (length < 0 || (length && !bytes)) __builtin_trap();
    // Outside the frame-character flag a run arrives in batches of at most 256 bytes.
    if (length > 256 && !(top_element()->text_flags & text_frame_chars)) __builtin_trap();
    text_bytes += length;
}

void count_break(format_part *) {
    ++line_breaks;
}

std::intptr_t answer_special(format_part *, int code, void *data) {
    if (code == special_anchor && !data) __builtin_trap();
    if (code == special_charset_map) return reinterpret_cast<std::intptr_t>(current_html->map);
    if (code == special_form_item) {
        auto *item = static_cast<form_item *>(data);
        item->next = items;
        items = item;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (!size) return 0;
    static bool started = false;
    if (!started) {
        init_utf8_codepage_index();
        // LINK prefetches would go to a scheduler that never runs here.
        set_prefetch_hook_for_tests([](const char *, const char *) {});
        started = true;
    }
    const unsigned flags = data[0];
    const char *html = reinterpret_cast<const char *>(data + 1);
    const char *end = html + size - 1;

    format_options options{};
    options.view_width = 80;
    options.document_codepage = flags & 1 ? utf8_codepage : 1;
    options.output_codepage = flags & 2 ? utf8_codepage : 1;
    options.document_kind = flags & 4 ? document_kind_plain_text : document_kind_html;
    options.frames = flags >> 4 & 1;
    options.auto_refresh = flags >> 5 & 1;
    options.tables = 1;
    const charset_map *map = options.document_codepage == options.output_codepage
                                 ? nullptr
                                 : charset_map_between(options.document_codepage, options.output_codepage);

    html_context context;
    begin_html_context(&context, &options, map);
    element_state *root = push_root_element();
    root->font_size = 3;
    root->width = 80;
    root->break_kind = 1;
    root->base_url = share_text("http://host/dir/page.html");
    set_element_protection(root, barrier);
    element_state *base = push_element();
    set_element_protection(base, unkillable);
    base->alignment = flags & 8 ? align_pre : align_left;

    html_parse_loop(html, end, count_text, count_break, answer_special, nullptr,
                    flags & 0x40 ? "\nRefresh: 3; url=next.html\r\n" : nullptr);
    if (!open_counts_consistent()) __builtin_trap();
    if (top_element() == stack_sentinel()) __builtin_trap();
    while (form_item *item = items) {
        items = item->next;
        free_form_item(item);
    }

    while (top_element() != base) pop_element(top_element());
    set_element_protection(base, unprotected);
    pop_element(base);
    end_html_context(&context);
    return 0;
}
