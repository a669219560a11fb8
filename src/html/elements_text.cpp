// Handlers of hyperlinks, line breaks and the elements whose content is hidden (TITLE, SCRIPT, STYLE,
// NOEMBED, NOFRAMES). The parse loop has pushed the entry they change (parser.cpp).
#include "html/elements_text.h"

#include <cstring>

#include "core/format_options.h"
#include "core/memory.h"
#include "core/strings.h"
#include "html/parser.h"
#include "html/shared_text.h"
#include "html/tokenizer.h"
#include "net/url.h"

namespace norvo {

namespace {

// 1 when the tag whose attribute area this is ends with "/>".
bool tag_closes_itself(const char *attributes) {
    const char *end = end_of_tag_before(attributes);
    return end[-1] == '>' && end[-2] == '/';
}

void hide_top(int how) {
    element_state *top = top_element();
    top->hidden = how;
    set_element_protection(top, barrier);
}

} // namespace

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
        if (!current_html->table_depth) top->left_margin = top->right_margin = 0;
    } else if (!compare_nocase(value, "justify")) {
        top->alignment = align_justify;
    }
    mem_free(value);
}

void use_link_colour() {
    element_state *top = top_element();
    if (top->text_flags & text_inverted)
        top->background = top->link_colour;
    else
        top->foreground = top->link_colour;
}

void handle_a(const char *attributes) {
    element_state *top = top_element();
    if (char *href = url_attribute_value(attributes, "href")) {
        // The reader has already trimmed the spaces around the value.
        char *url = resolve_url(text_of(top->base_url), href);
        mem_free(href);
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
    if (char *name = tag_attribute_value(attributes, "name")) {
        current_html->special(current_html->part, special_anchor, name);
        mem_free(name);
    }
}

void handle_br(const char *attributes) {
    apply_align_attribute(attributes);
    const int alignment = top_element()->alignment;
    if (alignment != align_pre && alignment != align_pre_wrap && current_html->after_break_flag)
        break_lines(2);
    current_html->after_break_flag = 1;
}

void handle_title(const char *attributes) {
    if (!tag_closes_itself(attributes)) hide_top(hidden_content);
}

void handle_script(const char *attributes) {
    char *source = url_attribute_value(attributes, "src");
    current_html->special(current_html->part, special_script, source);
    if (source) mem_free(source);
    if (!tag_closes_itself(attributes)) hide_top(hidden_script);
}

void handle_noscript(const char *) {}

void handle_style(const char *) {
    hide_top(hidden_style);
}

void handle_noframes(const char *) {
    if (current_html->options->frames) hide_top(hidden_content);
}

void hide_element_content(const char *) {
    hide_top(hidden_content);
}

} // namespace norvo
