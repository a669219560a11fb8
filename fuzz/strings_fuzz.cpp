// Fuzzes the number parsers that read option values from configuration files and the command line.
#include <cstddef>
#include <cstdint>

#include "core/memory.h"
#include "core/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    char *text = norvo::mem_dupz(data, size);
    const char *end = nullptr;
    norvo::parse_int_suffix(text, &end);
    if (end < text || end > text + size) __builtin_trap();
    norvo::parse_nonneg_ll(text, &end);
    char *grown = norvo::str_new();
    int length = 0;
    norvo::str_append(&grown, &length, text);
    norvo::str_append_bytes(&grown, &length, grown, length); // appending to itself
    norvo::mem_free(grown);
    norvo::mem_free(text);
    return 0;
}
