// Colour names accepted in colour attributes with their 0xRRGGBB values, in alphabetical order
// (lower case) so that lookups can use binary search. The data file is generated.
#pragma once

namespace norvo {

struct colour_name_row {
    const char *name;
    int rgb;
};

constexpr int colour_name_count = 140;
extern const colour_name_row colour_name_table[colour_name_count];

} // namespace norvo
