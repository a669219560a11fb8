// Code pages and character conversion: the built-in code-page table, conversion between any two
// pages through Unicode (with 7-bit approximations for characters a page lacks), UTF-8 encoding and
// decoding, HTML character references, Unicode upper case and the text functions that know UTF-8.
#pragma once

#include <cstddef>

namespace norvo {

struct format_options;

// The page found by the name "UTF-8"; set by init_utf8_codepage_index.
extern int utf8_codepage;

// Option: the code page of the bookmark file (set to UTF-8 at start-up).
extern int bookmarks_codepage;

// Set by the HTML tokenizer while it decodes the value of a text attribute: numeric references
// below 32 then keep their value instead of becoming a blank.
extern int references_keep_controls;

// The text written for a byte of a source page that has no mapping.
inline constexpr const char *no_character_text = "*";

// One slot of a charset_map: either output text (NUL-terminated) or, for the lead bytes of UTF-8
// input, a further map for the next input byte. Exactly one of the two is set.
struct charset_map;
struct charset_map_slot {
    const char *text;
    charset_map *sub_map; // owned by the map cache; never changed once built
};
struct charset_map {
    charset_map_slot slots[256];
};

// Follows the map from the byte in[at] (at least 128): a sub-map consumes the next byte. Gives the slot
// reached and sets *next past the bytes consumed. A slot that still has a sub-map means the input ended
// inside a sequence; null means a byte that cannot continue a UTF-8 sequence broke it (that byte is at
// *next, to be read again).
const charset_map_slot *follow_charset_map(const charset_map *map, const unsigned char *in, int length,
                                           int at, int *next);

// A map built for a (from, to) pair never changes afterwards and lives until free_charset_maps, so
// callers may keep one for as long as they convert with it.
const charset_map *charset_map_between(int from, int to);
// New NUL-terminated text; the caller frees it.
char *convert_with_map(const charset_map *map, const char *bytes, int length, const format_options *options);
char *convert_between_codepages(int from, int to, const char *text, const format_options *options);

int byte_to_code_point(int byte, int page);
// Static text (or nullptr for none); the UTF-8 result shares the buffer of code_point_to_utf8.
const char *code_point_to_bytes(int code_point, int page, bool approximate);
// The UTF-8 bytes in a static buffer, valid until the next call.
const char *code_point_to_utf8(int code_point);
// Decodes the sequence at *cursor and moves the cursor past it; 0 for an invalid sequence.
int decode_utf8_char(const char **cursor);

const char *entity_to_bytes(const char *name, int length, int page);
int parse_numeric_entity(const char *digits, int length);

int find_codepage_by_name(const char *name);
const char *codepage_display_name(int page);
const char *codepage_primary_alias(int page);

int lowercase_code_point(int code_point);
int upcase_unicode_char(int code_point);
// The upper-case byte, or for the UTF-8 page the upper-case code point.
int upcase_codepage_char(int byte, int page);
// New texts; the caller frees them.
char *upcase_utf8_string(const char *text);
void upcase_text_in_codepage(char **text, int page);
char *utf8_upcased_copy(const char *text, int page);

int count_utf8_chars(const char *text);
int text_length_in_chars(int page, const char *text);
// The first occurrence of the character (a code point for UTF-8, a byte otherwise), or nullptr.
const char *find_char_in_text(int page, const char *text, int character);

void init_utf8_codepage_index();
void free_charset_maps();

} // namespace norvo
