// Growable strings (a text pointer and an int length owned by the caller, NUL-terminated, capacity the
// next power of two above the length), number formatting and parsing, and small byte and
// case-insensitive text helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace norvo {

// The longest growable string.
constexpr int growable_str_limit = 1073741822;

// A new empty growable string: a 1-byte zero-filled block.
char *str_new();

void str_append_grow(char **text, int *length, const void *bytes, int n);
void str_append_bytes(char **text, int *length, const void *bytes, int n);
void str_append(char **text, int *length, const char *s);
void str_append(char **text, int *length, std::string_view s);
void str_append_char(char **text, int *length, unsigned char byte);
void str_append_unsigned(char **text, int *length, unsigned long long value);
void str_append_number(char **text, int *length, int value);
void str_append_size(char **text, int *length, int value);

int format_unsigned(char *buffer, std::size_t size, unsigned long long value);
int format_signed(char *buffer, std::size_t size, long long value);

int parse_int_suffix(const char *text, const char **end);
long long parse_nonneg_ll(const char *text, const char **end);

inline unsigned char ascii_upper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}
inline unsigned char ascii_lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}
int compare_nocase(const char *a, const char *b);
int differs_nocase_n(const char *a, const char *b, std::size_t n);
int contains_nocase(const char *haystack, const char *needle);
void copy_bounded(char *destination, const char *source, std::size_t size);
int hash_string(const char *text);

void heap_str_concat(char **string, const char *text);
void heap_str_reserve(char **string, int n);

// These two share their names with C library functions; inside this namespace they are ours.
std::size_t strnlen(const char *bytes, std::size_t limit);
const void *memrchr(const void *bytes, int byte, std::size_t n);

} // namespace norvo
