// Code pages and character conversion: conversion maps (a byte table, or a trie for UTF-8 input),
// character references, UTF-8 coding, upper case and lengths. The tables themselves are generated
// data in src/data/.
#include "core/codepages.h"

#include "core/errors.h"
#include "core/format_options.h"
#include "core/memory.h"
#include "core/strings.h"
#include "data/approximation_table.h"
#include "data/case_tables.h"
#include "data/codepage_table.h"
#include "data/entity_table.h"

#include <algorithm>
#include <cstring>

namespace norvo {

// Converts text between code pages by way of Unicode code points. charset_map_between builds a
// conversion map on first request, caches it per page pair and hands it to convert_with_map, which
// walks the input bytes and resolves character references on the way. The code-point functions
// underneath serve the map builders, the reference decoder and the case functions alike. Several
// paths branch on utf8_codepage and keep what they computed, so init_utf8_codepage_index has to
// run before the first conversion. UTF-8 encoding goes through one static buffer, so such a result
// must be copied before the next encoding.
int utf8_codepage = 34; // the table's row; init_utf8_codepage_index looks it up
int references_keep_controls = 0;

namespace {

// For every byte value b the text {b, NUL}; byte 0 gives the empty text.
struct byte_text_table {
    // Static storage lets a map slot point at a one-byte text without owning it; freeing a map
    // therefore leaves these texts alone.
    char texts[256][2];
    constexpr byte_text_table() : texts{} {
        for (int b = 0; b < 256; ++b) texts[b][0] = static_cast<char>(b), texts[b][1] = 0;
    }
};
constexpr byte_text_table byte_texts;

// The mask keeps the index within the table for a value outside 0 to 255: 256 + 65 gives the text
// of 65.
const char *byte_text(int b) {
    return byte_texts.texts[b & 0xff];
}

// The slot value of a byte without a mapping. Compared by address: an approximation whose text also
// reads "*" is a real output, this one is "nothing found yet".
constexpr char unmapped_text[] = "*";
constexpr char empty_text[] = "";

// What the code points 128 to 159 stand for, taken as Windows-1252 bytes; 0 is no character.
constexpr int c1_table[32] = {8364, 0,  42, 0,  8222, 8230, 8224, 8225, 94,  8240, 352, 60, 338, 0, 0, 0,
                              0,    96, 39, 34, 34,   42,   8211, 8212, 126, 8482, 353, 62, 339, 0, 0, 0};

// This is 0x10FFFF, the end of the Unicode range. The UTF-8 decoder and the numeric reference
// parser both reject larger values.
constexpr int highest_code_point = 1114111;
// The limit lies 64 below the largest int, so a block size rounded to a multiple of 64 still fits
// the int capacity.
constexpr int output_limit = 2147483583;

bool valid_page(int page) {
    return page >= 0 && page < codepage_count;
}

// A built map and the texts it owns (the UTF-8 encodings of an any-to-UTF-8 map).
struct built_map {
    // Slots of an any-to-UTF-8 map point into utf8_texts of the same block, so a built_map must
    // not be moved or copied by value.
    charset_map map;
    char utf8_texts[128][8];
};

// Built maps by (from, to). Never rebuilt: a map handed out stays valid until free_charset_maps.
built_map *map_cache[codepage_count][codepage_count];

// Every slot gets a text and no sub-map. ASCII bytes map to themselves, and the upper half gets
// the address of unmapped_text, which the trie builder later tests to see whether a slot is still
// free.
void reset_slots(charset_map *map) {
    for (int b = 0; b < 128; ++b) map->slots[b] = {byte_text(b), nullptr};
    for (int b = 128; b < 256; ++b) map->slots[b] = {unmapped_text, nullptr};
}

// Recursion frees the deepest maps first, because a sub-map's slots must still be readable while
// its children are released. Texts are not freed: they are static data or belong to the enclosing
// built_map.
void free_sub_maps(charset_map *map) {
    for (auto &slot : map->slots) {
        if (slot.sub_map) {
            free_sub_maps(slot.sub_map);
            mem_free(slot.sub_map);
            slot.sub_map = nullptr;
        }
    }
}

// Linear search in table order, so the first pair wins if a byte is listed twice. Null means the
// page has no entry for the byte.
const codepage_pair *first_pair_of_byte(int page, int byte) {
    for (const auto &p : codepage_table[page].pairs)
        if (p.byte == byte) return &p;
    return nullptr;
}

// The encodings are copied into the map's own storage, since code_point_to_utf8 overwrites its
// buffer on the next call. The longest encoding is 6 bytes plus the NUL, which fits the 8 bytes
// per entry. From UTF-8 to UTF-8 each high byte maps to itself, so sequences pass through
// unchanged.
void build_any_to_utf8(built_map *m, int from) {
    reset_slots(&m->map);
    for (int b = 128; b < 256; ++b) {
        char *out = m->utf8_texts[b - 128];
        if (from == utf8_codepage) {
            out[0] = static_cast<char>(b), out[1] = 0;
        } else if (const codepage_pair *p = first_pair_of_byte(from, b)) {
            // An unused byte listed with code point 0 maps to the empty text.
            std::strcpy(out, p->code_point ? code_point_to_utf8(p->code_point) : "");
        } else {
            // The slot keeps unmapped_text, so the byte comes out as the no-character text.
            continue;
        }
        m->map.slots[b].text = out;
    }
}

// Inserts one UTF-8 sequence into the trie; the first insertion for a sequence wins.
void insert_utf8_sequence(charset_map *root, const char *sequence, const char *output) {
    // For U+20AC, the bytes E2 82 AC, the loop creates or follows sub-maps at slot E2 of the root
    // and slot 82 below it, then the output is stored at slot AC of the third map.
    charset_map *node = root;
    const auto *s = reinterpret_cast<const unsigned char *>(sequence);
    std::size_t n = std::strlen(sequence);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        charset_map_slot &slot = node->slots[s[i]];
        if (!slot.sub_map) {
            // A text already stored here would mean that a shorter sequence ends where this one
            // goes on. A slot cannot be both an end and a branch.
            if (slot.text != unmapped_text) internal_error("bad utf encoding #1");
            auto *sub = static_cast<charset_map *>(mem_alloc(sizeof(charset_map)));
            reset_slots(sub);
            // Text and sub-map are replaced together, which keeps the rule that exactly one of
            // them is set.
            slot = {nullptr, sub};
        }
        node = slot.sub_map;
    }
    charset_map_slot &last = node->slots[s[n - 1]];
    if (last.sub_map) internal_error("bad utf encoding #2");
    if (last.text == unmapped_text) last.text = output;
}

// The page's own characters go in before the approximations. As the first insertion wins, an
// approximation fills in only for characters the page lacks. The outputs are pointers to lasting
// texts, while the UTF-8 sequence from the shared buffer is needed only during the insertion.
void build_from_utf8(built_map *m, int to) {
    charset_map *root = &m->map;
    if (valid_page(to)) {
        for (const auto &p : codepage_table[to].pairs) {
            if (p.code_point < 128) continue; // unused bytes (0) and ASCII never come from UTF-8 input
            // Both no-break spaces become byte 1 and the soft hyphen becomes nothing, the same
            // results that code_point_to_bytes gives for a page other than UTF-8.
            const char *output = p.code_point == 160 || p.code_point == 8239 ? byte_text(1)
                                 : p.code_point == 173                       ? empty_text
                                                                             : byte_text(p.byte);
            insert_utf8_sequence(root, code_point_to_utf8(p.code_point), output);
        }
    }
    for (int i = 0; i < approximation_count; ++i) {
        const approximation_row &row = approximation_table[i];
        if (row.code_point > 127) insert_utf8_sequence(root, code_point_to_utf8(row.code_point), row.text);
    }
}

// Goes byte to code point to text, with approximations allowed. The target here is not the UTF-8
// page, so the returned pointers refer to lasting texts and may be stored in the slots. Bytes
// without a pair or an output keep unmapped_text.
void build_between_pages(built_map *m, int from, int to) {
    for (int b = 128; b < 256; ++b) {
        const codepage_pair *p = first_pair_of_byte(from, b);
        if (!p) continue;
        if (const char *out = code_point_to_bytes(p->code_point, to, true)) m->map.slots[b].text = out;
    }
}

// Output text that grows in steps of 64 bytes; always room for the terminating NUL.
struct output_text {
    char *data = nullptr;
    int length = 0;
    int capacity = 0;

