// The fast sibling of format_document_fuzz over the same formatter and checks (format_fuzz_driver.h):
// documents of at most 190 bytes (its options file bounds the fuzzer's inputs tighter still), so that
// small tag soups run at thousands a second where format_document_fuzz spends most of its time on
// large pathological pages.
#include <cstddef>
#include <cstdint>

#include "format_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > 192) return 0;
    return norvo::fuzz::format_and_check(data, size);
}
