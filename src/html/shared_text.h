// Reference-counted immutable texts. Entries of the element stack copy their link, base and select
// strings into every new entry; sharing one block keeps that cheap when a text is large (the base URL
// of a data: URL document is the whole document).
#pragma once

#include <cstddef>

namespace norvo {

struct shared_text;

// A new text with one reference: a copy of the bytes, NUL-terminated.
shared_text *share_text(const char *bytes, std::size_t length);
// The same for a NUL-terminated text; null gives null.
shared_text *share_text(const char *text);
// Takes a text from mem_alloc (freed here) and gives it back as a shared text; null gives null.
shared_text *adopt_text(char *owned);
// Another reference to the same text; null-safe.
shared_text *retain_text(shared_text *text);
// Drops one reference and frees the block with the last one; null-safe.
void release_text(shared_text *text);
// The bytes, valid while the caller holds a reference; null for a null text.
const char *text_of(const shared_text *text);

} // namespace norvo
