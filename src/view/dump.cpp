// The dump writer.
#include "view/dump.h"

#include <cerrno>

#include "console/screen.h"
#include "core/codepages.h"
#include "core/format_options.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/strings.h"
#include "core/texts.h"
#include "html/document.h"
#include "html/elements_form.h"
#include "net/load_request.h"
#include "net/states.h"
#include "view/document_view.h"

namespace norvo {

namespace {

// Writes a formatted document to a descriptor as plain text, one output line per document line,
// followed by a numbered list of its entries if the document was formatted with numbered links.
// dump_document gathers the cells in a heap buffer and flushes it through write_state, which turns
// a failed or short write into a state code; the first nonzero code ends the output and is
// returned. dump_loaded_object sits in front of that step: it fills in the format options, formats
// the request's object in a view without a session, dumps the result and then frees the view.
constexpr int dump_buffer_size = 65536;
// The buffer is written out once it holds more than this, well before it can overflow.
constexpr int dump_flush_level = 65528;

// errno is cleared first, so after a negative result it tells about this write and not an earlier
// call. A count of 0 or less succeeds without writing, which lets dump_document's final flush run
// on an empty buffer.
int write_state(int fd, const void *bytes, int n) {
    if (n <= 0) return 0;
    errno = 0;
    const int written = write_fully(fd, bytes, n);
    if (written < 0) return state_from_errno(errno);
    if (written != n) return state_socket_write_error;
    return 0;
}

// Bytes 0xB0 to 0xDF count as frame characters only if the cell has the frame attribute: 0xC4 then
// picks entry 0x14 of the ASCII table. Without the attribute the same byte is page text and passes
// unchanged.
unsigned char dump_byte(unsigned char c, unsigned char attribute) {
    if (c == 1) return ' ';
    if (c >= 0xB0 && c <= 0xDF && (attribute & attribute_frame))
        return static_cast<unsigned char>(ascii_frame_substitutes[c - 0xB0]);
    return c;
}

// An unlisted type gives an empty string, not null, so describe_entry can append the result
// without a check.
const char *control_type_name(int type) {
    switch (type) {
    case 6:
        return "Radio button";
    case 5:
        return "Checkbox";
    case 7:
        return "Select field";
    case 1:
        return "Text field";
    case 4:
        return "Text area";
    case 3:
        return "File upload";
    case 2:
        return "Password field";
    default:
        return "";
    }
}

// Page text in the list goes to a terminal: a control character in it (C0, DEL or C1) could retitle,
// clear or query the terminal. URLs get such characters as %XX, names and values as '.'. In UTF-8
// output the C1 controls are the sequences C2 80 to C2 9F; in any other page the bytes 0x80 to 0x9F.
enum class control_form { percent, dot };

// With utf8 set, the pair C2 85 is one unit: it becomes "%C2%85" in percent form but a single '.'
// in dot form. Looking at p[1] stays inside the string, because after a final C2 it finds the
// terminating zero, which is out of the range, and the C2 is copied as it is.
void append_safe(char **line, int *length, const char *text, control_form form, bool utf8) {
    static constexpr char hex[] = "0123456789ABCDEF";
    auto mark = [&](const unsigned char *bytes, int n) {
        if (form == control_form::dot) return str_append_char(line, length, '.');
        for (int i = 0; i < n; ++i) {
            str_append_char(line, length, '%');
            str_append_char(line, length, static_cast<unsigned char>(hex[bytes[i] >> 4]));
            str_append_char(line, length, static_cast<unsigned char>(hex[bytes[i] & 15]));
        }
    };
    for (auto p = reinterpret_cast<const unsigned char *>(text); *p;) {
        const unsigned char c = *p;
        if (c < 0x20 || c == 0x7f || (!utf8 && c >= 0x80 && c <= 0x9f)) {
            mark(p, 1);
            ++p;
        } else if (utf8 && c == 0xc2 && p[1] >= 0x80 && p[1] <= 0x9f) {
            mark(p, 2);
            p += 2;
        } else {
            str_append_char(line, length, c);
            ++p;
        }
    }
}

// What the list says of an entry after its number.
void describe_entry(char **line, int *length, const doc_link &link, bool utf8) {
    auto url = [&](const char *text) { append_safe(line, length, text, control_form::percent, utf8); };
    auto text = [&](const char *t) { append_safe(line, length, t, control_form::dot, utf8); };
    // The order decides: a URL wins over a title, and a title over the form.
    if (link.url) {
        url(link.url);
        return;
    }
    // An image entry keeps its picture's URL as the title.
    if (link.title) {
        str_append(line, length, "Image: ");
        str_append(line, length, link.title);
        return;
    }
    const form_item *form = link.form;
    if (!form) return;
    if (link.kind == link_button) {
        // A button without an action is listed as plain "Button", so url is not called with a null
        // action below.
        if (form->type == 10)
            str_append(line, length, "Reset form");
        else if (form->type == 12 || !form->action)
            str_append(line, length, "Button");
        else {
            str_append(line, length, form->method == 0 ? "Submit form: " : "Post form: ");
            url(form->action);
        }
        return;
    }
    // A hyperlink with neither URL nor title gets no description even if it has a form; its line
    // is just the number.
    if (link.kind == link_hyperlink) return;
    str_append(line, length, control_type_name(form->type));
    if (form->name && *form->name) {
        str_append(line, length, ", Name ");
        text(form->name);
    }
    // The value shown is the declared default_value, not what the user has set in a view.
    if ((form->type == 5 || form->type == 6) && form->default_value && *form->default_value) {
        str_append(line, length, ", Value ");
        text(form->default_value);
    }
}

int write_entry_list(formatted_document *document, int fd) {
    if (!document->options.numbered_links || document->link_count <= 0) return 0;
    static constexpr char heading[] = "\nLinks:\n";
    if (int r = write_state(fd, heading, sizeof heading - 1)) return r;
    for (int i = 0; i < document->link_count; ++i) {
        char *line = str_new();
        int length = 0;
        str_append_number(&line, &length, i + 1);
        str_append(&line, &length, ". ");
        describe_entry(&line, &length, document->links[i],
                       document->options.output_codepage == utf8_codepage);
        str_append_char(&line, &length, '\n');
        // The line is freed before the result is looked at, so an early return on a failed write
        // does not leak it.
        const int r = write_state(fd, line, length);
        mem_free(line);
        if (r) return r;
    }
    return 0;
}

} // namespace

int dump_document(formatted_document *document, int fd) {
    auto *buffer = static_cast<unsigned char *>(mem_alloc(dump_buffer_size));
    int used = 0;
    int result = 0;
    for (int y = 0; y < document->line_count && !result; ++y) {
        const doc_line &line = document->lines[y];
        // x runs one step past the last cell, and that step emits the newline. An empty line
        // therefore still gives one '\n', and no cell beyond the end is read.
        for (int x = 0; x <= line.length; ++x) {
            buffer[used++] = x == line.length ? '\n' : dump_byte(line_char(line, x), line_attribute(line, x));
            // One byte is added between two checks, so used reaches 65529 at most and stays within
            // the 65536 bytes.
            if (used > dump_flush_level) {
                result = write_state(fd, buffer, used);
                used = 0;
                if (result) break;
            }
        }
    }
    if (!result) result = write_state(fd, buffer, used);
    mem_free(buffer);
    if (result) return result;
    return write_entry_list(document, fd);
}

// The result is also 0 if formatting gives no document, so 0 alone does not prove that something
// was written.
int dump_loaded_object(load_request *request, int fd) {
    if (!request->data_object) return 0;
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
    o.link_colour = 0xffffff;
    // The object's own kind: a text/plain object is dumped as text, not as HTML.
    o.document_kind = request_document_kind(request);
    if (!differs_nocase_n(request->current_url, "file://", 7) && !h.html_hard_assume)
        o.assumed_codepage = command_line_charset();
    document_view *view = create_document_view(nullptr, nullptr);
    int reused = 0, result = 0;
    if (formatted_document *d = request_formatting(view, request, request->current_url, &o, &reused, 1))
        result = dump_document(d, fd);
    // Frees the document too: a view without a session keeps no cache.
    free_document_view(view);
    return result;
}

} // namespace norvo
