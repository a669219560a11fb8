// Stand-in until the code-page tables exist.
#include "core/codepages.h"

#include "core/memory.h"

namespace norvo {

int utf8_codepage = 34;

char *convert_between_codepages(int, int, const char *text, const format_options *) {
    return mem_strdup(text);
}

} // namespace norvo

// Stand-in until the code-page tables exist: 7-bit ASCII, CP 437 and UTF-8 only.
#include <cstdint>
#include <cstring>

namespace norvo {

namespace {

char ascii_upper_letter(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

constexpr int cp437_page = 20;
constexpr std::uint16_t cp437_high[128] = {
    199,  252,  233,  226,  228,  224,  229,  231,  234,  235,  232,  239,  238,  236,  196,  197,
    201,  230,  198,  244,  246,  242,  251,  249,  255,  214,  220,  162,  163,  165,  8359, 402,
    225,  237,  243,  250,  241,  209,  170,  186,  191,  8976, 172,  189,  188,  161,  171,  187,
    9617, 9618, 9619, 9474, 9508, 9569, 9570, 9558, 9557, 9571, 9553, 9559, 9565, 9564, 9563, 9488,
    9492, 9524, 9516, 9500, 9472, 9532, 9566, 9567, 9562, 9556, 9577, 9574, 9568, 9552, 9580, 9575,
    9576, 9572, 9573, 9561, 9560, 9554, 9555, 9579, 9578, 9496, 9484, 9608, 9604, 9612, 9616, 9600,
    945,  223,  915,  960,  931,  963,  181,  964,  934,  920,  937,  948,  8734, 966,  949,  8745,
    8801, 177,  8805, 8804, 8992, 8993, 247,  8776, 176,  8729, 183,  8730, 8319, 178,  9632, 160,
};

} // namespace

int byte_to_code_point(unsigned char byte, int page) {
    if (byte < 128 || page == -1 || page == utf8_codepage) return byte;
    if (page == cp437_page) return cp437_high[byte - 128];
    return -1;
}

const char *code_point_to_bytes(int code_point, int page, int) {
    static char out[2];
    if (code_point >= 0 && code_point < 128) {
        out[0] = static_cast<char>(code_point);
        out[1] = 0;
        return out;
    }
    if (page == cp437_page)
        for (int i = 0; i < 128; ++i)
            if (cp437_high[i] == code_point) {
                out[0] = static_cast<char>(128 + i);
                out[1] = 0;
                return out;
            }
    return nullptr;
}

int find_codepage_by_name(const char *name) {
    static constexpr struct {
        const char *alias;
        int page;
    } aliases[] = {{"ANSI_X3.4", 0},    {"US-ASCII", 0}, {"ASCII", 0}, {"CP437", cp437_page},
                   {"437", cp437_page}, {"UTF-8", 34},   {"UTF8", 34}};
    int found = -1;
    std::size_t longest = 0;
    for (const auto &row : aliases) {
        std::size_t n = std::strlen(row.alias);
        for (const char *p = name; *p; ++p) {
            std::size_t i = 0;
            while (i < n && p[i] && ascii_upper_letter(p[i]) == row.alias[i]) ++i;
            if (i == n && n > longest) {
                found = row.page;
                longest = n;
                break;
            }
        }
    }
    return found;
}

} // namespace norvo
