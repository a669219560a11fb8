// The head pre-scan: one pass over the whole document for the title, the first BODY's background, the
// META charset and http-equiv fields and a "pre-wrap" STYLE, before the document is formatted.
#include "html/frames_head.h"

#include <cstring>

#include "core/memory.h"
#include "core/strings.h"
#include "html/tokenizer.h"

namespace norvo {

namespace {

bool named(const char *name, int length, const char *want) {
    const std::size_t n = std::strlen(want);
    return static_cast<std::size_t>(length) == n && !differs_nocase_n(name, want, n);
}

// The position of the next SCRIPT end tag, or end.
const char *skip_script(const char *p, const char *end) {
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
    if (value) {
        str_append(header, header_length, ": ");
        str_append(header, header_length, value);
    }
    str_append(header, header_length, "\r\n");
}

} // namespace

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
        if (scan_tag(p, end, &name, &length, &attributes, &after)) {
            ++p;
            continue;
        }
        p = after;
        if (named(name, length, "SCRIPT")) {
            if (!(after[-1] == '>' && after[-2] == '/')) p = skip_script(p, end);
        } else if (named(name, length, "BODY") && !seen_body) {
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
            if (pre_wrap && memmem(p, static_cast<std::size_t>(q - p), "pre-wrap", 8)) *pre_wrap = 1;
        } else if (named(name, length, "META")) {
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

} // namespace norvo
