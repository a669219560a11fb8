// Reference-counted immutable texts: a count followed by the NUL-terminated bytes in one block.
#include "html/shared_text.h"

#include <cstring>

#include "core/memory.h"

namespace norvo {

// Keeps the count and the bytes in a single block, so the header pointer serves as the handle and
// one mem_free releases both. share_text starts the count at one; retain_text and release_text
// move it.
struct shared_text {
    long references;
};

static char *bytes_of(shared_text *text) {
    return reinterpret_cast<char *>(text + 1);
}

shared_text *share_text(const char *bytes, std::size_t length) {
    auto *text = static_cast<shared_text *>(mem_alloc(checked_sum_size(sizeof(shared_text) + 1, length)));
    text->references = 1;
    // With length zero the source is never read, and the result is an empty text.
    if (length) std::memcpy(bytes_of(text), bytes, length);
    bytes_of(text)[length] = 0;
    return text;
}

shared_text *share_text(const char *text) {
    return text ? share_text(text, std::strlen(text)) : nullptr;
}

shared_text *adopt_text(char *owned) {
    if (!owned) return nullptr;
    // The bytes must be copied before the original block is freed.
    shared_text *text = share_text(owned);
    mem_free(owned);
    return text;
}

shared_text *retain_text(shared_text *text) {
    if (text) ++text->references;
    return text;
}

void release_text(shared_text *text) {
    if (text && --text->references == 0) mem_free(text);
}

const char *text_of(const shared_text *text) {
    return text ? reinterpret_cast<const char *>(text + 1) : nullptr;
}

} // namespace norvo
