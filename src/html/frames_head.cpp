// What a document says about other documents: frames and framesets, IFRAME, LINK lines and
// prefetches, META images, and the head pre-scan (one pass over the whole document for the title, the
// first BODY's background, the META charset and http-equiv fields and a "pre-wrap" STYLE, before the
// document is formatted).
#include "html/frames_head.h"

#include <cstring>

#include "core/format_options.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/strings.h"
#include "html/document.h"
#include "html/elements_list.h"
#include "html/parser.h"
#include "html/shared_text.h"
#include "html/tokenizer.h"
#include "net/block_list.h"
#include "net/scheduler.h"
#include "net/url.h"

namespace norvo {

namespace {

// The name points into the document and is not terminated, so the length is compared first and the
// text only up to it.
bool named(const char *name, int length, const char *want) {
    const std::size_t n = std::strlen(want);
    return static_cast<std::size_t>(length) == n && !differs_nocase_n(name, want, n);
}

// The position of the next SCRIPT end tag, or end.
const char *skip_script(const char *p, const char *end) {
    // Every '<' is tried as a tag, and only one that scans as the end tag stops the search, so
    // markup inside script strings is passed over. The result points at the '<', and the caller's
    // loop then reads the end tag like any other.
    for (; p < end; ++p) {
        const char *name;
        int length;
        if (*p == '<' && !scan_tag(p, end, &name, &length, nullptr, nullptr) &&
            named(name, length, "/SCRIPT"))
            return p;
    }
    return end;
}

void add_line(char **header, int *header_length, const char *name, const char *value) {
    str_append(header, header_length, name);
    // A null value, as from an http-equiv without content, leaves the name alone on its line
    // without a colon.
    if (value) {
        str_append(header, header_length, ": ");
        str_append(header, header_length, value);
    }
    str_append(header, header_length, "\r\n");
}

} // namespace

// One loop walks the tags and fills whichever outputs the caller passed; title, background,
// bgcolor and pre_wrap may be null. The header must already be a growable string, as lines are
// appended to it. The caller owns the title and the two attribute strings, and the latter stay
// null when absent.
void prescan_head(const char *start, const char *end, char **header, int *header_length, char **title,
                  char **background, char **bgcolor, int *pre_wrap) {
    if (title) *title = mem_strdup("");
    if (background) *background = nullptr;
    if (bgcolor) *bgcolor = nullptr;
    if (pre_wrap) *pre_wrap = 0;
    str_append_char(header, header_length, '\n');
    bool seen_body = false;
    const char *p = start;
    while (p < end) {
        if (*p != '<') {
            ++p;
            continue;
        }
        if (p + 1 < end && (p[1] == '!' || p[1] == '?')) {
            p = skip_sgml_comment(p, end);
            continue;
        }
        const char *name, *attributes, *after;
        int length;
        // A '<' that starts no tag is ordinary text, so the scan moves on by one character only.
        if (scan_tag(p, end, &name, &length, &attributes, &after)) {
            ++p;
            continue;
        }
        // The position moves behind the tag before the cases below, so each of them starts at the
        // element's content.
        p = after;
        if (named(name, length, "SCRIPT")) {
            // A self-closed SCRIPT has no content; searching for its end tag would swallow the
            // page up to the next script or the end.
            if (!(after[-1] == '>' && after[-2] == '/')) p = skip_script(p, end);
        } else if (named(name, length, "BODY") && !seen_body) {
            // Set even when the tag has neither attribute, so a later BODY cannot supply them.
            seen_body = true;
            if (background) *background = tag_attribute_value(attributes, "background");
            if (bgcolor) *bgcolor = tag_attribute_value(attributes, "bgcolor");
        } else if (named(name, length, "TITLE") && title && !**title) {
            // The text up to the next tag; comments are skipped, a '<' that is no tag is text.
            char *text = str_new();
            int text_length = 0;
            while (p < end) {
                if (*p == '<' && p + 1 < end && (p[1] == '!' || p[1] == '?')) {
                    p = skip_sgml_comment(p, end);
                    continue;
                }
                if (*p == '<' && !scan_tag(p, end, nullptr, nullptr, nullptr, nullptr)) break;
                str_append_char(&text, &text_length, static_cast<unsigned char>(*p++));
            }
            collapse_spaces(text, 1);
            mem_free(*title);
            *title = text;
        } else if (named(name, length, "STYLE")) {
            const char *q = p;
            while (q < end && *q != '<') ++q;
            // The search is bounded by length because the style text is not terminated. The
            // position is not moved, so the main loop runs over the same text afterwards.
            if (pre_wrap && memmem(p, static_cast<std::size_t>(q - p), "pre-wrap", 8)) *pre_wrap = 1;
        } else if (named(name, length, "META")) {
            // One META can add two lines. A charset of "utf-8" gives "Charset: utf-8", and an
            // http-equiv of "refresh" with content "5" gives "refresh: 5".
            if (char *charset = tag_attribute_value(attributes, "charset")) {
                add_line(header, header_length, "Charset", charset);
                mem_free(charset);
            }
            if (char *field = tag_attribute_value(attributes, "http-equiv")) {
                char *content = tag_attribute_value(attributes, "content");
                add_line(header, header_length, field, content);
                if (content) mem_free(content);
                mem_free(field);
            }
        }
    }
}

// Frames, IFRAME, LINK and META.

namespace {

bool equal_nocase(const char *a, const char *b) {
    return !compare_nocase(a, b);
}

const char *base_url_text() {
    const char *base = text_of(top_element()->base_url);
    return base ? base : "";
}

// The document's own URL: the root entry's base URL (a BASE element changes only the entries above).
const char *document_url_text() {
    const element_state *root = stack_sentinel()->prev;
    // With an empty stack the sentinel's prev is the sentinel itself, which is no entry and has no
    // URL to read.
    const char *url = root != stack_sentinel() ? text_of(root->base_url) : nullptr;
    return url ? url : "";
}

} // namespace

// Turns a list such as "20%,*" into sizes that fill the total together with one cell between
// neighbours. Percentages and plain numbers are fixed sizes; starred items share what is left. If
// nothing is starred or the sizes are too large, all are scaled to fit. The caller frees the
// returned array.
void parse_frame_sizes(const char *text, int total, int unit, int **sizes, int *count) {
    // Limiting the total here and each number below to 10000 keeps value * total at 100 million or
    // less, which fits a long on every platform.
    if (total < 1) total = 1;
    if (total > 10000) total = 10000;
    // The count is one more than the number of commas, so an empty text still gives one item.
    // Items past the limit are not read.
    int n = 1;
    for (const char *p = text; *p; ++p)
        if (*p == ',' && n < frame_size_item_limit) ++n;
    int *out = mem_alloc_array<int>(static_cast<std::size_t>(n));
    int *weight = mem_calloc_array<int>(static_cast<std::size_t>(n));
    const char *p = text;
    for (int i = 0; i < n; ++i) {
        while (*p && is_html_space(static_cast<unsigned char>(*p))) ++p;
        // Until the sizes are settled, a negative entry is a weight: "2*" becomes -2 and "*"
        // becomes -1. Of a total of 80, "50%" becomes 40. A plain number is divided by the unit:
        // with unit 10, 96 becomes 10 and 95 becomes 9. An item without a number gives 0.
        long value = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + (*p++ - '0');
            if (value > 10000) value = 10000;
        }
        if (*p == '%')
            out[i] = static_cast<int>(value * total / 100);
        else if (*p == '*')
            out[i] = value ? static_cast<int>(-value) : -1;
        else
            out[i] = static_cast<int>((value + (unit - 1) / 2) / unit);
        while (*p && *p != ',') ++p;
        if (*p == ',') ++p;
    }
    // Starts with the n - 1 cells between the items; an item without a size of its own then counts
    // as 1.
    long long needed = n - 1;
    long long weights = 0;
    for (int i = 0; i < n; ++i) {
        needed += out[i] > 0 ? out[i] : 1;
        if (out[i] < 0) weights += weight[i] = -out[i];
    }
    // With a total of 80, "20%,*" needs 1 + 16 + 1 = 18. The 62 spare cells go to the starred
    // item, which ends at 63, and 16 + 1 + 63 fills the total.
    if (needed < total && weights) {
        for (int i = 0; i < n; ++i)
            if (out[i] <= 0) out[i] = 1;
        const long long spare = total - needed;
        long long given = 0;
        for (int i = 0; i < n; ++i)
            if (weight[i]) {
                const long long share = spare * weight[i] / weights;
                out[i] += static_cast<int>(share);
                given += share;
            }
        // The divisions round down, so a few cells remain and go one by one to the weighted items.
        // For "*,2*" in 80, shares of 25 and 51 leave one of 77, and the sizes become 27 and 52.
        // The loop ends because this branch has at least one weight.
        for (int i = 0; given < spare; i = (i + 1) % n)
            if (weight[i]) ++out[i], ++given;
    } else {
        long long sum = 0;
        for (int i = 0; i < n; ++i) {
            if (out[i] <= 0) out[i] = 1;
            sum += out[i];
        }
        // Positive when the items are too large together, negative when they leave space unused;
        // the same scaling handles both.
        long long excess = needed - total;
        if (!sum) sum = 1;
        // Every item scales by the same factor; the excess then shrinks by what the items lost.
        const long long room = sum - excess;
        // For "50%,50%" in 80, both items start at 40 and the excess is 1. Each scales to 39,
        // which turns the excess into -1, and the loop below gives that cell back to the first
        // item: 40 + 1 + 39.
        for (int i = 0; i < n; ++i) {
            long long scaled = out[i] * room / sum;
            if (scaled < 0) scaled = 0;
            excess -= out[i] - scaled;
            out[i] = static_cast<int>(scaled);
        }
        bool changed = true;
        // Corrects what rounding left, one cell per item and round. Items are not reduced below 1
        // here, so the flag ends the loop when none can give any more.
        while (excess && changed) {
            changed = false;
            for (int i = 0; i < n && excess; ++i) {
                if (excess < 0) {
                    ++out[i], ++excess, changed = true;
                } else if (out[i] > 1) {
                    --out[i], --excess, changed = true;
                }
            }
        }
    }
    // An item scaled down to zero takes one cell from the largest, which keeps the sum unchanged.
    // If all are zero there is nothing to take.
    for (int i = 0; i < n; ++i) {
        if (out[i]) continue;
        int largest = 0;
        for (int j = 1; j < n; ++j)
            if (out[j] > out[largest]) largest = j;
        if (out[largest] > 0) --out[largest], out[i] = 1;
    }
    mem_free(weight);
    *sizes = out;
    *count = n;
}

