// Text forms of URLs: escaping bytes for the HTML pages that protocol handlers generate (or decoding
// percent escapes), hosts converted to and from punycode, and host names for display on a terminal,
// which shows the Unicode form only when its code page can show it faithfully.
#include <cstring>

#include "console/terminal.h"
#include "core/codepages.h"
#include "core/memory.h"
#include "core/strings.h"
#include "net/url.h"

namespace norvo {

namespace {

// The value 0 to 15 of a hex digit in either case, or -1, so callers test for a digit with ">= 0"
// and need no separate check.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes a decimal reference: '<' is byte 60 and becomes "&#60;".
void append_html_reference(char **text, int *length, unsigned char c) {
    str_append(text, length, "&#");
    str_append_number(text, length, c);
    str_append_char(text, length, ';');
}

// Both quote characters count, so escaped text can also stand inside an attribute value quoted
// either way.
bool is_markup_byte(unsigned char c) {
    return c == '<' || c == '>' || c == '"' || c == '&' || c == '\'';
}

// One byte as HTML text (modes 0 and -1).
void append_html_text_byte(char **text, int *length, unsigned char c) {
    // A space becomes "&nbsp;" so that runs of spaces keep their width in HTML; line breaks are
    // dropped altogether.
    if (c == ' ')
        str_append(text, length, "&nbsp;");
    else if (c == '\n' || c == '\r')
        ;
    else if (is_markup_byte(c))
        append_html_reference(text, length, c);
    else
        str_append_char(text, length, c);
}

} // namespace

// Appends to the growing string at *text and moves *length along. The negative modes decode
// percent escapes first; modes 0 and 1 take '%' as an ordinary byte. Zero bytes are dropped,
// whether raw or written as "%00", because the result is NUL-terminated.
void add_escaped_to_str(char **text, int *length, const char *bytes, int count, int mode) {
    static const char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < count; ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (!c) continue;
        // Both digits must lie within count: "%41" with count 3 decodes to 'A', while a cut-off
        // "%4" stays as it is.
        bool decodable = c == '%' && i + 2 < count &&
                         hex_value(static_cast<unsigned char>(bytes[i + 1])) >= 0 &&
                         hex_value(static_cast<unsigned char>(bytes[i + 2])) >= 0;
        if (mode < 0 && decodable) {
            auto decoded =
                static_cast<unsigned char>(hex_value(static_cast<unsigned char>(bytes[i + 1])) * 16 +
                                           hex_value(static_cast<unsigned char>(bytes[i + 2])));
            // Together with the loop's own step this passes all three bytes. The decoded byte is
            // not looked at again, so "%2541" gives "%41" and not "A".
            i += 2;
            if (!decoded) continue;
            if (mode == escape_decode_only)
                str_append_char(text, length, decoded);
            else
                append_html_text_byte(text, length, decoded);
            continue;
        }
        if (mode == escape_decode_only) {
            str_append_char(text, length, c);
        } else if (mode == escape_url_in_html) {
            // An existing escape is escaped once more, "%20" becoming "%2520", so that decoding
            // the URL once gives back the original bytes. Byte 0xE9 becomes "%E9".
            if (c == '#' || c == '%' || c < 0x20 || c > 0x7E) {
                str_append_char(text, length, '%');
                str_append_char(text, length, static_cast<unsigned char>(hex[c >> 4]));
                str_append_char(text, length, static_cast<unsigned char>(hex[c & 15]));
            } else if (is_markup_byte(c)) {
                // The HTML parser turns the reference back into the byte, so the URL that is
                // followed holds the byte itself.
                append_html_reference(text, length, c);
            } else {
                str_append_char(text, length, c);
            }
        } else {
            append_html_text_byte(text, length, c);
        }
    }
}

// Direction 0 encodes the host to punycode, 1 decodes it. The caller frees the result: a plain
// copy when the URL has no host or does not split, null when the conversion fails.
char *url_host_to_ascii(const char *url, int direction) {
    url_parts p;
    if (split_url(url, &p) || !p.host) return mem_strdup(url);
    char *host = punycode_host(p.host, p.host_length, ".", direction);
    if (!host) return nullptr;
    char *out = str_new();
    int length = 0;
    str_append_bytes(&out, &length, url, static_cast<int>(p.host - url));
    str_append(&out, &length, host);
    // The rest is copied up to the NUL, so port, path and any POST part stay unchanged.
    str_append(&out, &length, p.host + p.host_length);
    mem_free(host);
    return out;
}

char *idn_display_text(terminal *term, const char *text, int with_marker, int list_mode,
                       const char *separators) {
    if (!text) return mem_strdup("");
    // Outside list mode the text is cut at byte 0x01, which keeps POST data off the screen.
    char *given = list_mode ? mem_strdup(text) : mem_dupz(text, std::strcspn(text, "\001"));
    // Plain ASCII without "xn--" has nothing to convert; the copy itself goes to the caller.
    if (!has_high_bytes(given) && !contains_nocase(given, "xn--")) return given;
    int length = static_cast<int>(std::strlen(given));
    char *decoded = list_mode ? punycode_host(given, length, separators, 1) : url_host_to_ascii(given, 1);
    if (!decoded) decoded = mem_strdup(given);
    bool changed = std::strcmp(decoded, given) != 0;
    int page = terminal_code_page(term);
    // A round trip tests the terminal: the decoded name goes to its code page, back to UTF-8 and
    // into punycode again. If the page lacks a letter, the name comes back different and no longer
    // equals the given text.
    char *on_terminal = convert_between_codepages(utf8_codepage, page, decoded, nullptr);
    char *back = convert_between_codepages(page, utf8_codepage, on_terminal, nullptr);
    char *encoded = list_mode ? punycode_host(back, static_cast<int>(std::strlen(back)), separators, 0)
                              : url_host_to_ascii(back, 0);
    if (!encoded) {
        // When encoding fails, the text that came back takes the place of the encoded form.
        // Clearing back keeps the block from being freed twice below.
        encoded = back;
        back = nullptr;
        changed = true;
    }
    char *result;
    if (std::strcmp(encoded, given)) {
        // The terminal cannot show the name faithfully: show the text as it was given.
        result = convert_between_codepages(utf8_codepage, page, given, nullptr);
    } else if (with_marker && changed) {
        // The marker tells the user that the name on screen is not the spelling that was given.
        result = str_new();
        int n = 0;
        str_append(&result, &n, "(IDN) ");
        str_append(&result, &n, on_terminal);
    } else {
        result = mem_strdup(on_terminal);
    }
    mem_free(given);
    mem_free(decoded);
    mem_free(on_terminal);
    if (back) mem_free(back);
    mem_free(encoded);
    return result;
}

char *host_for_display(terminal *term, const char *url_or_host, int with_marker) {
    return idn_display_text(term, url_or_host, with_marker, 0, nullptr);
}

char *idn_host_text(terminal *term, const char *host) {
    // List mode with "." as the only separator converts a bare host label by label, without
    // splitting it as a URL.
    return idn_display_text(term, host, 1, 1, ".");
}

char *hosts_for_display(terminal *term, const char *list) {
    // The comma also separates, so one call converts a whole list of hosts.
    return idn_display_text(term, list, 0, 1, ".,");
}

} // namespace norvo
