// Formatted documents: formatting one object's bytes for one set of format options, the choice of
// the document's code page, the refresh target, hyperlink lookup by position and the per-line index
// of entries. The renderer (renderer.cpp) fills the lines; the session code will keep the cache.
#include "html/document.h"

#include <algorithm>
#include <cstring>

#include "console/screen.h"
#include "core/codepages.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/strings.h"
#include "core/texts.h"
#include "html/elements_form.h"
#include "html/frames_head.h"
#include "html/parse_state.h"
#include "html/parser.h"
#include "html/renderer.h"
#include "html/search_index.h"
#include "html/shared_text.h"
#include "net/http_response.h"
#include "net/load_request.h"
#include "net/url.h"

namespace norvo {

namespace {

// A set bit in pooled means that piece is not this link's to free, so only pieces with a clear bit
// are released. The struct itself stays, since links live in one array; callers drop or overwrite
// the slot afterwards.
void free_link_strings(doc_link &l) {
    if (l.url && !(l.pooled & link_pooled_url)) mem_free(l.url);
    if (l.target && !(l.pooled & link_pooled_target)) mem_free(l.target);
    if (l.title && !(l.pooled & link_pooled_title)) mem_free(l.title);
    if (!(l.pooled & link_pooled_cells)) mem_free(l.cells.runs);
}

// The code page a field of the head names through a "charset" parameter (or, from_start, as a whole).
int page_in_fields(const char *head, const char *field, bool parameter) {
    // header_field_value gets position by address and each new search starts from it. A field that
    // names no known code page therefore does not end the search: with two Content-Type fields, an
    // unknown charset in the first still lets the second decide. The result is -1 only once no
    // further field is found.
    char *position = nullptr;
    const char *from = head;
    for (;;) {
        char *value = header_field_value(from, field, &position);
        if (!value) return -1;
        int page = -1;
        if (parameter) {
            if (char *charset = header_param_value(value, "charset", 0)) {
                page = find_codepage_by_name(charset);
                mem_free(charset);
            }
        } else {
            page = find_codepage_by_name(value);
        }
        mem_free(value);
        if (page >= 0) return page;
        // The rest of this field's line counts as the first line of the next search.
        from = position;
    }
}

} // namespace

// The zeroed block matters: the pointers that freeing and formatting test start as null, and the
// counts start at 0. The title is an empty string instead of null because both
// free_formatted_document and format_document release it without a test.
formatted_document *new_formatted_document(const format_options *options) {
    auto *d = static_cast<formatted_document *>(mem_calloc(sizeof(formatted_document)));
    copy_format_options(&d->options, options);
    d->title = mem_strdup("");
    return d;
}

// Releases what the document owns and then the document. A locked document is an internal error,
// so the lock has to be gone before the call.
void free_formatted_document(formatted_document *d) {
    if (d->locked) internal_error("trying to free locked formatted data");
    if (d->request) drop_load_request(&d->request);
    free_search_index(d);
    mem_free(d->title);
    if (d->url) mem_free(d->url);
    for (int i = 0; i < d->link_count; ++i) free_link_strings(d->links[i]);
    if (d->links) mem_free(d->links);
    // Only unpacked lines own a cell block of their own; packed ones are skipped here, and the
    // chunks are released after the line array.
    for (int i = 0; i < d->line_count; ++i)
        if (!line_is_packed(d->lines[i])) mem_free(d->lines[i].cells);
    if (d->lines) mem_free(d->lines);
    while (line_chunk *c = d->chunks) {
        d->chunks = c->next;
        mem_free(c);
    }
    if (d->line_first_link) mem_free(d->line_first_link);
    if (d->line_last_link) mem_free(d->line_last_link);
    while (part_rectangle *r = d->rectangles) {
        d->rectangles = r->next;
        mem_free(r);
    }
    while (form_item *f = d->form_items) {
        d->form_items = f->next;
        free_form_item(f);
    }
    // The next pointer is saved in the list head before the node goes, as in the other list loops
    // here.
    while (anchor_mark *a = d->anchors) {
        d->anchors = a->next;
        mem_free(a->name);
        mem_free(a);
    }
    if (d->refresh_url) mem_free(d->refresh_url);
    if (d->frameset) free_frameset_layout(d->frameset);
    // copy_format_options gave the document its own copy of this name, so it is released here and
    // not by whoever supplied the options.
    if (d->options.frame_name) mem_free(d->options.frame_name);
    mem_free(d);
}

// The plain assignment leaves both records pointing at one frame_name, so a copy replaces it and
// each side can free its own. Whatever name the target held before is overwritten without being
// freed; new_formatted_document passes a zeroed record.
void copy_format_options(format_options *to, const format_options *from) {
    *to = *from;
    if (from->frame_name) to->frame_name = mem_strdup(from->frame_name);
}

// Returns 1 when the two sets differ in a listed field or in the frame name. document_codepage is
// not in the lists: format_document writes it into the document's options as a result, so it has
// no say in whether two sets match.
int format_options_differ(const format_options *a, const format_options *b) {
    // Field by field: the record has padding that a byte comparison would read.
    const int x[] = {a->view_width,
                     a->view_height,
                     a->view_x,
                     a->view_y,
                     a->scrolling,
                     a->colour_mode,
                     a->output_codepage,
                     a->assumed_codepage,
                     a->hard_assume,
                     a->braille_markers,
                     a->tables,
                     a->frames,
                     a->break_long_lines,
                     a->images,
                     a->image_names,
                     a->margin,
                     a->unused_16,
                     a->document_kind,
                     a->numbered_links,
                     a->table_order,
                     a->auto_refresh,
                     a->text_colour,
                     a->background_colour,
                     a->link_colour,
                     a->font_size,
                     a->display_images,
                     a->image_scale,
                     a->bare_image_autoscale,
                     a->unused_29,
                     a->unused_30};
    // The entries are compared by index, so this list must name the same fields in the same order
    // as the one above, and a new option has to be added to both.
    const int y[] = {b->view_width,
                     b->view_height,
                     b->view_x,
                     b->view_y,
                     b->scrolling,
                     b->colour_mode,
                     b->output_codepage,
                     b->assumed_codepage,
                     b->hard_assume,
                     b->braille_markers,
                     b->tables,
                     b->frames,
                     b->break_long_lines,
                     b->images,
                     b->image_names,
                     b->margin,
                     b->unused_16,
                     b->document_kind,
                     b->numbered_links,
                     b->table_order,
                     b->auto_refresh,
                     b->text_colour,
                     b->background_colour,
                     b->link_colour,
                     b->font_size,
                     b->display_images,
                     b->image_scale,
                     b->bare_image_autoscale,
                     b->unused_29,
                     b->unused_30};
    for (std::size_t i = 0; i < sizeof x / sizeof *x; ++i)
        if (x[i] != y[i]) return 1;
    // With a null on either side the pointers themselves are compared: two nulls are equal, a null
    // and a name differ. Two names are compared without regard to case, so "Main" and "main" count
    // as the same frame.
    if (!a->frame_name || !b->frame_name) return a->frame_name != b->frame_name;
    return compare_nocase(a->frame_name, b->frame_name) != 0;
}

// Picks the page by falling back from one head field to the next and reports where it came from:
// source 0 is the head, 1 the assumed page because the head named none, 2 the assumed page
// although the head named one. For example, if the head names page 5 and the assumed page is 2,
// the result is page 5 with source 0, or page 2 with source 2 under hard_assume.
const charset_map *choose_document_codepage(const char *head, int output_page, int assumed_page, int *page,
                                            int *source, int hard_assume) {
    int found = head ? page_in_fields(head, "Content-Type", true) : -1;
    if (found < 0 && head) found = page_in_fields(head, "Content-Charset", false);
    if (found < 0 && head) found = page_in_fields(head, "Charset", false);
    if (hard_assume) {
        *page = assumed_page;
        *source = found < 0 ? 1 : 2;
    } else if (found >= 0) {
        *page = found;
        *source = 0;
    } else {
        *page = assumed_page;
        *source = 1;
    }
    return charset_map_between(*page, output_page);
}

// The first call wins; later ones change neither the address nor the delay. A null url means the
// document refreshes to its own address, and a relative one is resolved against it, so d->url has
// to be set before this.
void set_refresh_target(formatted_document *d, const char *url, int seconds) {
    if (d->has_refresh) return;
    d->has_refresh = 1;
    const char *base = d->url ? d->url : "";
    d->refresh_url = url ? resolve_url(base, url) : mem_strdup(base);
    d->refresh_delay = seconds;
}

// Relies on the index built by index_entries_by_line; without it, or outside the lines, there is
// no link.
doc_link *link_at_position(formatted_document *d, int column, int line) {
    if (line < 0 || line >= d->line_count || !d->line_first_link) return nullptr;
    doc_link *first = d->line_first_link[line];
    doc_link *last = d->line_last_link[line];
    if (!first) return nullptr;
    // The range from first to last is a stretch of the links array and can include links that have
    // no cell on this line, so each is tested for the exact cell. If several hold it, the one
    // earliest in the array is returned.
    for (doc_link *l = first; l <= last; ++l)
        if (link_has_cell(*l, column, line)) return l;
    return nullptr;
}

// Sorts the links by number, drops empty ones and records for each line the first and last link
// that reach it. The index holds pointers into d->links, so moving or reordering that array, or
// changing line_count, calls for building it again. An older index is released first, which makes
// repeated calls possible.
void index_entries_by_line(formatted_document *d) {
    // Entries are mostly made in number order already; the sort's buffer of half the entries is
    // then not needed.
    const auto by_number = [](const doc_link &a, const doc_link &b) { return a.number < b.number; };
    if (!std::is_sorted(d->links, d->links + d->link_count, by_number))
        std::stable_sort(d->links, d->links + d->link_count, by_number);
    if (d->line_first_link) mem_free(d->line_first_link);
    if (d->line_last_link) mem_free(d->line_last_link);
    d->line_first_link = mem_calloc_array<doc_link *>(static_cast<std::size_t>(d->line_count));
    d->line_last_link = mem_calloc_array<doc_link *>(static_cast<std::size_t>(d->line_count));
    // Entries without cells go first, so that the pointers stored below stay valid.
    if (!d->options.numbered_links) {
        // Survivors move down over the dropped ones in order. With five links of which the second
        // and fourth are empty, slots 0 to 2 are kept and link_count becomes 3; the stale copies
        // in slots 3 and 4 share pointers with live links and must not be freed. With numbered
        // links the empty entries stay in the array.
        int n = 0;
        for (int i = 0; i < d->link_count; ++i) {
            if (!d->links[i].cell_count) {
                free_link_strings(d->links[i]);
                continue;
            }
            d->links[n++] = d->links[i];
        }
        d->link_count = n;
    }
    for (int i = 0; i < d->link_count; ++i) {
        doc_link *l = &d->links[i];
        if (!l->cell_count) continue;
        // The runs need not be in line order, so the full span from lowest to highest line is
        // worked out. The link is entered on the lines between as well, even where it has no cell.
        int lo = l->cells.runs[0].y, hi = lo;
        for (const cell_run &r : link_runs(*l)) lo = std::min(lo, r.y), hi = std::max(hi, r.y);
        if (hi >= d->line_count || lo < 0) internal_error("link out of screen");
        for (int y = lo; y <= hi; ++y) {
            d->line_last_link[y] = l;
            if (!d->line_first_link[y]) d->line_first_link[y] = l;
        }
    }
}

doc_link *get_first_link(formatted_document *d, int view_line, int height) {
    doc_link *best = nullptr;
    for (int y = std::max(view_line, 0); y < view_line + height && y < d->line_count; ++y)
        if (doc_link *l = d->line_first_link ? d->line_first_link[y] : nullptr)
            if (!best || l < best) best = l;
    return best;
}

// The mirror of get_first_link: the highest pointer among the last links of the visible lines.
doc_link *get_last_link(formatted_document *d, int view_line, int height) {
    doc_link *best = nullptr;
    for (int y = std::max(view_line, 0); y < view_line + height && y < d->line_count; ++y)
        if (doc_link *l = d->line_last_link ? d->line_last_link[y] : nullptr)
            if (!best || l > best) best = l;
    return best;
}

void format_document(const char *url, const char *head, const char *start, const char *end,
                     formatted_document *d, int in_frame) {
    // This is a reference to the document's own options, so the code page stored through it below
    // stays with the document.
    format_options &o = d->options;
    if (d->url) mem_free(d->url);
    d->url = mem_strdup(url ? url : "");
    const bool plain = o.document_kind == document_kind_plain_text;

    // The given head goes into the buffer first and prescan_head then receives the buffer by
    // address. choose_document_codepage searches from the front, so a usable page in a field of
    // the given head is met before the same field in anything added behind it.
    char *head_text = str_new();
    int head_length = 0;
    if (head) str_append(&head_text, &head_length, head);
    char *title = nullptr;
    int pre_wrap = 0;
    prescan_head(start, end, &head_text, &head_length, &title, nullptr, nullptr, &pre_wrap);
    const int break_long_lines = o.break_long_lines || pre_wrap;

    const charset_map *map;
    if (o.document_kind == document_kind_image) {
        d->codepage = utf8_codepage;
        d->codepage_source = -1;
        map = charset_map_between(utf8_codepage, o.output_codepage);
    } else {
        map = choose_document_codepage(head_text, o.output_codepage, o.assumed_codepage, &d->codepage,
                                       &d->codepage_source, o.hard_assume);
    }
    o.document_codepage = d->codepage;

    mem_free(d->title);
    if (plain) {
        d->title = mem_strdup("");
    } else {
        // A borrowed copy that differs only in the document kind, so that the title is converted
        // as HTML whatever the document is. It shares frame_name with the original and must not be
        // released.
        format_options html = o;
        html.document_kind = document_kind_html;
        d->title = convert_with_map(map, title, static_cast<int>(std::strlen(title)), &html);
    }
    mem_free(title);

    // From here on the steps nest: context, rendering, root element, and they are undone in the
    // reverse order at the end. The renderer needs the root's colours, margins and alignment, so
    // these are filled in before format_html_part runs.
    html_context context;
    begin_html_context(&context, &o, map);
    begin_rendering(d);
    element_state *root = push_root_element();
    root->text_flags = plain ? text_fixed : 0;
    root->font_size = 3;
    root->foreground = o.text_colour;
    root->background = o.background_colour;
    root->link_colour = o.link_colour;
    root->base_url = share_text(d->url);
    root->base_target = share_text(o.frame_name);
    root->alignment = plain ? (break_long_lines ? align_pre_wrap : align_pre) : align_left;
    // Plain text has no margin and a frame gets at most 1. The last step caps it at half the
    // width: a margin of 8 in a view of 10 columns becomes 5, and a width of 0 or less gives 0.
    int margin = plain ? 0 : o.margin;
    if (in_frame && margin > 1) margin = 1;
    if (margin < 0) margin = 0;
    // The margin comes from the options (and a page's frame); keep it inside the width.
    if (margin > o.view_width / 2) margin = o.view_width > 0 ? o.view_width / 2 : 0;
    root->left_margin = root->right_margin = margin;
    root->width = o.view_width;
    root->definition_indent = o.margin;
    root->page_background = o.background_colour;
    root->wrap = break_long_lines;
    root->break_kind = 1;
    set_element_protection(root, barrier);

    format_part *part =
        format_html_part(start, end, root->alignment, margin, o.view_width, d, 0, 0, head_text, 1);
    // Only the part record goes; the formatted lines and links are held by the document.
    mem_free(part);
    mem_free(head_text);
    if (context.stopped) {
        // The page passed the document's bound: what was formatted stays, and an empty line and
        // a notice follow it.
        const int background8 = nearest_palette_colour(root->background, 8);
        const auto attribute = static_cast<unsigned char>(make_cell_attribute(
            readable_foreground(nearest_palette_colour(root->foreground, 16), background8), background8));
        // A temporary part on the stack lets set_doc_cell address the document with a row relative
        // to notice.y.
        format_part notice{};
        notice.document = d;
        int last = d->line_count;
        while (last > 0 && d->lines[last - 1].length == 0) --last;
        notice.y = last + 1;
        notice.background = attribute;
        const char *text = translate_text_to_codepage(text_document_too_large, o.output_codepage);
        for (int i = 0; text[i]; ++i)
            set_doc_cell(&notice, margin + i, 0, static_cast<unsigned char>(text[i]), attribute);
    }

    // Trailing empty lines go.
    while (d->line_count > 0 && d->lines[d->line_count - 1].length == 0) {
        // The count drops before the line is released, so the array never counts a line whose
        // cells are gone.
        doc_line &l = d->lines[--d->line_count];
        if (!line_is_packed(l)) mem_free(l.cells);
    }
    d->longest_line = 0;
    for (int i = 0; i < d->line_count; ++i) d->longest_line = std::max(d->longest_line, d->lines[i].length);
    // Gives back the spare room of the line array. With no lines left, the array and its capacity
    // stay as they are, and free_formatted_document releases it.
    if (d->line_count < d->line_capacity) {
        d->lines =
            d->line_count ? mem_realloc_array(d->lines, static_cast<std::size_t>(d->line_count)) : d->lines;
        if (d->line_count) d->line_capacity = d->line_count;
    }
    // The area outside the text gets the root's colours, the background reduced to 8 palette
    // colours and the foreground to 16, then adjusted against that background.
    const int background = nearest_palette_colour(root->background, 8);
    d->background = make_cell_attribute(
        readable_foreground(nearest_palette_colour(root->foreground, 16), background), background);
    // The root's protection is lifted before it is popped. After that only the sentinel may
    // remain; anything else means that pushes and pops did not balance during formatting.
    set_element_protection(root, unprotected);
    pop_element(root);
    if (top_element() != stack_sentinel()) internal_error("html stack not empty after operation");
    end_rendering();
    end_html_context(&context);
    // Comes last because the index has one entry per line and needs the final line_count. A link
    // still reaching a trimmed line would stop here with the internal error.
    index_entries_by_line(d);
}

// Builds an empty grid and hangs it into its parent's next slot or, without a parent, onto the
// document. The parent or document owns the result; the caller only fills it and must accept null
// when there is no place for it.
frameset_layout *create_frameset_layout(formatted_document *document, const frameset_description *f) {
    if (f->columns <= 0 || f->rows <= 0) internal_error("zero size of frameset");
    // A full parent has no slot for it: the caller gets no layout to fill.
    if (f->parent && f->parent->next_row >= f->parent->rows) return nullptr;
    // The product is taken in 64 bits because two int factors can overflow: 100000 by 100000 is
    // 10000000000. The bound is checked before the result is narrowed to int.
    const long long slots = static_cast<long long>(f->columns) * f->rows;
    if (slots > 59652321) fatal_block_too_large();
    auto *layout = static_cast<frameset_layout *>(mem_calloc(sizeof(frameset_layout)));
    layout->slot_count = static_cast<int>(slots);
    layout->columns = f->columns;
    layout->rows = f->rows;
    layout->slots = mem_calloc_array<frame_slot>(static_cast<std::size_t>(slots));
    for (int i = 0; i < layout->slot_count; ++i) {
        // Slots are stored row by row. With 3 columns, slot 7 is column 1 of row 2 and takes
        // column_sizes[1] and row_sizes[2].
        layout->slots[i].width = f->column_sizes[i % f->columns];
        layout->slots[i].height = f->row_sizes[i / f->columns];
        layout->slots[i].margin_width = layout->slots[i].margin_height = -1;
        layout->slots[i].scrolling = 2;
    }
    if (f->parent) {
        // The parent was found to have a free slot before anything was allocated, so this call
        // stores the layout and cannot free it, and the pointer returned below stays valid.
        add_frameset_slot(f->parent, layout, nullptr, nullptr, -1, -1, 2);
    } else if (!document->frameset) {
        document->frameset = layout;
    } else {
        // Only the first top-level frameset counts.
        free_frameset_layout(layout);
        return nullptr;
    }
    return layout;
}

// Fills the next free slot, left to right and then down. It takes over the nested layout, even
// when the grid is full and it is freed at once, while name and url are copied and remain the
// caller's. The width and height set at creation are left alone.
void add_frameset_slot(frameset_layout *layout, frameset_layout *nested, const char *name, const char *url,
                       int margin_width, int margin_height, int scrolling) {
    if (layout->next_row >= layout->rows) {
        // Beyond the last slot: ignored.
        if (nested) free_frameset_layout(nested);
        return;
    }
    frame_slot &slot = layout->slots[layout->next_row * layout->columns + layout->next_column];
    slot.nested = nested;
    slot.name = name ? mem_strdup(name) : nullptr;
    slot.url = url ? mem_strdup(url) : nullptr;
    slot.margin_width = margin_width;
    slot.margin_height = margin_height;
    slot.scrolling = static_cast<unsigned char>(scrolling);
    // In a grid of 3 columns and 2 rows, the slot after column 2 of row 0 is column 0 of row 1.
    // After the sixth slot next_row is 2, equal to rows, which is the full state tested at the top
    // and in create_frameset_layout.
    if (++layout->next_column == layout->columns) {
        layout->next_column = 0;
        ++layout->next_row;
    }
}

void add_frame_slot(const frame_description *f) {
    add_frameset_slot(f->layout, nullptr, f->name, f->url, f->margin_width, f->margin_height, f->scrolling);
}

// A deep copy that shares no memory with the source, so either can be freed first. The fill
// position is copied too, so a half-filled layout can be continued in the copy.
frameset_layout *copy_frameset_layout(const frameset_layout *layout) {
    auto *copy = static_cast<frameset_layout *>(mem_alloc(sizeof(frameset_layout)));
    *copy = *layout;
    copy->slots = mem_alloc_array<frame_slot>(static_cast<std::size_t>(layout->slot_count));
    for (int i = 0; i < layout->slot_count; ++i) {
        const frame_slot &s = layout->slots[i];
        // The assignment brings over sizes, margins and scrolling along with the source's
        // pointers; the next three lines replace those pointers, or both layouts would free the
        // same blocks.
        copy->slots[i] = s;
        copy->slots[i].name = s.name ? mem_strdup(s.name) : nullptr;
        copy->slots[i].url = s.url ? mem_strdup(s.url) : nullptr;
        copy->slots[i].nested = s.nested ? copy_frameset_layout(s.nested) : nullptr;
    }
    return copy;
}

// Frees nested layouts first, by recursion. Slots never filled are fine, since creation zeroed
// their pointers. Whoever holds a pointer to this layout, such as a parent slot or the document,
// must drop it.
void free_frameset_layout(frameset_layout *layout) {
    for (int i = 0; i < layout->slot_count; ++i) {
        frame_slot &s = layout->slots[i];
        if (s.nested) free_frameset_layout(s.nested);
        if (s.name) mem_free(s.name);
        if (s.url) mem_free(s.url);
    }
    mem_free(layout->slots);
    mem_free(layout);
}

namespace {
int (*format_cache_shrinker)(int) = nullptr;
unsigned long (*format_cache_info)(int) = nullptr;
} // namespace

// Either function may be null, which brings back the defaults: formatted_info then answers 0 and
// the shrinker reports shrink_now_empty.
void set_format_cache_functions(int (*shrink)(int request), unsigned long (*info)(int type)) {
    format_cache_shrinker = shrink;
    format_cache_info = info;
}

// Only types 2 and 3 are accepted, and this is checked even while no function is set.
unsigned long formatted_info(int type) {
    if (type != 2 && type != 3) internal_error("formatted_info: bad request");
    return format_cache_info ? format_cache_info(type) : 0;
}

// A fixed function to register, which looks up the current shrinker at each call. The real one can
// thus be set or replaced before or after register_format_cache.
static int format_cache_upcall(int request) {
    return format_cache_shrinker ? format_cache_shrinker(request) : shrink_now_empty;
}

void register_format_cache() {
    register_cache_shrinker(format_cache_upcall, 1, "format");
}

} // namespace norvo
