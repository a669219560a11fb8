// The HTML tokenizer: tag scanning, attribute values, comments, and the conversion of text runs into
// calls of the renderer's text and line-break sinks. Tags are recognised in the document's own bytes;
// the element stack and the tag dispatch are in parser.cpp.
#include "html/tokenizer.h"

#include <cstring>

#include "core/codepages.h"
#include "core/errors.h"
#include "core/format_options.h"
#include "core/memory.h"
#include "core/strings.h"
#include "html/parse_state.h"

namespace norvo {

namespace {

bool is_ascii_letter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Plain char may be signed, so a byte above 127 could arrive negative at the class tests and
// comparisons with 128 or 0xc0. Reading through unsigned char prevents that.
const unsigned char *ubytes(const char *p) {
    return reinterpret_cast<const unsigned char *>(p);
}

bool preformatted(const element_state *e) {
    return e->alignment == align_pre || e->alignment == align_pre_wrap;
}

// How an attribute value treats white space inside quotes.
enum class read_mode { ordinary, url, verbatim };

// Finds the attribute in the area; on a match *value and *value_end bound its raw bytes (empty for an
// attribute without '=') and *quoted tells whether they were quoted. 0 found, -1 absent.
// With prefix, any attribute whose name begins with name matches.
int find_attribute(const char *area, const char *name, const char **value, const char **value_end,
                   bool *quoted, bool prefix = false) {
    const std::size_t wanted = std::strlen(name);
    const char *p = area;
    for (;;) {
        while (is_html_space(*ubytes(p))) ++p;
        // Stopping at a byte that cannot belong to a name also guarantees progress: past this line
        // the name loop consumes at least one byte.
        if (*p == '<' || *p == '>' || !is_tag_name_char(*ubytes(p))) return -1;
        const char *start = p;
        while (is_tag_name_char(*ubytes(p))) ++p;
        const auto length = static_cast<std::size_t>(p - start);
        // The length is tested first, so differs_nocase_n compares no more bytes than the name in
        // the area has. With prefix, "on" matches "onclick"; without it the lengths must be equal.
        const bool match =
            (prefix ? length >= wanted : length == wanted) && !differs_nocase_n(start, name, wanted);
        while (is_html_space(*ubytes(p))) ++p;
        // Without '=' both bounds stay at the same place, so a bare "checked" is found with an
        // empty, unquoted value.
        const char *v = p, *v_end = p;
        bool q = false;
        if (*p == '=') {
            ++p;
            while (is_html_space(*ubytes(p))) ++p;
            if (*p == '"' || *p == '\'') {
                const char quote = *p++;
                v = p;
                // The area comes from a tag that scanned, so the closing quote is there; a NUL stops
                // the search in any case.
                const char *closing = std::strchr(p, quote);
                p = closing ? closing : p + std::strlen(p);
                v_end = p;
                q = true;
                // When the closing quote is missing, p stands on the NUL. A matching attribute is
                // still reported with *value_end there, which read_attribute tests for; a search
                // for another name ends here.
                if (*p == quote)
                    ++p;
                else if (!match)
                    return -1;
            } else {
                v = p;
                while (*p && !is_html_space(*ubytes(p)) && *p != '<' && *p != '>') ++p;
                v_end = p;
                if (!*p && !match) return -1;
            }
        }
        // The first match wins: "width=5 width=9" gives 5.
        if (match) {
            *value = v;
            *value_end = v_end;
            *quoted = q;
            return 0;
        }
    }
}

// Null means absent; an attribute without a value gives an empty string. The caller owns the
// block. The order matters: copy with white space handled, decode references, turn byte 1 into a
// space, then trim, so spaces that came from references are trimmed too.
char *read_attribute(const char *area, const char *name, read_mode mode) {
    const char *v, *v_end;
    bool quoted;
    if (find_attribute(area, name, &v, &v_end, &quoted)) return nullptr;
    const std::size_t raw = static_cast<std::size_t>(v_end - v);
    // Keeps the later cast of the length to int, and the one byte added for the terminator, within
    // range.
    if (raw > 2147483615u) fatal_block_too_large();
    // A quoted value that the scanner stopped in (a NUL byte) counts as absent.
    if (quoted && *v_end == 0) return nullptr;
    // The value is never longer than its raw bytes: one block of that size, not steps of 32 bytes,
    // so that a value of megabytes is not copied over and over.
    char *value = static_cast<char *>(mem_alloc(raw + 1));
    std::size_t n = 0;
    bool has_reference = false;
    for (const char *p = v; p < v_end; ++p) {
        char c = *p;
        // Unquoted values need no such handling, as they ended at their first white space. A
        // quoted "a", CR, LF, "b" becomes "a b" in ordinary mode, "ab" in url mode, and stays as
        // it is in verbatim mode.
        if (quoted && mode != read_mode::verbatim) {
            if (c == '\r') continue;
            if (c == '\t' || c == '\n') {
                if (mode == read_mode::url) continue;
                c = ' ';
            }
        }
        if (c == '&') has_reference = true;
        value[n++] = c;
    }
    value[n] = 0;
    if (has_reference) {
        // References become characters of the document's own page.
        format_options target{};
        // Decoding into the document's page keeps decoded characters in the same encoding as the
        // bytes around them; url_attribute_value counts on this when it converts from that page.
        target.output_codepage = current_format_options()->document_codepage;
        target.document_kind = document_kind_html;
        // The flag is shared state, so it is changed only around this one conversion and then put
        // back for other users of convert_with_map.
        const int saved = references_keep_controls;
        if (mode == read_mode::verbatim) references_keep_controls = 1;
        char *decoded = convert_with_map(nullptr, value, static_cast<int>(n), &target);
        references_keep_controls = saved;
        mem_free(value);
        value = decoded;
        n = std::strlen(value);
    }
    for (std::size_t i = 0; i < n; ++i)
        if (value[i] == 1) value[i] = ' ';
    if (mode != read_mode::verbatim) {
        // Trims in place. For "  ab " start becomes 2 and n becomes 4, two bytes move to the front
        // and the terminator goes to index 2. A value of spaces alone ends up empty.
        std::size_t start = 0;
        while (start < n && value[start] == ' ') ++start;
        while (n > start && value[n - 1] == ' ') --n;
        if (start) std::memmove(value, value + start, n - start);
        value[n - start] = 0;
    }
    return value;
}

// Decimal digits covering the whole text, saturated: -1 for anything else or above 10000.
int small_decimal(const char *p, const char *end) {
    // Empty text is refused, so an empty attribute value or a lone "+" does not read as 0.
    if (p >= end) return -1;
    int value = 0;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + (*p - '0');
        // Testing after each digit also prevents overflow: value is at most 10000 before the next
        // multiplication, which gives at most 100009. The value 10000 itself is accepted.
        if (value > 10000) return -1;
    }
    return value;
}

// In UTF-8 the continuation bytes, of the form 10xxxxxx, are not counted, so a two-byte letter
// counts once. On other pages each byte is one character.
int output_char_count(const char *bytes, int n, bool utf8_output) {
    if (!utf8_output) return n;
    int count = 0;
    for (int i = 0; i < n; ++i)
        if ((static_cast<unsigned char>(bytes[i]) & 0xc0) != 0x80) ++count;
    return count;
}

bool ends_reference_name(unsigned char c) {
    return c <= 32 || c == '&' || c == '/' || c == ';' || c == '?';
}

// The converted bytes of one run collected before they go to the text sink.
struct output_batch {
    // Bytes enter characters only when flushed, so the total is complete only after a last flush.
    char bytes[256];
    int length = 0;
    int characters = 0;
    bool utf8_output;

