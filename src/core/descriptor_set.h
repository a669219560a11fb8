// Descriptor sets of 256 bits, as the event loop keeps them and the descriptor wait fills them.
#pragma once

#include <cstdint>

namespace norvo {

constexpr int descriptor_limit = 256;

struct descriptor_set {
    std::uint64_t words[descriptor_limit / 64];
};

inline void descriptor_set_clear(descriptor_set &s) {
    for (auto &w : s.words) w = 0;
}
inline void descriptor_set_add(descriptor_set &s, int fd) {
    s.words[fd / 64] |= std::uint64_t{1} << (fd % 64);
}
inline void descriptor_set_remove(descriptor_set &s, int fd) {
    s.words[fd / 64] &= ~(std::uint64_t{1} << (fd % 64));
}
inline bool descriptor_set_has(const descriptor_set &s, int fd) {
    return (s.words[fd / 64] >> (fd % 64)) & 1;
}

} // namespace norvo
