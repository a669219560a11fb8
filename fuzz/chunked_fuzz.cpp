// Fuzzes the chunked body decoder: the input (after one byte that picks the piece size) follows a
// fixed head that announces a chunked body, and is handed in pieces to the real exchange's reader
// (the framing alone, without a connection, is fuzzed by chunk_framing_fuzz).
#include <cstddef>
#include <cstdint>
#include <string>

#include "http_fuzz_driver.h"
#include "net/http_response.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1 || size > 200000) return 0;
    std::string answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    answer.append(reinterpret_cast<const char *>(data + 1), size - 1);
    norvo::fuzz::run_exchange_in_memory(answer, 1 + (data[0] & 31));
    norvo::parse_chunk_size(data, static_cast<int>(size), 2147483646);
    return 0;
}
