// Stand-ins until window requests exist: the packet is already in its final layout (little-endian
// ints: base session, URL length, target length; then the bytes, no terminator).
#include "view/window_request.h"

#include <cstring>

#include "core/memory.h"

namespace norvo {

static void put_int(unsigned char *p, int value) {
    auto v = static_cast<unsigned>(value);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

unsigned char *pack_window_request(int base_session, const char *url, const char *target, int *length) {
    std::size_t url_length = std::strlen(url);
    std::size_t target_length = !std::strcmp(target, "_blank") ? 0 : std::strlen(target);
    std::size_t total = checked_sum_size(12 + url_length, target_length);
    auto *packet = static_cast<unsigned char *>(mem_alloc(total));
    put_int(packet, base_session);
    put_int(packet + 4, static_cast<int>(url_length));
    put_int(packet + 8, static_cast<int>(target_length));
    std::memcpy(packet + 12, url, url_length);
    std::memcpy(packet + 12 + url_length, target, target_length);
    *length = static_cast<int>(total);
    return packet;
}

} // namespace norvo
