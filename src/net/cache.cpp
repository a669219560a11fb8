// The object list (most recently used first) and the chunk lists of objects. Every change keeps the
// program-wide totals in step with the chunks; the shrinker checks them and stops the program when
// they disagree, since a wrong total would make the cache grow without bound or free too much.
#include "net/cache.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "core/strings.h"
#include "net/dns.h"
#include "net/scheduler.h"
#include "net/states.h"
#include "net/url.h"

namespace norvo {

namespace {

// Both limits lie below 2^31, because a chunk keeps its used and allocated counts as int; only
// offsets and object lengths are 64-bit.
constexpr long long largest_chunk = largest_chunk_size;
constexpr long long largest_joined_chunk = 0x7FFFFFE7;

// Matches the first two fields of cached_object, so that the list head can stand in for an object.
// Linking and unlinking then need no case for an empty list, but nothing beyond next and prev may
// be read through objects_end().
struct object_list {
    cached_object *next;
    cached_object *prev;
};
object_list objects{reinterpret_cast<cached_object *>(&objects), reinterpret_cast<cached_object *>(&objects)};
// Counts the used bytes of the chunks of all objects, not their allocated room, so resizing an
// allocation leaves it alone.
unsigned long total_bytes = 0;
unsigned long total_decompressed = 0;
// Shared by all objects: each new stamp takes the next value, so a stamp seen earlier does not
// come back after a change.
std::uint64_t stamp_counter = 0;

cached_object *objects_end() {
    return reinterpret_cast<cached_object *>(&objects);
}

void unlink_object(cached_object *o) {
    o->prev->next = o->next;
    o->next->prev = o->prev;
}

void link_object_at_head(cached_object *o) {
    o->next = objects.next;
    o->prev = objects_end();
    objects.next->prev = o;
    objects.next = o;
}

// The record and its bytes filling whole pages.
std::size_t page_rounded(long long count) {
    // With 4096-byte pages and a 32-byte record, 5000 bytes make a total of 5032, which rounds up
    // to 8192. The chunk then has room for 8160 bytes, and later appends can fill the rest without
    // a new allocation.
    auto page = static_cast<long long>(io_chunk_size > 0 ? io_chunk_size : 4096);
    long long total = static_cast<long long>(sizeof(cache_chunk)) + count;
    return static_cast<std::size_t>((total + page - 1) / page * page);
}

// One freed chunk kept for the next new one: a transfer whose bytes are written out and dropped as
// they come (the -source writer) then stores every read into the same pages instead of fresh ones.
// Only chunks up to this size are kept, so the spare never holds much.
constexpr int largest_spare_chunk = 2 * 1024 * 1024;
// Belongs to no object, and its bytes have already left the totals.
cache_chunk *spare_chunk = nullptr;

void free_spare_chunk() {
    if (!spare_chunk) return;
    mem_free(spare_chunk);
    spare_chunk = nullptr;
}

// Returns a chunk whose next and prev are not set. The caller links it and adds count to
// bytes_held and total_bytes. Null means there was no memory, and no list or total has changed.
cache_chunk *new_chunk(std::int64_t offset, const unsigned char *bytes, int count) {
    std::size_t size = page_rounded(count);
    cache_chunk *c;
    // The spare serves only a chunk of about its own size: a small object that took a large spare
    // would hold memory that the cache's byte count does not see.
    std::size_t spare_size =
        spare_chunk ? sizeof(cache_chunk) + static_cast<std::size_t>(spare_chunk->allocated) : 0;
    // A spare of 16384 bytes serves a request for 12288, but not one for 8192, since half of it is
    // not below that size.
    if (spare_chunk && spare_size >= size && spare_size / 2 < size) {
        c = spare_chunk;
        spare_chunk = nullptr;
        // Takes the size the spare really has, so that allocated below states its true room and
        // not just what was asked for.
        size = sizeof(cache_chunk) + static_cast<std::size_t>(c->allocated);
    } else {
        c = static_cast<cache_chunk *>(mem_alloc(size, true));
        if (!c) return nullptr;
    }
    c->offset = offset;
    c->used = count;
    c->allocated = static_cast<int>(size - sizeof(cache_chunk));
    std::memcpy(c->bytes(), bytes, static_cast<std::size_t>(count));
    return c;
}

void link_chunk_before(cache_chunk *c, cache_chunk *at) {
    c->next = at;
    c->prev = at->prev;
    at->prev->next = c;
    at->prev = c;
}

void unlink_chunk(cache_chunk *c) {
    c->prev->next = c->next;
    c->next->prev = c->prev;
}

// The chunk must be linked in o, and the caller may not use it afterwards. Its bytes leave both
// totals whether it is released or kept as the spare. Of the old spare and this chunk the larger
// one is kept, provided it is within the size limit.
void free_chunk(cached_object *o, cache_chunk *c) {
    unlink_chunk(c);
    o->bytes_held -= c->used;
    total_bytes -= static_cast<unsigned long>(c->used);
    if (c->allocated <= largest_spare_chunk && (!spare_chunk || spare_chunk->allocated < c->allocated)) {
        if (spare_chunk) mem_free(spare_chunk);
        spare_chunk = c;
        return;
    }
    mem_free(c);
}

// Resizes a chunk's allocation softly; the chunk may move, its neighbours are relinked.
cache_chunk *resize_chunk(cache_chunk *c, long long allocated) {
    // The record moves along with its bytes, so the links inside it stay right, while the
    // neighbours still point to the old address until they are set below. The totals do not change
    // because used does not. On null the callers go on with the old chunk.
    auto *moved = static_cast<cache_chunk *>(
        mem_realloc(c, sizeof(cache_chunk) + static_cast<std::size_t>(allocated), true));
    if (!moved) return nullptr;
    moved->allocated = static_cast<int>(allocated);
    moved->prev->next = moved;
    moved->next->prev = moved;
    return moved;
}

// The used count of a linked chunk changes through here, so that the object's and the program's
// totals move by the same difference.
void set_used(cached_object *o, cache_chunk *c, int used) {
    o->bytes_held += used - c->used;
    total_bytes += static_cast<unsigned long>(used);
    total_bytes -= static_cast<unsigned long>(c->used);
    c->used = used;
}

// A connection can hold an object that has no lock, so both are asked before the shrinker deletes
// anything.
bool in_use(const cached_object *o) {
    return o->lock_count > 0 || object_held_by_connection(o);
}

void free_text(char *&text) {
    if (text) mem_free(text);
    text = nullptr;
}

} // namespace

// The old copy is freed first, so bytes must not be the copy the object already holds.
void store_decompressed_copy(cached_object *o, unsigned char *bytes, std::size_t length) {
    free_decompressed_copy(o);
    o->decompressed = bytes;
    o->decompressed_length = length;
    total_decompressed += static_cast<unsigned long>(length);
}

// Does nothing without a copy, so callers that change the bytes call it unconditionally.
void free_decompressed_copy(cached_object *o) {
    if (!o->decompressed) return;
    mem_free(o->decompressed);
    if (total_decompressed < o->decompressed_length)
        internal_error("free_decompressed_data: decompressed_cache_size underflow %lu, %lu",
                       total_decompressed, static_cast<unsigned long>(o->decompressed_length));
    total_decompressed -= static_cast<unsigned long>(o->decompressed_length);
    o->decompressed = nullptr;
    o->decompressed_length = 0;
}

// On success the object has one more lock, which the caller must give up later, and it moves to
// the front, the end that the shrinker reaches last. On -1 nothing is written to out.
int find_cached_object(const char *url, cached_object **out) {
    const char *target = strip_proxy_key(url);
    // Nameless objects have an empty url, and an empty target would match the first of them.
    if (!*target) return -1;
    for (cached_object *o = objects.next; o != objects_end(); o = o->next)
        if (!std::strcmp(o->url, target)) {
            ++o->lock_count;
            unlink_object(o);
            link_object_at_head(o);
            *out = o;
            return 0;
        }
    return -1;
}

// Does not look for an object of the same name, so callers search first. The new object starts
// with one lock for the caller, which also keeps the shrinker from deleting it while it is still
// empty.
int make_cached_object(const char *url, cached_object **out) {
    shrink_caches(shrink_trim, 0);
    const char *target = strip_proxy_key(url);
    std::size_t length = std::strlen(target);
    // The record already includes one byte of url, which leaves room for the terminator after
    // length bytes.
    auto *o = static_cast<cached_object *>(mem_calloc(checked_sum_size(sizeof(cached_object), length), true));
    if (!o) return -1;
    o->http_code = -1;
    o->incomplete = 1;
    o->lock_count = 1;
    // An empty chunk list points to itself, as the object list does.
    o->chunks.next = o->chunks.prev = o->chunks.end();
    o->change_stamp = stamp_counter;
    o->rewrite_stamp = stamp_counter + 1;
    stamp_counter += 2;
    std::memcpy(o->url, target, length + 1);
    link_object_at_head(o);
    *out = o;
    return 0;
}

int attach_connection_object(net_connection *connection) {
    cached_object *o;
    // Creation is tried only when the search fails. Either way exactly one lock is taken for the
    // connection.
    if (find_cached_object(connection->key, &o) && make_cached_object(connection->key, &o)) return -1;
    connection->object = o;
    // Behind a proxy the connected address is not that of the URL's server, so none is recorded.
    bool direct = !(connection->socks_proxy && connection->socks_proxy[0]) && !is_proxy_key(connection->key);
    const address_list *list = connection->addresses;
    if (direct && list && list->count > 0 && connection->address_index >= 0 &&
        connection->address_index < list->count) {
        char *text = str_new();
        int length = 0;
        const char *used = address_to_text(&list->entries[connection->address_index]);
        if (used) str_append(&text, &length, used);
        // With addresses A, B and C and index 1 the text becomes "B (A, C)": the address in use
        // first, then the others in list order.
        if (list->count > 1) {
            if (length) str_append_char(&text, &length, ' ');
            str_append_char(&text, &length, '(');
            bool first = true;
            for (int i = 0; i < list->count; ++i) {
                if (i == connection->address_index) continue;
                const char *other = address_to_text(&list->entries[i]);
                if (!other) continue;
                if (!first) str_append(&text, &length, ", ");
                str_append(&text, &length, other);
                first = false;
            }
            str_append_char(&text, &length, ')');
        }
        // An object found in the cache may still have the text of an earlier connection.
        free_text(o->server_address);
        o->server_address = text;
    }
    return 0;
}

// The object stays in the list with its bytes and locks, but find_cached_object can no longer
// return it. It goes when the shrinker or a holder deletes it.
void unname_cached_object(cached_object *o) {
    o->url[0] = 0;
}

// Writes the bytes into a chunk that they overlap or continue, or into a new one, then absorbs the
// following chunks they reach into. If any byte already held was different, the data after the new
// bytes is dropped. Returns 1 when the object grew past its largest length so far, 0 when it did
// not, or a state code on failure.
int store_cache_chunk(cached_object *o, std::int64_t offset, const unsigned char *bytes, int count) {
    if (count <= 0) return 0;
    free_decompressed_copy(o);
    o->incomplete = 1;
    // Objects are not bounded by one chunk: only the 64-bit offset itself may not overflow.
    if (offset < 0 || offset > INT64_MAX - count || count > largest_chunk) return state_too_large_file;
    std::int64_t end = offset + count;
    if (end > o->length) o->length = end;

    cache_chunk *last = o->chunks.prev;
    // Bytes at the start of an empty object continue it as much as bytes after its last chunk.
    bool appends = last == o->chunks.end() ? offset == 0 : offset == last->offset + last->used;
    // An append renews only change_stamp. Any other store renews rewrite_stamp too, which tells a
    // reader that bytes it has already passed may be different now.
    o->change_stamp = stamp_counter++;
    if (!appends) o->rewrite_stamp = stamp_counter++;

    bool differs = false;
    cache_chunk *written = nullptr;
    cache_chunk *insert_before = o->chunks.end();
    // An append starts at the last chunk, so that a long download does not walk all earlier chunks
    // on every read.
    for (cache_chunk *c = appends && last != o->chunks.end() ? last : o->chunks.next; c != o->chunks.end();
         c = c->next) {
        if (c->offset > offset) {
            insert_before = c;
            break;
        }
        long long c_end = static_cast<long long>(c->offset) + c->used;
        // A chunk that ends exactly at offset is not skipped, since the new bytes can continue it.
        if (offset > c_end) continue;
        // The shared part is compared before the copy below overwrites it. For a chunk holding 0
        // to 100 and 50 bytes stored at 80, the 20 bytes from 80 to 100 are compared, and used
        // then grows to 130 if there is room.
        long long overlap_end = end < c_end ? end : c_end;
        if (overlap_end > offset && std::memcmp(c->bytes() + (offset - c->offset), bytes,
                                                static_cast<std::size_t>(overlap_end - offset)))
            differs = true;
        if (end <= c_end || end - c->offset <= c->allocated) {
            std::memcpy(c->bytes() + (offset - c->offset), bytes, static_cast<std::size_t>(count));
            if (end > c_end) set_used(o, c, static_cast<int>(end - c->offset));
            written = c;
        } else {
            // The chunk has no room for the new end, so it is cut at offset and the new chunk
            // takes over from there: a full chunk from 0 to 8160 and 1000 bytes at 8000 give
            // chunks 0 to 8000 and 8000 to 9000. The new chunk is allocated before the cut, so
            // that a failure loses no held bytes, and the next link is read before the old chunk
            // may be freed.
            insert_before = c->next;
            cache_chunk *fresh = new_chunk(offset, bytes, count);
            if (!fresh) return state_out_of_memory;
            set_used(o, c, static_cast<int>(offset - c->offset));
            // A chunk cut to nothing is dropped; the new one takes its place.
            if (!c->used) free_chunk(o, c);
            link_chunk_before(fresh, insert_before);
            o->bytes_held += count;
            total_bytes += static_cast<unsigned long>(count);
            written = fresh;
        }
        break;
    }
    // The bytes fall into a gap or after the last chunk, or the object is empty.
    if (!written) {
        cache_chunk *fresh = new_chunk(offset, bytes, count);
        if (!fresh) return state_out_of_memory;
        link_chunk_before(fresh, insert_before);
        o->bytes_held += count;
        total_bytes += static_cast<unsigned long>(count);
        written = fresh;
    }

    // Merge the chunks that the new bytes reach into.
    while (written->next != o->chunks.end() && written->next->offset < written->offset + written->used) {
        cache_chunk *n = written->next;
        long long w_end = static_cast<long long>(written->offset) + written->used;
        long long n_end = static_cast<long long>(n->offset) + n->used;
        long long overlap_end = n_end < w_end ? n_end : w_end;
        if (std::memcmp(written->bytes() + (n->offset - written->offset), n->bytes(),
                        static_cast<std::size_t>(overlap_end - n->offset)))
            differs = true;
        // The next chunk reaches further, so its tail moves over: with this one ending at 100 and
        // the next holding 80 to 150, the 50 bytes from 100 on are appended. A next chunk that
        // lies wholly inside is simply freed.
        if (n_end > w_end) {
            long long needed = n_end - written->offset;
            cache_chunk *grown = needed <= written->allocated ? written : nullptr;
            if (!grown && needed <= largest_chunk) grown = resize_chunk(written, needed);
            if (!grown) {
                // Chunks must never overlap: give the overlap back to the next chunk.
                set_used(o, written, static_cast<int>(n->offset - written->offset));
                return needed > largest_chunk ? state_too_large_file : state_out_of_memory;
            }
            // Growing may have moved the chunk, so the old pointer is dead from here on.
            written = grown;
            std::memcpy(written->bytes() + (w_end - written->offset), n->bytes() + (w_end - n->offset),
                        static_cast<std::size_t>(n_end - w_end));
            set_used(o, written, static_cast<int>(needed));
        }
        free_chunk(o, n);
    }

    // Different bytes mean that the content has changed, so what is held after end belongs to the
    // older content and may not be mixed with the new.
    if (differs) truncate_object(o, end, 0);
    // The largest length survives truncation: an object that reached 500, was cut to 200 and is
    // refilled to 400 gives 0 here, and 1 only once it passes 500.
    if (o->length > o->largest_length) {
        o->largest_length = o->length;
        return 1;
    }
    return 0;
}

// Joins the unbroken run of chunks that starts at offset 0 into one chunk. Chunks behind the first
// gap stay as they are, and without a chunk at 0 there is nothing to do. Pointers to the joined
// chunks are invalid afterwards.
int defragment_object(cached_object *o) {
    cache_chunk *first = o->chunks.next;
    if (first == o->chunks.end() || first->offset) return 0;
    long long total = first->used;
    int taken = 1;
    cache_chunk *c = first->next;
    for (; c != o->chunks.end(); c = c->next) {
        long long previous_end = static_cast<long long>(c->prev->offset) + c->prev->used;
        if (c->offset < previous_end) internal_error("fragments overlay");
        if (c->offset > previous_end) break;
        total += c->used;
        if (total > largest_joined_chunk) return state_too_large_file;
        ++taken;
    }
    // A single chunk only gives back its unused room. If that fails it is still whole, so the
    // result is ignored.
    if (taken == 1) {
        if (first->used != first->allocated) resize_chunk(first, first->used);
        return 0;
    }
    // Allocated before any part is released, so that a failure leaves the list untouched.
    auto *joined =
        static_cast<cache_chunk *>(mem_alloc(sizeof(cache_chunk) + static_cast<std::size_t>(total), true));
    if (!joined) return state_out_of_memory;
    joined->offset = 0;
    joined->used = 0;
    joined->allocated = static_cast<int>(total);
    // Each pass removes the first chunk, so the next part is again at the front. The parts are
    // released with mem_free and not free_chunk because the same bytes live on in the joined chunk
    // and the totals must not fall.
    for (int i = 0; i < taken; ++i) {
        cache_chunk *part = o->chunks.next;
        std::memcpy(joined->bytes() + joined->used, part->bytes(), static_cast<std::size_t>(part->used));
        joined->used += part->used;
        unlink_chunk(part);
        mem_free(part);
    }
    // The front of the list is now the first chunk behind the gap, or the list end, so the joined
    // chunk becomes the first.
    link_chunk_before(joined, o->chunks.next);
    return 0;
}

// Drops all bytes from offset on. Mode 1 also gives back the unused room of the chunk that is cut
// through; mode 2 renews the stamps and frees the decompressed copy even when no chunk was
// touched.
void truncate_object(cached_object *o, std::int64_t offset, int mode) {
    bool cut = false;
    if (offset < o->length) {
        o->length = offset;
        o->incomplete = 1;
    }
    for (cache_chunk *c = o->chunks.next, *next; c != o->chunks.end(); c = next) {
        next = c->next;
        if (c->offset >= offset) {
            free_chunk(o, c);
            cut = true;
        } else if (c->offset + c->used > offset) {
            set_used(o, c, static_cast<int>(offset - c->offset));
            // The chunk may move here, which is harmless since next was read before and c is not
            // used again.
            if (mode == 1) resize_chunk(c, c->used);
            cut = true;
        }
    }
    if (cut || mode == 2) {
        free_decompressed_copy(o);
        o->change_stamp = stamp_counter;
        o->rewrite_stamp = stamp_counter + 1;
        stamp_counter += 2;
    }
}

// Frees the bytes before offset while the rest keep their offsets, so length does not change and
// the object begins with a hole. defragment_object then finds no chunk at 0 and does nothing.
void drop_object_head_bytes(cached_object *o, std::int64_t offset) {
    o->incomplete = 1;
    free_decompressed_copy(o);
    for (cache_chunk *c = o->chunks.next, *next; c != o->chunks.end(); c = next) {
        next = c->next;
        if (c->offset + c->used <= offset) {
            free_chunk(o, c);
        } else if (c->offset < offset) {
            // For a chunk from 0 to 100 and offset 30, the last 70 bytes move to its front, used
            // becomes 70 and its offset 30. The two ranges can overlap, hence memmove.
            auto drop = static_cast<int>(offset - c->offset);
            std::memmove(c->bytes(), c->bytes() + drop, static_cast<std::size_t>(c->used - drop));
            set_used(o, c, c->used - drop);
            c->offset = offset;
        }
    }
}

// Mode 2 makes even an object without bytes get new stamps.
void clear_object_data(cached_object *o) {
    truncate_object(o, 0, 2);
    free_text(o->last_modified);
}

void trim_chunk_allocations(cached_object *o) {
    // The walk continues from the moved chunk, as its old address is no longer valid; if resizing
    // fails, the chunk stays and the walk goes on from it.
    for (cache_chunk *c = o->chunks.next; c != o->chunks.end(); c = c->next)
        if (c->used != c->allocated)
            if (cache_chunk *moved = resize_chunk(c, c->used)) c = moved;
}

void grow_last_chunk(cached_object *o, std::int64_t offset, int count, long long coming) {
    cache_chunk *last = o->chunks.prev;
    if (last == o->chunks.end() || last->offset + last->used != offset) return;
    if (last->used + static_cast<long long>(count) <= last->allocated) return;
    // With 1000 bytes used and 100 to store, 5000 still to come give 2000, while 300 to come give
    // 1300. Doubling keeps the number of moves small for a long transfer. If the result is too
    // large or memory is short the chunk stays as it is, and store_cache_chunk opens a new one.
    const long long grown = last->used + std::max<long long>(count, std::min<long long>(coming, last->used));
    if (grown <= largest_chunk) resize_chunk(last, grown);
}

// The object must be unlocked; whether a connection holds it is for the caller to check. Clearing
// the data first takes its chunks and decompressed copy out of the totals before the record goes.
void delete_cached_object(cached_object *o) {
    if (o->lock_count) internal_error("deleting locked cache entry");
    clear_object_data(o);
    unlink_object(o);
    free_text(o->head);
    free_text(o->redirect_url);
    free_text(o->server_address);
    free_text(o->tls_cipher);
    free_text(o->certificate_chain);
    mem_free(o);
}

// A trim brings the cache back under its limit, a pressure request frees one thing and returns,
// and any other request deletes every object not in use. The answer tells whether something was
// freed and whether the list is now empty.
int shrink_file_cache(int request) {
    int answer = 0;
    auto limit = static_cast<unsigned long>(memory_cache_size > 0 ? memory_cache_size : 0);
    // A trim goes down to nine tenths of the limit, so that the next few bytes do not start
    // another. The product is taken in the wider type, where it cannot overflow.
    unsigned long keep = static_cast<unsigned long>(static_cast<unsigned long long>(limit) * 9 / 10);
    auto finish = [&] {
        // Deleting objects may have left a spare block behind: a request that frees memory frees it.
        if (request != shrink_trim) free_spare_chunk();
        return answer | (objects.next == objects_end() ? shrink_now_empty : 0);
    };
    if (request == shrink_trim && total_bytes + total_decompressed <= limit) return finish();

    // Becomes the bytes of objects not in use, as the walk subtracts those that are.
    unsigned long unused = total_bytes;
    unsigned long sum = 0;
    unsigned long decompressed_sum = 0;
    // Runs from the least recently used object and adds up both totals anew for the checks after
    // the loop.
    for (cached_object *o = objects.prev; o != objects_end(); o = o->prev) {
        sum += static_cast<unsigned long>(o->bytes_held);
        if (in_use(o)) {
            if (unused < static_cast<unsigned long>(o->bytes_held))
                internal_error("cache_size underflow: %lu, %lu", unused,
                               static_cast<unsigned long>(o->bytes_held));
            unused -= static_cast<unsigned long>(o->bytes_held);
        } else if (request == shrink_pressure) {
            // Only the oldest unused object is touched: its decompressed copy goes first, since it
            // can be made again from the bytes, and the object itself at a later request.
            // Returning at once matters, as o may be gone.
            if (o->decompressed)
                free_decompressed_copy(o);
            else
                delete_cached_object(o);
            answer |= shrink_freed_something;
            return finish();
        }
        // Stops freeing copies as soon as the two totals together fit the limit, so those of
        // recently used objects last longest.
        if (!o->lock_count && o->decompressed && total_bytes + total_decompressed > limit) {
            free_decompressed_copy(o);
            answer |= shrink_freed_something;
        }
        decompressed_sum += static_cast<unsigned long>(o->decompressed_length);
    }
    if (sum != total_bytes) internal_error("cache size badly computed: %lu != %lu", sum, total_bytes);
    if (decompressed_sum != total_decompressed)
        internal_error("decompressed cache size badly computed: %lu != %lu", decompressed_sum,
                       total_decompressed);

    if (request != shrink_trim || unused > limit) {
        cached_object *last_examined = objects_end();
        unsigned long all = unused;
        // Only marks, from the oldest on, so that the pass below can still spare some. A trim
        // stops once the rest fits into keep; other requests run to the end, where the unused
        // bytes must have come down to zero.
        for (cached_object *o = objects.prev;; o = o->prev) {
            if (o == objects_end()) {
                if (unused)
                    internal_error("cache_size(%lu) is larger than size of all objects(%lu)", all,
                                   all - unused);
                break;
            }
            last_examined = o;
            if (in_use(o)) continue;
            o->delete_mark = 1;
            unused -= static_cast<unsigned long>(o->bytes_held);
            if (request == shrink_trim && unused <= keep) break;
        }
        if (request == shrink_trim && last_examined != objects_end()) {
            // Give back room to the newest examined objects that still fit, so that small old objects
            // survive the trim.
            for (cached_object *o = last_examined; o != objects_end(); o = o->next) {
                if (!o->bytes_held) continue;
                if (unused + static_cast<unsigned long>(o->bytes_held) <= keep) {
                    o->delete_mark = 0;
                    unused += static_cast<unsigned long>(o->bytes_held);
                }
            }
        }
        // The next link is read first because deletion frees the object.
        for (cached_object *o = objects.next, *next; o != objects_end(); o = next) {
            next = o->next;
            if (!o->delete_mark) continue;
            delete_cached_object(o);
            answer |= shrink_freed_something;
        }
    }
    return finish();
}

void register_file_cache() {
    register_cache_shrinker(shrink_file_cache, 0, "file");
}

// Gives, for requests 1 to 4, the bytes held, the objects, the locked ones and those held by a
// connection. An object that is both locked and held counts under 3 and under 4. Other requests
// are an internal error.
unsigned long cache_info(int request) {
    unsigned long n = 0;
    switch (request) {
    case 1:
        return total_bytes;
    case 2:
        for (cached_object *o = objects.next; o != objects_end(); o = o->next) ++n;
        return n;
    case 3:
        for (cached_object *o = objects.next; o != objects_end(); o = o->next) n += o->lock_count > 0;
        return n;
    case 4:
        for (cached_object *o = objects.next; o != objects_end(); o = o->next)
            n += object_held_by_connection(o) != 0;
        return n;
    default:
        internal_error("cache_info: bad request");
    }
}

// The same for decompressed copies: their bytes, the objects that have one, and those of them that
// are locked.
unsigned long compress_info(int request) {
    unsigned long n = 0;
    switch (request) {
    case 1:
        return total_decompressed;
    case 2:
        for (cached_object *o = objects.next; o != objects_end(); o = o->next)
            n += o->decompressed != nullptr;
        return n;
    case 3:
        for (cached_object *o = objects.next; o != objects_end(); o = o->next)
            n += o->decompressed != nullptr && o->lock_count > 0;
        return n;
    default:
        internal_error("compress_info: bad request");
    }
}

} // namespace norvo
