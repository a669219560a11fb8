// HTTP readers: a chunked body of 16-byte chunks read through a socket pair by the real exchange
// (the time must grow with the body, not with its square), and the field lookup in a stored head.
#include <benchmark/benchmark.h>

#include <string>

#include "../fuzz/http_fuzz_driver.h"
#include "core/memory.h"
#include "net/http_response.h"

namespace {

void chunked_body_in_16_byte_chunks(benchmark::State &state) {
    const int chunks = static_cast<int>(state.range(0));
    std::string answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < chunks; ++i) answer += "10\r\n0123456789abcdef\r\n";
    answer += "0\r\n\r\n";
    for (auto _ : state)
        if (norvo::fuzz::run_exchange(answer, 65536) != chunks * 16)
            state.SkipWithError("the body did not arrive whole");
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(chunks) * 16);
    state.SetComplexityN(chunks);
}
BENCHMARK(chunked_body_in_16_byte_chunks)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 16)
    ->Complexity(benchmark::oN);

void header_field_lookup(benchmark::State &state) {
    std::string head = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 30; ++i)
        head += "X-Field-" + std::to_string(i) + ": value " + std::to_string(i) + "\r\n";
    head += "Content-Length: 12345\r\n\r\n";
    for (auto _ : state) {
        char *value = norvo::header_field_value(head.c_str(), "content-length", nullptr);
        benchmark::DoNotOptimize(value);
        norvo::mem_free(value);
    }
}
BENCHMARK(header_field_lookup);

} // namespace