    void flush() {
        // An empty batch makes no sink call, so flushing twice in a row does no harm.
        if (!length) return;
        current_html->text(current_html->part, bytes, length);
        characters += output_char_count(bytes, length, utf8_output);
        length = 0;
    }
    void put(char c) {
        if (length == static_cast<int>(sizeof bytes)) flush();
        bytes[length++] = c;
    }
    // Keeps the text together in one sink call: with 254 bytes held, a 3-byte text first sends the
    // 254 and then starts a new batch. The text must fit in the 256 bytes, as a flush frees no
    // more than that.
    void put_text(const char *text) {
        const int n = static_cast<int>(std::strlen(text));
        if (length + n > static_cast<int>(sizeof bytes)) flush();
        std::memcpy(bytes + length, text, static_cast<std::size_t>(n));
        length += n;
        if (length == static_cast<int>(sizeof bytes)) flush();
    }
};

} // namespace

// Gives 0 for a complete tag and -1 otherwise. The outputs are written only on success, and a null
// output pointer is skipped. For <a href="x"> the name is "a", the attribute area starts at "href"
// and *tag_end lies after '>'.
int scan_tag(const char *position, const char *end, const char **name, int *name_length,
             const char **attributes, const char **tag_end) {
    const char *p = position;
    // Three bytes are the shortest tag, as in "<a>". The check also covers the reads of the byte
    // after '<' and the one after "</".
    if (end - p < 3 || *p != '<') return -1;
    const char *name_start = ++p;
    if (*p == '/') {
        // The slash stays in the reported name, so "</b>" gives "/b" with length 2. "</>" is
        // accepted as a tag named "/".
        ++p;
        if (*p != '<' && *p != '>') {
            while (p < end && is_element_name_char(*ubytes(p))) ++p;
            if (p >= end) return -1;
        }
    } else {
        if (!is_ascii_letter(*ubytes(p))) return -1;
        while (p < end && is_element_name_char(*ubytes(p))) ++p;
        if (p >= end) return -1;
    }
    const char *name_end = p;
    while (p < end && (is_html_space(*ubytes(p)) || *p == ':' || *p == '/')) ++p;
    if (p >= end) return -1;
    if (*p != '<' && *p != '>' && !is_tag_name_char(*ubytes(p))) return -1;
    const char *area = p;
    // Walks the attributes with bounds checks up to the closing '<' or '>'. find_attribute gets no
    // end pointer and relies on this walk having succeeded, so the two must agree on what an
    // attribute is.
    for (;;) {
        while (p < end && is_html_space(*ubytes(p))) ++p;
        if (p >= end) return -1;
        if (*p == '<' || *p == '>') break;
        if (!is_tag_name_char(*ubytes(p))) return -1;
        while (p < end && is_tag_name_char(*ubytes(p))) ++p;
        while (p < end && is_html_space(*ubytes(p))) ++p;
        if (p >= end) return -1;
        if (*p != '=') continue;
        ++p;
        while (p < end && is_html_space(*ubytes(p))) ++p;
        if (p >= end) return -1;
        if (*p == '"' || *p == '\'') {
            const char quote = *p++;
            // The closing quote before the end, with no NUL before it.
            const auto *closing =
                static_cast<const char *>(std::memchr(p, quote, static_cast<std::size_t>(end - p)));
            if (!closing || std::memchr(p, 0, static_cast<std::size_t>(closing - p))) return -1;
            // Jumping past the closing quote means that '<' or '>' inside a quoted value does not
            // end the tag.
            p = closing + 1;
        } else {
            while (p < end && !is_html_space(*ubytes(p)) && *p != '<' && *p != '>') ++p;
        }
    }
    // A tag whose last byte before the bracket is a backslash is refused. Reading p[-1] is within
    // the tag, since p has moved past the opening '<'.
    if (p[-1] == '\\') return -1;
    if (name) *name = name_start;
    if (name_length) *name_length = static_cast<int>(name_end - name_start);
    if (attributes) *attributes = area;
    // A '>' is consumed but a '<' is not: in "<b<i>" the first tag ends at the second '<', where
    // the next scan can start.
    if (tag_end) *tag_end = *p == '>' ? p + 1 : p;
    return 0;
}

