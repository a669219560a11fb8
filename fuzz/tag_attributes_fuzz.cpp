// libFuzzer target for the tag scanner and the attribute readers, without the parse loop: the input
// (after a first byte that picks the document's code page, as in html_parse_fuzz, whose seeds it
// shares) is scanned for tags, and every tag is read with each reader. Values are decoded from the
// document's bytes; a number must stay in its range.
#include <cstddef>
#include <cstdint>

#include "core/codepages.h"
#include "core/format_options.h"
#include "core/memory.h"
#include "html/parse_state.h"
#include "html/parser.h"
#include "html/shared_text.h"
#include "html/tokenizer.h"

using namespace norvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (!size) return 0;
    static bool started = false;
    if (!started) {
        init_utf8_codepage_index();
        started = true;
    }
    const char *html = reinterpret_cast<const char *>(data + 1);
    const char *end = html + size - 1;

    // The readers decode references in the document's code page and resolve URLs against the root's
    // base, so they run inside a context with a root element, as during a parse.
    format_options options{};
    options.view_width = 80;
    options.document_codepage = data[0] & 1 ? utf8_codepage : 1;
    options.output_codepage = options.document_codepage;
    options.document_kind = document_kind_html;
    html_context context;
    begin_html_context(&context, &options, nullptr);
    element_state *root = push_root_element();
    root->base_url = share_text("http://host/dir/page.html");
    set_element_protection(root, barrier);

    for (const char *p = html; p < end; ++p) {
        const char *name, *attributes, *tag_end;
        int length;
        if (*p != '<' || scan_tag(p, end, &name, &length, &attributes, &tag_end)) continue;
        if (tag_end <= p || tag_end > end || attributes < name || attributes > tag_end) __builtin_trap();
        for (const char *attribute : {"href", "id", "style", "x"}) {
            if (char *v = tag_attribute_value(attributes, attribute)) mem_free(v);
            if (char *v = url_attribute_value(attributes, attribute)) mem_free(v);
            const int n = number_attribute(attributes, attribute);
            if (n < -1 || n > 10000) __builtin_trap();
            (void)width_attribute(attributes, attribute, 1);
            (void)has_attribute(attributes, attribute);
        }
        if (char *v = text_attribute_value(attributes)) mem_free(v);
        p = tag_end - 1;
    }

    end_html_context(&context);
    return 0;
}
