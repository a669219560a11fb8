// Memory cache of downloaded objects: each object holds its response head, a few facts from it and
// its bytes as page-rounded chunks at offsets (stored out of order or over bytes already held, with
// the overlap compared); the "file" shrinker keeps unlocked objects within memory_cache_size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norvo {

struct net_connection;

// The most bytes one chunk holds, and so the largest object stored in one piece.
constexpr long long largest_chunk_size = 0x7FFFFFFE;

// Offsets and lengths of objects are 64-bit: an object may be larger than 2 GiB (one chunk is not).
struct cache_chunk {
    cache_chunk *next;
    cache_chunk *prev;
    std::int64_t offset;
    int used;
    int allocated;
    // The bytes follow the record.
    unsigned char *bytes() { return reinterpret_cast<unsigned char *>(this + 1); }
};

struct chunk_list {
    cache_chunk *next;
    cache_chunk *prev;
    cache_chunk *end() { return reinterpret_cast<cache_chunk *>(this); }
};

struct cached_object {
    cached_object *next;
    cached_object *prev;
    char *head;          // response head, lines ending in CR LF; owned, or null
    int http_code;       // -1 none
    char *redirect_url;  // owned, or null
    std::int64_t length; // one past the highest byte stored
    std::int64_t largest_length;
    int incomplete;
    int delete_mark; // the shrinker's only
    char *last_modified;
    int expiry; // seconds of wall-clock time; 0 never, 1 at once
    std::int64_t bytes_held;
    chunk_list chunks; // ascending offsets, never overlapping
    std::uint64_t change_stamp;
    std::uint64_t rewrite_stamp; // renewed when bytes are not simply appended
    int lock_count;
    unsigned char *decompressed; // owned; freed whenever the bytes change
    std::size_t decompressed_length;
    char *server_address;
    char *tls_cipher;
    char *certificate_chain;
    char url[1]; // inline; empty for a nameless object
};

int find_cached_object(const char *url, cached_object **out);
int make_cached_object(const char *url, cached_object **out);
int attach_connection_object(net_connection *connection);
void unname_cached_object(cached_object *object);
int store_cache_chunk(cached_object *object, std::int64_t offset, const unsigned char *bytes, int count);
int defragment_object(cached_object *object);
void truncate_object(cached_object *object, std::int64_t offset, int mode);
void drop_object_head_bytes(cached_object *object, std::int64_t offset);
void clear_object_data(cached_object *object);
void trim_chunk_allocations(cached_object *object);
// Before count bytes are stored at offset by a reader that knows how many bytes (these included) are
// still to come: when they continue the object's last chunk and would not fit into it, the chunk is
// reallocated softly (it may move) to twice its length, or to its length plus what is to come when
// that is less, but always with room for the count bytes. The bytes then stay one chunk, which readers use as
// it is instead of joining a copy of all the chunks (twice the object's size at that moment).
void grow_last_chunk(cached_object *object, std::int64_t offset, int count, long long coming);
void delete_cached_object(cached_object *object);
// Installs a decompressed copy (the object takes ownership), or frees it; both keep the totals.
void store_decompressed_copy(cached_object *object, unsigned char *bytes, std::size_t length);
void free_decompressed_copy(cached_object *object);

int shrink_file_cache(int request);
void register_file_cache();
unsigned long cache_info(int request);
unsigned long compress_info(int request);

} // namespace norvo
