// 7-bit ASCII renderings of characters, sorted by code point, for text written into a code page
// that lacks the character. The data file is generated.
#pragma once

namespace norvo {

struct approximation_row {
    int code_point;
    const char *text;
};

extern const approximation_row approximation_table[];
extern const int approximation_count;

} // namespace norvo