char *tag_attribute_value(const char *attributes, const char *name) {
    return read_attribute(attributes, name, read_mode::ordinary);
}

// The caller gets one string to free, or null when the attribute is absent. Values on a UTF-8
// page, and values with ASCII bytes only, are returned without conversion; otherwise a new string
// replaces the first, which is freed.
char *url_attribute_value(const char *attributes, const char *name) {
    char *value = read_attribute(attributes, name, read_mode::url);
    if (!value) return nullptr;
    const int page = current_format_options()->document_codepage;
    if (page == utf8_codepage) return value;
    bool high = false;
    for (const char *p = value; *p && !high; ++p) high = static_cast<unsigned char>(*p) > 127;
    if (!high) return value;
    // URLs leave the parser in UTF-8.
    char *utf8 = str_new();
    int length = 0;
    for (const char *p = value; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 128)
            str_append_char(&utf8, &length, c);
        else
            str_append(&utf8, &length, code_point_to_utf8(byte_to_code_point(c, page)));
    }
    mem_free(value);
    return utf8;
}

// Accepts only a value containing '.' or '/': "logo.png" and "img/a" are kept, while "logo" is
// freed and treated like an absent attribute.
char *pathlike_url_attribute(const char *attributes, const char *name) {
    char *value = url_attribute_value(attributes, name);
    if (value && !std::strchr(value, '.') && !std::strchr(value, '/')) {
        mem_free(value);
        return nullptr;
    }
    return value;
}

