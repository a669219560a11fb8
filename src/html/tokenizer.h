// The lowest layer of the HTML reader: tags recognised in place in the document bytes (never
// copied), attribute values read in four flavours, comments and declarations skipped, and runs of text
// turned into output for the renderer (white space collapsed, character references decoded, bytes
// converted to the output code page, control bytes made visible, line breaks counted).
#pragma once

#include <array>

namespace norvo {

// Classes of the bytes the tag scanner tests, looked up once per byte: the scanner runs over every
// byte of a page, often several times per tag.
enum : unsigned char { html_space_class = 1, tag_name_class = 2, element_name_class = 4 };
inline constexpr auto html_byte_classes = [] {
    std::array<unsigned char, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        if (c == 9 || c == 10 || c == 12 || c == 13 || c == 32) classes[c] |= html_space_class;
        if (c > 32 && c != '<' && c != '=' && c != '>') classes[c] |= tag_name_class;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
            c == '-' || c == '=')
            classes[c] |= element_name_class;
    }
    return classes;
}();

inline bool is_html_space(unsigned char c) {
    return html_byte_classes[c] & html_space_class;
}
inline bool is_tag_name_char(unsigned char c) {
    return html_byte_classes[c] & tag_name_class;
}
inline bool is_element_name_char(unsigned char c) {
    return html_byte_classes[c] & element_name_class;
}

// 0 when a tag starts at position, -1 otherwise. An end tag's name includes its '/'. Out-pointers may
// be null. A tag cut short by '<' ends at that '<'.
int scan_tag(const char *position, const char *end, const char **name, int *name_length,
             const char **attributes, const char **tag_end);

// Attribute readers over the attribute area of a tag that scan_tag accepted. The strings are new and
// the caller frees them; null when the attribute is absent.
char *tag_attribute_value(const char *attributes, const char *name);
char *url_attribute_value(const char *attributes, const char *name);
char *pathlike_url_attribute(const char *attributes, const char *name);
char *text_attribute_value(const char *attributes);
int has_attribute(const char *attributes, const char *name);
// Whether some attribute's name begins with prefix (any case), as a search for each would find it.
int has_attribute_prefix(const char *attributes, const char *prefix);
// 0 to 10000, or -1 when absent or not exactly such a number.
int number_attribute(const char *attributes, const char *name);
// Cells; mode 0 refuses percentages, mode 1 caps the result at the room of the current element.
int width_attribute(const char *attributes, const char *name, int mode);

// The end of the tag whose '<' is the nearest one before position.
const char *end_of_tag_before(const char *position);
// The next tag that scan_tag accepts at or after p, comments and declarations ('<!', '<?') skipped: its
// '<' in *tag, its name and attribute area (attributes may be null), and p moved past it; false at the
// end.
bool next_tag(const char *&p, const char *end, const char **tag, const char **name, int *length,
              const char **attributes);
// The position after a comment or declaration that starts at position ("<!" or "<?").
const char *skip_sgml_comment(const char *position, const char *end);
// One character of preformatted text: the byte, TAB for &Tab;, a numeric reference decoded; -1 for any
// other reference.
int qd(const char *position, const char *end, int *advance);

// Text output through the current context.
void put_text(const char *bytes, int length);
int emit_text(const char *bytes, int length);
void break_lines(int n);

void blank_control_chars(char *text);
void collapse_spaces(char *text, int trim);

} // namespace norvo