namespace {

// The FRAMESET row of the element table.
int frameset_row() {
    // The table is searched on the first call only and the row is kept; -1 means that it has no
    // such element.
    static const int row = [] {
        for (int i = 0; i < element_count; ++i)
            if (!std::strcmp(element_table[i].name, "FRAMESET")) return i;
        return -1;
    }();
    return row;
}

// Open FRAMESET entries that hold a layout, counted from the top up to the limit.
int frameset_nesting(const element_state *entry) {
    // Counting starts below the given entry, so the entry itself is not included. It stops at the
    // limit because the caller only asks whether that is reached.
    int depth = 0;
    for (const element_state *e = entry->next; e != stack_sentinel() && depth < frameset_nesting_limit;
         e = e->next)
        if (e->element_id == frameset_row() && e->frameset) ++depth;
    return depth;
}

} // namespace

void handle_frameset(const char *attributes) {
    html_context *h = current_html;
    if (!h->options->frames) return;
    element_state *entry = top_element();
    // At this point the entry's layout is that of the enclosing frameset, or null for an outermost
    // one. It is replaced by the new layout at the end, and clearing it makes handle_frame write
    // link lines instead.
    frameset_layout *parent = entry->frameset;
    // Layouts are walked recursively: a page nesting framesets without end takes no more levels
    // than the view would ever load. What is nested deeper shows as lines of entries.
    if (parent && frameset_nesting(entry) >= frameset_nesting_limit) {
        entry->frameset = nullptr;
        return;
    }
    // In a table a cell is measured without a document, where no frameset can be made, and then
    // written: its frames are entries ("Frame: ..." lines) both times, as for nesting too deep.
    if (h->table_depth) {
        entry->frameset = nullptr;
        return;
    }
    // Without a document being written no layout can be made, and the entry is left as it is.
    if (!h->special(h->part, special_writing, nullptr)) return;
    int width = h->options->view_width, height = h->options->view_height;
    if (parent) {
        // A parent whose rows are all used has no slot for another frameset, and indexing its
        // slots would run past the end.
        if (parent->next_row >= parent->rows) return;
        // Slots are stored row by row: with 3 columns, row 1 and column 2 is slot 5. An outermost
        // frameset takes the size of the view instead.
        const frame_slot &slot = parent->slots[parent->next_row * parent->columns + parent->next_column];
        width = slot.width;
        height = slot.height;
    }
    char *cols = tag_attribute_value(attributes, "cols");
    char *rows = tag_attribute_value(attributes, "rows");
    int *column_sizes, *row_sizes;
    int columns, row_count;
    // A missing attribute counts as one item of the full size, so a frameset with only cols has a
    // single row. Plain numbers are divided by 10 across and by 16 down.
    parse_frame_sizes(cols ? cols : "100%", width, 10, &column_sizes, &columns);
    parse_frame_sizes(rows ? rows : "100%", height, 16, &row_sizes, &row_count);
    if (cols) mem_free(cols);
    if (rows) mem_free(rows);
    const frameset_description description{.parent = parent,
                                           .columns = columns,
                                           .rows = row_count,
                                           .column_sizes = column_sizes,
                                           .row_sizes = row_sizes};
    // The description and both size arrays are gone soon after this call, so the receiver must not
    // keep pointers to them.
    entry->frameset = reinterpret_cast<frameset_layout *>(
        h->special(h->part, special_frameset, const_cast<frameset_description *>(&description)));
    mem_free(column_sizes);
    mem_free(row_sizes);
}

