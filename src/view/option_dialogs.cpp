// Stand-ins until the option dialogs exist: the checks accept ASCII texts that fit the buffer.
#include "view/option_dialogs.h"

#include <cstring>

namespace norvo {

static int copy_checked(char *output, const char *text) {
    std::size_t n = std::strlen(text);
    output[0] = 0;
    if (n > 1023) return -1;
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(text[i]) < 0x20 || static_cast<unsigned char>(text[i]) >= 0x80)
            return -1;
    std::memcpy(output, text, n + 1);
    return 0;
}

int parse_proxy_field(int, char *output, const char *text) {
    if (copy_checked(output, text)) return -1;
    if (*text && (std::strchr(text, '/') || std::strchr(text, ' '))) {
        output[0] = 0;
        return -1;
    }
    return 0;
}

int convert_typed_text(int, char *output, const char *text) {
    return copy_checked(output, text);
}

} // namespace norvo
