// Fuzzes the readers of HTTP response heads without a connection: the input is what a server sent.
// The head's end is found as the response reader finds it (also over shorter prefixes, as the bytes
// would arrive); the head is then read as a stored head: its status line, every field by its own
// name, parameters, dates, realms, the body length, chunking and range fields; and the first line as a
// chunk-size line. The checks are what the callers rely on: values hold no control bytes and are
// the head's own bytes, every field line is found by its name, results stay in their ranges.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "core/strings.h"
#include "net/auth.h"
#include "net/http_response.h"

namespace {

constexpr long long largest_body = 1LL << 62;

bool has_control_byte(const char *text) {
    for (; *text; ++text)
        if (static_cast<unsigned char>(*text) < 0x20) return true;
    return false;
}

// A text from a reader that must be part of the text it was read from, without control bytes.
void check_part_of(const char *part, const char *whole) {
    if (!part) return;
    if (has_control_byte(part) || !std::strstr(whole, part)) __builtin_trap();
}

void check_value(const char *value, const char *head, const char *position) {
    std::size_t n = std::strlen(value);
    if (has_control_byte(value) || std::memcmp(position, value, n)) __builtin_trap();
    if (n && (value[0] == ' ' || value[0] == '\t' || value[n - 1] == ' ')) __builtin_trap();
    if (position < head || position + n > head + std::strlen(head)) __builtin_trap();

    norvo::parse_http_time(value);
    long long start = norvo::content_range_start(value);
    if (start < -1 || start > largest_body) __builtin_trap();
    for (const char *name : {"charset", "filename", "realm", "url"}) {
        for (int from_start = 0; from_start < 2; ++from_start) {
            char *param = norvo::header_param_value(value, name, from_start);
            check_part_of(param, value);
            if (param) norvo::mem_free(param);
        }
    }
}

// Every line after the first that holds a ':' is a field whose value the field reader finds by the
// line's own name: searched from the line itself it is that line's value, searched from the start it
// is the same or an earlier one.
void check_fields(const char *head) {
    int searched_from_start = 0;
    for (const char *nl = std::strchr(head, '\n'); nl; nl = std::strchr(nl + 1, '\n')) {
        const char *line = nl + 1;
        std::size_t name_length = std::strcspn(line, ":\n");
        if (line[name_length] != ':') continue;
        char *name = norvo::mem_dupz(line, name_length);
        const char *expected = line + name_length + 1;
        while (*expected == ' ' || *expected == '\t') ++expected;

        char *position = nullptr;
        char *value = norvo::header_field_value(nl, name, &position);
        if (!value || position != expected) __builtin_trap();
        check_value(value, head, position);
        norvo::mem_free(value);

        // From the start only for the first fields: a head of many distinct names would make the
        // search quadratic.
        if (searched_from_start++ < 8) {
            char *first_position = nullptr;
            char *first = norvo::header_field_value(head, name, &first_position);
            if (!first || first_position > expected || !norvo::head_has_field(head, name)) __builtin_trap();
            norvo::mem_free(first);
        }
        norvo::mem_free(name);
    }
}

// The head's end over a prefix of k bytes must agree with the end over all bytes: an ended head
// is "not yet" before its end and the same end after it; an unended one is "not yet" everywhere; a
// malformed one is "not yet" or malformed.
void check_head_prefix(const unsigned char *bytes, int k, int whole) {
    int r = norvo::response_head_length(bytes, k);
    if (whole > 0 && r != (k >= whole ? whole : 0)) __builtin_trap();
    if (whole == 0 && r != 0) __builtin_trap();
    if (whole < 0 && r != 0 && r != -1) __builtin_trap();
}

int head_end(const unsigned char *bytes, int n, int split) {
    int r = norvo::response_head_length(bytes, n);
    if (r < -1 || r > n) __builtin_trap();
    if (r > 0) {
        // Ends with an empty line and holds no NUL, so the stored head is read whole as a text.
        if (r < 2 || bytes[r - 1] != '\n' || std::memchr(bytes, 0, static_cast<std::size_t>(r)))
            __builtin_trap();
        if (bytes[r - 2] != '\n' && !(r >= 3 && bytes[r - 2] == '\r' && bytes[r - 3] == '\n'))
            __builtin_trap();
        check_head_prefix(bytes, r - 1, r);
    }
    check_head_prefix(bytes, split, r);
    return r;
}

// The first line as a chunk-size line, against a reading of its hexadecimal digits of its own.
void check_chunk_size_line(const unsigned char *bytes, int n) {
    int line_end = norvo::find_line_end(bytes, n);
    if (line_end < -1 || line_end > n) __builtin_trap();
    int text_length = n;
    if (line_end > 0) {
        if (bytes[line_end - 1] != '\n') __builtin_trap();
        text_length = line_end - (line_end >= 2 && bytes[line_end - 2] == '\r' ? 2 : 1);
        for (int i = 0; i < text_length; ++i)
            if (bytes[i] < 0x20) __builtin_trap();
        if (norvo::find_line_end(bytes, line_end - 1) > 0) __builtin_trap();
    }
    if (text_length > 64) text_length = 64;
    unsigned __int128 digits = 0;
    int i = 0;
    for (; i < text_length && std::strchr("0123456789abcdefABCDEF", bytes[i]) && bytes[i]; ++i) {
        unsigned c = bytes[i];
        unsigned v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        if (digits < (static_cast<unsigned __int128>(1) << 100)) digits = digits * 16 + v;
    }
    int rest = i;
    while (rest < text_length && bytes[rest] == ' ') ++rest;
    bool shaped = i > 0 && (rest == text_length || bytes[rest] == ';');
    for (long long limit : {2147483646LL, largest_body}) {
        long long size = norvo::parse_chunk_size(bytes, text_length, limit);
        long long want =
            shaped && digits <= static_cast<unsigned __int128>(limit) ? static_cast<long long>(digits) : -1;
        if (size != want) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1 || size > 200000) return 0;
    const int n = static_cast<int>(size);
    int end = head_end(data, n, data[0] % n);
    check_chunk_size_line(data, n);

    // An ended head is stored as the reader stores it; any other input is read as a stored head too,
    // up to its first NUL.
    char *head = norvo::mem_dupz(data, static_cast<std::size_t>(end > 0 ? end : n));
    int code = 0, version = 0;
    if (!norvo::parse_status_line(head, &code, &version)) {
        if (code < 100 || code > 999 || version < 0 || version > 99) __builtin_trap();
    }
    check_fields(head);
    long long length = norvo::declared_body_length(head);
    if (length < norvo::body_length_conflict || length > largest_body) __builtin_trap();
    norvo::head_is_chunked(head);
    for (int proxy = 0; proxy < 2; ++proxy) {
        char *realm = norvo::parse_basic_realm("http://h/", head, proxy);
        if (realm && has_control_byte(realm)) __builtin_trap();
        if (realm) norvo::mem_free(realm);
    }
    norvo::mem_free(head);
    return 0;
}
