// Helpers that read HTTP heads: field and parameter values, the status line, HTTP dates, line ends
// and chunk sizes. Every function here takes text from servers and stays inside the given bytes.
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/memory.h"
#include "core/strings.h"
#include "net/http_response.h"

namespace norvo {

namespace {

constexpr const char *month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A month name of three letters at p; its index or -1.
int read_month(const char *p) {
    for (int m = 0; m < 12; ++m)
        if (!differs_nocase_n(p, month_names[m], 3)) return m;
    return -1;
}

// Two digits at p; -1 when they are not.
int two_digits(const char *p) {
    if (!is_digit(p[0]) || !is_digit(p[1])) return -1;
    return (p[0] - '0') * 10 + (p[1] - '0');
}

// "hh:mm:ss" at *p; moves past it.
bool read_time(const char **p, std::tm *t) {
    const char *s = *p;
    int h = two_digits(s);
    if (h < 0 || s[2] != ':') return false;
    int m = two_digits(s + 3);
    if (m < 0 || s[5] != ':') return false;
    int sec = two_digits(s + 6);
    if (sec < 0) return false;
    t->tm_hour = h;
    t->tm_min = m;
    t->tm_sec = sec;
    *p = s + 8;
    return true;
}

bool ends_or_blank(const char *p) {
    return !*p || *p == ' ';
}

} // namespace

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    if (b > 0 && a > INT64_MAX - b) return INT64_MAX;
    if (b < 0 && a < INT64_MIN - b) return INT64_MIN;
    return a + b;
}

unsigned char http_upcase(unsigned char byte) {
    return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 32) : byte;
}

char *header_field_value(const char *head, const char *name, char **position) {
    if (!head) return nullptr;
    std::size_t n = std::strlen(name);
    for (const char *p = std::strchr(head, '\n'); p; p = std::strchr(p + 1, '\n')) {
        const char *line = p + 1;
        if (differs_nocase_n(line, name, n) || line[n] != ':') continue;
        const char *value = line + n + 1;
        while (*value == ' ' || *value == '\t') ++value;
        const char *end = value;
        while (static_cast<unsigned char>(*end) >= 0x20) ++end;
        while (end > value && end[-1] == ' ') --end;
        if (position) *position = const_cast<char *>(value);
        return mem_dupz(value, static_cast<std::size_t>(end - value));
    }
    return nullptr;
}

int head_has_field(const char *head, const char *name) {
    char *value = header_field_value(head, name, nullptr);
    if (!value) return 0;
    mem_free(value);
    return 1;
}

char *header_param_value(const char *value, const char *name, int from_start) {
    const char *p = value;
    if (!from_start) {
        p = std::strchr(p, ';');
        if (!p) return nullptr;
    }
    std::size_t n = std::strlen(name);
    for (;;) {
        while (*p && (static_cast<unsigned char>(*p) <= 0x20 || *p == ';')) ++p;
        if (strnlen(p, n) < n) return nullptr;
        if (!differs_nocase_n(p, name, n)) break;
        p = std::strchr(p, ';');
        if (!p) return nullptr;
    }
    p += n;
    while (*p == ' ' || *p == '=') ++p;
    const char *start = p;
    const char *end;
    if (*p == '"' || *p == '\'') {
        char quote = *p;
        start = ++p;
        while (*p && *p != quote && static_cast<unsigned char>(*p) >= 0x20) ++p;
    } else {
        while (*p && *p != ';' && static_cast<unsigned char>(*p) >= 0x20) ++p;
    }
    end = p;
    if (end - start >= INT_MAX) fatal_block_too_large();
    return mem_dupz(start, static_cast<std::size_t>(end - start));
}

