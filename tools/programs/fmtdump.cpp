// Formats an HTML or text file with explicit format options and prints what the formatter made of
// it: every line (the internal no-break byte 1 shown as '`'), a per-line attribute map, the
// hyperlink entries with their cells, anchors, form items, the title and the code page with where it
// came from. The golden tests of the formatter read this output.
//
//   fmtdump FILE [-width N] [-height N] [-margin N] [-codepage PAGE] [-assume PAGE] [-hard-assume]
//           [-plain] [-numbered-links] [-braille] [-tables] [-frames] [-break-long-lines]
//           [-auto-refresh] [-colours] [-colour-level N] [-images] [-image-names] [-table-order]
//           [-ascii-frames] [-url URL] [-head TEXT] [-search] [-map NAME]
// -ascii-frames prints frame cells as the ASCII substitutes a terminal without box characters shows.
//
// With -map the image-map menu of the MAP with that name ("" for the first) is printed instead of
// the formatted document: one row a line, or "map: none".
//
// LINK prefetches are printed ("prefetch URL referer URL") before the formatted document.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/screen.h"
#include "core/codepages.h"
#include "core/format_options.h"
#include "core/memory.h"
#include "dialogs/menu.h"
#include "dialogs/message_box.h"
#include "html/document.h"
#include "html/elements_form.h"
#include "html/frames_head.h"
#include "html/image_map.h"
#include "html/search_index.h"
#include "html/table_layout.h"

