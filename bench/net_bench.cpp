// Hot paths of fetching: appending received bytes to a cached object (the common case, which must
// grow the last chunk in place), and splitting and resolving URLs as the HTML reader does per link.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/memory.h"
#include "net/cache.h"
#include "net/url.h"

namespace norvo {
namespace {

void append_received_bytes(benchmark::State &state) {
    const int piece = static_cast<int>(state.range(0));
    std::vector<unsigned char> bytes(static_cast<std::size_t>(piece), 'x');
    for (auto _ : state) {
        cached_object *o;
        make_cached_object("http://bench/object", &o);
        for (int offset = 0; offset < 1 << 20; offset += piece)
            store_cache_chunk(o, offset, bytes.data(), piece);
        defragment_object(o);
        o->lock_count = 0;
        delete_cached_object(o);
    }
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(append_received_bytes)->Arg(1460)->Arg(16384);

void split_urls(benchmark::State &state) {
    const char *urls[] = {"http://user:pw@www.example.com:8080/a/b/c.html?q=1#f", "https://[fe80::1]/x",
                          "ftp://ftp.example.com/pub/file.tar.gz", "mailto:name@example.com"};
    url_parts p;
    for (auto _ : state)
        for (const char *u : urls) benchmark::DoNotOptimize(split_url(u, &p));
}
BENCHMARK(split_urls);

void resolve_relative_links(benchmark::State &state) {
    for (auto _ : state) {
        mem_free(resolve_url("http://www.example.com/a/b/c.html?q=1", "../d/e.html#top"));
        mem_free(resolve_url("http://www.example.com/a/b/c.html?q=1", "?page=2"));
        mem_free(resolve_url("http://www.example.com/a/b/c.html?q=1", "//cdn.example.com/x.css"));
    }
}
BENCHMARK(resolve_relative_links);

} // namespace
} // namespace norvo
