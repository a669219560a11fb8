// Growable strings and text helpers. A growable string never stores its capacity: it follows from the
// length, so a reallocation happens only when the length crosses a power of two.
#include "core/strings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/memory.h"

namespace norvo {

// One byte is exactly what capacity_for gives for length 0, so the block already fits the size
// rule that str_append_grow relies on. The caller must start its own length at 0.
char *str_new() {
    return static_cast<char *>(mem_calloc(1));
}

// The smallest power of two greater than length.
static std::size_t capacity_for(unsigned length) {
    // The shifts copy the highest set bit into every lower bit, and adding one gives the next
    // power of two: 5 becomes 7, then 8. A length of 8 gives 16 and 0 gives 1, so there is room
    // for the NUL at any length.
    unsigned v = length;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return static_cast<std::size_t>(v) + 1;
}

void str_append_grow(char **text, int *length, const void *bytes, int n) {
    int old_length = *length;
    // Comparing against the remaining room avoids computing old_length + n, which could overflow.
    // At the limit of 1073741822 the capacity is 1073741824, which still fits an int.
    if (n < 0 || old_length < 0 || n > growable_str_limit - old_length) fatal_block_too_large();
    int new_length = old_length + n;
    const char *source = static_cast<const char *>(bytes);
    // The bytes may lie inside the string itself; find them again after the block has moved.
    const char *begin = *text;
    // A source pointing at the terminating NUL counts as inside too. Only the offset stays
    // meaningful once the block has moved.
    bool inside = source >= begin && source <= begin + old_length;
    std::size_t offset = inside ? static_cast<std::size_t>(source - begin) : 0;
    *length = new_length;
    // Lengths with the same top bit share a capacity, and their XOR is then smaller than the old
    // length. 5 to 7 gives 2, so the 8-byte block stays; 7 to 8 gives 15, so it grows to 16. This
    // works only for blocks at least as large as capacity_for gives for the old length.
    if (old_length == 0 ||
        static_cast<unsigned>(old_length ^ new_length) >= static_cast<unsigned>(old_length)) {
        *text = static_cast<char *>(mem_realloc(*text, capacity_for(static_cast<unsigned>(new_length))));
        if (inside) source = *text + offset;
    }
    // Copy before storing the NUL: a self-append reads the byte that the NUL would overwrite.
    std::memmove(*text + old_length, source, static_cast<std::size_t>(n));
    (*text)[new_length] = 0;
}

void str_append_bytes(char **text, int *length, const void *bytes, int n) {
    if (n == 0) return;
    str_append_grow(text, length, bytes, n);
}

void str_append(char **text, int *length, const char *s) {
    std::size_t n = std::strlen(s);
    if (n > static_cast<std::size_t>(growable_str_limit)) fatal_block_too_large();
    str_append_bytes(text, length, s, static_cast<int>(n));
}

// The view needs no NUL. An empty view with a null data pointer is harmless because
// str_append_bytes returns before any copying. The size is checked before the cast so that it
// cannot be narrowed to a wrong int.
void str_append(char **text, int *length, std::string_view s) {
    if (s.size() > static_cast<std::size_t>(growable_str_limit)) fatal_block_too_large();
    str_append_bytes(text, length, s.data(), static_cast<int>(s.size()));
}

void str_append_char(char **text, int *length, unsigned char byte) {
    str_append_grow(text, length, &byte, 1);
}

void str_append_unsigned(char **text, int *length, unsigned long long value) {
    char buffer[64];
    format_unsigned(buffer, sizeof buffer, value);
    str_append(text, length, buffer);
}

void str_append_number(char **text, int *length, int value) {
    if (value >= 0 && value < 1000) {
        char digits[3];
        int n = 0;
        if (value >= 100) digits[n++] = static_cast<char>('0' + value / 100);
        if (value >= 10) digits[n++] = static_cast<char>('0' + value / 10 % 10);
        digits[n++] = static_cast<char>('0' + value % 10);
        str_append_bytes(text, length, digits, n);
        return;
    }
    char buffer[64];
    format_signed(buffer, sizeof buffer, value);
    str_append(text, length, buffer);
}

// A suffix is used only when nothing is lost: 2048 becomes "2k", 1048576 becomes "1M", and 1536
// stays "1536". Zero is excluded because it divides evenly by both units. parse_int_suffix reads
// both suffixes back.
void str_append_size(char **text, int *length, int value) {
    if (value != 0 && value % 1048576 == 0) {
        str_append_number(text, length, value / 1048576);
        str_append_char(text, length, 'M');
    } else if (value != 0 && value % 1024 == 0) {
        str_append_number(text, length, value / 1024);
        str_append_char(text, length, 'k');
    } else {
        str_append_number(text, length, value);
    }
}

// Returns 0 when the whole number fits and 1 when it was cut or size is 0. With any room at all
// the result is NUL-terminated.
int format_unsigned(char *buffer, std::size_t size, unsigned long long value) {
    if (size == 0) return 1;
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    // The digits were collected last first, so they are copied backwards. A buffer that is too
    // small keeps the leading ones: 1234 with size 3 gives "12" and returns 1.
    std::size_t written = 0;
    while (n > 0 && written + 1 < size) buffer[written++] = digits[--n];
    buffer[written] = 0;
    return n > 0;
}

int format_signed(char *buffer, std::size_t size, long long value) {
    if (value < 0 && size > 1) {
        buffer[0] = '-';
        // The negation is done in unsigned arithmetic because the smallest long long has no
        // positive counterpart.
        return format_unsigned(buffer + 1, size - 1, 0ULL - static_cast<unsigned long long>(value));
    }
    if (value < 0) {
        if (size) buffer[0] = 0;
        return 1;
    }
    return format_unsigned(buffer, size, static_cast<unsigned long long>(value));
}

int parse_int_suffix(const char *text, const char **end) {
    char *after;
    long value;
    errno = 0;
    // A bare "0x" fails the third test and is read as decimal 0, with the end at the 'x'. A
    // leading zero does not mean octal: "010" is ten.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && text[2])
        value = std::strtol(text + 2, &after, 16);
    else
        value = std::strtol(text, &after, 10);
    // A long is wider than an int here: saturate before the suffix and the cast, so that a value such
    // as 4294967299 cannot wrap to a small number.
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    if (*after == 'k' || *after == 'K') {
        // The bounds are checked before multiplying: 2097151 * 1024 is 2147482624 and fits, while
        // 2097152 * 1024 would be one past INT_MAX. The suffix is consumed even when the result
        // saturates.
        if (value < -2097151)
            value = -2147483647;
        else if (value >= 2097152)
            value = 2147483647;
        else
            value *= 1024;
        ++after;
    } else if (*after == 'm' || *after == 'M') {
        if (value < -2047)
            value = -2147483647;
        else if (value >= 2048)
            value = 2147483647;
        else
            value *= 1048576;
        ++after;
    }
    if (end) *end = after;
    return static_cast<int>(value);
}

// Overflow and negative numbers both give -1, with the end still stored. errno has to be cleared
// first because strtoll does not reset it on success.
long long parse_nonneg_ll(const char *text, const char **end) {
    char *after;
    errno = 0;
    long long value = std::strtoll(text, &after, 10);
    if (end) *end = after;
    if (errno || value < 0) return -1;
    return value;
}

int compare_nocase(const char *a, const char *b) {
    for (;; ++a, ++b) {
        unsigned char ca = ascii_lower(static_cast<unsigned char>(*a));
        unsigned char cb = ascii_lower(static_cast<unsigned char>(*b));
        if (ca != cb) return ca - cb;
        if (!ca) return 0;
    }
}

// Nonzero means different. A NUL does not end the comparison, so both texts must have n readable
// bytes unless they differ earlier.
int differs_nocase_n(const char *a, const char *b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (ascii_upper(static_cast<unsigned char>(a[i])) != ascii_upper(static_cast<unsigned char>(b[i])))
            return 1;
    return 0;
}

int contains_nocase(const char *haystack, const char *needle) {
    std::size_t n = std::strlen(needle);
    if (!n) return 0;
    // Near the end of the haystack its NUL differs from the needle's byte at that place, so the
    // comparison stops there and does not read on.
    for (; *haystack; ++haystack)
        if (!differs_nocase_n(haystack, needle, n) && strnlen(haystack, n) == n) return 1;
    return 0;
}

void copy_bounded(char *destination, const char *source, std::size_t size) {
    if (!size) return;
    std::strncpy(destination, source, size - 1);
    destination[size - 1] = 0;
}

// The arithmetic is unsigned so that overflow wraps; "ab" gives 97 * 17 + 98 = 1747. Long texts
// can give a negative int, which matters when the result is reduced to an index.
int hash_string(const char *text) {
    unsigned h = 0;
    for (; *text; ++text) h = h * 17 + static_cast<unsigned char>(*text);
    return static_cast<int>(h);
}

// The size counts from the text's current end, not from an earlier reservation, so a smaller
// second request can shrink the block. The exact size does not follow the power-of-two rule, so
// such a block must not be passed to str_append_grow.
void heap_str_reserve(char **string, int n) {
    std::size_t used = std::strlen(*string);
    if (n < 0 || used + static_cast<std::size_t>(n) + 1 > static_cast<std::size_t>(INT_MAX))
        fatal_block_too_large();
    *string = static_cast<char *>(mem_realloc(*string, used + static_cast<std::size_t>(n) + 1));
}

void heap_str_concat(char **string, const char *text) {
    std::size_t used = std::strlen(*string);
    std::size_t add = std::strlen(text);
    if (used + add + 1 > static_cast<std::size_t>(INT_MAX)) fatal_block_too_large();
    // The text may be part of the string itself.
    bool inside = text >= *string && text <= *string + used;
    std::size_t offset = inside ? static_cast<std::size_t>(text - *string) : 0;
    *string = static_cast<char *>(mem_realloc(*string, used + add + 1));
    if (inside) text = *string + offset;
    std::memmove(*string + used, text, add);
    (*string)[used + add] = 0;
}

std::size_t strnlen(const char *bytes, std::size_t limit) {
    std::size_t n = 0;
    while (n < limit && bytes[n]) ++n;
    return n;
}

const void *memrchr(const void *bytes, int byte, std::size_t n) {
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    // The test sees n before the decrement, so the search starts at the last byte, and n == 0
    // reads nothing.
    while (n--)
        if (p[n] == static_cast<unsigned char>(byte)) return p + n;
    return nullptr;
}

} // namespace norvo
