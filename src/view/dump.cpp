// The dump writer: the lines of a formatted document as characters, frame characters as their ASCII
// substitutes; the list of numbered entries is still to come (only URLs are listed so far).
#include "view/dump.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/screen.h"
#include "core/format_options.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/strings.h"
#include "core/texts.h"
#include "html/document.h"
#include "net/load_request.h"
#include "net/states.h"
#include "view/document_view.h"

namespace norvo {

namespace {

constexpr int dump_buffer_size = 65536;

int write_out(int fd, const char *bytes, int n) {
    if (n <= 0) return 0;
    errno = 0;
    const int written = write_fully(fd, bytes, n);
    if (written < 0) return state_from_errno(errno);
    if (written != n) return state_socket_write_error;
    return 0;
}

} // namespace

int dump_document(formatted_document *d, int fd) {
    char *buffer = static_cast<char *>(mem_alloc(dump_buffer_size));
    int used = 0, result = 0;
    for (int y = 0; y < d->line_count && !result; ++y) {
        const doc_line &l = d->lines[y];
        for (int x = 0; x <= l.length && !result; ++x) {
            unsigned char c = '\n';
            if (x < l.length) {
                c = line_char(l, x);
                const unsigned char attribute = line_attribute(l, x);
                if (c == 1) c = ' ';
                if (c >= 0xB0 && c <= 0xDF && (attribute & attribute_frame))
                    c = static_cast<unsigned char>(ascii_frame_substitutes[c - 0xB0]);
            }
            buffer[used++] = static_cast<char>(c);
            if (used > dump_buffer_size - 8) {
                result = write_out(fd, buffer, used);
                used = 0;
            }
        }
    }
    if (!result) result = write_out(fd, buffer, used);
    mem_free(buffer);
    if (result || !d->options.numbered_links || !d->link_count) return result;
    result = write_out(fd, "\nLinks:\n", 8);
    for (int i = 0; i < d->link_count && !result; ++i) {
        const doc_link &l = d->links[i];
        char number[24];
        std::snprintf(number, sizeof number, "%d. ", i + 1);
        const char *what = l.url ? l.url : "";
        const std::size_t n = std::strlen(number) + std::strlen(what) + 1;
        char *line = static_cast<char *>(mem_alloc(checked_sum_size(n, 1)));
        std::snprintf(line, n + 1, "%s%s\n", number, what);
        result = write_out(fd, line, static_cast<int>(n));
        mem_free(line);
    }
    return result;
}

int dump_loaded_object(load_request *request, int fd) {
    if (!request->data_object) return 0;
    document_view *view = create_document_view(nullptr, nullptr);
    const html_option_values &h = html_options;
    format_options o{};
    o.view_width = dump_width;
    o.view_height = 25;
    o.output_codepage = command_line_charset();
    o.assumed_codepage = h.html_assume_codepage;
    o.hard_assume = h.html_hard_assume;
    o.tables = h.html_tables;
    o.break_long_lines = h.html_break_long_lines;
    o.images = h.html_images;
    o.image_names = h.html_image_names;
    o.margin = h.html_margin;
    o.numbered_links = h.html_numbered_links;
    o.table_order = h.html_table_order;
    o.auto_refresh = h.html_auto_refresh;
    o.font_size = h.html_font_size;
    o.display_images = h.html_display_images;
    o.image_scale = h.html_image_scale;
    o.bare_image_autoscale = h.html_bare_image_autoscale;
    o.text_colour = 0xaaaaaa;
    o.background_colour = 0x000000;
    o.link_colour = 0x0000ff;
    // The object's own kind: a text/plain object is dumped as text, not as HTML.
    o.document_kind = request_document_kind(request);
    if (!differs_nocase_n(request->current_url, "file://", 7) && !h.html_hard_assume)
        o.assumed_codepage = command_line_charset();
    int reused = 0, result = 0;
    if (formatted_document *d = request_formatting(view, request, request->current_url, &o, &reused, 0))
        result = dump_document(d, fd);
    release_document_view(view);
    free_document_view(view);
    return result;
}

} // namespace norvo
