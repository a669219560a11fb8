// The root certificates built into the program (generated from Debian's ca-certificates).
#pragma once

namespace norvo {

struct builtin_root {
    unsigned length;
    const char *bytes; // DER, followed by one zero byte
};

extern const builtin_root builtin_roots[];
extern const unsigned builtin_root_count;
extern const char builtin_roots_version[];

} // namespace norvo
