// Fuzzes content decoding over an object held in memory: the first byte picks the encoding, the
// chunk size, whether the object is still loading and whether gzip headers are read by hand; the
// rest is the body. The body is decoded
// half-arrived and whole, and the result must stay within the bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/memory.h"
#include "core/options.h"
#include "net/cache.h"
#include "net/decompress.h"
#include "net/keepalive.h"

namespace {

const char *const encodings[] = {"gzip", "deflate", "bzip2", "x-gzip", "identity", "br", "gzip", "deflate"};

// libbz2's decoder state is a few megabytes (the block buffer of a "BZh9" stream is 3.6 MB), and the
// sanitizer maps and poisons such a block anew at every allocation. The blocks are kept here by size
// and handed out again, at most one of each size; a block is never handed out twice at once.
struct kept_block {
    std::size_t size = 0;
    void *block = nullptr;
    bool in_use = false;
};
kept_block kept[16];

void *bzip2_allocate(void *, int count, int size) {
    std::size_t n = static_cast<std::size_t>(count) * static_cast<std::size_t>(size);
    for (kept_block &k : kept)
        if (k.block && !k.in_use && k.size == n) {
            k.in_use = true;
            return k.block;
        }
    void *block = std::malloc(n);
    for (kept_block &k : kept)
        if (!k.block) {
            k = {n, block, true};
            break;
        }
    return block;
}

void bzip2_release(void *, void *block) {
    for (kept_block &k : kept)
        if (k.block == block) {
            k.in_use = false;
            return;
        }
    std::free(block);
}

void decode_checked(norvo::cached_object *o) {
    const unsigned char *bytes = nullptr;
    std::size_t length = 0;
    int error = 0;
    int result = norvo::decode_content_encoding(nullptr, o, &bytes, &length, &error);
    if (result == 0 && (!bytes || length > norvo::decoded_size_limit())) std::abort();
    if (result == 1 && (bytes || length)) std::abort();
    if (length) {
        // Every byte returned must be readable.
        volatile unsigned char sum = 0;
        for (std::size_t i = 0; i < length; i += 4096) sum = static_cast<unsigned char>(sum + bytes[i]);
        sum = static_cast<unsigned char>(sum + bytes[length - 1]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1 || size > 1 << 20) return 0;
    // A small decoded-size bound lets a decompression bomb reach it in a few steps; the bound's
    // own rule is the unit tests' business.
    norvo::set_decoded_size_limit_for_tests(1 << 15);
    norvo::set_bzip2_allocator_for_tests(bzip2_allocate, bzip2_release);
    const char *encoding = encodings[data[0] & 7];
    std::size_t piece = std::size_t{1} << (((data[0] >> 3) & 7) + 4);
    bool loading = data[0] & 0x40;
    norvo::refuse_gzip_support_for_tests(data[0] & 0x80);
    const std::uint8_t *body = data + 1;
    std::size_t body_size = size - 1;

    norvo::cached_object *o;
    if (norvo::make_cached_object("http://fuzz.example/x", &o)) return 0;
    std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Encoding: ") + encoding + "\r\n\r\n";
    o->head = norvo::mem_strdup(head.c_str());
    std::size_t half = body_size / 2;
    for (std::size_t at = 0; at < body_size; at += piece) {
        std::size_t n = body_size - at < piece ? body_size - at : piece;
        norvo::store_cache_chunk(o, static_cast<int>(at), body + at, static_cast<int>(n));
        if (at < half && at + n >= half) decode_checked(o);
    }
    if (!loading) o->incomplete = 0;
    decode_checked(o);
    decode_checked(o);
    --o->lock_count;
    norvo::delete_cached_object(o);
    norvo::free_host_flags();
    return 0;
}
