// The parse loop over one part of a document, the element table and the element stack. Text runs,
// comments and the conversion of text are the tokenizer's (tokenizer.cpp); the handlers are in the
// elements_* modules; the renderer owns the sinks.
#include "html/parser.h"

#include <cstring>

#include "core/errors.h"
#include "core/format_options.h"
#include "core/memory.h"
#include "core/strings.h"
#include "core/texts.h"
#include "html/elements_form.h"
#include "html/elements_list.h"
#include "html/elements_text.h"
#include "html/frames_head.h"
#include "html/shared_text.h"
#include "html/table_layout.h"
#include "html/tokenizer.h"
#include "net/http_response.h"
#include "net/url.h"

namespace norvo {

// Formats one part of a document: html_parse_loop splits the bytes into text runs, white space,
// comments and tags, and dispatch_tag hands tags to start_tag or end_tag. A start tag usually
// pushes a copy of the top entry and lets the row's handler change it; popping the copy brings the
// older formatting back. Nearly everything works on current_html, so begin_html_context comes
// first, then push_root_element for the entry that later ones are copied from, and
// end_html_context last. The open-element counts mirror the stack, so pushes, pops and protection
// changes must go through the functions here.
html_context *current_html = nullptr;

namespace {

// Handed out when no document is being formatted, so callers of current_format_options need no
// null check.
constexpr format_options no_options{};

// Pairing 0 pushes an entry and waits for the end tag; 1 pushes none; 2 and 3 first close an open
// element of the same name. End tags are ignored for 1 and 3.
constexpr element_row row(const char *name, element_handler handler, int break_kind, int pairing) {
    return {.name = name,
            .name_length = static_cast<int>(std::char_traits<char>::length(name)),
            .handler = handler,
            .break_kind = break_kind,
            .pairing = pairing};
}

} // namespace

// A null handler: the element only takes its break and pairing effects (the form, frame and image-map
// elements whose handlers are elsewhere or still to come).
const element_row element_table[element_count] = {
    row("SPAN", handle_span, 0, 0),
    row("B", handle_bold, 0, 0),
    row("STRONG", handle_bold, 0, 0),
    row("DFN", handle_bold, 0, 0),
    row("I", handle_italic, 0, 0),
    row("Q", handle_italic, 0, 0),
    row("CITE", handle_italic, 0, 0),
    row("EM", handle_italic, 0, 0),
    row("ABBR", handle_italic, 0, 0),
    row("U", handle_underline, 0, 0),
    row("S", handle_underline, 0, 0),
    row("STRIKE", handle_underline, 0, 0),
    row("FIXED", handle_fixed, 0, 0),
    row("CODE", handle_fixed, 0, 0),
    row("TT", handle_fixed, 0, 0),
    row("SAMP", handle_fixed, 0, 0),
    row("SUB", handle_sub, 0, 0),
    row("SUP", handle_sup, 0, 0),
    row("FONT", handle_font, 0, 0),
    row("INVERT", handle_invert, 0, 0),
    row("A", handle_a, 0, 2),
    row("IMG", handle_img, 0, 1),
    row("IMAGE", handle_img, 0, 1),
    row("OBJECT", handle_object, 0, 0),
    row("EMBED", handle_embed, 0, 1),
    row("BASE", handle_base, 0, 1),
    row("BASEFONT", handle_font, 0, 1),
    row("BODY", handle_body, 0, 0),
    row("TITLE", handle_title, 0, 0),
    row("SCRIPT", handle_script, 0, 0),
    row("NOSCRIPT", handle_noscript, 0, 0),
    row("STYLE", handle_style, 0, 0),
    row("NOEMBED", hide_element_content, 0, 0),
    row("BR", handle_br, 1, 1),
    row("DIV", handle_div, 1, 0),
    row("CENTER", handle_center, 1, 0),
    row("CAPTION", handle_center, 1, 0),
    row("P", handle_p, 2, 2),
    row("HR", handle_hr, 2, 1),
    row("H1", handle_h1, 2, 2),
    row("H2", handle_h2, 2, 2),
    row("H3", handle_h3, 2, 2),
    row("H4", handle_h4, 2, 2),
    row("H5", handle_h5, 2, 2),
    row("H6", handle_h6, 2, 2),
    row("BLOCKQUOTE", handle_blockquote, 2, 0),
    row("ADDRESS", handle_address, 2, 0),
    row("PRE", handle_pre, 2, 0),
    row("LISTING", handle_pre, 2, 0),
    row("UL", handle_ul, 1, 0),
    row("DIR", handle_ul, 1, 0),
    row("MENU", handle_ul, 1, 0),
    row("OL", handle_ol, 1, 0),
    row("LI", handle_li, 1, 3),
    row("DL", handle_dl, 1, 0),
    row("DT", handle_dt, 1, 1),
    row("DD", handle_dd, 1, 1),
    row("TABLE", handle_table, 2, 0),
    row("TR", handle_tr, 1, 0),
    row("TD", handle_td, 0, 0),
    row("TH", handle_th, 0, 0),
    row("FORM", handle_form, 1, 0),
    row("INPUT", handle_input, 0, 1),
    row("TEXTAREA", handle_textarea, 0, 1),
    row("SELECT", handle_select, 0, 0),
    row("OPTION", handle_option, 1, 1),
    row("BUTTON", handle_button, 0, 0),
    row("META", handle_meta, 0, 1),
    row("LINK", handle_link, 0, 1),
    row("IFRAME", handle_iframe, 1, 1),
    row("FRAME", handle_frame, 1, 1),
    row("FRAMESET", handle_frameset, 1, 0),
    row("NOFRAMES", handle_noframes, 0, 0),
};

namespace {

// Rows the loop treats itself.
int row_id(const char *name) {
    // The index in element_table is the element's id everywhere: in the stack entries, the counts
    // and row_order.
    for (int i = 0; i < element_count; ++i)
        if (!std::strcmp(element_table[i].name, name)) return i;
    return -1;
}
// These must stay below element_table in the file: variables of one file are initialised in order,
// and row_id reads the table.
const int id_a = row_id("A");
const int id_br = row_id("BR");
const int id_input = row_id("INPUT");
const int id_table = row_id("TABLE");
const int id_tr = row_id("TR");
const int id_td = row_id("TD");
const int id_th = row_id("TH");
const int id_select = row_id("SELECT");
const int id_textarea = row_id("TEXTAREA");
const int id_script = row_id("SCRIPT");
const int id_style = row_id("STYLE");

bool preformatted(const element_state *e) {
    return e->alignment == align_pre || e->alignment == align_pre_wrap;
}

// Drops the entry's references to the shared texts. The caller unlinks it first; the form and the
// frameset are not owned and stay.
void free_entry(element_state *e) {
    release_text(e->link_url);
    release_text(e->link_target);
    release_text(e->link_title);
    release_text(e->base_url);
    release_text(e->base_target);
    release_text(e->select_name);
    if (e->counts_below) mem_free(e->counts_below);
    mem_free(e);
}

// The list is circular through the sentinel, so neither end needs a special case.
void unlink_entry(element_state *e) {
    e->prev->next = e->next;
    e->next->prev = e->prev;
}

// The counts of the segment an entry is counted in: the current one when no barrier stands between
// the entry and the top, else the counts saved in the lowest barrier above it.
unsigned *counts_holding(element_state *entry) {
    html_context *h = current_html;
    unsigned *counts = h->open_counts;
    for (element_state *e = entry->prev; e != &h->stack; e = e->prev)
        if (e->counts_below) counts = e->counts_below;
    return counts;
}

// Recomputes every count and barrier record from the bottom up: the path for the rare changes that
// are not at the top of the stack.
void rebuild_open_counts() {
    html_context *h = current_html;
    std::memset(h->open_counts, 0, sizeof h->open_counts);
    // stack.prev is the oldest entry. For TABLE, a protected TD and B, from the bottom, TD's
    // record ends up with TABLE 1 and the current counts with TD 1 and B 1.
    for (element_state *e = h->stack.prev; e != &h->stack; e = e->prev) {
        if (e->protection) {
            if (!e->counts_below) e->counts_below = mem_alloc_array<unsigned>(element_count);
            std::memcpy(e->counts_below, h->open_counts, sizeof h->open_counts);
            std::memset(h->open_counts, 0, sizeof h->open_counts);
        } else if (e->counts_below) {
            mem_free(e->counts_below);
            e->counts_below = nullptr;
        }
        // Done after the barrier's handling above, so that a barrier is counted in the segment it
        // starts, not in the one below.
        if (e->element_id >= 0) ++h->open_counts[e->element_id];
    }
}

// An entry that has just become a barrier starts a new segment of counts.
void open_barrier(element_state *entry) {
    html_context *h = current_html;
    // Saving the current counts is right only when no entry lies above the new barrier; otherwise
    // everything is counted again.
    if (entry != h->stack.next) return rebuild_open_counts();
    entry->counts_below = mem_alloc_array<unsigned>(element_count);
    std::memcpy(entry->counts_below, h->open_counts, sizeof h->open_counts);
    std::memset(h->open_counts, 0, sizeof h->open_counts);
    if (entry->element_id >= 0) {
        // The entry was already counted when it was named, so its own count moves from the saved
        // segment to the new one.
        --entry->counts_below[entry->element_id];
        h->open_counts[entry->element_id] = 1;
    }
}

// A barrier that goes (popped, or its protection cleared) joins its segment to the one below.
void close_barrier(element_state *entry) {
    html_context *h = current_html;
    if (entry != h->stack.next) {
        mem_free(entry->counts_below);
        entry->counts_below = nullptr;
        return rebuild_open_counts();
    }
    // The barrier's own count is among the current ones already; adding the saved counts makes one
    // segment of the two.
    for (int i = 0; i < element_count; ++i) h->open_counts[i] += entry->counts_below[i];
    mem_free(entry->counts_below);
    entry->counts_below = nullptr;
}

// A handler may set the protection of its entry directly; bring the counts in line with it.
void sync_barrier(element_state *top) {
    // With nothing on the stack the top is the sentinel, which is never a barrier.
    if (top == &current_html->stack) return;
    // The rule kept here: an entry has a saved record exactly while it is protected. Going from
    // barrier to unkillable therefore changes nothing.
    if (top->protection && !top->counts_below)
        open_barrier(top);
    else if (!top->protection && top->counts_below)
        close_barrier(top);
}

// Gives a freshly pushed entry its identity and counts it. The id must be a real row, since it is
// used as an index; name and attributes keep pointing into the document.
void name_entry(element_state *e, int id, const char *name, int length, const char *attributes,
                int break_kind) {
    e->name = name;
    e->name_length = length;
    e->attributes = attributes;
    e->break_kind = break_kind;
    e->element_id = id;
    ++counts_holding(e)[id];
}

void push_hidden(int id, const char *name, int length, const char *attributes) {
    element_state *e = push_element();
    // Break kind 0: hidden content must not cause empty lines when it is closed.
    name_entry(e, id, name, length, attributes, 0);
    e->hidden = hidden_content;
}

void write_owed_space() {
    html_context *h = current_html;
    emit_text(" ", 1);
    ++h->line_column;
    // The space just written makes a following leading space superfluous, so that one is dropped.
    h->pending_space = -1;
    h->line_breaks_given = 0;
    h->after_break_flag = 0;
}

// What the start tag ending at tag_end looks ahead to: 1 when the run of start tags after it is
// followed by white space. The answer is kept for every tag of the run, so a long run of tags is
// scanned once rather than once per tag.
int lookahead_space(const char *tag_start, const char *tag_end) {
    html_context *h = current_html;
    // For "<b><i> x" the scan from <b> stops at the space with result 1, and <i> lies in the
    // remembered range and reuses it. The end is compared too, because a nested loop works on
    // another part.
    if (h->lookahead_end == h->end && tag_start >= h->lookahead_from && tag_start < h->lookahead_stop)
        return h->lookahead_space;
    const char *p = tag_end;
    const char *name, *next;
    int result;
    for (;;) {
        if (scan_tag(p, h->end, &name, nullptr, nullptr, &next)) {
            result = p < h->end && is_html_space(static_cast<unsigned char>(*p));
            break;
        }
        // An end tag in the run means no space is brought forward.
        if (*name == '/') {
            result = 0;
            break;
        }
        p = next;
    }
    h->lookahead_from = tag_start;
    h->lookahead_stop = p;
    h->lookahead_end = h->end;
    h->lookahead_space = result;
    return result;
}

bool display_none(const char *attributes) {
    char *style = tag_attribute_value(attributes, "style");
    if (!style) return false;
    char *out = style;
    // Squeezes out white space in place; out never overtakes p. "Display : none" becomes
    // "Display:none".
    for (const char *p = style; *p; ++p)
        if (static_cast<unsigned char>(*p) > ' ') *out++ = *p;
    *out = 0;
    // Matches at the start of the style text only. The length test keeps the comparison inside the
    // string.
    const bool none = out - style >= 12 && !differs_nocase_n(style, "display:none", 12);
    mem_free(style);
    return none;
}

bool hidden_input(const char *attributes) {
    char *type = tag_attribute_value(attributes, "type");
    const bool hidden = type && !compare_nocase(type, "hidden");
    if (type) mem_free(type);
    return hidden;
}

void send_id_anchor(const char *attributes) {
    if (char *id = tag_attribute_value(attributes, "id")) {
        // The sink gets the name for the duration of the call; it is freed right after.
        current_html->special(current_html->part, special_anchor, id);
        mem_free(id);
    }
}

// The fields a preformatted parent keeps for everything inside it.
struct layout_fields {
    int alignment, left_margin, right_margin, width, list_depth, item_counter, definition_indent, list_style,
        page_background, wrap;
};

layout_fields save_layout(const element_state *e) {
    // Filled by position, so the order must match the declaration of layout_fields. All the fields
    // are ints, so the compiler would not notice a swap.
    return {e->alignment,    e->left_margin,       e->right_margin, e->width,           e->list_depth,
            e->item_counter, e->definition_indent, e->list_style,   e->page_background, e->wrap};
}

void restore_layout(element_state *e, const layout_fields &f) {
    e->alignment = f.alignment;
    e->left_margin = f.left_margin;
    e->right_margin = f.right_margin;
    e->width = f.width;
    e->list_depth = f.list_depth;
    e->item_counter = f.item_counter;
    e->definition_indent = f.definition_indent;
    e->list_style = f.list_style;
    e->page_background = f.page_background;
    e->wrap = f.wrap;
}

// Pops every entry above the given one.
void pop_above(element_state *entry) {
    while (current_html->stack.next != entry) pop_element(current_html->stack.next);
}

// Pairing 2 and 3: closes an open element of the same name first.
void close_same_element(int id, const element_row &r) {
    // Finds the entry to close, then pops it with everything above it. The search never passes a
    // barrier, so a P in a table cell cannot close one outside.
    html_context *h = current_html;
    // Nothing of that name is open above the nearest barrier: the walk cannot find one.
    if (!h->open_counts[id]) return;
    element_state *candidate = h->stack.next;
    element_state *last = candidate;
    element_state *e = h->stack.next;
    if (r.pairing == 2) {
        // For P with B open inside it, the walk passes B, which has no break, and stops at the P:
        // both go. With a DIV in between it stops at the DIV and nothing is closed. Without a
        // break kind, as for A, just the top entry is considered.
        if (r.break_kind) {
            while (e != &h->stack && !e->protection && !e->break_kind) last = e, e = e->next;
            candidate = e == &h->stack ? last : e;
        }
    } else {
        // For LI, whose break kind is 1, the last condition is false, so a P left open inside the
        // item does not stop the walk.
        while (e != &h->stack && !e->protection && e->element_id != id &&
               !(r.break_kind == 0 && e->break_kind))
            last = e, e = e->next;
        candidate = e == &h->stack ? last : e;
    }
    if (candidate == &h->stack || candidate->element_id != id) return;
    pop_above(candidate);
    // An unkillable entry loses what lies above it but stays itself, since pop_element would treat
    // it as an internal error.
    if (candidate->protection != unkillable) pop_element(candidate);
}

// A start tag of a known element; the position is after the tag. Returns where parsing goes on.
const char *start_tag(int id, const char *name, int length, const char *attributes, const char *after) {
    // The order matters: break, anchor, hidden content, elements that read their own content,
    // closing a same-named element, push, handler. The handler thus finds its own entry on top,
    // already named and counted, unless the element is of pairing 1.
    html_context *h = current_html;
    const element_row &r = element_table[id];
    element_state *top = top_element();
    // The line breaks given before are forgotten, so a BR directly after a line end in
    // preformatted text still makes a line of its own.
    if (id == id_br && preformatted(top)) h->line_breaks_given = 0;
    break_lines(r.break_kind);
    send_id_anchor(attributes);
    // A hidden INPUT goes on to its handler even with display:none, since it shows nothing anyway
    // but belongs to its form.
    if (display_none(attributes) && !(id == id_input && hidden_input(attributes))) {
        if (r.pairing != 1) push_hidden(id, name, length, attributes);
        return after;
    }
    if (top->hidden) {
        // Nested elements inside hidden content are still pushed: in a hidden DIV holding another
        // DIV, the first end tag then closes the inner one and the rest stays hidden.
        if (r.pairing == 0) push_hidden(id, name, length, attributes);
        return after;
    }
    // Taken before the push, while top is still the parent.
    const layout_fields saved = save_layout(top);
    const bool saved_pre = preformatted(top);
    // When tables are off, nested ten deep or not laid out (a negative result), the table goes on
    // below like any other element.
    if (id == id_table && h->options->tables && h->table_depth < 10) {
        const text_sink text = h->text;
        const line_break_sink line_break = h->line_break;
        const special_sink special = h->special;
        format_part *part = h->part;
        const char *end = h->end;
        const char *past = after;
        const int laid_out = lay_out_table(attributes, after, end, &past, part);
        if (laid_out >= 0) {
            // The cells ran nested loops.
            h->text = text, h->line_break = line_break, h->special = special, h->part = part, h->end = end;
            break_lines(2);
            if (laid_out == 1) {
                // Cells were left out: the page says so in a paragraph of its own after the table.
                const char *notice =
                    translate_text_to_codepage(text_table_too_large, h->options->output_codepage);
                // The notice is already in the output code page, so it goes straight to the sink
                // instead of through put_text.
                h->text(h->part, notice, static_cast<int>(std::strlen(notice)));
                // The sink was called directly, so the count still says that nothing followed the
                // last break; it is reset for the break below to take effect.
                h->line_breaks_given = 0;
                break_lines(2);
            }
            return past;
        }
    }
    if (id == id_select) {
        h->special(h->part, special_charset_map, nullptr);
        // A null result means the SELECT was not read as a whole; it is then handled as an
        // ordinary open element.
        if (!has_attribute(attributes, "multiple"))
            if (const char *past = read_single_select(attributes, after, h->end)) return past;
    }
    // Reads the content itself and returns the position behind it, so no entry is pushed.
    if (id == id_textarea) return read_textarea(attributes, after, h->end);
    if (r.pairing == 2 || r.pairing == 3) close_same_element(id, r);
    if (r.pairing != 1) name_entry(push_element(), id, name, length, attributes, r.break_kind);
    if (r.handler) {
        r.handler(attributes);
        // Brings the counts in line before anything else searches the stack.
        sync_barrier(top_element());
    }
    if (id == id_a) {
        const element_state *link = top_element();
        if (link->link_url && has_attribute(attributes, "href")) {
            const char *p = after;
            while (p < h->end && is_html_space(static_cast<unsigned char>(*p))) ++p;
            // For an A with title "Home" and only white space before its end tag, "Home" is
            // written, so the link has something to select. The length test keeps the comparison
            // inside the part.
            const bool empty_text = h->end - p >= 4 && !differs_nocase_n(p, "</a>", 4);
            if (empty_text || std::strstr(text_of(link->link_url), "/raw/")) {
                if (char *title = tag_attribute_value(attributes, "title")) {
                    put_text(title, static_cast<int>(std::strlen(title)));
                    mem_free(title);
                }
            }
        }
    }
    if (id != id_br) h->after_break_flag = 0;
    // Undoes what the handler did to the layout: a CENTER inside PRE does not end the preformatted
    // alignment.
    if (saved_pre) restore_layout(top_element(), saved);
    return after;
}

void end_tag(int id) {
    html_context *h = current_html;
    const element_row &r = element_table[id];
    h->after_break_flag = 0;
    if (r.pairing == 1 || r.pairing == 3) return;
    // Nothing of that name is open above the nearest barrier: the walk would stop at the barrier.
    if (!h->open_counts[id]) return;
    bool misnested = false;
    element_state *e = h->stack.next;
    for (; e != &h->stack; e = e->next) {
        if (e->element_id == id) break;
        // The name is compared before this, so an end tag can close the barrier itself but nothing
        // below it.
        if (e->protection) return;
        // An inline end tag with a block opened inside, as in "<b><p>x</b>".
        if (e->break_kind && !r.break_kind) misnested = true;
    }
    if (e == &h->stack) return;
    if (misnested) {
        // Takes out the one entry from the middle of the stack. The block above stays open with
        // the formatting it copied.
        pop_element(e);
        return;
    }
    // The strongest break among the entries that close: for a P (2) left open in a DIV (1), the
    // end of the DIV breaks with 2.
    int kind = 0;
    for (element_state *a = h->stack.next;; a = a->next) {
        if (a->break_kind > kind) kind = a->break_kind;
        if (a == e) break;
    }
    // The break is made at the font size of the enclosing element, not of the one that ends.
    if (e->next != &h->stack) h->stack.next->font_size = e->next->font_size;
    break_lines(kind);
    pop_above(e);
    pop_element(e);
}

// A tag that scan_tag accepted at position; returns the position after what it consumed.
const char *dispatch_tag(const char *position, const char *name, int length, const char *attributes,
                         const char *after) {
    html_context *h = current_html;
    const bool closing = *name == '/';
    // The table has names without the slash, so it is dropped before the lookup.
    if (closing) ++name, --length;
    const element_state *top = top_element();
    // An owed space is written before the new element opens, so it gets the outer formatting; an
    // underline does not start with a blank.
    if (!closing && h->pending_space == 1 && !top->hidden) write_owed_space();
    // White space behind a run of start tags is brought forward for the same reason: in "a<u> b"
    // the space comes before the underline.
    if (!closing && !preformatted(top) && h->pending_space == 0 && lookahead_space(position, after))
        put_text(" ", 1);
    const int id = find_element(name, length);
    if (id < 0) {
        // Unknown elements change no formatting, but links to their id still work.
        if (!closing) send_id_anchor(attributes);
        return after;
    }
    if (closing) {
        end_tag(id);
        return after;
    }
    return start_tag(id, name, length, attributes, after);
}

// In milliseconds this is 86,400,000, which fits a 32-bit int.
constexpr long longest_refresh_delay = 86400;

// A refresh happens without the user asking: only to a URL the browser loads itself, never one that
// would start an external program. No URL refreshes the document itself.
bool refresh_target_loadable(const char *url) {
    if (!url) return true;
    // The sentinel's prev is the oldest entry, so this is the base URL of the whole part, not that
    // of the element now open.
    const char *base = text_of(stack_sentinel()->prev->base_url);
    char *target = resolve_url(base ? base : "", url);
    static constexpr const char *own_protocols[] = {"http", "https", "ftp", "file", "data", "finger"};
    // A URL that split_url rejects, or one without a protocol row, counts as not loadable.
    const protocol_row *row = split_url(target, nullptr) ? nullptr : url_protocol_row(target);
    bool loadable = false;
    for (const char *name : own_protocols)
        if (row && !std::strcmp(row->name, name)) loadable = true;
    mem_free(target);
    return loadable;
}

void handle_refresh(const char *head) {
    html_context *h = current_html;
    char *value = header_field_value(head, "Refresh", nullptr);
    if (!value) return;
    char *url = header_param_value(value, "URL", 0);
    if (!url) url = header_param_value(value, "", 0);
    // With automatic refresh off, the user gets a link line to follow instead.
    if (!h->options->auto_refresh) {
        if (url) put_link_line("Refresh: ", url, url, h->options->frame_name);
    } else if (refresh_target_loadable(url)) {
        // The view turns the delay into milliseconds: a day at most keeps that in range.
        long seconds = 0;
        // Reads the leading digits: "5;URL=x" gives 5. Limiting after each digit keeps even a very
        // long number from overflowing.
        for (const char *p = value; *p >= '0' && *p <= '9'; ++p)
            if ((seconds = seconds * 10 + (*p - '0')) > longest_refresh_delay)
                seconds = longest_refresh_delay;
        // Zero, or a value without leading digits, becomes one second. The request and its URL
        // last only for the call below.
        refresh_request request{.url = url, .seconds = seconds < 1 ? 1 : static_cast<int>(seconds)};
        h->special(h->part, special_refresh, &request);
    }
    if (url) mem_free(url);
    mem_free(value);
}

} // namespace

element_state *top_element() {
    return current_html->stack.next;
}

element_state *stack_sentinel() {
    return &current_html->stack;
}

const format_options *current_format_options() {
    return current_html ? current_html->options : &no_options;
}

// The old reference is released first, so the caller must hold one of its own for the new text,
// even when it is the same text.
void set_element_text(shared_text **field, shared_text *text) {
    release_text(*field);
    *field = text;
}

void begin_html_context(html_context *ctx, const format_options *options, const charset_map *map) {
    // The null text sink that results is how html_parse_loop recognises the outermost loop. The
    // context must hold nothing to free at this point.
    std::memset(static_cast<void *>(ctx), 0, sizeof *ctx);
    ctx->options = options;
    ctx->map = map;
    ctx->pending_space = -1;
    ctx->stack.next = ctx->stack.prev = &ctx->stack;
    // -1 keeps the sentinel from matching any element id.
    ctx->stack.element_id = -1;
    // A permutation of all the rows; find_element just reorders it, so no row is ever lost.
    for (int i = 0; i < element_count; ++i) ctx->row_order[i] = static_cast<unsigned char>(i);
    current_html = ctx;
}

void end_html_context(html_context *ctx) {
    free_form_context(ctx);
    // Not done with pop_element: unkillable entries must go as well, and the counts no longer
    // matter.
    while (ctx->stack.next != &ctx->stack) {
        element_state *e = ctx->stack.next;
        unlink_entry(e);
        free_entry(e);
    }
    if (current_html == ctx) current_html = nullptr;
}

// Gives the row's index or -1. The name has no NUL, so the lengths must agree before the bytes are
// compared.
int find_element(const char *name, int length) {
    unsigned char *order = current_html->row_order;
    for (int i = 0; i < element_count; ++i) {
        const element_row &r = element_table[order[i]];
        if (r.name_length != length || differs_nocase_n(name, r.name, static_cast<std::size_t>(length)))
            continue;
        const unsigned char id = order[i];
        // Rows found among the first five stay where they are, which saves moving bytes for common
        // tags. One found at 7 goes to the front, and those at 0 to 6 move down by one.
        if (i >= 5) {
            std::memmove(order + 1, order, static_cast<std::size_t>(i));
            order[0] = id;
        }
        return id;
    }
    return -1;
}

element_state *push_element() {
    html_context *h = current_html;
    element_state *top = h->stack.next;
    // The new entry is a copy of the top, so the root entry must exist.
    if (top == &h->stack) internal_error("push_element: empty html stack");
    auto *e = static_cast<element_state *>(mem_alloc(sizeof(element_state)));
    *e = *top;
    // The copy shares these texts with the entry below; without its own references, popping one
    // entry would free texts the other still uses.
    retain_text(e->link_url);
    retain_text(e->link_target);
    retain_text(e->link_title);
    retain_text(e->base_url);
    retain_text(e->base_target);
    retain_text(e->select_name);
    e->name = nullptr;
    e->name_length = 0;
    e->attributes = nullptr;
    // Protection is not inherited, and the counts record belongs to the entry below: freeing it
    // twice would corrupt memory.
    e->protection = unprotected;
    // Not counted until name_entry gives it an id; popping it before that leaves the counts alone.
    e->element_id = -1;
    e->counts_below = nullptr;
    e->next = top;
    e->prev = &h->stack;
    top->prev = e;
    h->stack.next = e;
    return e;
}

// Starts the stack with a zeroed, unprotected entry; its formatting and protection are left for
// the caller to set.
element_state *push_root_element() {
    html_context *h = current_html;
    if (h->stack.next != &h->stack) internal_error("something on html stack");
    auto *e = static_cast<element_state *>(mem_calloc(sizeof(element_state)));
    e->element_id = -1;
    e->next = e->prev = &h->stack;
    h->stack.next = h->stack.prev = e;
    return e;
}

void pop_element(element_state *entry) {
    html_context *h = current_html;
    if (!entry || entry == &h->stack) internal_error("trying to free bad html element");
    if (entry->protection == unkillable) internal_error("trying to kill unkillable element");
    if (entry->counts_below && entry != h->stack.next) {
        // A barrier that goes from the middle: count everything again without it.
        unlink_entry(entry);
        free_entry(entry);
        return rebuild_open_counts();
    }
    // Joins the segments while the entry is still on top; its own count is then taken off below.
    if (entry->counts_below) close_barrier(entry);
    if (entry->element_id >= 0) {
        unsigned *counts = counts_holding(entry);
        if (counts[entry->element_id]) --counts[entry->element_id];
    }
    unlink_entry(entry);
    free_entry(entry);
}

void set_element_protection(element_state *entry, int protection) {
    entry->protection = protection;
    // Whether a record exists tells if the entry was protected before, so setting the same
    // protection again does nothing.
    if (protection && !entry->counts_below)
        open_barrier(entry);
    else if (!protection && entry->counts_below)
        close_barrier(entry);
}

// Names before an empty one are closed themselves along with what is above them; names after it
// only bound the search and stay open. With {"LI", "", "UL"} an LI found first is closed, while at
// a UL just the entries above it are.
void close_open_elements(int skip_top, std::initializer_list<std::string_view> names) {
    html_context *h = current_html;
    element_state *start = h->stack.next;
    // The top entry is left out of the search and, further down, out of the closing: a handler can
    // clear what lies below its own entry.
    if (skip_top && start != &h->stack) start = start->next;
    element_state *found = nullptr;
    bool close_found = false;
    for (element_state *e = start; e != &h->stack; e = e->next) {
        int group = 0;
        bool first = true;
        for (std::string_view n : names) {
            if (n.empty()) {
                first = false;
                continue;
            }
            // Entries without a name have length 0, which no name here has, so their null pointer
            // is not read.
            if (static_cast<std::size_t>(e->name_length) == n.size() &&
                !differs_nocase_n(e->name, n.data(), n.size())) {
                group = first ? 1 : 2;
                break;
            }
        }
        if (group == 1 && !e->protection) {
            found = e, close_found = true;
            break;
        }
        if (group == 2) {
            found = e;
            break;
        }
        const int id = e->element_id;
        // Barriers and table elements end the search with nothing closed, so content in a cell
        // cannot close elements outside its table.
        if (e->protection || id == id_table || id == id_td || id == id_th || id == id_tr) return;
    }
    if (!found) return;
    int kind = 0;
    // From the found entry upward, leaving the top when it is skipped.
    element_state *e = close_found ? found : found->prev;
    while (e != &h->stack && !(skip_top && e == h->stack.next)) {
        // Read before the pop, which frees the entry.
        element_state *inner = e->prev;
        if (e->break_kind > kind) kind = e->break_kind;
        pop_element(e);
        e = inner;
    }
    break_lines(kind);
}

// Counts the stack afresh, as rebuild_open_counts does, and compares without changing anything: 1
// when the counts and all the barrier records agree, else 0.
int open_counts_consistent() {
    html_context *h = current_html;
    unsigned counts[element_count] = {};
    for (element_state *e = h->stack.prev; e != &h->stack; e = e->prev) {
        if (e->protection) {
            if (!e->counts_below || std::memcmp(e->counts_below, counts, sizeof counts)) return 0;
            std::memset(counts, 0, sizeof counts);
        } else if (e->counts_below) {
            return 0;
        }
        if (e->element_id >= 0) ++counts[e->element_id];
    }
    return !std::memcmp(counts, h->open_counts, sizeof counts);
}

void html_parse_loop(const char *start, const char *end, text_sink text, line_break_sink line_break,
                     special_sink special, format_part *part, const char *head) {
    html_context *h = current_html;
    // A nested loop (a table cell) gets the outer part's sinks back when it ends.
    const text_sink outer_text = h->text;
    const line_break_sink outer_line_break = h->line_break;
    const special_sink outer_special = h->special;
    format_part *outer_part = h->part;
    const char *outer_end = h->end;
    // No sinks were set, so this is the outermost loop; a nested one keeps the document's start
    // and form index.
    if (!outer_text) {
        // A new document: the FORM index of an earlier one must not be used for it.
        free_form_context(h);
        h->document_start = start;
        h->document_end = end;
    }

    // The tokenizer state of the enclosing loop: a table cell must not leave it what the cell last
    // wrote, or the break after the table depends on which cell was formatted last (measuring and
    // writing visit cells in different orders).
    const int outer_line_breaks = h->line_breaks_given;
    const int outer_pending_space = h->pending_space;
    const int outer_line_column = h->line_column;
    const int outer_after_break = h->after_break_flag;

    // A cell starts as if two line breaks had been given, a document as if one had.
    h->line_breaks_given = h->table_depth ? 2 : 1;
    h->pending_space = -1;
    h->line_column = 0;
    h->after_break_flag = 0;
    h->text = text, h->line_break = line_break, h->special = special, h->part = part, h->end = end;
    // Needs the sinks set just above, as it sends a request or writes a link line.
    if (head) handle_refresh(head);

    const bool plain = h->options->document_kind == document_kind_plain_text;
    const char *p = start;
    // The bytes from run to p are read but not yet written. Each branch that handles something
    // else writes them first and then moves both, so text keeps its order.
    const char *run = start;
    const char *last_line_end = nullptr; // just after the latest line end of preformatted text
    while (p < end && !h->stopped) {
        // Read again on each turn, since a tag may have pushed or popped entries.
        const element_state *top = h->stack.next;
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool pre = preformatted(top);
        if (!pre && is_html_space(c)) {
            const char *white_end = p;
            while (white_end < end && is_html_space(static_cast<unsigned char>(*white_end))) ++white_end;
            const char *name;
            // White space before an end tag is owed, not written: in "<u>a </u>b" the space falls
            // outside the underline.
            if (white_end + 1 < end && white_end[1] == '/' &&
                !scan_tag(white_end, end, &name, nullptr, nullptr, nullptr)) {
                // As below, white space with nothing before it on the line is dropped: a space owed
                // there would count as text and give the next block a second empty line.
                const bool line_empty = run == p && h->line_column == 0;
                put_text(run, static_cast<int>(p - run));
                if (!top->hidden && !line_empty) h->pending_space = 1;
                p = run = white_end;
                continue;
            }
            // White space at the start of a line, with no text waiting, disappears.
            if (run == p && h->line_column == 0) {
                p = run = white_end;
                continue;
            }
            // A single blank simply stays in the run, so ordinary text is not cut at every word.
            if (c == ' ' && white_end == p + 1) {
                ++p;
                continue;
            }
            // Of several white-space bytes starting with a blank, that blank goes out with the run
            // and the others are skipped. Any other first byte is replaced by a blank.
            if (c == ' ') {
                put_text(run, static_cast<int>(p + 1 - run));
            } else {
                put_text(run, static_cast<int>(p - run));
                put_text(" ", 1);
            }
            p = run = white_end;
            continue;
        }
        if (pre && (c == '&' || c < 32)) {
            int advance;
            const int ch = qd(p, end, &advance);
            if (ch == 9) {
                put_text(run, static_cast<int>(p - run));
                // Fills up to the next multiple of 8: from column 10 that is 6 blanks, from column
                // 8 a full 8.
                const int spaces = 8 - h->line_column % 8;
                put_text("        ", spaces);
                p = run = p + advance;
                continue;
            }
            if (ch == 10 || ch == 13) {
                put_text(run, static_cast<int>(p - run));
                const char *next = p + advance;
                // CR and LF together make one line end.
                if (ch == 13 && advance == 1 && next < end && *next == '\n') ++next;
                // Two line ends in a row: resetting the count makes the second one give an empty
                // line instead of being taken as already given.
                if (last_line_end == p) h->line_breaks_given = 0;
                break_lines(1);
                p = run = last_line_end = next;
                continue;
            }
        }
        if (c < 32 && c != 9 && c != 10 && c != 13) {
            put_text(run, static_cast<int>(p - run));
            const char *q = p;
            // Each control byte shows as a dot. The limit of 240 keeps the length within dots; a
            // longer stretch continues on the next turn.
            while (q < end && q - p < 240 && static_cast<unsigned char>(*q) < 32 && *q != 9 && *q != 10 &&
                   *q != 13)
                ++q;
            static constexpr char dots[] = "................................................................"
                                           "................................................................"
                                           "................................................................"
                                           "................................................................";
            put_text(dots, static_cast<int>(q - p));
            p = run = q;
            continue;
        }
        if (c == '<' && !plain) {
            // Not in STYLE content, where a comment around the rules could otherwise swallow the
            // end tag.
            if (p + 1 < end && (p[1] == '!' || p[1] == '?') && top->hidden != hidden_style) {
                put_text(run, static_cast<int>(p - run));
                p = run = skip_sgml_comment(p, end);
                continue;
            }
            const char *name, *attributes, *after;
            int length;
            if (!scan_tag(p, end, &name, &length, &attributes, &after)) {
                bool process = true;
                if (top->hidden == hidden_script || top->hidden == hidden_style) {
                    // Inside a script or style, just its own end tag counts; a "<b>" in a script
                    // is passed over as part of the hidden text.
                    const char *want = top->hidden == hidden_script ? "/SCRIPT" : "/STYLE";
                    const int n = static_cast<int>(std::strlen(want));
                    process = length == n && !differs_nocase_n(name, want, static_cast<std::size_t>(n));
                }
                if (process) {
                    put_text(run, static_cast<int>(p - run));
                    // The position returned can lie far behind the tag, after a whole table or a
                    // TEXTAREA.
                    p = run = dispatch_tag(p, name, length, attributes, after);
                    continue;
                }
            }
        }
        ++p;
    }
    // Stopped at the document's bound: the rest is not written.
    if (!h->stopped) put_text(run, static_cast<int>(end - run));
    // Ends the last line while this part's sinks are still in place.
    break_lines(1);
    h->pending_space = -1;
    h->line_column = 0;
    h->after_break_flag = 0;

    h->text = outer_text, h->line_break = outer_line_break, h->special = outer_special, h->part = outer_part,
    h->end = outer_end;
    // The outermost loop has no enclosing state to give back.
    if (outer_text) {
        h->line_breaks_given = outer_line_breaks;
        h->pending_space = outer_pending_space;
        h->line_column = outer_line_column;
        h->after_break_flag = outer_after_break;
    }
}

} // namespace norvo
