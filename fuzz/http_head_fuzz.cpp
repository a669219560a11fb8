// Fuzzes the HTTP response reader: the input (after one byte that picks the piece size) is the
// server's whole answer, head and body, handed in pieces to the real exchange's reader (the socket
// path itself is fuzzed by http_socket_fuzz, the head helpers without a connection by
// http_head_fields_fuzz).
#include <cstddef>
#include <cstdint>
#include <string>

#include "http_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1 || size > 200000) return 0;
    std::string answer(reinterpret_cast<const char *>(data + 1), size - 1);
    norvo::fuzz::run_exchange_in_memory(answer, 1 + (data[0] & 63) * 64 + (data[0] >> 6));
    return 0;
}
