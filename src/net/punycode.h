// Punycode (RFC 3492) for international host names: labels between separators converted from UTF-8
// to their "xn--" ASCII form (direction 0) and back (direction 1).
#pragma once

#include <cstddef>

namespace norvo {

// RFC 3492 on code points. Encoding writes ASCII into out (no "xn--") and gives its length, or -1
// when it does not fit or overflows. Decoding gives the number of code points, or -1.
int punycode_encode(const int *code_points, int count, char *out, int capacity);
int punycode_decode(const char *text, int length, int *out, int capacity);

// A new string with every label converted, or null when encoding (direction 0) fails; direction 1
// copies a label that does not decode unchanged and never fails.
char *punycode_host(const char *text, int length, const char *separators, int direction);

} // namespace norvo
