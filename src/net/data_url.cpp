// data: URLs (RFC 2397): "data:[type][;charset=...][;base64],bytes". The charset parameter stays with
// the media type in the head; Base64 decoding skips every byte outside its alphabet, so line breaks,
// blanks and "=" padding inside the data are harmless.
#include "net/data_url.h"

#include <cstring>

#include "core/memory.h"
#include "core/strings.h"
#include "net/cache.h"
#include "net/scheduler.h"
#include "net/states.h"

namespace norvo {

namespace {

int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int base64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Percent-decodes in place; decoded NUL bytes are dropped. Answers the new length.
int percent_decode_in_place(unsigned char *bytes, int count) {
    int out = 0;
    for (int i = 0; i < count; ++i) {
        unsigned char c = bytes[i];
        // Both digits must lie inside the count, so a cut-off or malformed escape such as "%4" at
        // the end or "%zz" is kept as literal text. "%41" gives 4 * 16 + 1 = 65, 'A'.
        if (c == '%' && i + 2 < count && hex_digit(bytes[i + 1]) >= 0 && hex_digit(bytes[i + 2]) >= 0) {
            c = static_cast<unsigned char>(hex_digit(bytes[i + 1]) * 16 + hex_digit(bytes[i + 2]));
            i += 2;
            if (!c) continue;
        }
        // The write index never passes the read index, which is what makes decoding in the same
        // buffer possible.
        bytes[out++] = c;
    }
    return out;
}

// Each accepted character adds six bits, and a byte is written once eight are pending. For "TWFu",
// T (19) and W (22) give 19 * 64 + 22 = 1238 with 12 bits pending; 1238 >> 4 = 77, 'M', and four
// bits wait for the next character. Fewer than eight bits left at the end are dropped.
int base64_decode_in_place(unsigned char *bytes, int count) {
    int out = 0;
    unsigned bits = 0;
    int bit_count = 0;
    for (int i = 0; i < count; ++i) {
        int v = base64_value(bytes[i]);
        if (v < 0) continue;
        bits = (bits << 6 | static_cast<unsigned>(v)) & 0xFFFFFF;
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            bytes[out++] = static_cast<unsigned char>(bits >> bit_count);
        }
    }
    return out;
}

} // namespace

// The outputs are set only on success, so a caller has nothing to free after state_bad_url.
// "data:text/plain;charset=utf-8;base64,TWFu" gives the type and charset in the head and the three
// bytes "Man".
int decode_data_url(const char *url, char **head, unsigned char **bytes, int *count) {
    const char *p = std::strchr(url, ':');
    if (!p) return state_bad_url;
    ++p;
    while (*p == '/') ++p;
    // The data runs to the first byte of value 1 or to the terminating NUL.
    const char *end = p + std::strcspn(p, "\001");
    std::size_t type_length = std::strcspn(p, ";,\001");
    const char *type = p;
    p += type_length;
    bool base64 = false;
    const char *charset = nullptr;
    std::size_t charset_length = 0;
    while (*p == ';') {
        const char *parameter = ++p;
        std::size_t n = std::strcspn(p, ";,\001");
        p += n;
        if (n == 6 && !differs_nocase_n(parameter, "base64", 6)) base64 = true;
        // The first charset wins and is kept together with its "charset=" prefix, ready to be
        // copied into the head.
        if (!charset && n >= 8 && !differs_nocase_n(parameter, "charset=", 8)) {
            charset = parameter;
            charset_length = n;
        }
    }
    if (*p != ',') return state_bad_url;
    ++p;

    char *h = str_new();
    int head_length = 0;
    // Without a media type the head stays empty, even if a charset was given.
    if (type_length) {
        str_append(&h, &head_length, "\r\nContent-type: ");
        str_append_bytes(&h, &head_length, type, static_cast<int>(type_length));
        if (charset) {
            str_append_char(&h, &head_length, ';');
            str_append_bytes(&h, &head_length, charset, static_cast<int>(charset_length));
        }
        str_append(&h, &head_length, "\r\n");
    }
    auto n = static_cast<int>(end - p);
    auto *data = reinterpret_cast<unsigned char *>(mem_dupz(p, static_cast<std::size_t>(n)));
    // Percent-decoding has to come first: a Base64 character may itself be escaped, as "%2B" for
    // '+'.
    n = percent_decode_in_place(data, n);
    if (base64) n = base64_decode_in_place(data, n);
    *head = h;
    *bytes = data;
    *count = n;
    return 0;
}

void data_protocol_handler(net_connection *c) {
    char *head = nullptr;
    unsigned char *bytes = nullptr;
    int count = 0;
    int result = decode_data_url(c->key, &head, &bytes, &count);
    if (result) {
        post_connection_state(c, result);
        end_connection(c);
        return;
    }
    if (!c->object) {
        if (attach_connection_object(c)) {
            // The object has not taken over the decoded buffers yet, so they are freed here.
            mem_free(head);
            mem_free(bytes);
            post_connection_state(c, state_out_of_memory);
            end_connection(c);
            return;
        }
        c->object->lock_count--;
    }
    cached_object *o = c->object;
    if (o->head) mem_free(o->head);
    // From here the object owns the head; only the bytes remain to be freed.
    o->head = head;
    int stored = store_cache_chunk(o, 0, bytes, count);
    mem_free(bytes);
    if (stored < 0) {
        post_connection_state(c, stored);
        end_connection(c);
        return;
    }
    // The object is cut to the new length and marked complete before state_ok is posted.
    truncate_object(o, count, 0);
    o->incomplete = 0;
    post_connection_state(c, state_ok);
    end_connection(c);
}

} // namespace norvo
