// Answers on Linux to the questions the program asks DOS: the country code (none here) and the
// active code page (the charset of the locale).
#pragma once

namespace norvo {

// The DOS country code, or -1 when there is none (always on Linux: the language comes from LANG).
int dos_country_code();

// The name of the active code page: the locale's charset from nl_langinfo(CODESET), looked up by
// name by the caller. Static text, valid until the next call.
const char *dos_active_codepage_name();

} // namespace norvo
