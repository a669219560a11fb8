// Fuzzes the wrapping and measuring of dialog texts, which show page titles, URLs and server
// messages: every width, 0 and negative ones included, must end with lines no wider than it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "dialogs/dialog_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    int width = static_cast<std::int8_t>(data[0]);
    char *text = norvo::mem_dupz(data + 1, size - 1);
    int length = static_cast<int>(std::strlen(text));
    int row = 0, widest = 0;
    int last = norvo::wrap_dialog_text(nullptr, nullptr, text, 0, &row, width, &widest, 0, data[0] & 1);
    int limit = width < 1 ? 1 : width;
    if (widest > limit || row > length || last < 1 || last > limit + 1) __builtin_trap();
    int line = 0, word = 0;
    norvo::widest_line(nullptr, text, &line);
    norvo::widest_word(nullptr, text, &word);
    if (line > length || word > line) __builtin_trap();
    norvo::mem_free(text);
    return 0;
}
