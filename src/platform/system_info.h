// The DOS queries answered on Linux: country code, active code page, display adapter, and random
// bytes for the TLS seed. The code-page lookup by name is the caller's (the code-page tables).
#pragma once

#include <cstddef>
#include <string_view>

namespace norvo {

// The DOS country code; -1: none (Linux has no such setting; the language then comes from LANG).
int dos_country_code();
// The active code page of the console by name: the locale's charset (nl_langinfo(CODESET)), or in
// a UTF-8 locale the number of the DOS code page of its language and territory ("850" for
// de_DE.UTF-8, "437" for C.UTF-8); "" when unknown. The text is static and stays valid until the
// next call.
const char *dos_active_codepage_name();
// The code page of what goes to standard output by name: the locale's charset itself ("UTF-8" in a
// UTF-8 locale, whose bytes nothing converts). Static like the one above.
const char *dos_standard_output_codepage_name();
// The DOS code page number, as text, for a locale name (language[_territory][.charset][@modifier]).
std::string_view dos_codepage_of_locale(std::string_view locale);
// 1 for a monochrome display adapter; never on Linux.
int dos_has_mono_adapter();
// Fills the buffer with random bytes from the kernel (getrandom); the number of bytes obtained.
std::size_t fill_random_bytes(void *buffer, std::size_t length);

} // namespace norvo
