// Memory cache of objects. Stand-in until it exists: the statistics the out-of-memory report prints.
#pragma once

namespace norvo {

unsigned long cache_info(int type);

} // namespace norvo

// ---- Stand-ins until the memory cache exists. ----
namespace norvo {

void register_file_cache();

} // namespace norvo

// ---- Stand-ins until the memory cache exists: the object's chunks as the dump reads them. ----
namespace norvo {

struct cache_chunk {
    cache_chunk *next;
    cache_chunk *prev;
    int offset;
    int used_length;
    int allocated_length;
    unsigned char *bytes;
};

struct cache_chunk_head {
    cache_chunk *next;
    cache_chunk *prev;
};

struct cached_object {
    cached_object *next;
    cached_object *prev;
    cache_chunk_head chunks; // ascending offsets, never overlapping
};

} // namespace norvo