// Line ends are unified in place, which works because out never gets ahead of p. A CR LF pair or a
// lone CR becomes one LF. Verbatim reading keeps the leading and trailing spaces.
char *text_attribute_value(const char *attributes) {
    char *value = read_attribute(attributes, "value", read_mode::verbatim);
    if (!value) return nullptr;
    char *out = value;
    for (const char *p = value; *p; ++p) {
        if (*p == '\r') {
            *out++ = '\n';
            if (p[1] == '\n') ++p;
        } else {
            *out++ = *p;
        }
    }
    *out = 0;
    return value;
}

int has_attribute(const char *attributes, const char *name) {
    const char *v, *v_end;
    bool quoted;
    // Only presence counts, so an attribute with an empty value is found too.
    return find_attribute(attributes, name, &v, &v_end, &quoted) == 0;
}

int has_attribute_prefix(const char *attributes, const char *prefix) {
    const char *v, *v_end;
    bool quoted;
    return find_attribute(attributes, prefix, &v, &v_end, &quoted, true) == 0;
}

// An absent attribute and a refused value both give -1. "+12" gives 12, while "-5", "12px" and
// "10001" give -1.
int number_attribute(const char *attributes, const char *name) {
    char *value = tag_attribute_value(attributes, name);
    if (!value) return -1;
    const char *p = value;
    const char *end = value + std::strlen(value);
    int result;
    if (*p == '-') {
        // "-0" is 0; every other negative number is refused.
        result = small_decimal(p + 1, end) == 0 ? 0 : -1;
    } else {
        if (*p == '+') ++p;
        result = small_decimal(p, end);
    }
    mem_free(value);
    return result;
}

// Turns a width into cells, or -1 when absent or not a number. Mode 0 refuses percentages, mode 1
// limits the result to the room between the margins, and other modes do neither. With width 80 and
// margins of 3 each the room is 74, so "50%" gives 37.
int width_attribute(const char *attributes, const char *name, int mode) {
    char *value = tag_attribute_value(attributes, name);
    if (!value) return -1;
    const element_state *top = top_element();
    // Computed in long long so that neither the margins nor the later multiplication by the
    // percentage can overflow an int.
    const long long room = static_cast<long long>(top->width) - top->left_margin - top->right_margin;
    const char *p = value;
    while (is_html_space(*ubytes(p))) ++p;
    const char *end = p;
    while (*end && *end != ',') ++end;
    while (end > p && is_html_space(ubytes(end)[-1])) --end;
    bool percent = false;
    if (end > p && end[-1] == '%') {
        percent = true;
        --end;
        while (end > p && is_html_space(ubytes(end)[-1])) --end;
    }
    // p and end point into value, so the number must be read before the block is freed.
    const int number = small_decimal(p, end);
    mem_free(value);
    if (number < 0) return -1;
    long long cells;
    if (percent) {
        if (mode == 0) return -1;
        cells = number * room / 100;
    } else {
        // Divides by 7 rounding to the nearest cell: 10 gives 13 / 7 = 1 and 11 gives 14 / 7 = 2.
        // Values up to 3 give 0.
        cells = (number + 3) / 7;
    }
    if (mode == 1 && cells > room) cells = room;
    // The room is negative when the margins exceed the width, and a percentage or the mode 1 limit
    // then carries that sign into cells.
    if (cells < 0) cells = 0;
    if (cells > 2147483647) cells = 2147483647;
    return static_cast<int>(cells);
}

// Takes the attribute pointer that scan_tag gave, finds the tag's '<' by walking back and scans
// again to get the tag's end. Between that '<' and the area lie only the name and separators, so
// the first '<' met is the right one.
const char *end_of_tag_before(const char *position) {
    // The area of a tag cut short by '<' starts at that '<': the tag's own '<' lies before it.
    const char *p = position - 1;
    while (*p != '<') --p;
    const char *tag_end;
    if (scan_tag(p, current_html->end, nullptr, nullptr, nullptr, &tag_end))
        internal_error("parse element failed");
    return tag_end;
}

