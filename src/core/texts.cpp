// Stand-in until the text tables exist.
#include "core/texts.h"

namespace norvo {

const char *translate_text(text_id text, terminal *) { return text; }

} // namespace norvo

// ---- Stand-in: system_error_text through strerror_r.
#include <cstring>

#include "core/memory.h"

namespace norvo {

char *system_error_text(int error) {
    char buffer[256];
    buffer[0] = 0;
    // The GNU variant may return a static text instead of filling the buffer.
    const char *text = strerror_r(error, buffer, sizeof buffer);
    if (!text || !*text) text = "Unknown error";
    return mem_strdup(text);
}

} // namespace norvo
