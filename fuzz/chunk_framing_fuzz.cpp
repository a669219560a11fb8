// Fuzzes the chunk framing of HTTP bodies without a connection: the input (after two bytes that pick
// the piece sizes) is a chunked body, stepped through by next_chunk_step once as a whole and once
// as it would arrive from a socket, in pieces of sizes chosen by the input (some of them empty). The
// two must agree on the body, how it ended and how many bytes it took; every step must take bytes
// or stop, never take more than it was given, and an ended body must stay ended.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/http_response.h"

namespace {

struct framing_result {
    std::string body;
    norvo::chunk_action last = norvo::chunk_action::need_more;
    std::size_t taken = 0;
    std::int64_t state = norvo::chunk_state_size_line;
};

bool stops(norvo::chunk_action a) {
    return a == norvo::chunk_action::need_more || a == norvo::chunk_action::done ||
           a == norvo::chunk_action::malformed;
}

// One step with its invariants checked.
norvo::chunk_step checked_step(std::int64_t state, const unsigned char *bytes, int length) {
    using norvo::chunk_action;
    norvo::chunk_step s = norvo::next_chunk_step(state, bytes, length);
    if (s.count < 0 || s.count > length) __builtin_trap();
    switch (s.action) {
    case chunk_action::need_more:
        // Waiting changes nothing, and nothing but a final state can decide without a byte.
        if (s.count || s.state != state) __builtin_trap();
        break;
    case chunk_action::framing:
        if (s.count < 1 || s.state == norvo::chunk_state_done || s.state == norvo::chunk_state_malformed)
            __builtin_trap();
        if (s.state > (std::int64_t{1} << 62)) __builtin_trap();
        break;
    case chunk_action::data:
        if (s.count < 1 || state <= 0 || s.count > state || s.state != state - s.count) __builtin_trap();
        break;
    case chunk_action::done:
        if (s.state != norvo::chunk_state_done) __builtin_trap();
        if (state != norvo::chunk_state_done && (state != norvo::chunk_state_trailer || s.count < 1))
            __builtin_trap();
        break;
    case chunk_action::malformed:
        if (s.count || s.state != norvo::chunk_state_malformed) __builtin_trap();
        break;
    }
    if (!length && s.action != chunk_action::need_more && state != norvo::chunk_state_done &&
        state != norvo::chunk_state_malformed)
        __builtin_trap();
    if (s.action == chunk_action::done || s.action == chunk_action::malformed) {
        // The final state keeps its answer and takes nothing more.
        norvo::chunk_step again = norvo::next_chunk_step(s.state, bytes, length);
        if (again.action != s.action || again.count || again.state != s.state) __builtin_trap();
    }
    return s;
}

// Steps over the buffered bytes until a stop, as the body reader does after each read; the bytes
// taken leave the front of the buffer.
void step_buffer(framing_result *r, std::string *buffer) {
    std::size_t at = 0;
    for (;;) {
        const auto *p = reinterpret_cast<const unsigned char *>(buffer->data()) + at;
        norvo::chunk_step s = checked_step(r->state, p, static_cast<int>(buffer->size() - at));
        r->state = s.state;
        r->last = s.action;
        if (s.action == norvo::chunk_action::data) r->body.append(reinterpret_cast<const char *>(p), s.count);
        at += static_cast<std::size_t>(s.count);
        r->taken += static_cast<std::size_t>(s.count);
        if (stops(s.action)) break;
    }
    buffer->erase(0, at);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2 || size > 100000) return 0;
    const std::size_t largest_piece = 1 + data[0];
    std::uint32_t random = 0x9e3779b9u ^ (std::uint32_t{data[1]} << 8) ^ data[0];
    const char *body = reinterpret_cast<const char *>(data + 2);
    const std::size_t length = size - 2;

    framing_result whole;
    std::string all(body, length);
    step_buffer(&whole, &all);
    if (whole.taken > length || whole.body.size() > whole.taken) __builtin_trap();
    if (whole.last == norvo::chunk_action::framing || whole.last == norvo::chunk_action::data)
        __builtin_trap();

    framing_result pieces;
    std::string buffer;
    for (std::size_t sent = 0; sent < length && pieces.last == norvo::chunk_action::need_more;) {
        random ^= random << 13;
        random ^= random >> 17;
        random ^= random << 5;
        std::size_t n = random % (largest_piece + 1);
        if (n > length - sent) n = length - sent;
        buffer.append(body + sent, n);
        sent += n;
        step_buffer(&pieces, &buffer);
    }
    if (pieces.body != whole.body || pieces.last != whole.last || pieces.taken != whole.taken ||
        pieces.state != whole.state)
        __builtin_trap();
    return 0;
}
