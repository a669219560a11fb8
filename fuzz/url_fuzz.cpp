// libFuzzer target for the URL parsers: split_url, resolve_url (the input split into a base and a
// relative part at its first newline), normalize_url, url_from_user_text and the punycode routines.
// Not part of the CMake build. With a clang that has std::source_location (16 or later), from the
// repository root:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc fuzz/url_fuzz.cpp \
//       $(find src -name '*.cpp' ! -name main.cpp) -lssl -lcrypto -lz -lbz2 -o build/url_fuzz
//   build/url_fuzz -max_total_time=60 -max_len=512
// Without one, the same target runs under a small random-mutation driver built with g++:
//   g++ -std=c++20 -g -O1 -fsanitize=address,undefined -DNORVO_FUZZ_STANDALONE -Isrc fuzz/url_fuzz.cpp \
//       $(find src -name '*.cpp' ! -name main.cpp) -lssl -lcrypto -lz -lbz2 -o build/url_fuzz
//   build/url_fuzz 200000
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/memory.h"
#include "net/punycode.h"
#include "net/url.h"

using namespace norvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    char *text = mem_dupz(data, size);
    std::size_t length = std::strlen(text); // an embedded NUL ends the URL, as for every caller

    url_parts parts;
    if (!split_url(text, &parts)) {
        // Every part lies inside the text.
        const char *end = text + length;
        for (const char *p : {parts.user, parts.password, parts.host, parts.port, parts.data, parts.post})
            if (p && (p < text || p > end)) __builtin_trap();
        mem_free(normalize_url(mem_strdup(text)));
        mem_free(url_origin_copy(text));
        (void)url_port_number(text);
        if (char *ascii = url_host_to_ascii(text, 0)) mem_free(ascii);
        mem_free(url_host_to_ascii(text, 1));
    }

    // A base that splits and has a data part, as resolve_url's callers guarantee.
    if (char *newline = std::strchr(text, '\n')) {
        *newline = 0;
        if (!split_url(text, &parts) && parts.data) mem_free(resolve_url(text, newline + 1));
        *newline = '\n';
    }
    mem_free(resolve_url("http://host/dir/file?q#f", text));

    if (char *url = url_from_user_text(text, "/tmp/dir")) mem_free(url);
    if (char *host = punycode_host(text, static_cast<int>(length), ".", 0)) mem_free(host);
    mem_free(punycode_host(text, static_cast<int>(length), ".,", 1));

    char *escaped = mem_dupz("", 0);
    int escaped_length = 0;
    for (int mode = -2; mode <= 1; ++mode)
        add_escaped_to_str(&escaped, &escaped_length, reinterpret_cast<const char *>(data),
                           static_cast<int>(size), mode);
    mem_free(escaped);
    mem_free(text);
    return 0;
}

#ifdef NORVO_FUZZ_STANDALONE
// Mutates seed URLs at random (byte flips, insertions of the bytes that matter to the parsers,
// deletions, splices) and feeds them to the target.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char **argv) {
    static const char *const seeds[] = {
        "http://user:pw@host:8080/a/b/../c?q=1#frag",
        "https://[fe80::1%251]:443/x/./y",
        "ftp://a@b@c/dir;type=a",
        "proxy://10.0.0.1:3128/https://x/y\001post",
        "file:///c:\\dir\\..\\f",
        "data:text/plain;base64,QUJD",
        "mailto:name@host?subject=x",
        "http://h/a#!state&x=%41",
        "https://docs.example.com/presentation/d/ID/edit",
        "xn--bcher-kva.de",
        "b\xc3\xbc"
        "cher.de/p",
        "http://h/p\nhttp://h/a?b\n../../c",
        "news.example.com",
    };
    static const char specials[] = ":/?#@[]%.\\;&!\001\n -xn";
    long rounds = argc > 1 ? std::atol(argv[1]) : 100000;
    std::mt19937 random(12345);
    for (long round = 0; round < rounds; ++round) {
        std::string input = seeds[random() % (sizeof seeds / sizeof seeds[0])];
        int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e) {
            std::size_t at = input.empty() ? 0 : random() % (input.size() + 1);
            switch (random() % 5) {
            case 0:
                input.insert(at, 1, specials[random() % (sizeof specials - 1)]);
                break;
            case 1:
                input.insert(at, 1, static_cast<char>(random() % 256));
                break;
            case 2:
                if (at < input.size()) input.erase(at, 1 + random() % 4);
                break;
            case 3:
                if (at < input.size()) input[at] = static_cast<char>(input[at] ^ (1 << (random() % 8)));
                break;
            default:
                input.insert(at, seeds[random() % (sizeof seeds / sizeof seeds[0])]);
                break;
            }
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(input.data()), input.size());
    }
    std::printf("%ld inputs\n", rounds);
    return 0;
}
#endif