namespace {

using namespace norvo;

// Names the numeric codepage_source of a document; whatever is not 0, 1 or 2 prints as "fixed".
const char *source_name(int source) {
    switch (source) {
    case 0:
        return "named";
    case 1:
        return "assumed";
    case 2:
        return "assumed although named";
    default:
        return "fixed";
    }
}

// An unknown name ends the program with code 3, as the other argument errors do; a file that can't
// be opened gives 1 instead.
int page_argument(const char *name) {
    const int page = find_codepage_by_name(name);
    if (page < 0) {
        std::fprintf(stderr, "fmtdump: unknown code page %s\n", name);
        std::exit(3);
    }
    return page;
}

// Reads in binary mode and appends by count, so line ends and zero bytes reach the formatter as
// they are in the file. An empty file gives an empty string.
std::string read_file(const char *path) {
    std::FILE *f = std::fopen(path, "rb");
    if (!f) {
        std::perror(path);
        std::exit(1);
    }
    std::string bytes;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

// Set by -ascii-frames and read by print_line. It changes only the printed characters; the
// attribute map still shows the frame bit.
bool ascii_frames = false;

// Reads cells through line_char and line_attribute, so packed and unpacked lines print alike
// except for the "(packed)" mark.
void print_line(const doc_line &l, int index) {
    std::printf("%4d |", index);
    for (int x = 0; x < l.length; ++x) {
        // Unsigned, so that bytes from 0x80 up compare properly with the frame range 0xb0 to 0xdf.
        // The substitute table starts at 0xb0: the cell 0xc4 takes entry 20.
        unsigned char c = line_char(l, x);
        // Frame cells (attribute bit 0x80) as the terminal shows them without box characters.
        if (ascii_frames && (line_attribute(l, x) & 0x80) && c >= 0xb0 && c < 0xe0)
            c = static_cast<unsigned char>(ascii_frame_substitutes[c - 0xb0]);
        std::putchar(c == 1 ? '`' : c);
    }
    std::printf("|\n     attrs%s:", line_is_packed(l) ? " (packed)" : "");
    // Run-length form of the attributes: four cells with 07 07 07 0f print as "07*3 0f*1". Since n
    // starts at 1, x moves on in every round; an empty line prints no runs.
    for (int x = 0; x < l.length;) {
        const unsigned char a = line_attribute(l, x);
        int n = 1;
        while (x + n < l.length && line_attribute(l, x + n) == a) ++n;
        std::printf(" %02x*%d", a, n);
        x += n;
    }
    std::printf("\n");
}

// LINK prefetches are printed, never fetched.
void print_prefetch(const char *url, const char *referer) {
    std::printf("prefetch %s referer %s\n", url, referer);
}

// Leaves out the label as well when the text is null or empty, so the output doesn't tell those
// two cases apart.
void print_optional(const char *label, const char *text) {
    if (text && *text) std::printf(" %s %s", label, text);
}

// Prints one row a line up to the entry with null text and descends into submenus. The width 2 *
// depth applied to an empty string makes the indentation.
void print_menu(const menu_entry *rows, int depth) {
    for (const menu_entry *row = rows; row->text; ++row) {
        std::printf("  menu%*s %s", 2 * depth, "", row->text);
        // The row's function decides what item_data means: with open_select_menu it points to the
        // rows of a submenu, otherwise it is an option index stored in the pointer itself. Testing
        // the function first keeps an index from being followed as an address.
        if (row->function == open_select_menu) {
            std::printf(" >\n");
            print_menu(static_cast<const menu_entry *>(row->item_data), depth + 1);
        } else {
            // The cast goes through intptr_t because the pointer holds a small number. A non-zero
            // second byte of hotkey_text adds the "(content)" mark.
            std::printf(" = option %d%s\n", static_cast<int>(reinterpret_cast<std::intptr_t>(row->item_data)),
                        row->hotkey_text[1] ? " (content)" : "");
        }
    }
}

// Every field the formatter fills; sizes only where the type has them, the maximum length only
// when the page gave one.
void print_form_item(const form_item *f) {
    std::printf("form item %d: type %d default %s\n", f->sequence_number, f->type,
                f->default_value ? f->default_value : "(none)");
    std::printf("  form %d position %d source %d method %d action %s", f->form_number, f->position,
                f->source_position, f->method, f->action ? f->action : "(none)");
    print_optional("target", f->target);
    print_optional("name", f->name);
    print_optional("form-name", f->form_name);
    print_optional("onsubmit", f->onsubmit);
    print_optional("alt", f->alt);
    std::printf(" state %d checked %d", f->state, f->checked);
    if (f->size) std::printf(" size %d", f->size);
    if (f->type == control_textarea) std::printf(" cols %d rows %d wrap %d", f->columns, f->rows, f->wrap);
    if (f->maximum_length != no_maximum_length) std::printf(" maxlength %d", f->maximum_length);
    std::printf("\n");
    // option_values and option_labels are parallel arrays of option_count entries; with a count of
    // zero nothing is printed.
    for (int i = 0; i < f->option_count; ++i)
        std::printf("  option %d: value %s label %s\n", i, f->option_values[i], f->option_labels[i]);
    if (f->option_menu) print_menu(f->option_menu, 0);
}

// Walks the frame tree depth first. At depth 0 the frameset line starts in column 0, its slots in
// column 2 and a nested frameset in column 4, hence the depth + 2 in the recursive call.
void print_frameset(const frameset_layout *layout, int depth) {
    std::printf("%*sframeset %dx%d\n", 2 * depth, "", layout->columns, layout->rows);
    for (int i = 0; i < layout->slot_count; ++i) {
        const frame_slot &s = layout->slots[i];
        std::printf("%*s  slot %d: %dx%d", 2 * depth, "", i, s.width, s.height);
        // A slot with a nested layout is finished after the recursion; its own url, name and
        // margins are not printed.
        if (s.nested) {
            std::printf("\n");
            print_frameset(s.nested, depth + 2);
            continue;
        }
        if (s.url) std::printf(" url %s", s.url);
        if (s.name) std::printf(" name %s", s.name);
        if (s.url) std::printf(" margins %d,%d scrolling %d", s.margin_width, s.margin_height, s.scrolling);
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fmtdump FILE [options]\n");
        return 3;
    }
    init_utf8_codepage_index();
    // Zero initialisation leaves every feature off, so tables, frames, images and the rest take
    // effect only when asked for by an option.
    format_options o{};
    o.view_width = 80;
    o.view_height = 25;
    o.output_codepage = find_codepage_by_name("ISO-8859-1");
    // Copied once, before the options are read: -codepage alone changes the output page and leaves
    // the assumed page at ISO-8859-1.
    o.assumed_codepage = o.output_codepage;
    o.text_colour = 0xaaaaaa;
    o.link_colour = 0xffffff;
    const char *url = "file:///fmtdump";
    std::string head;
    bool search = false;
    // Null means that -map was not given. The empty string is a valid name, so the later test is
    // on the pointer and not on the text.
    const char *map_name = nullptr;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it: for "-width 40" at index 2 it returns
        // argv[3] and the loop goes on at 4. The value is taken as it stands, even if it begins
        // with a dash.
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "fmtdump: %s needs a value\n", argv[i]);
                std::exit(3);
            }
            return argv[++i];
        };
        // Options apply from left to right and the last setting stands; -colours and -colour-level
        // both write colour_mode. Text that isn't a number becomes 0 through atoi. For -head a
        // status line is put before TEXT and a line end after it, while an empty head is later
        // passed on as null.
        if (a == "-width")
            o.view_width = std::atoi(value());
        else if (a == "-height")
            o.view_height = std::atoi(value());
        else if (a == "-margin")
            o.margin = std::atoi(value());
        else if (a == "-codepage")
            o.output_codepage = page_argument(value());
        else if (a == "-assume")
            o.assumed_codepage = page_argument(value());
        else if (a == "-hard-assume")
            o.hard_assume = 1;
        else if (a == "-plain")
            o.document_kind = document_kind_plain_text;
        else if (a == "-numbered-links")
            o.numbered_links = 1;
        else if (a == "-braille")
            o.braille_markers = 1;
        else if (a == "-tables")
            o.tables = 1;
        else if (a == "-frames")
            o.frames = 1;
        else if (a == "-break-long-lines")
            o.break_long_lines = 1;
        else if (a == "-auto-refresh")
            o.auto_refresh = 1;
        else if (a == "-colours")
            o.colour_mode = 1;
        else if (a == "-colour-level")
            o.colour_mode = std::atoi(value());
        else if (a == "-images")
            o.images = 1;
        else if (a == "-image-names")
            o.image_names = 1;
        else if (a == "-table-order")
            o.table_order = 1;
        else if (a == "-ascii-frames")
            ascii_frames = true;
        else if (a == "-url")
            url = value();
        else if (a == "-head")
            head = std::string("HTTP/1.1 200 OK\r\n") + value() + "\r\n";
        else if (a == "-search")
            search = true;
        else if (a == "-map")
            map_name = value();
        else {
            std::fprintf(stderr, "fmtdump: unknown option %s\n", argv[i]);
            return 3;
        }
    }
    // Read only after all options are parsed, so a bad option is reported even if the file is
    // missing. The string must outlive the calls below, which get pointers to its start and end.
    const std::string bytes = read_file(argv[1]);
    // Must be set before any formatting, as the prefetches are reported from within it; that is
    // also why they come out before the title.
    set_prefetch_hook_for_tests(print_prefetch);
    if (map_name) {
        menu_entry *rows;
        pointer_list *pointers;
        const map_codepage_settings pages{.assumed_page = o.assumed_codepage,
                                          .hard_assume = o.hard_assume,
                                          .output_page = o.output_codepage};
        // A non-zero result means that there is no such map, and rows and pointers are then left
        // unread.
        if (image_map_menu(head.empty() ? nullptr : head.c_str(), bytes.data(), bytes.data() + bytes.size(),
                           map_name, &rows, &pointers, url, "", pages)) {
            std::printf("map: none\n");
        } else {
            for (int i = 0; rows[i].text; ++i) {
                // Each row carries its area in item_data. The url and onclick are tested for null,
                // the target for being empty.
                const auto *area = static_cast<const map_area *>(rows[i].item_data);
                std::printf("map row %d: %s", i, rows[i].text);
                if (area->url) std::printf(" url %s", area->url);
                if (*area->target) std::printf(" target %s", area->target);
                if (area->onclick) std::printf(" onclick %s", area->onclick);
                std::printf("\n");
            }
            // Comes after the last use of rows, which is not released separately.
            free_pointer_list(pointers);
        }
        free_charset_maps();
        return 0;
    }
    // The document is given the address of o, which lives until main returns and so outlasts it.
    formatted_document *d = new_formatted_document(&o);
    format_document(url, head.empty() ? nullptr : head.c_str(), bytes.data(), bytes.data() + bytes.size(), d,
                    0);

    std::printf("title: %s\n", d->title);
    std::printf("codepage: %s (%s)\n", codepage_display_name(d->codepage), source_name(d->codepage_source));
    std::printf("lines: %d, longest %d\n", d->line_count, d->longest_line);
    for (int y = 0; y < d->line_count; ++y) print_line(d->lines[y], y);
    for (int i = 0; i < d->link_count; ++i) {
        const doc_link &l = d->links[i];
        std::printf("link %d: kind %d number %d", i, l.kind, l.number);
        if (l.url) std::printf(" url %s", l.url);
        if (l.target && *l.target) std::printf(" target %s", l.target);
        if (l.title) std::printf(" title %s", l.title);
        std::printf(" cells");
        // Joins neighbouring cells of a row into ranges. The cells 5,2 6,2 7,2 0,3 print as "5-7,2
        // 0,3": a run ends where y changes or x is not exactly one further. A link without cells
        // prints just the word "cells".
        for (int c = 0; c < l.cell_count;) {
            int n = 1;
            while (c + n < l.cell_count && l.cells[c + n].y == l.cells[c].y &&
                   l.cells[c + n].x == l.cells[c].x + n)
                ++n;
            if (n == 1)
                std::printf(" %d,%d", l.cells[c].x, l.cells[c].y);
            else
                std::printf(" %d-%d,%d", l.cells[c].x, l.cells[c].x + n - 1, l.cells[c].y);
            c += n;
        }
        std::printf("\n");
    }
    // Anchors and form items are kept newest first; print them in document order.
    int anchors = 0;
    // The list is linked one way only, so it is counted first and then walked from the head again
    // for each anchor. With three anchors, k = 2 reaches the oldest, which is printed first.
    for (anchor_mark *a = d->anchors; a; a = a->next) ++anchors;
    for (int k = anchors - 1; k >= 0; --k) {
        anchor_mark *a = d->anchors;
        for (int j = 0; j < k; ++j) a = a->next;
        std::printf("anchor %s at %d,%d\n", a->name, a->column, a->line);
    }
    // Form items are kept newest first: print them in document order.
    std::vector<const form_item *> items;
    // Collects pointers only, to go through them backwards; they are valid until the document is
    // freed.
    for (const form_item *f = d->form_items; f; f = f->next) items.push_back(f);
    for (auto f = items.rbegin(); f != items.rend(); ++f) print_form_item(*f);
    if (d->frameset) print_frameset(d->frameset, 0);
    if (d->has_refresh) std::printf("refresh: %s after %d s\n", d->refresh_url, d->refresh_delay);
    if (search) {
        // A non-zero result means failure, and the search fields are then not read. Without
        // -search the index is not requested here at all.
        if (get_search_data(d)) {
            std::printf("search: out of memory\n");
        } else {
            // Printed by its stored length, not up to a terminating zero.
            std::printf("search text: %.*s\n", d->search_text_length, d->search_text);
            for (int i = 0; i < d->search_entry_count; ++i) {
                const search_entry &e = d->search_entries[i];
                std::printf("search entry %d: offset %d at %d,%d cells %d characters %d\n", i, e.offset,
                            e.column, e.line, e.cells, e.characters);
            }
        }
    }
    // Printed only when the count is not zero, so output without mismatches has no such line.
    if (table_measure_mismatches()) std::printf("measure mismatches: %d\n", table_measure_mismatches());
    free_formatted_document(d);
    free_charset_maps();
    return 0;
}
