// URLs: parsing, resolution against a base, host names in their ASCII form. Stand-ins until URLs exist.
#pragma once

namespace norvo {

// Every label of the text converted (direction 0: to the ASCII "xn--" form; 1: back); a new text, or
// null when a label cannot be converted. Stand-in: ASCII labels only, copied unchanged.
char *punycode_host(const char *text, int length, const char *separators, int direction);
// 1 when the text, taken as a URL, carries a password (or cannot be taken as a URL).
int url_text_has_password(const char *text);
// A new full URL made from what the user typed, against the base; null when that fails.
char *url_from_user_text(const char *text, const char *base);

} // namespace norvo
