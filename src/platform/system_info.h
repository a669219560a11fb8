// The DOS queries answered on Linux: country code, active code page, display adapter, and random
// bytes for the TLS seed. The code-page lookup by name is the caller's (the code-page tables).
#pragma once

#include <cstddef>

namespace norvo {

// The DOS country code; -1: none (Linux has no such setting; the language then comes from LANG).
int dos_country_code();
// The active code page by name: the locale's charset (nl_langinfo(CODESET)), "" when unknown.
// The text is static and stays valid until the next call.
const char *dos_active_codepage_name();
// 1 for a monochrome display adapter; never on Linux.
int dos_has_mono_adapter();
// Fills the buffer with random bytes from the kernel (getrandom); the number of bytes obtained.
std::size_t fill_random_bytes(void *buffer, std::size_t length);

} // namespace norvo
