// Fuzzes the whole formatter on pages of any size (format_fuzz_driver.h); large pathological pages
// make runs slow, so format_fast_fuzz runs the same code on small documents.
#include <cstddef>
#include <cstdint>

#include "format_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    return norvo::fuzz::format_and_check(data, size);
}
