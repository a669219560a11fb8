// Conversion speed: 10 MB of mixed UTF-8 text into 8-bit pages (through the UTF-8 trie) and 10 MB of
// 8-bit text into UTF-8, reported in bytes per second of input.
#include "core/codepages.h"
#include "core/memory.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace norvo;

constexpr std::size_t input_size = 10 * 1024 * 1024;

// Latin, Czech, Cyrillic, punctuation and a CJK character, repeated to the wanted size.
const std::string &mixed_utf8() {
    // Built once, on the first call. The callers evaluate this argument before convert_bytes
    // starts its loop, so building the text is not timed, and the reference stays valid until the
    // program ends.
    static const std::string text = [] {
        const std::string piece =
            "The quick brown fox \xE2\x80\x94 P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBEluou\xC4\x8Dk\xC3\xBD "
            "k\xC5\xAF\xC5\x88, \xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB6\xD0\xB5 "
            "\xD0\xB5\xD1\x89\xD1\x91 \xE2\x80\x9Cquotes\xE2\x80\x9D \xE4\xB8\x80 caf\xC3\xA9.\n";
        // Only whole pieces are added, so no UTF-8 sequence is cut at the end; the text passes
        // input_size by less than one piece.
        std::string s;
        while (s.size() < input_size) s += piece;
        return s;
    }();
    return text;
}

const std::string &eight_bit() {
    static const std::string text = [] {
        std::string s(input_size, ' ');
        // One byte in three is from the upper half: i = 0 gives 128, 1 gives 'b', 2 gives 'c', 3
        // gives 131. As 3 and 128 share no factor, every value from 128 to 255 turns up.
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<char>(i % 3 ? 'a' + i % 26 : 128 + i % 128);
        return s;
    }();
    return text;
}

void convert_bytes(benchmark::State &state, int from, int to, const std::string &input) {
    // Index and map are prepared outside the loop, so only the conversion, with the allocation and
    // release of its result, is timed.
    init_utf8_codepage_index();
    const charset_map *map = charset_map_between(from, to);
    for (auto _ : state) {
        char *out = convert_with_map(map, input.data(), static_cast<int>(input.size()), nullptr);
        benchmark::DoNotOptimize(out);
        mem_free(out);
    }
    // Counts input bytes, so the speeds compare even where the output has another length. The
    // casts make the product 64-bit.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

void BM_Utf8ToLatin1(benchmark::State &state) {
    convert_bytes(state, 34, 1, mixed_utf8());
}
void BM_Utf8ToCp850(benchmark::State &state) {
    convert_bytes(state, 34, 22, mixed_utf8());
}
void BM_Utf8ToKoi8r(benchmark::State &state) {
    convert_bytes(state, 34, 29, mixed_utf8());
}
void BM_Latin2ToUtf8(benchmark::State &state) {
    convert_bytes(state, 2, 34, eight_bit());
}
void BM_Cp852ToLatin2(benchmark::State &state) {
    convert_bytes(state, 23, 2, eight_bit());
}

BENCHMARK(BM_Utf8ToLatin1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToCp850)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToKoi8r)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Latin2ToUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cp852ToLatin2)->Unit(benchmark::kMillisecond);

} // namespace
