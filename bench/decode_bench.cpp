// Decoding an encoded page as the document view does at every reformat: a 1 MiB HTML text sent as
// gzip, deflate or bzip2, decoded from its cached chunks into a fresh decompressed copy.
#include <benchmark/benchmark.h>

#include <bzlib.h>
#include <zlib.h>

#include <string>

#include "core/memory.h"
#include "net/cache.h"
#include "net/decompress.h"

namespace norvo {
namespace {

std::string page_text() {
    std::string s;
    // The size is tested before each row, so the text ends with a whole row, a little over 1 MiB.
    // The link numbers jump about below 977 (row 32 gives 992 % 977 = 15), which keeps the rows
    // from being mere copies.
    for (int i = 0; s.size() < (1u << 20); ++i)
        s += "<tr><td>row " + std::to_string(i) + "</td><td><a href=\"/item/" + std::to_string(i * 31 % 977) +
             "\">item</a></td></tr>\n";
    return s;
}

std::string encode(const std::string &text, int kind) {
    // The kinds are the indexes of names[] in decode_page, 0 gzip, 1 deflate and 2 bzip2; the two
    // must stay in step, or the head would announce another encoding than the body has.
    if (kind == 2) {
        // bzip2 may enlarge its input by up to 1% plus 600 bytes, and this leaves room for that.
        // The call takes size as the capacity and returns the compressed length in it, hence the
        // resize afterwards.
        unsigned size = static_cast<unsigned>(text.size() + text.size() / 100 + 700);
        std::string out(size, '\0');
        BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char *>(text.data()),
                                 static_cast<unsigned>(text.size()), 9, 0, 0);
        out.resize(size);
        return out;
    }
    z_stream z{};
    // Window bits of 15 give a zlib wrapper, which is what HTTP calls deflate; adding 16, thus 31,
    // gives a gzip wrapper.
    deflateInit2(&z, 6, Z_DEFLATED, kind == 0 ? 31 : 15, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the settings of the stream, so it is asked for after deflateInit2. With
    // that much room a single Z_FINISH call completes the stream.
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void decode_page(benchmark::State &state) {
    const int kind = static_cast<int>(state.range(0));
    const char *names[] = {"gzip", "deflate", "bzip2"};
    const std::string text = page_text();
    const std::string body = encode(text, kind);
    cached_object *o;
    make_cached_object("http://bench/encoded", &o);
    // The head is where the object names its encoding; decode_content_encoding is not told the
    // kind in any other argument.
    o->head =
        mem_strdup((std::string("HTTP/1.1 200 OK\r\nContent-Encoding: ") + names[kind] + "\r\n\r\n").c_str());
    // Pieces of a typical read, as they arrive.
    for (std::size_t at = 0; at < body.size(); at += 16384)
        store_cache_chunk(o, static_cast<int>(at), reinterpret_cast<const unsigned char *>(body.data() + at),
                          static_cast<int>(body.size() - at < 16384 ? body.size() - at : 16384));
    o->incomplete = 0;
    for (auto _ : state) {
        // Drops the copy made by the round before, so that each round decodes again instead of
        // finding the result ready. This release is part of the measured time.
        free_decompressed_data(o);
        const unsigned char *bytes;
        std::size_t length;
        decode_content_encoding(nullptr, o, &bytes, &length, nullptr);
        benchmark::DoNotOptimize(bytes);
    }
    // Counts decoded bytes, not compressed ones, so the three encodings can be compared despite
    // their different body sizes.
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
    state.SetLabel(names[kind]);
    --o->lock_count;
    delete_cached_object(o);
}
BENCHMARK(decode_page)->Arg(0)->Arg(1)->Arg(2);

} // namespace
} // namespace norvo