// Steps over text and comments to the next complete tag. On success p is moved past the tag, so
// repeated calls walk the range; on false p has reached end.
bool next_tag(const char *&p, const char *end, const char **tag, const char **name, int *length,
              const char **attributes) {
    while (p < end) {
        if (*p != '<') {
            ++p;
            continue;
        }
        // Comments are skipped before any scan, so tags written inside them are not reported.
        if (p + 1 < end && (p[1] == '!' || p[1] == '?')) {
            p = skip_sgml_comment(p, end);
            continue;
        }
        const char *after;
        if (scan_tag(p, end, name, length, attributes, &after)) {
            // A '<' that starts no tag is ordinary text; moving by one byte lets a tag right
            // behind it still be found.
            ++p;
            continue;
        }
        *tag = p;
        p = after;
        return true;
    }
    return false;
}

const char *skip_sgml_comment(const char *position, const char *end) {
    const char *p = position;
    // The search starts after the opening dashes, so "<!-->" does not close itself. Dashes, '!'
    // and white space may stand between the closing "--" and '>', as in "--!>" or "-- >". An
    // unclosed comment runs to end.
    if (end - p > 3 && !std::memcmp(p, "<!--", 4)) {
        p += 4;
        while (p + 1 < end) {
            if (p[0] != '-' || p[1] != '-') {
                ++p;
                continue;
            }
            const char *q = p + 2;
            while (q < end && (*q == '-' || *q == '!')) ++q;
            while (q < end && is_html_space(*ubytes(q))) ++q;
            if (q < end && *q == '>') return q + 1;
            // No "--" starting before q can end the comment: each would reach the same q.
            p = q;
        }
        return end;
    }
    // Other declarations stop at the first '>'. The caller must have seen two bytes here, as
    // next_tag does before calling.
    p += 2;
    while (p < end && *p != '>') ++p;
    return p < end ? p + 1 : end;
}

// Reads one character and gives its code, with *advance set to the bytes it took. For a '&' that
// is not decoded here it gives -1 and leaves *advance at 1, so the caller can step over the '&'
// alone.
int qd(const char *position, const char *end, int *advance) {
    if (position >= end)
        internal_error("qd: out of data, html == %p, eof == %p", static_cast<const void *>(position),
                       static_cast<const void *>(end));
    *advance = 1;
    if (*position != '&' || current_format_options()->document_kind == document_kind_plain_text)
        return *ubytes(position);
    const long left = end - position;
    if (left >= 5 && !std::memcmp(position, "&Tab;", 5)) {
        *advance = 5;
        return 9;
    }
    if (left >= 3 && position[1] == '#') {
        // The ';' must come by index 9, which allows seven characters after "&#". For "&#65;" it
        // is found at 4, two digits are parsed and *advance becomes 5.
        for (long i = 2; i < 10 && i < left; ++i) {
            if (position[i] != ';') continue;
            const int value = parse_numeric_entity(position + 2, static_cast<int>(i - 2));
            if (value < 0) return -1;
            *advance = static_cast<int>(i + 1);
            return value;
        }
    }
    return -1;
}

// Collapses spaces across calls through pending_space: 1 is a space still owed, written before the
// next text; -1 means a leading space is to be dropped; 0 means neither. Preformatted text clears
// the state and keeps its spaces.
void put_text(const char *bytes, int length) {
    html_context *h = current_html;
    const element_state *top = top_element();
    const bool pre = preformatted(top);
    if (pre) h->pending_space = 0;
    if (length <= 0 || top->hidden) return;
    if (h->pending_space == 1) {
        emit_text(" ", 1);
        ++h->line_column;
    }
    if (h->pending_space != 0) {
        if (*bytes == ' ') ++bytes, --length;
        h->pending_space = 0;
        if (!length) {
            // The text was a single space that has been dropped, so a further leading space must
            // be dropped as well.
            h->pending_space = -1;
            return;
        }
    }
    if (bytes[length - 1] == ' ') h->pending_space = pre ? 0 : -1;
    h->after_break_flag = 0;
    h->line_column += emit_text(bytes, length);
    // Reset only once text has really gone out, so that break_lines starts counting anew after it.
    h->line_breaks_given = 0;
}