void handle_frame(const char *attributes) {
    html_context *h = current_html;
    char *src = url_attribute_value(attributes, "src");
    // The frame needs a complete URL, so it is resolved here; without a src it is an empty string,
    // and the value can be freed in the same way either way.
    char *url = src ? resolve_url(base_url_text(), src) : mem_strdup("");
    char *name = tag_attribute_value(attributes, "name");
    char *raw_src = tag_attribute_value(attributes, "src");
    // The label prefers a non-empty name, then the src as the page wrote it, then a fixed word. It
    // borrows one of these strings, so they are freed only at the end.
    const char *label = name && *name ? name : raw_src ? raw_src : "Frame";
    frameset_layout *layout = top_element()->frameset;
    if (!h->options->frames || !layout) {
        put_link_line("Frame: ", label, url, "");
    } else if (h->special(h->part, special_writing, nullptr)) {
        // The value 2 stays when the attribute is missing or is neither "yes" nor "no".
        unsigned char scrolling = 2;
        if (char *s = tag_attribute_value(attributes, "scrolling")) {
            if (equal_nocase(s, "no"))
                scrolling = 0;
            else if (equal_nocase(s, "yes"))
                scrolling = 1;
            mem_free(s);
        }
        frame_description description{.layout = layout,
                                      .name = name,
                                      .url = url,
                                      .margin_width = number_attribute(attributes, "marginwidth"),
                                      .margin_height = number_attribute(attributes, "marginheight"),
                                      .scrolling = scrolling};
        h->special(h->part, special_frame, &description);
    }
    if (src) mem_free(src);
    if (raw_src) mem_free(raw_src);
    if (name) mem_free(name);
    mem_free(url);
}

