// Fuzzes the whole HTTP exchange through a socket pair and the loop's descriptor handlers: the
// input (after one byte that picks the piece size) is the server's answer, written in pieces with
// the loop run between them, then the write side is shut. Slower than http_head_fuzz, which hands
// the same pieces to the reader from memory; this one covers the socket reads and writes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "http_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1 || size > 200000) return 0;
    std::string answer(reinterpret_cast<const char *>(data + 1), size - 1);
    norvo::fuzz::run_exchange(answer, 1 + (data[0] & 63) * 64 + (data[0] >> 6));
    return 0;
}
