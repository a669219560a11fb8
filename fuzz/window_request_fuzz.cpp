// libFuzzer target for window requests: the packet reader (every part it answers lies inside the
// packet) and the encoded-URL form (decoding what encoding made gives the URL back). Seeds are in
// fuzz/corpus/window_request_fuzz/.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "view/window_request.h"

using namespace norvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > 1 << 20) return 0;
    window_request_parts parts;
    if (!read_window_request(data, static_cast<unsigned>(size), &parts)) {
        const std::uint8_t *end = data + size;
        if (parts.url_length && (parts.url < data || parts.url + parts.url_length > end)) __builtin_trap();
        if (parts.target_length && (parts.target < data || parts.target + parts.target_length > end))
            __builtin_trap();
    }
    char *text = mem_dupz(data, size);
    mem_free(decode_window_url(text));
    char *encoded = encode_window_url(text);
    char *decoded = decode_window_url(encoded);
    if (std::strcmp(decoded, text)) __builtin_trap();
    mem_free(decoded);
    mem_free(encoded);
    mem_free(text);
    return 0;
}