void handle_iframe(const char *attributes) {
    char *src = url_attribute_value(attributes, "src");
    if (!src) return;
    // An IFRAME with a missing or empty src writes nothing. The URL is passed on unresolved,
    // because put_link_line resolves it.
    if (*src) {
        const char *target = current_format_options()->frame_name;
        char *name = tag_attribute_value(attributes, "name");
        if (name && *name)
            put_link_line("IFrame: ", name, src, target);
        else
            put_link_line(nullptr, "IFrame", src, target);
        if (name) mem_free(name);
    }
    mem_free(src);
}

namespace {

// Relations that say nothing a reader follows.
constexpr const char *ignored_relations[] = {
    "Edit-Time-Data",
    "File-List",
    "alternate stylesheet",
    "generator-home",
    "made",
    "manifest",
    "meta",
    "pingback",
    "preconnect",
    "stylesheet",
    // The programming-interface relations of a web publishing platform.
    "https://api.w.org/",
    "https://github.com/WP-API/WP-API",
};

bool ignored_relation(const char *name) {
    // The compare functions return zero on a match, hence the negations. These two are prefixes,
    // while the list below must match the whole name.
    if (!differs_nocase_n(name, "schema", 6) || !differs_nocase_n(name, "mw-", 3)) return true;
    for (const char *r : ignored_relations)
        if (equal_nocase(name, r)) return true;
    // "icon" counts at any position, which covers "shortcut icon" and "apple-touch-icon". When a
    // link has neither relation nor title the name is its href, so "/favicon.ico" is dropped too.
    for (const char *p = name; *p; ++p)
        if (!differs_nocase_n(p, "icon", 4)) return true;
    return false;
}

void request_prefetch(const char *url, const char *referer) {
    fetch_url(url, referer, nullptr, 4, 0, 0, url_access_class(referer), 0);
}

void (*prefetch_hook)(const char *url, const char *referer) = request_prefetch;

// The prefetches made for the document formatted last: formatting runs again and again while a
// page loads, and each URL goes to the scheduler once.
struct prefetch_record {
    // The record owns the document URL and the first count entries of urls; forget_prefetches
    // frees them.
    char *document_url;
    int count;
    char *urls[prefetch_limit];
};
prefetch_record prefetched{};

void prefetch_link(const char *href) {
    const char *document = document_url_text();
    char *url = resolve_url(base_url_text(), href);
    const bool web = !url_prefix_differs(url, "http://") || !url_prefix_differs(url, "https://");
    // Only web URLs that are neither blocked nor refused for the document's access class go
    // further. The class comes from the document's own URL, not from a BASE element.
    if (!web || url_is_blocked(url) || check_url_allowed(url, url_access_class(document))) {
        mem_free(url);
        return;
    }
    // The first prefetch of another document drops the old record. Without this its URLs would use
    // up the limit and hide requests of the new page.
    if (!prefetched.document_url || std::strcmp(prefetched.document_url, document)) {
        forget_prefetches();
        prefetched.document_url = mem_strdup(document);
    }
    // A full record counts as seen, which caps the prefetches of one document and keeps the store
    // below within the array.
    bool seen = prefetched.count >= prefetch_limit;
    for (int i = 0; i < prefetched.count && !seen; ++i) seen = !std::strcmp(prefetched.urls[i], url);
    if (seen) {
        mem_free(url);
        return;
    }
    // The record takes over the string here, so unlike the paths above this one does not free it.
    prefetched.urls[prefetched.count++] = url;
    prefetch_hook(url, base_url_text());
}

} // namespace

