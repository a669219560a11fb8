// Punycode with the RFC 3492 parameters and its overflow checks; host labels are lowered code point by
// code point before encoding, as international domain names are compared in lower case.
#include "net/punycode.h"

#include <cstring>

#include "core/codepages.h"
#include "core/memory.h"
#include "core/strings.h"

namespace norvo {

namespace {

// Converts host names label by label between UTF-8 and the ASCII form that starts with xn--.
// punycode_host cuts the text at the separators and passes each piece to append_label_ascii or
// append_label_unicode, which decide whether coding is needed and call punycode_encode or
// punycode_decode on arrays of code points. Both coders adjust their bias through adapt after each
// code point and must stay in step, or one could not read the other's output. A label that cannot
// be encoded fails the whole host, while one that cannot be decoded is passed through unchanged.
constexpr int base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700, initial_bias = 72, initial_n = 128;
constexpr unsigned max_value = 0x7FFFFFFF;
constexpr int max_label_bytes = 441;
// An array size, one above the limit: a label that needs encoding may have at most 63 code points
// and 63 encoded bytes.
constexpr int max_label_points = 64;

// Chooses the bias for the next number from the size of the last one. With delta 745, 6 points and
// first set, 745 / 700 gives 1, the loop is skipped as 1 is not above 455, and the result is 36 *
// 1 / 39 = 0.
int adapt(unsigned delta, unsigned points, bool first) {
    delta = first ? delta / damp : delta / 2;
    delta += delta / points;
    int k = 0;
    while (delta > ((base - tmin) * tmax) / 2) {
        delta /= base - tmin;
        k += base;
    }
    return static_cast<int>(k + (base - tmin + 1) * delta / (delta + skew));
}

char encode_digit(unsigned d) {
    return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

// Accepts both letter cases, though encode_digit writes only lower case. A hyphen gives -1 like
// any other foreign byte.
int decode_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0' + 26;
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    return -1;
}

bool is_ldh(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Appends one label in direction 0; false when it cannot be encoded.
bool append_label_ascii(char **out, int *out_length, const char *label, int length) {
    bool high = false;
    for (int i = 0; i < length; ++i) high |= static_cast<unsigned char>(label[i]) >= 0x80;
    // A label of ASCII bytes alone is copied as it is, with its case kept and without the length
    // and character checks below.
    if (!high) {
        str_append_bytes(out, out_length, label, length);
        return true;
    }
    // Has to precede the copy into the fixed buffer.
    if (length > max_label_bytes) return false;
    // A NUL-terminated copy, so that decoding cannot read past the label.
    char copy[max_label_bytes + 1];
    std::memcpy(copy, label, static_cast<std::size_t>(length));
    copy[length] = 0;
    int points[max_label_points];
    int count = 0;
    bool all_ascii = true;
    const char *cursor = copy;
    const char *end = cursor + length;
    while (cursor < end) {
        int cp = lowercase_code_point(decode_utf8_char(&cursor));
        // Tested after lowering, so a code point that becomes ASCII only then is checked as well.
        if (cp < 0x80 && !(is_ldh(static_cast<unsigned char>(cp)))) return false;
        if (cp > 0x10FFFF) return false;
        if (count >= max_label_points - 1) return false;
        all_ascii &= cp < 0x80;
        points[count++] = cp;
    }
    char encoded[max_label_points + 8];
    // Reached when the label had high bytes but only ASCII code points remain after lowering;
    // there is nothing left to encode, so no prefix is added.
    if (all_ascii) {
        for (int i = 0; i < count; ++i)
            str_append_char(out, out_length, static_cast<unsigned char>(points[i]));
        return true;
    }
    std::memcpy(encoded, "xn--", 4);
    int n = punycode_encode(points, count, encoded + 4, static_cast<int>(sizeof encoded) - 4);
    if (n < 0 || n + 4 >= max_label_points) return false;
    str_append_bytes(out, out_length, encoded, n + 4);
    return true;
}

void append_label_unicode(char **out, int *out_length, const char *label, int length) {
    bool encoded = length > 3 && !differs_nocase_n(label, "xn--", 4) && length - 4 < max_label_points;
    for (int i = 4; encoded && i < length; ++i) encoded = is_ldh(static_cast<unsigned char>(label[i]));
    int points[max_label_points];
    // The count of -1 stands both for a label without a usable prefix and for one that fails to
    // decode; either is copied unchanged.
    int count = encoded ? punycode_decode(label + 4, length - 4, points, max_label_points) : -1;
    if (count < 0) {
        str_append_bytes(out, out_length, label, length);
        return;
    }
    for (int i = 0; i < count; ++i) str_append(out, out_length, code_point_to_utf8(points[i]));
}

} // namespace

// Returns the number of bytes written, without a terminating NUL, or -1 when the capacity or the
// number range is exceeded.
int punycode_encode(const int *code_points, int count, char *out, int capacity) {
    int written = 0;
    for (int i = 0; i < count; ++i)
        if (code_points[i] < 0x80) {
            if (written >= capacity) return -1;
            out[written++] = static_cast<char>(code_points[i]);
        }
    unsigned basic = static_cast<unsigned>(written);
    if (basic) {
        if (written >= capacity) return -1;
        out[written++] = '-';
    }
    unsigned n = initial_n, delta = 0, handled = basic;
    int bias = initial_bias;
    while (handled < static_cast<unsigned>(count)) {
        unsigned m = max_value;
        for (int i = 0; i < count; ++i) {
            auto c = static_cast<unsigned>(code_points[i]);
            if (c >= n && c < m) m = c;
        }
        // Dividing the remaining room tests for overflow before the multiplication below could
        // cause it.
        if (m - n > (max_value - delta) / (handled + 1)) return -1;
        delta += (m - n) * (handled + 1);
        n = m;
        for (int i = 0; i < count; ++i) {
            auto c = static_cast<unsigned>(code_points[i]);
            if (c < n && ++delta > max_value) return -1;
            if (c != n) continue;
            // Writes delta as digits of varying base; a digit below its threshold t ends the
            // number. For bücher, delta is 124 * 6 + 1 = 745, the digits are 10, 21 and 0 with
            // thresholds 1, 1 and 26, and the result is bcher-kva.
            unsigned q = delta;
            for (int k = base;; k += base) {
                int t = k <= bias ? tmin : k >= bias + tmax ? tmax : k - bias;
                if (q < static_cast<unsigned>(t)) break;
                if (written >= capacity) return -1;
                out[written++] = encode_digit(t + (q - t) % (base - t));
                q = (q - t) / (base - t);
            }
            if (written >= capacity) return -1;
            out[written++] = encode_digit(q);
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return written;
}

int punycode_decode(const char *text, int length, int *out, int capacity) {
    int basic = 0;
    // The last hyphen is the delimiter, as the plain characters before it may contain hyphens
    // themselves.
    for (int j = 0; j < length; ++j)
        if (text[j] == '-') basic = j;
    int count = 0;
    for (int j = 0; j < basic; ++j) {
        auto c = static_cast<unsigned char>(text[j]);
        if (c >= 0x80 || count >= capacity) return -1;
        out[count++] = c;
    }
    unsigned n = initial_n, i = 0;
    int bias = initial_bias;
    for (int in = basic > 0 ? basic + 1 : 0; in < length;) {
        unsigned old_i = i, w = 1;
        for (int k = base;; k += base) {
            if (in >= length) return -1;
            int digit = decode_digit(static_cast<unsigned char>(text[in++]));
            if (digit < 0) return -1;
            if (static_cast<unsigned>(digit) > (max_value - i) / w) return -1;
            i += static_cast<unsigned>(digit) * w;
            int t = k <= bias ? tmin : k >= bias + tmax ? tmax : k - bias;
            if (digit < t) break;
            if (w > max_value / static_cast<unsigned>(base - t)) return -1;
            w *= static_cast<unsigned>(base - t);
        }
        bias = adapt(i - old_i, static_cast<unsigned>(count + 1), old_i == 0);
        // One number holds both the code point and its position. In bcher-kva i is 10 + 21 * 35 =
        // 745 with 5 characters present: 745 / 6 = 124 raises n to 252 (ü), and the remainder 1 is
        // the index to insert at.
        if (i / static_cast<unsigned>(count + 1) > max_value - n) return -1;
        n += i / static_cast<unsigned>(count + 1);
        i %= static_cast<unsigned>(count + 1);
        if (n > 0x10FFFF || count >= capacity) return -1;
        std::memmove(out + i + 1, out + i,
                     static_cast<std::size_t>(count - static_cast<int>(i)) * sizeof(int));
        out[i++] = static_cast<int>(n);
        ++count;
    }
    return count;
}

char *punycode_host(const char *text, int length, const char *separators, int direction) {
    char *out = str_new();
    int out_length = 0;
    int start = 0;
    // Equality is allowed so that an empty text, or the end after a trailing separator, still
    // counts as an empty label.
    while (start <= length) {
        int end = start;
        while (end < length && !std::strchr(separators, text[end] ? text[end] : 1)) ++end;
        // A NUL byte is never a separator (strchr would find the terminator).
        if (direction == 0) {
            if (!append_label_ascii(&out, &out_length, text + start, end - start)) {
                mem_free(out);
                return nullptr;
            }
        } else {
            append_label_unicode(&out, &out_length, text + start, end - start);
        }
        if (end >= length) break;
        str_append_char(&out, &out_length, static_cast<unsigned char>(text[end]));
        start = end + 1;
    }
    return out;
}

} // namespace norvo
