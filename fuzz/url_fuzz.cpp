// libFuzzer target for the URL parsers: split_url, resolve_url (the input split into a base and a
// relative part at its first newline), normalize_url, url_from_user_text and the punycode routines.
// Seeds are in fuzz/corpus/url_fuzz/.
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

    // Any base: one without a data part leaves the reference unresolved.
    if (char *newline = std::strchr(text, '\n')) {
        *newline = 0;
        mem_free(resolve_url(text, newline + 1));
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
