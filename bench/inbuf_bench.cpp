// Consuming a socket's input buffer in small pieces, as a protocol parsing a head line by line does:
// the cost must grow with the bytes consumed, not with their square.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/memory.h"
#include "net/connect.h"

namespace {

void consume_in_small_pieces(benchmark::State &state) {
    const int size = static_cast<int>(state.range(0));
    for (auto _ : state) {
        norvo::socket_inbuf *b = norvo::new_socket_inbuf();
        b->data = static_cast<unsigned char *>(norvo::mem_realloc(b->data, static_cast<std::size_t>(size)));
        b->capacity = size;
        std::memset(b->data, 'x', static_cast<std::size_t>(size));
        b->length = size;
        while (b->length > 0) norvo::kill_buffer_data(b, b->length < 7 ? b->length : 7);
        benchmark::DoNotOptimize(b->start);
        norvo::free_socket_inbuf(b);
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(consume_in_small_pieces)->Arg(64240)->Arg(4 << 20);

} // namespace