int emit_text(const char *bytes, int length) {
    html_context *h = current_html;
    const element_state *top = top_element();
    // Frame characters bypass references and page conversion, and the result is then the byte
    // count.
    if (top->text_flags & text_frame_chars) {
        h->text(h->part, bytes, length);
        return length;
    }
    if (length <= 0) {
        h->text(h->part, bytes, 0);
        return 0;
    }
    const format_options *o = h->options;
    const bool pre = preformatted(top);
    const bool plain = o->document_kind == document_kind_plain_text;
    const bool doc_utf8 = o->document_codepage == utf8_codepage;
    // With UTF-8 on both sides bytes are copied without the map.
    const bool utf8_both = doc_utf8 && o->output_codepage == utf8_codepage;
    output_batch out;
    out.utf8_output = o->output_codepage == utf8_codepage;
    const unsigned char *in = ubytes(bytes);
    int i = 0;
    while (i < length) {
        unsigned char c = in[i];
        if (c == '&' && !plain) {
            int name_end = i + 1;
            while (name_end < length && !ends_reference_name(in[name_end])) ++name_end;
            const char *text = entity_to_bytes(bytes + i + 1, name_end - i - 1, o->output_codepage);
            if (!text) {
                // An unknown name is not lost: only the '&' is written here, and the bytes after
                // it are then read as ordinary text.
                out.put('&');
                ++i;
                continue;
            }
            if (std::strlen(text) <= 6) {
                out.put_text(text);
                if (!pre && std::strchr(text, ' ')) out.flush();
            }
            i = name_end;
            if (i < length && in[i] == ';') ++i;
            continue;
        }
        if (c >= 128) {
            // The UTF-8 byte order mark is dropped wherever it occurs in the text.
            if (doc_utf8 && c == 0xef && i + 2 < length && in[i + 1] == 0xbb && in[i + 2] == 0xbf) {
                i += 3;
                continue;
            }
            // With 250 bytes held a six-byte character still fits exactly; from 251 on the batch
            // is flushed before the lead byte.
            if (utf8_both) {
                // Never split a character between two sink calls.
                if (out.length >= 251 && c >= 0xc0) out.flush();
                out.put(static_cast<char>(c));
                ++i;
                continue;
            }
            if (!h->map) {
                out.put(static_cast<char>(c));
                ++i;
                continue;
            }
            // A broken sequence gives the no-character text and its breaking byte is read again; an
            // input that ends inside a sequence keeps the lead byte.
            int j;
            const charset_map_slot *slot = follow_charset_map(h->map, in, length, i, &j);
            if (slot && slot->sub_map) {
                out.put(static_cast<char>(c));
                ++i;
            } else {
                out.put_text(slot ? slot->text : no_character_text);
                i = j;
            }
            continue;
        }
        // Document text had its control bytes made visible already; attribute texts (image names,
        // alt texts, button labels) reach here with theirs, which must not reach a line.
        if (c == 0 || c == 9 || c == 10 || c == 12 || c == 13)
            c = ' ';
        else if (c < 32 && c != 1)
            c = '.';
        out.put(static_cast<char>(c));
        // Outside preformatted text a batch ends at a space, so "a b" reaches the sink as "a " and
        // "b".
        if (c == ' ' && !pre) out.flush();
        ++i;
    }
    // Must come before the return, because characters does not yet include the bytes still held.
    out.flush();
    return out.characters;
}

// Tops up to n breaks instead of adding n: a call with 1 followed by a call with 2 gives two
// breaks in all, unless text came between them.
void break_lines(int n) {
    html_context *h = current_html;
    if (n <= 0 || top_element()->hidden) return;
    while (h->line_breaks_given < n) {
        ++h->line_breaks_given;
        h->line_break(h->part);
    }
    h->line_column = 0;
    // Makes put_text drop a leading space, so the new line does not start with one.
    h->pending_space = -1;
}

void blank_control_chars(char *text) {
    for (; *text; ++text)
        if (*text == 1 || *text == 9 || *text == 10 || *text == 12 || *text == 13) *text = ' ';
}

// Works in place, as the text can only get shorter. With trim, "  a   b " becomes "a b"; without
// it one space is kept at each end, giving " a b ".
void collapse_spaces(char *text, int trim) {
    blank_control_chars(text);
    char *out = text;
    for (const char *p = text; *p; ++p) {
        if (*p == ' ' && (out == text ? trim : out[-1] == ' ')) continue;
        *out++ = *p;
    }
    // One test is enough, since after collapsing at most one space is left at the end.
    if (trim && out > text && out[-1] == ' ') --out;
    *out = 0;
}

} // namespace norvo