void set_prefetch_hook_for_tests(void (*hook)(const char *url, const char *referer)) {
    // A null hook restores the real request.
    prefetch_hook = hook ? hook : request_prefetch;
}

void forget_prefetches() {
    if (prefetched.document_url) mem_free(prefetched.document_url);
    for (int i = 0; i < prefetched.count; ++i) mem_free(prefetched.urls[i]);
    // Clearing the pointers and the count makes a repeated call harmless: it finds nothing to
    // free.
    prefetched = {};
}

void handle_link(const char *attributes) {
    if (char *type = tag_attribute_value(attributes, "type")) {
        // A type other than HTML ends the handling at once, so a style sheet marked "text/css"
        // never reaches the relation tests. A link without a type goes on.
        const bool html = equal_nocase(type, "text/html");
        mem_free(type);
        if (!html) return;
    }
    char *href = url_attribute_value(attributes, "href");
    if (!href) return;
    // The name is built as a growable string: the title may be appended to it below.
    char *name = str_new();
    int length = 0;
    char *relation = nullptr;
    // The first of the three attributes that is present supplies the relation, and the later ones
    // are not read.
    for (const char *attribute : {"rel", "rev", "ref"})
        if ((relation = tag_attribute_value(attributes, attribute))) break;
    char *title = tag_attribute_value(attributes, "title");
    if (relation) {
        str_append(&name, &length, relation);
        mem_free(relation);
        if (char *language = tag_attribute_value(attributes, "hreflang")) {
            str_append_char(&name, &length, ' ');
            str_append(&name, &length, language);
            mem_free(language);
        }
    } else if (!title) {
        // With neither relation nor title the href itself becomes the name. With only a title the
        // name stays empty for now, and no ": " is put before the title.
        char *raw = tag_attribute_value(attributes, "href");
        str_append(&name, &length, raw ? raw : "Link");
        if (raw) mem_free(raw);
    }
    if (ignored_relation(name)) {
        // nothing
    } else if (equal_nocase(name, "prefetch") || equal_nocase(name, "prerender") ||
               equal_nocase(name, "preload")) {
        // A prefetch writes no line on the page, and in dump mode nothing is requested either. The
        // tests compare the whole name, so a relation with an hreflang added is treated as an
        // ordinary link.
        if (!dump_mode) prefetch_link(href);
    } else if (!equal_nocase(name, "dns-prefetch")) {
        if (title) {
            // A rel of "next", an hreflang of "de" and a title of "Part 2" give "Link: " followed
            // by "next de: Part 2". The title is added only now, so it cannot influence the
            // relation tests above.
            if (length) str_append(&name, &length, ": ");
            str_append(&name, &length, title);
        }
        put_link_line("Link: ", name, href, text_of(top_element()->base_target));
    }
    if (title) mem_free(title);
    mem_free(name);
    mem_free(href);
}

namespace {

// Hosts whose "og:image" property is the page's picture: social-media and image-hosting services.
constexpr const char *image_host_fragments[] = {"facebook.", "instagram.", "twitter.", "flickr.",
                                                "imgur.",    "pinterest.", "tumblr."};

bool host_shows_og_image(const char *base) {
    char *host = url_host_copy(base);
    if (!host) return false;
    bool found = false;
    for (const char *fragment : image_host_fragments) {
        const std::size_t n = std::strlen(fragment);
        // Each fragment is looked for at every position of the host, ignoring case, so subdomains
        // match too. Only the host is searched; a name in the path does not count.
        for (const char *p = host; *p && !found; ++p) found = !differs_nocase_n(p, fragment, n);
    }
    mem_free(host);
    return found;
}

} // namespace

void handle_meta(const char *attributes) {
    char *property = tag_attribute_value(attributes, "property");
    if (!property) return;
    const bool image = !std::strcmp(property, "og:image") && host_shows_og_image(base_url_text());
    mem_free(property);
    // The image handler gets the attribute area of the META tag itself. The property has been
    // freed by now, so the decision is kept in a flag.
    if (image) handle_img(attributes);
}

} // namespace norvo