int parse_status_line(const char *head, int *code, int *version) {
    const char *p = head;
    while (*p == ' ') ++p;
    if (differs_nocase_n(p, "HTTP", 4)) return -1;
    p += 4;
    int v = 0;
    if (p[0] == '/' && is_digit(p[1]) && p[2] == '.' && is_digit(p[3]) &&
        static_cast<unsigned char>(p[4]) <= 0x20)
        v = (p[1] - '0') * 10 + (p[3] - '0');
    while (static_cast<unsigned char>(*p) > 0x20) ++p;
    if (*p != ' ') return -1;
    ++p;
    int c = 200;
    if (p[0] >= '1' && p[0] <= '9' && is_digit(p[1]) && is_digit(p[2]))
        c = (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
    if (code) *code = c;
    if (version) *version = v;
    return 0;
}

std::int64_t parse_http_time(const char *text) {
    const char *p = std::strchr(text, ' ');
    if (!p) return -1;
    ++p;
    std::tm t{};
    if (!is_digit(*p)) {
        // "Nov  6 08:49:37 1994"
        int month = read_month(p);
        if (month < 0) return -1;
        p += 3;
        if (*p != ' ') return -1;
        while (*p == ' ') ++p;
        if (!is_digit(*p)) return -1;
        int day = *p++ - '0';
        if (is_digit(*p)) day = day * 10 + (*p++ - '0');
        if (*p++ != ' ') return -1;
        if (!read_time(&p, &t)) return -1;
        if (*p++ != ' ') return -1;
        int year = 0;
        for (int i = 0; i < 4; ++i) {
            if (!is_digit(p[i])) return -1;
            year = year * 10 + (p[i] - '0');
        }
        p += 4;
        if (!ends_or_blank(p)) return -1;
        t.tm_mon = month;
        t.tm_mday = day;
        t.tm_year = year - 1900;
    } else {
        // "06 Nov 1994 08:49:37 GMT" and "06-Nov-94 08:49:37 GMT"
        int day = two_digits(p);
        if (day < 0) return -1;
        p += 2;
        if (*p != '-' && *p != ' ') return -1;
        ++p;
        int month = read_month(p);
        if (month < 0) return -1;
        p += 3;
        if (*p != '-' && *p != ' ') return -1;
        ++p;
        int digits = 0;
        int year = 0;
        while (digits < 4 && is_digit(p[digits])) year = year * 10 + (p[digits++] - '0');
        if (digits != 2 && digits != 4) return -1;
        p += digits;
        if (digits == 2) year += year / 10 < 7 ? 2000 : 1900;
        if (*p++ != ' ') return -1;
        if (!read_time(&p, &t)) return -1;
        if (!ends_or_blank(p)) return -1;
        t.tm_mon = month;
        t.tm_mday = day;
        t.tm_year = year - 1900;
    }
    // The fields are UTC whatever the time zone text says; timegm keeps the local zone out of it.
    std::time_t value = timegm(&t);
    return value == static_cast<std::time_t>(-1) ? -1 : static_cast<std::int64_t>(value);
}

const char *format_whole_number(double value) {
    static char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return buffer;
}

int find_line_end(const unsigned char *bytes, int length) {
    for (int i = 0; i < length; ++i) {
        unsigned char c = bytes[i];
        if (c == '\n') return i + 1;
        if (c == '\r') {
            if (i + 1 == length) return 0;
            return bytes[i + 1] == '\n' ? i + 2 : -1;
        }
        if (c < 0x20) return -1;
    }
    return 0;
}

long long parse_chunk_size(const unsigned char *line, int length, long long limit) {
    int i = 0;
    long long size = 0;
    while (i < length && hex_value(line[i]) >= 0) {
        // Checked before the step, so that a limit near the type's own cannot overflow.
        if (size > (limit - hex_value(line[i])) / 16) return -1;
        size = size * 16 + hex_value(line[i]);
        ++i;
    }
    if (i == 0) return -1;
    while (i < length && line[i] == ' ') ++i;
    if (i < length && line[i] != ';') return -1;
    return size;
}

} // namespace norvo
