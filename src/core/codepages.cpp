// Stand-in until the code-page tables exist.
#include "core/codepages.h"

#include "core/memory.h"

namespace norvo {

int utf8_codepage = 34;

char *convert_between_codepages(int, int, const char *text, const format_options *) { return mem_strdup(text); }

} // namespace norvo

// ---- Stand-in: one UTF-8 character each way, and a small lower-case map.
namespace norvo {

const char *code_point_to_utf8(int cp) {
    static char buffer[7];
    unsigned char *out = reinterpret_cast<unsigned char *>(buffer);
    if (cp < 0) {
        buffer[0] = 0;
        return buffer;
    }
    auto value = static_cast<unsigned>(cp);
    int continuation;
    unsigned char lead;
    if (value < 0x80) {
        buffer[0] = static_cast<char>(value);
        buffer[1] = 0;
        return buffer;
    } else if (value < 0x800) {
        continuation = 1, lead = 0xC0;
    } else if (value < 0x10000) {
        continuation = 2, lead = 0xE0;
    } else if (value < 0x200000) {
        continuation = 3, lead = 0xF0;
    } else if (value < 0x4000000) {
        continuation = 4, lead = 0xF8;
    } else {
        continuation = 5, lead = 0xFC;
    }
    for (int i = continuation; i > 0; --i) {
        out[i] = static_cast<unsigned char>(0x80 | (value & 0x3F));
        value >>= 6;
    }
    out[0] = static_cast<unsigned char>(lead | value);
    out[continuation + 1] = 0;
    return buffer;
}

int decode_utf8_char(const unsigned char **cursor) {
    const unsigned char *p = *cursor;
    unsigned char lead = *p++;
    int continuation;
    int smallest;
    int value;
    if (lead >= 1 && lead <= 127) {
        *cursor = p;
        return lead;
    } else if (lead >= 194 && lead <= 223) {
        continuation = 1, smallest = 128, value = lead & 0x1F;
    } else if (lead >= 224 && lead <= 239) {
        continuation = 2, smallest = 2048, value = lead & 0x0F;
    } else if (lead >= 240 && lead <= 247) {
        continuation = 3, smallest = 65536, value = lead & 0x07;
    } else if (lead >= 248 && lead <= 251) {
        continuation = 4, smallest = 2097152, value = lead & 0x03;
    } else if (lead >= 252 && lead <= 253) {
        continuation = 5, smallest = 67108864, value = lead & 0x01;
    } else {
        *cursor = p;
        return 0;
    }
    for (int i = 0; i < continuation; ++i) {
        if (*p < 128 || *p > 191) {
            *cursor = p;
            return 0;
        }
        value = (value << 6) | (*p++ & 0x3F);
    }
    *cursor = p;
    return value > 1114111 || value < smallest ? 0 : value;
}

int lowercase_code_point(int cp) {
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) return cp + 32;
    if (cp >= 0x100 && cp <= 0x17F && cp != 0x130 && cp != 0x138 && cp != 0x149 && cp != 0x178 &&
        cp != 0x17F) {
        // Latin Extended-A pairs: even upper, odd lower, except the stretch 0x139..0x148 and 0x179..0x17E.
        bool odd_upper = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
        return (cp % 2 == 1) == odd_upper ? cp + 1 : cp;
    }
    if (cp == 0x178) return 0xFF;
    if ((cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) || (cp >= 0x410 && cp <= 0x42F)) return cp + 32;
    if (cp >= 0x400 && cp <= 0x40F) return cp + 80;
    return cp;
}

} // namespace norvo
