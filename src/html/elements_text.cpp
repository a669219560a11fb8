// Handlers of the elements that change how text looks or where it stands: text flags, fonts and
// colours, hyperlinks and the base URL, paragraphs, headings, indentation, preformatted blocks, rules,
// line breaks, the table elements when tables are not laid out, and the elements whose content is
// hidden. The parse loop has pushed the entry they change (parser.cpp) unless the element is empty.
#include "html/elements_text.h"

#include <cstring>

#include "core/format_options.h"
#include "core/memory.h"
#include "core/strings.h"
#include "data/colour_names.h"
#include "html/parser.h"
#include "html/renderer.h"
#include "html/shared_text.h"
#include "html/tokenizer.h"
#include "net/url.h"

namespace norvo {

namespace {

// 1 when the tag whose attribute area this is ends with "/>".
bool tag_closes_itself(const char *attributes) {
    // The tag end points just past the last character of the tag, so the two characters before it
    // decide: for "<script src=x />" they are '/' and '>'.
    const char *end = end_of_tag_before(attributes);
    return end[-1] == '>' && end[-2] == '/';
}

// Hiding goes through this helper for TITLE, SCRIPT, STYLE, NOFRAMES and generic hidden content,
// so the flag and the barrier protection are set together. It changes the top entry, which must be
// the one pushed for the element being handled.
void hide_top(int how) {
    element_state *top = top_element();
    top->hidden = how;
    set_element_protection(top, barrier);
}

int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Binary search with both bounds inclusive. The table must stay sorted in the order compare_nocase
// uses, or names that are present will be missed. An unknown name gives -1.
int find_colour_name(const char *text) {
    int lo = 0, hi = colour_name_count - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = compare_nocase(text, colour_name_table[mid].name);
        if (!c) return colour_name_table[mid].rgb;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

// The stack is a ring closed by the sentinel: next leads from an entry to the one below it, so the
// sentinel's prev is the bottom entry.
element_state *root_element() {
    return stack_sentinel()->prev;
}

bool class_is(const char *cls, const char *value) {
    return cls && !std::strcmp(cls, value);
}

void set_fixed(element_state *e, int alignment) {
    e->text_flags |= text_fixed;
    e->alignment = alignment;
}

} // namespace

int parse_colour_text(const char *text, int *colour) {
    if (*text != '#') {
        // A text without '#' is tried as a name first and falls through to the digits when no name
        // matches, so "ffcc00" works as well as "#ffcc00". After a '#' names are not looked up.
        const int named = find_colour_name(text);
        if (named >= 0) {
            *colour = named;
            return 0;
        }
    } else {
        ++text;
    }
    const std::size_t length = std::strlen(text);
    if (length != 6 && length != 3) return -1;
    // The value is built in a local and stored only after the last digit has proved valid, so a
    // bad digit midway leaves the caller's colour as it was.
    int value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const int d = hex_digit(static_cast<unsigned char>(text[i]));
        if (d < 0) return -1;
        value = value * 16 + d;
        // The short form doubles each digit: "#f80" grows from 0xff to 0xff88 to 0xff8800, the
        // same as "#ff8800".
        if (length == 3) value = value * 16 + d;
    }
    *colour = value;
    return 0;
}

int colour_attribute(const char *attributes, const char *name, int *colour) {
    // The mode is tested before the attribute is read, so a page's colours have no effect at mode
    // 0 or below. The caller may pass a field of an entry directly, since failure does not touch
    // it.
    if (current_format_options()->colour_mode <= 0) return -1;
    char *value = tag_attribute_value(attributes, name);
    if (!value) return -1;
    const int result = parse_colour_text(value, colour);
    mem_free(value);
    return result;
}

int bgcolor_attribute(const char *attributes, int *colour) {
    // Backgrounds need a mode of at least 2, one step above what colour_attribute asks for itself.
    if (current_format_options()->colour_mode <= 1) return -1;
    return colour_attribute(attributes, "bgcolor", colour);
}

// A missing or unknown value leaves the alignment as it is. Callers rely on this: they set their
// default first and call this afterwards.
void apply_align_attribute(const char *attributes) {
    char *value = tag_attribute_value(attributes, "align");
    if (!value) return;
    element_state *top = top_element();
    if (!compare_nocase(value, "left")) {
        top->alignment = align_left;
    } else if (!compare_nocase(value, "right")) {
        top->alignment = align_right;
    } else if (!compare_nocase(value, "center")) {
        top->alignment = align_centre;
        // Outside tables, centring also drops both margins, so the text is centred in the entry's
        // whole width. Callers that want margins on centred text must set them after this call, as
        // handle_hr does.
        if (!current_html->table_depth) top->left_margin = top->right_margin = 0;
    } else if (!compare_nocase(value, "justify")) {
        top->alignment = align_justify;
    }
    mem_free(value);
}

void use_link_colour() {
    element_state *top = top_element();
    // handle_invert has swapped the two colours of an inverted entry, so the colour of the text
    // sits in background there, and that is the one the link colour replaces.
    if (top->text_flags & text_inverted)
        top->background = top->link_colour;
    else
        top->foreground = top->link_colour;
}

void clip_to_text_width(int *width) {
    const element_state *top = top_element();
    // The subtraction is done in long long so that large margins cannot overflow it. With an entry
    // width of 80 and margins of 3 on both sides the room is 74, so a width of 100 becomes 74;
    // with a room of only 4 it becomes 6.
    long long room = current_html->table_depth
                         ? static_cast<long long>(current_format_options()->view_width) - 2
                         : static_cast<long long>(top->width) - top->left_margin - top->right_margin;
    if (*width > room) *width = static_cast<int>(room < 6 ? 6 : room);
}

void cap_left_margin(element_state *e) {
    // Deep nesting must leave the text a usable width. Inside a table the entry's width is the
    // measuring width (0 in the first pass), so the page width bounds the margin there.
    const int width = current_html->table_depth ? current_format_options()->view_width : e->width;
    // A width of 80 gives a limit of 53. The product is widened before the division so that a very
    // large width does not overflow, and a width of zero or less gives a limit of 0, which removes
    // the margin.
    const int limit = width > 0 ? static_cast<int>(static_cast<long long>(width) * 2 / 3) : 0;
    if (e->left_margin > limit) e->left_margin = limit;
}

void handle_bold(const char *) {
    top_element()->text_flags |= text_bold;
}

void handle_italic(const char *) {
    top_element()->text_flags |= text_italic;
}

void handle_underline(const char *) {
    top_element()->text_flags |= text_underline;
}

void handle_fixed(const char *) {
    top_element()->text_flags |= text_fixed;
}

void handle_invert(const char *) {
    element_state *top = top_element();
    const int foreground = top->foreground;
    top->foreground = top->background;
    top->background = foreground;
    // The flag is toggled, not set: an inverted element inside another swaps the colours back and
    // clears the flag, which keeps use_link_colour choosing the right field.
    top->text_flags ^= text_inverted;
}

void handle_sup(const char *) {
    // The caret stands in for the raised position where the output cannot show it, and is written
    // before the size and shift change.
    put_text("^", 1);
    element_state *top = top_element();
    top->font_size = 1;
    // A positive shift is kept, so nested SUP elements do not alter it; from the normal line or
    // from inside a SUB the shift becomes 1. handle_sub, in contrast, sets -1 whatever was there.
    if (top->baseline_shift <= 0) top->baseline_shift = 1;
}

void handle_sub(const char *) {
    put_text("_", 1);
    element_state *top = top_element();
    top->font_size = 1;
    top->baseline_shift = -1;
}

void handle_font(const char *attributes) {
    element_state *top = top_element();
    if (char *size = tag_attribute_value(attributes, "size")) {
        const char *p = size;
        // A sign of 0 means an absolute size; +1 or -1 makes the number relative to the entry's
        // current size.
        int sign = 0;
        if (*p == '+')
            sign = 1, ++p;
        else if (*p == '-')
            sign = -1, ++p;
        // An empty value or a lone sign has no digits and changes nothing, as does a value with
        // any character other than a digit.
        bool ok = *p != 0;
        int n = 0;
        for (; *p; ++p) {
            if (*p < '0' || *p > '9') {
                ok = false;
                break;
            }
            n = n * 10 + (*p - '0');
            // Capping at every digit keeps a long run of digits from overflowing, and 7 steps are
            // enough to cross the whole range of 1 to 7.
            if (n > 7) n = 7;
        }
        if (ok) {
            // From size 3, "+2" gives 5, while "-9" is read as 7 steps down, gives -4 and is
            // raised to 1. An absolute "0" also becomes 1.
            int result = sign ? top->font_size + sign * n : n;
            if (result < 1) result = 1;
            if (result > 7) result = 7;
            top->font_size = result;
        }
        mem_free(size);
    }
    colour_attribute(attributes, "color", &top->foreground);
}

void handle_body(const char *attributes) {
    element_state *top = top_element();
    colour_attribute(attributes, "text", &top->foreground);
    // The link colour is only stored here; use_link_colour applies it when a hyperlink starts.
    colour_attribute(attributes, "link", &top->link_colour);
    if (has_attribute(attributes, "onload"))
        current_html->special(current_html->part, special_script, nullptr);
}

void handle_base(const char *attributes) {
    element_state *top = top_element();
    if (char *href = url_attribute_value(attributes, "href")) {
        // The reference is resolved against the root entry's URL, not the top entry's, so a second
        // BASE does not build on the first one.
        char *url = resolve_url(text_of(root_element()->base_url), href);
        mem_free(href);
        // The resolved string is handed over to the shared text and must not be freed here. The
        // callback below therefore reads it back through the entry.
        set_element_text(&top->base_url, adopt_text(url));
        current_html->special(current_html->part, special_base, const_cast<char *>(text_of(top->base_url)));
    }
    if (char *target = tag_attribute_value(attributes, "target"))
        set_element_text(&top->base_target, adopt_text(target));
}

void handle_a(const char *attributes) {
    element_state *top = top_element();
    if (char *href = url_attribute_value(attributes, "href")) {
        // The reader has already trimmed the spaces around the value.
        char *url = resolve_url(text_of(top->base_url), href);
        mem_free(href);
        // The link text takes over the resolved string. The target is then set in both cases,
        // because a hyperlink without its own target takes the one from BASE, shared by another
        // reference instead of copied.
        set_element_text(&top->link_url, adopt_text(url));
        if (char *target = tag_attribute_value(attributes, "target"))
            set_element_text(&top->link_target, adopt_text(target));
        else
            set_element_text(&top->link_target, retain_text(top->base_target));
        use_link_colour();
    } else {
        // An A without href is no hyperlink and stays off the stack.
        pop_element(top);
    }
    // The name is reported with or without an href. The entry may have been popped above, so this
    // part must not use top.
    if (char *name = tag_attribute_value(attributes, "name")) {
        current_html->special(current_html->part, special_anchor, name);
        mem_free(name);
    }
}

void handle_p(const char *attributes) {
    element_state *top = top_element();
    const int margin = current_part_margin();
    // The part's margin is a lower limit: a paragraph inside a deeper indentation keeps the larger
    // margin. The align attribute is applied last, so that centring can still clear both margins.
    if (top->left_margin < margin) top->left_margin = margin;
    if (top->right_margin < margin) top->right_margin = margin;
    apply_align_attribute(attributes);
}

void handle_center(const char *) {
    element_state *top = top_element();
    top->alignment = align_centre;
    if (!current_html->table_depth) top->left_margin = top->right_margin = 0;
}

void handle_heading(const char *attributes, int level) {
    element_state *top = top_element();
    // Starting from left means that a heading without an align attribute gets its indent on the
    // left side, whatever alignment the entry had before.
    top->alignment = align_left;
    if (level == 1) return handle_center(attributes);
    apply_align_attribute(attributes);
    // The indent grows by 2 with each level: H2 gets 0, H3 gets 2 and H6 gets 8. H1 has returned
    // already, as the formula would give it -2.
    const int n = 2 * (level - 2);
    switch (top->alignment) {
    case align_left:
        top->left_margin = n, top->right_margin = 0;
        break;
    case align_right:
        top->left_margin = 0, top->right_margin = n;
        break;
    case align_justify:
        top->left_margin = top->right_margin = n;
        break;
    case align_centre:
        // The align helper clears the margins only outside tables; this line does it inside them
        // as well.
        top->left_margin = top->right_margin = 0;
        break;
    default:
        break;
    }
}

void handle_h1(const char *attributes) {
    handle_heading(attributes, 1);
}
void handle_h2(const char *attributes) {
    handle_heading(attributes, 2);
}
void handle_h3(const char *attributes) {
    handle_heading(attributes, 3);
}
void handle_h4(const char *attributes) {
    handle_heading(attributes, 4);
}
void handle_h5(const char *attributes) {
    handle_heading(attributes, 5);
}
void handle_h6(const char *attributes) {
    handle_heading(attributes, 6);
}

void handle_address(const char *) {
    element_state *top = top_element();
    top->left_margin = checked_add(top->left_margin, 1);
    // The cap follows the addition, so in an entry 80 wide repeated nesting stops at a margin of
    // 53.
    top->alignment = align_left;
    cap_left_margin(top);
}

void handle_blockquote(const char *) {
    element_state *top = top_element();
    top->left_margin = checked_add(top->left_margin, 2);
    top->alignment = align_left;
    cap_left_margin(top);
}

void handle_pre(const char *attributes) {
    element_state *top = top_element();
    top->text_flags |= text_fixed;
    top->alignment = top->wrap ? align_pre_wrap : align_pre;
    // Preformatted lines need the width, so any larger indentation shrinks to 1 on both sides, and
    // a left margin of 0 or 1 gives 0. The right side follows the old left margin, not its own.
    top->left_margin = top->right_margin = top->left_margin > 1 ? 1 : 0;
    if (char *cls = tag_attribute_value(attributes, "class")) {
        // The class is searched for as part of the value, and it asks for wrapping even when the
        // entry's own wrap setting is off.
        if (std::strstr(cls, "bz_comment")) top->alignment = align_pre_wrap;
        mem_free(cls);
    }
}

void handle_div(const char *attributes) {
    element_state *top = top_element();
    // The class value is compared as a whole, not word by word, except for the "diff" prefix and
    // the white-space search. "diff-line" becomes preformatted, while "diff-view" and values
    // starting with "diffbar" are excluded and keep their normal layout.
    if (char *cls = tag_attribute_value(attributes, "class")) {
        if (class_is(cls, "commit-msg") || class_is(cls, "pre"))
            set_fixed(top, align_pre);
        else if (!std::strncmp(cls, "diff", 4) && compare_nocase(cls, "diff-view") &&
                 std::strncmp(cls, "diffbar", 7))
            set_fixed(top, align_pre);
        else if (std::strstr(cls, "plain-text-white-space"))
            set_fixed(top, align_pre_wrap);
        else if (class_is(cls, "bz_extra_private_groups"))
            top->hidden = hidden_content;
        mem_free(cls);
    }
    // Applied after the class, so an explicit align attribute replaces the preformatted alignment;
    // the fixed-width flag stays.
    apply_align_attribute(attributes);
}

void handle_span(const char *attributes) {
    char *cls = tag_attribute_value(attributes, "class");
    if (!cls) return;
    if (class_is(cls, "line-number")) {
        break_lines(1);
    } else if (class_is(cls, "blob-code-inner")) {
        break_lines(1);
        // The break comes first, so the code line starts on a line of its own before the entry
        // turns preformatted.
        set_fixed(top_element(), align_pre);
    }
    mem_free(cls);
}

void handle_br(const char *attributes) {
    apply_align_attribute(attributes);
    const int alignment = top_element()->alignment;
    // The first BR only leaves the flag behind. When the flag is still set at the next one, that
    // BR asks for break_lines(2), except in preformatted text.
    if (alignment != align_pre && alignment != align_pre_wrap && current_html->after_break_flag)
        break_lines(2);
    current_html->after_break_flag = 1;
}

void handle_hr(const char *attributes) {
    const int size = number_attribute(attributes, "size");
    // The rule gets an entry of its own, so its alignment, margins and flags end with it. Link and
    // form are cleared to keep the line from becoming part of a surrounding hyperlink or form.
    element_state *entry = push_element();
    entry->alignment = align_centre;
    set_element_text(&entry->link_url, nullptr);
    entry->form = nullptr;
    apply_align_attribute(attributes);
    if (entry->alignment == align_justify) entry->alignment = align_centre;
    const int margin = current_part_margin();
    // Set after the align attribute, since centring may have cleared the margins.
    entry->left_margin = entry->right_margin = margin;
    long long length = width_attribute(attributes, "width", 1);
    // A negative result means that there is no usable width attribute. The default leaves out both
    // margins and 4 more: an entry 80 wide with a margin of 3 gets a line of 70. A narrow entry
    // can make this negative, hence the next check.
    if (length < 0) length = static_cast<long long>(entry->width) - 2LL * margin - 4;
    if (length < 0) length = 0;
    const char line = static_cast<char>(size == 0 || size == 1 ? 0xc4 : 0xcd);
    // Assigned instead of added, so bold, underline and other flags of the surrounding text do not
    // reach the line.
    entry->text_flags = text_frame_chars;
    int on = 1;
    // Clipping is switched on before the first piece and must be switched off again after the last
    // one.
    current_html->special(current_html->part, special_clip, &on);
    // Written in pieces: the width is page content and may be large.
    char run[256];
    std::memset(run, line, sizeof run);
    // A length of 600 is written as 256, 256 and 88; a length of 0 writes nothing.
    for (long long left = length; left > 0;) {
        const int n = left > 256 ? 256 : static_cast<int>(left);
        put_text(run, n);
        left -= n;
    }
    int off = 0;
    current_html->special(current_html->part, special_clip, &off);
    // The line is ended while the rule's own entry is still on top; only then is the entry popped.
    break_lines(2);
    pop_element(entry);
}

void handle_table(const char *attributes) {
    element_state *top = top_element();
    const int margin = current_part_margin();
    top->left_margin = top->right_margin = margin;
    top->alignment = align_left;
    apply_align_attribute(attributes);
    // Text flags from around the table, such as bold, do not carry into its cells.
    top->text_flags = 0;
}

void handle_tr(const char *attributes) {
    apply_align_attribute(attributes);
}

void handle_td(const char *) {
    close_open_elements(1, {"TD", "TH", "", "TR", "TABLE"});
    // The top entry is looked up after the call above, because closing elements can change which
    // entry is on top. The space that follows keeps the text of neighbouring cells apart.
    top_element()->text_flags &= ~text_bold;
    put_text(" ", 1);
}

void handle_th(const char *) {
    close_open_elements(1, {"TD", "TH", "", "TR", "TABLE"});
    top_element()->text_flags |= text_bold;
    put_text(" ", 1);
}

void handle_title(const char *attributes) {
    // A tag closed by "/>" has no content to hide, and hiding it would affect what follows.
    if (!tag_closes_itself(attributes)) hide_top(hidden_content);
}

void handle_script(const char *attributes) {
    char *source = url_attribute_value(attributes, "src");
    // The callback is told of every script; a null source stands for one without a src attribute.
    current_html->special(current_html->part, special_script, source);
    if (source) mem_free(source);
    if (!tag_closes_itself(attributes)) hide_top(hidden_script);
}

void handle_noscript(const char *) {}

void handle_style(const char *) {
    hide_top(hidden_style);
}

void handle_noframes(const char *) {
    // With frames switched off the content stays visible, as it is the page's replacement for
    // them.
    if (current_html->options->frames) hide_top(hidden_content);
}

void hide_element_content(const char *) {
    hide_top(hidden_content);
}

} // namespace norvo
