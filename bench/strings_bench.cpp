// Appending to growable strings: the step behind every request, configuration line and status text.
#include <benchmark/benchmark.h>

#include "core/memory.h"
#include "core/strings.h"

namespace {

void append_bytes(benchmark::State &state) {
    const int pieces = static_cast<int>(state.range(0));
    for (auto _ : state) {
        char *text = norvo::str_new();
        int length = 0;
        // Text and length go by address because an append may move the string and has to advance
        // the length.
        for (int i = 0; i < pieces; ++i) norvo::str_append(&text, &length, "piece of text ");
        benchmark::DoNotOptimize(text);
        norvo::mem_free(text);
    }
    // 14 is the length of "piece of text " with its final space; change both together.
    state.SetBytesProcessed(state.iterations() * pieces * 14);
}
BENCHMARK(append_bytes)->Arg(16)->Arg(4096);

void append_numbers(benchmark::State &state) {
    for (auto _ : state) {
        char *text = norvo::str_new();
        int length = 0;
        // Runs from -5000 to 31963, so the first 136 numbers are negative and the digits vary from
        // one to five.
        for (int i = 0; i < 1000; ++i) norvo::str_append_number(&text, &length, i * 37 - 5000);
        benchmark::DoNotOptimize(text);
        norvo::mem_free(text);
    }
}
BENCHMARK(append_numbers);

} // namespace
