// Stand-in until the code-page tables exist.
#include "core/codepages.h"

#include "core/memory.h"

namespace norvo {

int utf8_codepage = 34;

char *convert_between_codepages(int, int, const char *text, const format_options *) {
    return mem_strdup(text);
}

} // namespace norvo

// ---- Stand-ins for the terminal until the code-page tables exist (to be replaced by the real module) ----
namespace norvo {

int byte_to_code_point(int byte, int page) {
    if (byte < 128 || page == utf8_codepage || page == -1) return byte;
    return -1;
}

const char *code_point_to_bytes(int code_point, int, int) {
    static char single[2];
    if (code_point < 0) return "";
    if (code_point > 127) return nullptr;
    single[0] = static_cast<char>(code_point);
    single[1] = 0;
    return single;
}

const char *code_point_to_utf8(int code_point) {
    static char buffer[7];
    unsigned v = static_cast<unsigned>(code_point);
    int n = 0;
    if (code_point < 0) {
    } else if (v < 0x80) {
        buffer[n++] = static_cast<char>(v);
    } else if (v < 0x800) {
        buffer[n++] = static_cast<char>(0xC0 | v >> 6);
        buffer[n++] = static_cast<char>(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
        buffer[n++] = static_cast<char>(0xE0 | v >> 12);
        buffer[n++] = static_cast<char>(0x80 | (v >> 6 & 0x3F));
        buffer[n++] = static_cast<char>(0x80 | (v & 0x3F));
    } else {
        buffer[n++] = static_cast<char>(0xF0 | v >> 18);
        buffer[n++] = static_cast<char>(0x80 | (v >> 12 & 0x3F));
        buffer[n++] = static_cast<char>(0x80 | (v >> 6 & 0x3F));
        buffer[n++] = static_cast<char>(0x80 | (v & 0x3F));
    }
    buffer[n] = 0;
    return buffer;
}

} // namespace norvo
