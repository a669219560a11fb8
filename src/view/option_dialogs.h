// Option dialogs, and the field checks that the command line shares. Stand-ins until they exist.
#pragma once

namespace norvo {

// Proxy "host:port" check into a 1024-byte buffer: 0, or -1 with an empty value.
int parse_proxy_field(int codepage, char *output, const char *text);
// Comma-separated domain list check into a 1024-byte buffer: 0, or -1.
int convert_typed_text(int codepage, char *output, const char *text);

} // namespace norvo
