// Open addressing with linear probing; the table doubles when half full.
#include "core/hash_index.h"

#include "core/memory.h"
#include "core/strings.h"

namespace norvo {

namespace {

// Needs a free slot, or the probe would not end; the half-full limit in add_to_hash_index provides
// it. An equal key is not looked for.
void insert_slot(hash_index *index, unsigned hash, void *record) {
    unsigned mask = static_cast<unsigned>(index->capacity) - 1;
    unsigned slot = hash & mask;
    while (index->records[slot]) slot = (slot + 1) & mask;
    index->hashes[slot] = hash;
    index->records[slot] = record;
}

void grow(hash_index *index) {
    hash_index old = *index;
    // The capacity must stay a power of two, since hash & mask picks the slot. The stored hashes
    // let records be placed anew without their keys.
    index->capacity = old.capacity ? old.capacity * 2 : 64;
    index->hashes =
        static_cast<unsigned *>(mem_calloc(sizeof(unsigned) * static_cast<std::size_t>(index->capacity)));
    index->records =
        static_cast<void **>(mem_calloc(sizeof(void *) * static_cast<std::size_t>(index->capacity)));
    for (int i = 0; i < old.capacity; ++i)
        if (old.records[i]) insert_slot(index, old.hashes[i], old.records[i]);
    if (old.capacity) {
        mem_free(old.hashes);
        mem_free(old.records);
    }
}

} // namespace

unsigned hash_text(const char *text, bool ignore_case, unsigned seed) {
    unsigned h = seed;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        h ^= ignore_case ? ascii_lower(*p) : *p;
        h *= 16777619u;
    }
    // A field separator, so that "ab" + "c" and "a" + "bc" differ.
    h ^= 0xff;
    return h * 16777619u;
}

// Mixes in eight bytes, lowest first. The fixed length makes a separator unnecessary.
unsigned hash_number(long value, unsigned seed) {
    auto v = static_cast<unsigned long>(value);
    for (int i = 0; i < 8; ++i, v >>= 8) {
        seed ^= static_cast<unsigned>(v & 0xff);
        seed *= 16777619u;
    }
    return seed;
}

void *find_in_hash_index(const hash_index *index, unsigned hash,
                         bool (*same)(const void *record, const void *key), const void *key) {
    if (!index->capacity) return nullptr;
    unsigned mask = static_cast<unsigned>(index->capacity) - 1;
    // A free slot ends the search, so emptying a single slot would hide records placed beyond it.
    for (unsigned slot = hash & mask; index->records[slot]; slot = (slot + 1) & mask)
        if (index->hashes[slot] == hash && same(index->records[slot], key)) return index->records[slot];
    return nullptr;
}

void add_to_hash_index(hash_index *index, unsigned hash, void *record) {
    // At capacity 64 the 32nd record still fits (64 > 64 is false); the 33rd doubles the table to
    // 128. The record must not be null, which marks a free slot.
    if ((index->count + 1) * 2 > index->capacity) grow(index);
    insert_slot(index, hash, record);
    ++index->count;
}

void clear_hash_index(hash_index *index) {
    // An unused index has null arrays, which mem_free refuses.
    if (index->capacity) {
        mem_free(index->hashes);
        mem_free(index->records);
    }
    *index = {};
}

} // namespace norvo