    // Sizes are multiples of 64; a growing text at least doubles its block so that long outputs are
    // not copied over and over.
    void grow(int extra) {
        // Adds one for the NUL and rounds up to 64, in 64-bit arithmetic so that the sum cannot
        // overflow. With length 63 and one more byte, 63 + 1 + 1 + 63 = 128, so the block becomes
        // 128 bytes.
        long long need = (static_cast<long long>(length) + extra + 1 + 63) / 64 * 64;
        if (need > output_limit) fatal_block_too_large();
        long long want = capacity ? std::max<long long>(need, 2LL * capacity) : need;
        // When doubling would pass the limit, the text falls back to the exact need, which was
        // checked above.
        if (want > output_limit) want = need;
        capacity = static_cast<int>(want);
        data = static_cast<char *>(
            mem_realloc(data ? data : zero_size_block, static_cast<std::size_t>(capacity)));
    }
    void reserve(int extra) {
        if (length + extra + 1 > capacity) grow(extra);
    }
    void put(char byte) {
        reserve(1);
        data[length++] = byte;
    }
    void put_text(const char *text) {
        for (; *text; ++text) put(*text);
    }
    void append(const char *bytes, int n) {
        if (n <= 0) return;
        reserve(n);
        std::memcpy(data + length, bytes, static_cast<std::size_t>(n));
        length += n;
    }
    char *finish() {
        // Even an empty text gets a block here: 0 + 0 + 1 exceeds a capacity of 0, so there is a
        // place for the NUL.
        reserve(0);
        data[length] = 0;
        return data;
    }
};

// A blank or control character, or one of these marks, ends the name. The ending character is not
// part of the name, and the caller decides whether to consume it.
bool ends_reference_name(unsigned char c) {
    return c <= 32 || c == '&' || c == '/' || c == ';' || c == '?';
}

bool decodes_references(const format_options *options) {
    return options && options->document_kind != document_kind_plain_text;
}

// Binary search, so approximation_table must stay sorted by ascending code point. Null means no
// approximation exists.
const approximation_row *find_approximation(int cp) {
    int lo = 0, hi = approximation_count - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = approximation_table[mid].code_point;
        if (c == cp) return &approximation_table[mid];
        if (c < cp)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

// Both case tables are searched this way and must be sorted by their from value.
const case_pair *find_case_pair(const case_pair *table, int count, int cp) {
    int lo = 0, hi = count - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        if (table[mid].from == cp) return &table[mid];
        if (table[mid].from < cp)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

// Compares a counted name with a table name, as unsigned bytes.
int compare_entity_name(const char *name, int length, const char *row) {
    // A name that runs past the row sorts after it, and one that is a proper prefix sorts before
    // it: "am" against "amp" gives -1, "amps" against "amp" gives 1. entity_table must be sorted
    // in this same unsigned order, with upper and lower case distinct.
    for (int i = 0; i < length; ++i) {
        auto a = static_cast<unsigned char>(name[i]), b = static_cast<unsigned char>(row[i]);
        if (b == 0) return 1;
        if (a != b) return a < b ? -1 : 1;
    }
    return row[length] ? -1 : 0;
}

} // namespace

const charset_map_slot *follow_charset_map(const charset_map *map, const unsigned char *in, int length,
                                           int at, int *next) {
    // A map between single-byte pages has no sub-maps, so the loop is skipped and exactly one byte
    // is consumed.
    const charset_map_slot *slot = &map->slots[in[at]];
    int j = at + 1;
    while (slot->sub_map && j < length) {
        if (in[j] < 0x80 || in[j] > 0xbf) {
            *next = j;
            return nullptr;
        }
        slot = &slot->sub_map->slots[in[j++]];
    }
    *next = j;
    return slot;
}

const charset_map *charset_map_between(int from, int to) {
    if (!valid_page(from) || !valid_page(to)) return nullptr;
    // A reference to the cache cell, so that the assignment at the end stores the new map for
    // later calls.
    built_map *&cached = map_cache[from][to];
    if (cached) return &cached->map;
    auto *m = static_cast<built_map *>(mem_calloc(sizeof(built_map)));
    if (to == utf8_codepage) {
        build_any_to_utf8(m, from);
    } else {
        reset_slots(&m->map);
        if (from == utf8_codepage)
            build_from_utf8(m, to);
        else
            build_between_pages(m, from, to);
    }
    cached = m;
    return &m->map;
}

// Copies ASCII, sends high bytes through the map and replaces references when the options ask for
// it. A null map leaves high bytes as they are, so references can still be decoded without a
// conversion. A negative length counts as empty.
char *convert_with_map(const charset_map *map, const char *bytes, int length, const format_options *options) {
    const bool references = decodes_references(options);
    if (length < 0) length = 0;
    if (!map && !(references && std::memchr(bytes, '&', static_cast<std::size_t>(length))))
        return mem_dupz(bytes, static_cast<std::size_t>(length));
    const auto *in = reinterpret_cast<const unsigned char *>(bytes);
    output_text out;
    out.reserve(length);
    int i = 0;
    while (i < length) {
        const unsigned char c = in[i];
        if (c >= 128 && map) {
            // A broken sequence gives the no-character text; the breaking byte is handled again.
            int j;
            const charset_map_slot *slot = follow_charset_map(map, in, length, i, &j);
            if (slot && slot->sub_map) {
                // The input ends inside a sequence: keep the lead byte as it is.
                out.put(static_cast<char>(c));
                ++i;
            } else {
                out.put_text(slot ? slot->text : unmapped_text);
                i = j;
            }
            continue;
        }
        if (c == '&' && references) {
            int name_end = i + 1;
            while (name_end < length && !ends_reference_name(in[name_end])) ++name_end;
            // The result may lie in the shared UTF-8 buffer, so it is appended at once.
            const char *text = entity_to_bytes(bytes + i + 1, name_end - i - 1, options->output_codepage);
            if (!text) {
                // An unknown reference stays as typed: the ampersand is copied and the name
                // follows as ordinary input in the next rounds.
                out.put('&');
                ++i;
                continue;
            }
            out.put_text(text);
            i = name_end;
            // The semicolon is optional but is swallowed when present; any other ending character
            // stays in the input and is handled next.
            if (i < length && in[i] == ';') ++i;
            continue;
        }
        out.put(static_cast<char>(c));
        ++i;
    }
    return out.finish();
}

char *convert_between_codepages(int from, int to, const char *text, const format_options *options) {
    const int length = static_cast<int>(std::strlen(text));
    // Plain ASCII is the same in all pages here, so without a high byte or a reference to decode
    // the text is simply duplicated, and no map is built.
    bool needs_work = decodes_references(options) && std::strchr(text, '&');
    if (!needs_work && from != to)
        for (const char *p = text; *p; ++p)
            if (static_cast<unsigned char>(*p) >= 128) {
                needs_work = true;
                break;
            }
    if (!needs_work) return mem_dupz(text, static_cast<std::size_t>(length));
    return convert_with_map(charset_map_between(from, to), text, length, options);
}

namespace {

// The code points of a page's high bytes, worked out the first time the page is asked for: finding a
// byte in the page's list of pairs is a linear search, and writers ask for every byte of a text.
struct code_point_half {
    bool built = false;
    int points[128] = {};
};
code_point_half code_point_halves[codepage_count];

} // namespace

int byte_to_code_point(int byte, int page) {
    // For the UTF-8 page the argument is taken to be a code point already and comes back
    // unchanged, as it does for an invalid page.
    if (byte < 128 || page == utf8_codepage || !valid_page(page)) return byte;
    if (byte > 255) return -1;
    code_point_half &half = code_point_halves[page];
    if (!half.built) {
        for (int b = 128; b < 256; ++b) {
            const codepage_pair *p = first_pair_of_byte(page, b);
            half.points[b - 128] = p ? p->code_point : -1;
        }
        half.built = true;
    }
    return half.points[byte - 128];
}

// The result has three meanings: a text to write, an empty text for a character that is dropped on
// purpose, and null when nothing fits. Callers must keep the last two apart. With approximate off,
// only an exact character of the page counts.
const char *code_point_to_bytes(int cp, int page, bool approximate) {
    for (;;) {
        if (cp < 0) return empty_text;
        if (cp <= 127) return byte_text(cp);
        if (cp == 173) return empty_text;
        // UTF-8 text keeps real no-break spaces: byte 1 would be stored in UTF-8 lists and files.
        if (page == utf8_codepage) return code_point_to_utf8(cp);
        if (cp == 160 || cp == 8239) return byte_text(1);
        if (cp >= 128 && cp <= 159) {
            // The replacement goes round the loop again, because it may be ASCII or need a page
            // lookup: 128 becomes 8364, while 147 becomes 34 and returns as a plain quote. No
            // table value lies within 128 to 159, so one extra round is enough.
            cp = c1_table[cp - 128];
            if (!cp) return nullptr;
            continue;
        }
        break;
    }
    if (valid_page(page))
        for (const auto &p : codepage_table[page].pairs)
            if (p.code_point == cp) return byte_text(p.byte);
    if (approximate)
        if (const approximation_row *row = find_approximation(cp)) return row->text;
    return nullptr;
}

const char *code_point_to_utf8(int cp) {
    static char buffer[7];
    auto *b = reinterpret_cast<unsigned char *>(buffer);
    auto u = static_cast<unsigned>(cp);
    if (cp < 0) {
        b[0] = 0;
    } else if (u < 0x80) {
        b[0] = static_cast<unsigned char>(u), b[1] = 0;
    } else {
        // The number of continuation bytes and the lead byte's marker for each length.
        int extra = u < 0x800 ? 1 : u < 0x10000 ? 2 : u < 0x200000 ? 3 : u < 0x4000000 ? 4 : 5;
        static constexpr unsigned char lead_marker[6] = {0, 0xc0, 0xe0, 0xf0, 0xf8, 0xfc};
        // Fills from the last byte backwards, six bits at a time. For 8364 (0x20AC) this gives AC,
        // then 82, and leaves 2, which joins the marker E0 to form E2.
        for (int k = extra; k >= 1; --k, u >>= 6) b[k] = static_cast<unsigned char>(0x80 | (u & 0x3f));
        b[0] = static_cast<unsigned char>(lead_marker[extra] | u);
        b[extra + 1] = 0;
    }
    return buffer;
}

// A zero byte also gives 0 and moves the cursor past it, so callers must test for the end of the
// text before calling. Lead bytes 192 and 193 are refused because they could only begin overlong
// forms.
int decode_utf8_char(const char **cursor) {
    const auto *p = reinterpret_cast<const unsigned char *>(*cursor);
    unsigned lead = *p++;
    int extra;
    unsigned smallest;
    if (lead >= 1 && lead <= 127) {
        *cursor = reinterpret_cast<const char *>(p);
        return static_cast<int>(lead);
    }
    if (lead >= 194 && lead <= 223)
        extra = 1, smallest = 0x80, lead &= 0x1f;
    else if (lead >= 224 && lead <= 239)
        extra = 2, smallest = 0x800, lead &= 0x0f;
    else if (lead >= 240 && lead <= 247)
        extra = 3, smallest = 0x10000, lead &= 0x07;
    else if (lead >= 248 && lead <= 251)
        extra = 4, smallest = 0x200000, lead &= 0x03;
    else if (lead >= 252 && lead <= 253)
        extra = 5, smallest = 0x4000000, lead &= 0x01;
    else {
        *cursor = reinterpret_cast<const char *>(p);
        return 0;
    }
    unsigned value = lead;
    for (int k = 0; k < extra; ++k) {
        // The terminating NUL fails this test too, so a sequence cut off by the end of the text
        // does not read past it. The cursor stays on the byte that broke the sequence.
        if (*p < 0x80 || *p > 0xbf) {
            *cursor = reinterpret_cast<const char *>(p);
            return 0;
        }
        value = value << 6 | (*p++ & 0x3f);
    }
    *cursor = reinterpret_cast<const char *>(p);
    // Overlong forms, values beyond Unicode and UTF-16 surrogates are not characters.
    if (value < smallest || value > highest_code_point || (value >= 0xd800 && value <= 0xdfff)) return 0;
    return static_cast<int>(value);
}

// Takes the text after the '#': "8364" and "x20AC" both give 8364. An empty number, a lone "x" or
// any stray character gives -1.
int parse_numeric_entity(const char *digits, int length) {
    int i = 0, base = 10;
    if (length > 0 && (digits[0] == 'x' || digits[0] == 'X')) base = 16, i = 1;
    if (i >= length) return -1;
    int value = 0;
    for (; i < length; ++i) {
        auto c = static_cast<unsigned char>(digits[i]);
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return -1;
        value = value * base + d;
        // Checking after every digit keeps value small enough that the next multiplication by 10
        // or 16 cannot overflow, however many digits follow.
        if (value > highest_code_point) return -1;
    }
    // A surrogate names no character and would give invalid UTF-8.
    if (value >= 0xd800 && value <= 0xdfff) return -1;
    return value;
}

// The name comes without the ampersand and the semicolon. Null means it is no reference, or the
// character has no form in the page; convert_with_map then keeps the source text.
const char *entity_to_bytes(const char *name, int length, int page) {
    if (length <= 0) return nullptr;
    if (name[0] != '#') {
        int lo = 0, hi = entity_count - 1;
        while (lo <= hi) {
            int mid = lo + (hi - lo) / 2;
            int c = compare_entity_name(name, length, entity_table[mid].name);
            if (c == 0) return code_point_to_bytes(entity_table[mid].code_point, page, true);
            if (c < 0)
                hi = mid - 1;
            else
                lo = mid + 1;
        }
        return nullptr;
    }
    if (length == 1) return nullptr;
    int value = parse_numeric_entity(name + 1, length - 1);
    if (value < 0) return nullptr;
    // Zero is included, so a reference to character 0 gives a blank. When controls are kept it
    // gives the empty text instead.
    if (value < 32 && !references_keep_controls) value = 32;
    return code_point_to_bytes(value, page, true);
}

// Finds the page whose alias occurs anywhere in the name, ignoring case. The longest alias wins,
// so a short alias inside a longer one does not take over; on equal length the earlier page stays.
// Returns -1 when nothing matches.
int find_codepage_by_name(const char *name) {
    int best = -1;
    std::size_t best_length = 0;
    const std::size_t name_length = std::strlen(name);
    for (int page = 0; page < codepage_count; ++page) {
        for (const char *const *alias = codepage_table[page].aliases; *alias; ++alias) {
            const std::size_t n = std::strlen(*alias);
            if (n <= best_length || n > name_length) continue;
            for (std::size_t at = 0; at + n <= name_length; ++at) {
                if (!differs_nocase_n(name + at, *alias, n)) {
                    best = page, best_length = n;
                    break;
                }
            }
        }
    }
    return best;
}

const char *codepage_display_name(int page) {
    return valid_page(page) ? codepage_table[page].display_name : "none";
}

const char *codepage_primary_alias(int page) {
    return valid_page(page) ? codepage_table[page].aliases[0] : "none";
}

int lowercase_code_point(int cp) {
    const case_pair *p = find_case_pair(upper_to_lower_table, upper_to_lower_count, cp);
    return p ? p->to : cp;
}

int upcase_unicode_char(int cp) {
    const case_pair *p = find_case_pair(lower_to_upper_table, lower_to_upper_count, cp);
    return p ? p->to : cp;
}

namespace {

// The upper case of a byte of a single-byte page takes three table searches (its code point, the
// case pair, the byte of the upper code point); the search index asks for every cell of a document,
// so a page's 128 upper bytes are worked out the first time the page is asked for.
struct upper_half {
    bool built = false;
    unsigned char bytes[128] = {};
};
upper_half upper_halves[codepage_count];

// The byte stays unchanged unless its upper case is exactly one byte of the same page.
// Approximation is off, so a letter whose capital the page lacks is not turned into a lookalike.
int upcase_by_search(int byte, int page) {
    int cp = byte_to_code_point(byte, page);
    const case_pair *p = find_case_pair(lower_to_upper_table, lower_to_upper_count, cp);
    if (!p) return byte;
    const char *bytes = code_point_to_bytes(p->to, page, false);
    if (bytes && bytes[0] && !bytes[1]) return static_cast<unsigned char>(bytes[0]);
    return byte;
}

} // namespace

int upcase_codepage_char(int byte, int page) {
    if (byte < 128) return ascii_upper(static_cast<unsigned char>(byte));
    if (byte < 256 && page != utf8_codepage && valid_page(page)) {
        upper_half &half = upper_halves[page];
        if (!half.built) {
            for (int b = 128; b < 256; ++b)
                half.bytes[b - 128] = static_cast<unsigned char>(upcase_by_search(b, page));
            half.built = true;
        }
        return half.bytes[byte - 128];
    }
    // What is left is UTF-8, where the argument is a code point, or a value or page outside the
    // tables, which cannot use the cached half.
    if (page == utf8_codepage) return upcase_unicode_char(byte);
    return upcase_by_search(byte, page);
}

char *upcase_utf8_string(const char *text) {
    char *result = str_new();
    int length = 0;
    const char *p = text;
    while (*p) {
        auto c0 = static_cast<unsigned char>(p[0]), c1 = static_cast<unsigned char>(p[1]);
        int cp;
        // A shortcut for two-byte sequences, which cover U+0080 to U+07FF. Other input, ASCII
        // included, goes through the full decoder.
        if (c0 >= 194 && c0 <= 223 && c1 >= 0x80 && c1 <= 0xbf) {
            cp = (c0 & 0x1f) << 6 | (c1 & 0x3f);
            p += 2;
        } else {
            cp = decode_utf8_char(&p);
            // Decoding stops at the first invalid sequence, and the result holds what came before
            // it.
            if (!cp) break;
        }
        str_append(&result, &length, code_point_to_utf8(upcase_unicode_char(cp)));
    }
    return result;
}

// The UTF-8 case replaces the pointer, since a capital may need a different number of bytes; the
// old text must come from the mem_ allocator, and other pointers to it become stale. Other pages
// are changed in place, one byte for one byte.
void upcase_text_in_codepage(char **text, int page) {
    if (page == utf8_codepage) {
        char *upper = upcase_utf8_string(*text);
        mem_free(*text);
        *text = upper;
        return;
    }
    for (char *p = *text; *p; ++p)
        *p = static_cast<char>(upcase_codepage_char(static_cast<unsigned char>(*p), page));
}

char *utf8_upcased_copy(const char *text, int page) {
    // Null options leave character references undecoded. The intermediate text belongs to this
    // function and is freed once the upper-case copy exists.
    char *utf8 = convert_between_codepages(page, utf8_codepage, text, nullptr);
    char *upper = upcase_utf8_string(utf8);
    mem_free(utf8);
    return upper;
}

// Like the upper-case copy, counting ends at the first invalid sequence.
int count_utf8_chars(const char *text) {
    int n = 0;
    while (*text && decode_utf8_char(&text)) ++n;
    return n;
}

int text_length_in_chars(int page, const char *text) {
    return page == utf8_codepage ? count_utf8_chars(text) : static_cast<int>(std::strlen(text));
}

// For UTF-8 the position is remembered before decoding, because the decoder moves the cursor past
// the character. An invalid sequence ends the search with null, and a search for character 0 finds
// nothing.
const char *find_char_in_text(int page, const char *text, int character) {
    if (page == utf8_codepage) {
        while (*text) {
            const char *at = text;
            int cp = decode_utf8_char(&text);
            if (!cp) return nullptr;
            if (cp == character) return at;
        }
        return nullptr;
    }
    if (character < 0 || character > 255) return nullptr;
    for (; *text; ++text)
        if (static_cast<unsigned char>(*text) == character) return text;
    return nullptr;
}

void init_utf8_codepage_index() {
    int page = find_codepage_by_name("UTF-8");
    if (page < 0) internal_error("no UTF-8 charset");
    utf8_codepage = page;
    bookmarks_codepage = page;
}

// Pointers from charset_map_between and the UTF-8 texts inside the maps become invalid here.
// Clearing each cell lets a later request build the map anew.
void free_charset_maps() {
    for (auto &row : map_cache) {
        for (built_map *&m : row) {
            if (!m) continue;
            free_sub_maps(&m->map);
            mem_free(m);
            m = nullptr;
        }
    }
}

} // namespace norvo
