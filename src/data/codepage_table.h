// The read-only table of the built-in code pages: display names, aliases (the first is the MIME
// name) and the byte pairs {byte, Unicode code point} of bytes 128 to 255. The data file is generated.
#pragma once

#include <span>

namespace norvo {

constexpr int codepage_count = 35;

struct codepage_pair {
    unsigned char byte;
    int code_point; // 0 for a byte the page leaves unused
};

struct codepage_entry {
    const char *display_name;
    const char *const *aliases;           // ended by nullptr
    std::span<const codepage_pair> pairs; // in byte order; the first pair of a byte or code point counts
};

extern const codepage_entry codepage_table[codepage_count];

} // namespace norvo
