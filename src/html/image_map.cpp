// Image-map menus: the MAP element named by the fragment is found by scanning the source's tags; each
// AREA and A inside it becomes a row labelled by its "alt" or its text (converted from the
// document's code page), else its URL. A hashed set of (URL, target, onclick) drops repeated rows.
#include "html/image_map.h"

#include <cstdint>
#include <cstring>

#include "core/codepages.h"
#include "core/format_options.h"
#include "core/memory.h"
#include "core/strings.h"
#include "dialogs/message_box.h"
#include "html/document.h"
#include "html/frames_head.h"
#include "html/tokenizer.h"
#include "net/url.h"

namespace norvo {

namespace {

// Turns one MAP of a document's source into a menu. image_map_menu picks the code page for the
// labels, looks for the MAP tag, then reads on from there and builds a map_area for each AREA or A
// tag until the closing tag. Areas and strings go into the pointer list as they are made, and a
// row's text and item data point into its area, so rows must not outlive that list. The area_set
// stores row indexes instead of pointers, so the areas array must hold an entry before set_insert
// is called for it.
void ignore_area(terminal *, void *, void *) {}
menu_function area_function = ignore_area;

// The name points into the source and has no NUL, so the length is compared first and the bytes
// after it are never read.
bool tag_named(const char *name, int length, const char *want) {
    const std::size_t n = std::strlen(want);
    return static_cast<std::size_t>(length) == n && !differs_nocase_n(name, want, n);
}

// Calls are chained: the result for one string is the starting value for the next, so one hash
// covers several fields in order.
std::uint64_t text_hash(std::uint64_t h, const char *text) {
    // FNV-1a; a null string hashes apart from the empty one.
    if (!text) return (h ^ 0xff) * 1099511628211ULL;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
        h = (h ^ *p) * 1099511628211ULL;
    // The end mark uses a bit no byte can set, so that "ab" then "c" hashes apart from "a" then
    // "bc".
    return (h ^ 0x100) * 1099511628211ULL;
}

// Must cover the same fields as same_area: with a field more, two equal areas could start at
// different slots and the repeat would be missed.
std::uint64_t area_hash(const map_area *a) {
    return text_hash(text_hash(text_hash(14695981039346656037ULL, a->url), a->target), a->onclick);
}

// The areas that made rows, in an open-addressing table of row indexes (-1 free).
struct area_set {
    // Null until the first insertion.
    int *slots;
    int capacity; // a power of two, kept at most half full
    int used;
};

bool same_area(const map_area *a, const map_area *b) {
    return !strings_differ(a->url, b->url) && !strings_differ(a->target, b->target) &&
           !strings_differ(a->onclick, b->onclick);
}

// Does not look for an equal area; the caller asks set_contains first. areas[index] must already
// be filled in, because it is hashed here.
void set_insert(area_set &s, const map_area *const *areas, int index) {
    // The first insertion gives 64 slots. With 32 used, the next one has 2 * 33 = 66 > 64 and
    // doubles the table to 128.
    if (2 * (s.used + 1) > s.capacity) {
        const int old_capacity = s.capacity;
        int *old = s.slots;
        s.capacity = old_capacity ? 2 * old_capacity : 64;
        s.slots = mem_alloc_array<int>(static_cast<std::size_t>(s.capacity));
        // Bytes of 0xff make every int -1, the mark of a free slot.
        std::memset(s.slots, 0xff, static_cast<std::size_t>(s.capacity) * sizeof(int));
        s.used = 0;
        // The old indexes are placed afresh since the mask has changed. The new table is at most a
        // quarter full here, so these calls do not grow it again.
        for (int i = 0; i < old_capacity; ++i)
            if (old[i] >= 0) set_insert(s, areas, old[i]);
        if (old) mem_free(old);
    }
    // The mask works because the capacity is a power of two. The probe ends because at least half
    // the slots stay free.
    std::uint64_t at = area_hash(areas[index]) & static_cast<std::uint64_t>(s.capacity - 1);
    while (s.slots[at] >= 0) at = (at + 1) & static_cast<std::uint64_t>(s.capacity - 1);
    s.slots[at] = index;
    ++s.used;
}

bool set_contains(const area_set &s, const map_area *const *areas, const map_area *a) {
    // Without a table there are no slots to read, and the mask below would be made from -1.
    if (!s.capacity) return false;
    std::uint64_t at = area_hash(a) & static_cast<std::uint64_t>(s.capacity - 1);
    while (s.slots[at] >= 0) {
        // Different areas can share a slot or a hash, so the fields themselves decide.
        if (same_area(areas[s.slots[at]], a)) return true;
        at = (at + 1) & static_cast<std::uint64_t>(s.capacity - 1);
    }
    return false;
}

void collect_attribute(const char *attributes, const char *name, char **field, pointer_list **pointers) {
    *field = tag_attribute_value(attributes, name);
    // A missing attribute leaves the field null and registers nothing.
    if (*field) extend_pointer_list(pointers, *field);
}

// The text of an A inside a map: up to the next A, MAP or AREA tag (start or end), other tags and
// comments skipped.
char *anchor_text(const char *p, const char *end) {
    char *text = str_new();
    int length = 0;
    // Start of the text not yet copied; it is appended whenever a tag or comment interrupts it.
    const char *run = p;
    while (p < end) {
        if (*p != '<') {
            ++p;
            continue;
        }
        str_append_bytes(&text, &length, run, static_cast<int>(p - run));
        if (p + 1 < end && (p[1] == '!' || p[1] == '?')) {
            p = run = skip_sgml_comment(p, end);
            continue;
        }
        const char *name, *after;
        int n;
        if (scan_tag(p, end, &name, &n, nullptr, &after)) {
            // Not a tag after all: the new run starts at the '<' itself, so "a < b" keeps it.
            run = p;
            ++p;
            continue;
        }
        // The slash is dropped, so "/A" ends the text just as a new "A" does.
        if (*name == '/') ++name, --n;
        if (tag_named(name, n, "A") || tag_named(name, n, "MAP") || tag_named(name, n, "AREA")) return text;
        p = run = after;
    }
    str_append_bytes(&text, &length, run, static_cast<int>(end - run));
    return text;
}

} // namespace

int strings_differ(const char *a, const char *b) {
    // Null equals only null, not the empty string, in line with text_hash.
    if (!a || !b) return a != b;
    return std::strcmp(a, b) != 0;
}

void set_map_area_function(menu_function function) {
    // Null brings back the function that does nothing, so rows never carry a null one. Rows copy
    // the pointer when they are built; later changes do not reach them.
    area_function = function ? function : ignore_area;
}

// The two outputs are written only when 0 is returned.
int image_map_menu(const char *header, const char *start, const char *end, const char *map_name,
                   menu_entry **rows_out, pointer_list **pointers_out, const char *base_url,
                   const char *default_target, const map_codepage_settings &pages) {
    char *head = str_new();
    int head_length = 0;
    if (header) str_append(&head, &head_length, header);
    prescan_head(start, end, &head, &head_length, nullptr, nullptr, nullptr, nullptr);
    int page, source;
    const charset_map *map = choose_document_codepage(head, pages.output_page, pages.assumed_page, &page,
                                                      &source, pages.hard_assume);
    mem_free(head);
    format_options text_options{};
    text_options.output_codepage = pages.output_page;
    text_options.document_kind = document_kind_html;
    text_options.document_codepage = page;

    const char *p = start;
    const char *tag, *name, *attributes;
    int length;
    bool found = false;
    // Stops with p after the MAP tag found, which is where the second loop goes on.
    while (!found && next_tag(p, end, &tag, &name, &length, &attributes)) {
        if (!tag_named(name, length, "MAP")) continue;
        // Without a name the first MAP is taken.
        if (!map_name || !*map_name) {
            found = true;
        } else if (char *n = tag_attribute_value(attributes, "name")) {
            found = !compare_nocase(n, map_name);
            mem_free(n);
        }
    }
    if (!found) return -1;

    // Starts as just the zeroed end row, so a closed MAP without usable areas still gives a valid,
    // empty menu.
    auto *rows = mem_calloc_array<menu_entry>(1);
    int row_count = 0;
    pointer_list *pointers = collect_pointer_list();
    map_area **areas = nullptr; // the areas of the rows, by row
    area_set seen{};
    bool closed = false;
    while (next_tag(p, end, &tag, &name, &length, &attributes)) {
        if (tag_named(name, length, "/MAP")) {
            closed = true;
            break;
        }
        const bool is_area = tag_named(name, length, "AREA");
        if (!is_area && !tag_named(name, length, "A")) continue;
        auto *area = static_cast<map_area *>(mem_calloc(sizeof(map_area)));
        // Registered at once, so an area skipped further down is still freed with the list.
        extend_pointer_list(&pointers, area);
        // anchor_text does not move p: the tags inside the A are met again by this loop.
        char *label_bytes = is_area ? tag_attribute_value(attributes, "alt") : anchor_text(p, end);
        if (label_bytes) {
            area->label =
                convert_with_map(map, label_bytes, static_cast<int>(std::strlen(label_bytes)), &text_options);
            mem_free(label_bytes);
            collapse_spaces(area->label, 1);
            // A label that comes out empty becomes null, so that the URL is shown instead.
            if (!*area->label) {
                mem_free(area->label);
                area->label = nullptr;
            } else {
                extend_pointer_list(&pointers, area->label);
            }
        }
        if (char *href = url_attribute_value(attributes, "href")) {
            area->url = resolve_url(base_url, href);
            mem_free(href);
            extend_pointer_list(&pointers, area->url);
        }
        area->target = tag_attribute_value(attributes, "target");
        // The default is filled in before the comparison, so an area naming the default target and
        // one naming none count as the same.
        if (!area->target) area->target = mem_strdup(default_target ? default_target : "");
        extend_pointer_list(&pointers, area->target);
        collect_attribute(attributes, "shape", &area->shape, &pointers);
        collect_attribute(attributes, "coords", &area->coords, &pointers);
        collect_attribute(attributes, "onclick", &area->onclick, &pointers);
        collect_attribute(attributes, "ondblclick", &area->ondblclick, &pointers);
        collect_attribute(attributes, "onmousedown", &area->onmousedown, &pointers);
        collect_attribute(attributes, "onmouseup", &area->onmouseup, &pointers);
        collect_attribute(attributes, "onmouseover", &area->onmouseover, &pointers);
        collect_attribute(attributes, "onmouseout", &area->onmouseout, &pointers);
        collect_attribute(attributes, "onmousemove", &area->onmousemove, &pointers);
        // For a null label, an empty URL and onclick "go()", the text is "go()".
        const char *text = area->label ? area->label : area->url && *area->url ? area->url : area->onclick;
        if (!text || !*text) continue;
        // The first of equal areas wins, even when a later one has another label.
        if (set_contains(seen, areas, area)) continue;
        if (row_count >= 76695842) fatal_block_too_large();
        // Room for the new row and the end row: with 3 rows there are 5 entries, the new one at 3
        // and the end at 4.
        rows = mem_realloc_array(rows, static_cast<std::size_t>(row_count) + 2);
        areas = areas ? mem_realloc_array(areas, static_cast<std::size_t>(row_count) + 1)
                      : mem_alloc_array<map_area *>(1);
        areas[row_count] = area;
        rows[row_count] = {.text = text,
                           .right_text = "",
                           .hotkey_text = "",
                           .function = area_function,
                           .item_data = area,
                           .opens_submenu = 0,
                           .free_bits = 0};
        rows[row_count + 1] = menu_entry{};
        set_insert(seen, areas, row_count);
        ++row_count;
    }
    // Frees just the lookup arrays; the areas themselves belong to the pointer list.
    if (areas) mem_free(areas);
    if (seen.slots) mem_free(seen.slots);
    // A MAP that is never closed gives no menu. The rows are not in the pointer list yet, so they
    // are freed on their own.
    if (!closed) {
        free_pointer_list(pointers);
        mem_free(rows);
        return -1;
    }
    // Registered only now, because growing the array may have moved it and an earlier pointer
    // would be stale.
    extend_pointer_list(&pointers, rows);
    *rows_out = rows;
    *pointers_out = pointers;
    return 0;
}

} // namespace norvo
