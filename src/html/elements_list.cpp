// Lists with their markers and indentation, images and embedded objects as hyperlink entries, and the
// one-line hyperlink entries that several elements write.
#include "html/elements_list.h"

#include <cstdio>
#include <cstring>

#include "core/format_options.h"
#include "core/memory.h"
#include "core/strings.h"
#include "html/elements_text.h"
#include "html/parser.h"
#include "html/renderer.h"
#include "html/shared_text.h"
#include "html/tokenizer.h"
#include "net/url.h"

namespace norvo {

namespace {

// A flag bit in list_style just above the marker style, which handle_li takes with & 7. Setting or
// clearing it therefore leaves the low three bits as they were.
constexpr int compact_list = 8;

struct roman_row {
    int value;
    const char *text;
};

// Rows must stay in descending order, because roman_numeral takes the first value that still fits.
// The subtractive forms have rows of their own, so the loop never looks ahead.
constexpr roman_row roman_table[] = {
    {1000, "m"}, {999, "im"}, {990, "xm"}, {900, "cm"}, {500, "d"}, {499, "id"}, {490, "xd"},
    {400, "cd"}, {100, "c"},  {99, "ic"},  {90, "xc"},  {50, "l"},  {49, "il"},  {40, "xl"},
    {10, "x"},   {9, "ix"},   {5, "v"},    {4, "iv"},   {1, "i"},
};

// Roman numeral of n (0 to 3999) into out, which has room for 32 bytes.
void roman_numeral(int n, char *out) {
    // Both limits write a fixed text instead of a numeral: "---" above 3999, "o" for zero and
    // below.
    if (n > 3999) {
        std::strcpy(out, "---");
        return;
    }
    if (n <= 0) {
        std::strcpy(out, "o");
        return;
    }
    *out = 0;
    // Greedy reduction: each row is used as long as its value fits in what is left of n. For 1994,
    // "m" leaves 994, "xm" leaves 4 and "iv" leaves 0, giving "mxmiv".
    for (const roman_row &r : roman_table)
        while (n >= r.value) {
            std::strcat(out, r.text);
            n -= r.value;
        }
}

// The stack is circular through its sentinel, so the entry before the sentinel is the outermost
// element, and next leads from an element to the one around it.
element_state *root_element() {
    return stack_sentinel()->prev;
}

// Outside tables the left margin may take at most two thirds of the element's width: with a width
// of 80 the limit is 53. The product is formed in long long so that a huge width can't overflow.
void cap_outside_tables(element_state *e) {
    if (!current_html->table_depth) {
        const int limit = static_cast<int>(static_cast<long long>(e->width) * 2 / 3);
        if (e->left_margin > limit) e->left_margin = limit;
    }
    // Deeper nesting inside tables is held as well, so a cell keeps a usable width.
    cap_left_margin(e);
}

void put_string(const char *text) {
    put_text(text, static_cast<int>(std::strlen(text)));
}

// The first image source attribute whose value looks like a file, else "src" with any value.
char *image_source(const char *attributes) {
    // Order is priority: the lazy-loading attributes come before "src", so a page that keeps the
    // real address in one of them wins over its placeholder.
    static constexpr const char *names[] = {
        "data-defer-src", "data-delay_url", "data-full",     "data-lazy",  "data-lazy-src",
        "data-li-src",    "data-normal",    "data-original", "data-small", "data-source",
        "data-src",       "data-thumb",     "src",           "dynsrc",     "data",
        "content",
    };
    // Most images have none of the "data" attributes: one walk over the tag rules them all out.
    const bool data_attributes = has_attribute_prefix(attributes, "data");
    for (const char *name : names) {
        if (!data_attributes && !std::strncmp(name, "data", 4)) continue;
        char *value = url_attribute_value(attributes, name);
        if (!value) continue;
        // The caller owns the returned string; a value with neither a dot nor a slash is freed
        // here and the search goes on.
        if (std::strchr(value, '.') || std::strchr(value, '/')) return value;
        mem_free(value);
    }
    return url_attribute_value(attributes, "src");
}

// Treats an empty attribute like an absent one, so callers need only test for null. The caller
// frees a non-null result.
char *non_empty_attribute(const char *attributes, const char *name) {
    char *value = tag_attribute_value(attributes, name);
    if (value && !*value) {
        mem_free(value);
        return nullptr;
    }
    return value;
}

} // namespace

void handle_ul(const char *attributes) {
    element_state *top = top_element();
    top->list_depth = checked_add(top->list_depth, 1);
    // Zero is the mark of an unnumbered list: handle_li draws a bullet for it and a number for
    // anything else.
    top->item_counter = 0;
    top->list_style = 1;
    if (char *type = tag_attribute_value(attributes, "type")) {
        if (!compare_nocase(type, "disc") || !compare_nocase(type, "circle"))
            top->list_style = 2;
        else if (!compare_nocase(type, "square"))
            top->list_style = 3;
        mem_free(type);
    }
    // The depth was raised just above, so 1 means an outermost list, which is indented by 2;
    // nested ones get 3.
    top->left_margin = checked_add(top->left_margin, top->list_depth > 1 ? 3 : 2);
    cap_outside_tables(top);
    top->alignment = align_left;
    set_element_protection(top, barrier);
}

void handle_ol(const char *attributes) {
    element_state *top = top_element();
    top->list_depth = checked_add(top->list_depth, 1);
    const int start = number_attribute(attributes, "start");
    // A negative result from number_attribute falls back to counting from 1.
    top->item_counter = start < 0 ? 1 : start;
    top->list_style = 1;
    if (char *type = tag_attribute_value(attributes, "type")) {
        // Compared with case, unlike the UL types, since "a" and "A" choose different markers.
        if (!std::strcmp(type, "a"))
            top->list_style = 2;
        else if (!std::strcmp(type, "A"))
            top->list_style = 3;
        else if (!std::strcmp(type, "r") || !std::strcmp(type, "i"))
            top->list_style = 4;
        else if (!std::strcmp(type, "R") || !std::strcmp(type, "I"))
            top->list_style = 5;
        mem_free(type);
    }
    if (top->list_depth > 1) top->left_margin = checked_add(top->left_margin, 1);
    cap_outside_tables(top);
    top->alignment = align_left;
    set_element_protection(top, barrier);
}

// Writes the marker, then moves the left margin past it so that the item's further lines align
// with its text. Numbering runs through the enclosing element: each item uses its counter and
// leaves the next number one level out.
void handle_li(const char *attributes) {
    element_state *top = top_element();
    const int style = top->list_style & 7;
    if (!top->item_counter) {
        put_string(style == 2 ? "o" : style == 3 ? "+" : "*");
        put_string("&nbsp;");
        top->left_margin = checked_add(top->left_margin, 2);
    } else {
        const int value = number_attribute(attributes, "value");
        if (value >= 0) top->item_counter = value;
        const int counter = top->item_counter;
        const bool letters = style == 2 || style == 3;
        const bool roman = style == 4 || style == 5;
        // One-digit numbers get a leading blank so they line up with two-digit ones: 9 takes 1 + 2
        // + 1 columns and 10 takes 2 + 2, both 4. Letters get it too, roman numerals don't.
        const bool lead = letters || (!roman && counter <= 9);
        if (lead) put_string("&nbsp;");
        char number[32];
        if (letters) {
            // Letters repeat after 26, so 27 gives "a" again. The second modulo keeps the index in
            // range when the counter is 0 or negative: 0 gives -1, then 25, which is "z".
            number[0] = static_cast<char>((style == 2 ? 'a' : 'A') + ((counter - 1) % 26 + 26) % 26);
            number[1] = 0;
        } else if (roman) {
            roman_numeral(counter, number);
            if (style == 5)
                for (char *c = number; *c; ++c)
                    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
        } else {
            std::snprintf(number, sizeof number, "%d", counter);
        }
        put_string(number);
        put_string(".&nbsp;");
        top->left_margin =
            checked_add(top->left_margin, static_cast<int>(std::strlen(number)) + 2 + (lead ? 1 : 0));
        // The following number goes to the enclosing element, unless this one is the outermost.
        // The largest int is kept as it is, since adding 1 would overflow.
        if (top->next != stack_sentinel())
            top->next->item_counter = counter < 2147483647 ? counter + 1 : counter;
        // Cleared only after the number was passed outwards; the item itself no longer counts as
        // numbered.
        top->item_counter = 0;
    }
    top->alignment = align_left;
    current_html->pending_space = -1;
    current_html->line_breaks_given = 2;
}

void handle_dl(const char *attributes) {
    element_state *top = top_element();
    const bool compact = has_attribute(attributes, "compact");
    top->list_style = compact ? top->list_style | compact_list : top->list_style & ~compact_list;
    // Tested before the depth is raised, so only a DL inside another list is indented.
    if (top->list_depth > 0) top->left_margin = checked_add(top->left_margin, 5);
    cap_left_margin(top);
    top->list_depth = checked_add(top->list_depth, 1);
    top->item_counter = 0;
    top->alignment = align_left;
    // Taken after the cap. DT and DD compute their margins from this value rather than from the
    // current one, so successive entries don't drift to the right.
    top->definition_indent = top->left_margin;
    set_element_protection(top, barrier);
    if (!compact) {
        break_lines(2);
        top->break_kind = 2;
    }
}

void handle_dt(const char *attributes) {
    // Comes before top_element(), because closing elements can change which one is on top.
    close_open_elements(0, {"", "DL"});
    element_state *top = top_element();
    top->alignment = align_left;
    top->left_margin = top->definition_indent;
    if (!(top->list_style & compact_list) && !has_attribute(attributes, "compact")) break_lines(2);
}

void handle_dd(const char *) {
    close_open_elements(0, {"", "DL"});
    element_state *top = top_element();
    // With a definition indent of 0 the text starts at column 8, or at 3 inside a table, where
    // width is scarce.
    top->left_margin = checked_add(top->definition_indent, current_html->table_depth ? 3 : 8);
    cap_outside_tables(top);
    top->alignment = align_left;
}

// Draws an image as text, inside a link where there is one. A USEMAP gets its own stack entry,
// pushed before top is read, so the steps below see the map's link as the current one. That entry
// is popped last, after the title on top has been restored.
void handle_img(const char *attributes) {
    const format_options *o = current_format_options();
    element_state *map_entry = nullptr;
    char *usemap = url_attribute_value(attributes, "usemap");
    if (usemap) {
        map_entry = push_element();
        // A bare fragment names a map in this document, so it is resolved against the outermost
        // element's base URL; other values use the current base.
        const shared_text *base = *usemap == '#' ? root_element()->base_url : map_entry->base_url;
        char *url = resolve_url(text_of(base), usemap);
        const std::size_t n = std::strlen(url);
        char *link = static_cast<char *>(mem_alloc(n + 5));
        std::memcpy(link, "MAP@", 4);
        std::memcpy(link + 4, url, n + 1);
        mem_free(url);
        set_element_text(&map_entry->link_url, adopt_text(link));
        map_entry->form = nullptr;
        map_entry->text_flags |= text_bold;
        mem_free(usemap);
    }
    element_state *top = top_element();
    const bool in_link = top->link_url != nullptr;
    const bool ismap = in_link && !map_entry && has_attribute(attributes, "ismap");
    char *source = image_source(attributes);
    if (source && !*source) {
        mem_free(source);
        source = nullptr;
    }
    // Holds a reference of its own, because setting the title below replaces the element's one. It
    // is handed back once the text has been written.
    shared_text *saved_title = retain_text(top->link_title);
    if (source && (in_link || !o->braille_markers))
        set_element_text(&top->link_title, adopt_text(resolve_url(text_of(top->base_url), source)));

    char *text = non_empty_attribute(attributes, "alt");
    if (!text) text = non_empty_attribute(attributes, "title");
    // Without alt or title text, an image outside a link is drawn only when images are switched
    // on.
    const bool show = text || o->images || in_link;
    if (!text && show) {
        if (o->image_names && source) {
            const char *name = std::strrchr(source, '/');
            name = name ? name + 1 : source;
            // Cuts the name at a query: "img/pic.png?w=9" becomes "[pic.png]". The allocation adds
            // 3 for the two brackets and the terminator.
            std::size_t n = std::strcspn(name, "?&");
            text = static_cast<char *>(mem_alloc(n + 3));
            text[0] = '[';
            std::memcpy(text + 1, name, n);
            text[n + 1] = ']';
            text[n + 2] = 0;
        } else {
            text = mem_strdup(map_entry ? "[USEMAP]" : ismap ? "[ISMAP]" : "[IMG]");
        }
    }
    if (text) {
        if (ismap) {
            // A separate entry confines the changed link to this image's text. The suffix stands
            // for a click at 0,0, the coordinates a server-side image map expects; its 5 copied
            // bytes include the terminator.
            element_state *entry = push_element();
            const char *url = text_of(entry->link_url);
            const std::size_t n = std::strlen(url);
            char *link = static_cast<char *>(mem_alloc(n + 5));
            std::memcpy(link, url, n);
            std::memcpy(link + n, "?0,0", 5);
            set_element_text(&entry->link_url, adopt_text(link));
            put_string(text);
            pop_element(entry);
        } else {
            put_string(text);
        }
        mem_free(text);
    }
    set_element_text(&top->link_title, saved_title);
    if (source) mem_free(source);
    if (map_entry) pop_element(map_entry);
}

// A codebase replaces the element's base URL only while the link line is written, since
// put_link_line resolves against it. The object's address comes from "src", or from "data" when
// that is absent.
void handle_embedded_object(const char *attributes, bool is_object) {
    element_state *top = top_element();
    shared_text *saved_base = nullptr;
    if (char *codebase = url_attribute_value(attributes, "codebase")) {
        saved_base = retain_text(top->base_url);
        set_element_text(&top->base_url, adopt_text(resolve_url(text_of(saved_base), codebase)));
        mem_free(codebase);
    }
    char *url = url_attribute_value(attributes, "src");
    if (!url) url = url_attribute_value(attributes, "data");
    if (url) {
        put_link_line(nullptr, is_object ? "[OBJ]" : "[EMBED]", url, "");
        mem_free(url);
    }
    // put_link_line pushes and pops its own entry: the top is still the one changed above.
    if (saved_base) set_element_text(&top_element()->base_url, saved_base);
}

void handle_object(const char *attributes) {
    handle_embedded_object(attributes, true);
}

void handle_embed(const char *attributes) {
    handle_embedded_object(attributes, false);
}

// Writes an optional label and a link on a line of their own. An android-app: address writes
// nothing at all. The caller keeps ownership of url.
void put_link_line(const char *label, const char *text, const char *url, const char *target) {
    if (std::strlen(url) >= 12 && !differs_nocase_n(url, "android-app:", 12)) return;
    element_state *entry = push_element();
    break_lines(1);
    // The link is cleared before the label is written, so the label stays plain text even inside
    // an outer link; the new link is set only afterwards.
    set_element_text(&entry->link_url, nullptr);
    set_element_text(&entry->link_target, nullptr);
    entry->form = nullptr;
    if (label) put_text(label, static_cast<int>(std::strlen(label)));
    set_element_text(&entry->link_url, adopt_text(resolve_url(text_of(entry->base_url), url)));
    set_element_text(&entry->link_target, share_text(target ? target : ""));
    use_link_colour();
    put_text(text, static_cast<int>(std::strlen(text)));
    break_lines(1);
    pop_element(entry);
}

} // namespace norvo
