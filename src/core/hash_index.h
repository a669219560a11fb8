// An index from a record's key to the record, so that a list which is searched by key for every new
// element (the configuration readers' "find or add") does not cost the square of its length. The index
// holds pointers it does not own: whoever unlinks or frees an indexed record must drop the index.
#pragma once

namespace norvo {

struct hash_index {
    unsigned *hashes;
    void **records; // none in a free slot
    int capacity;   // a power of two, or 0 before the first addition
    int count;
};

// FNV-1a over the text's bytes (ASCII letters folded to lower case with ignore_case), continuing from
// seed, so that several fields can be hashed in turn.
unsigned hash_text(const char *text, bool ignore_case = false, unsigned seed = 2166136261u);
unsigned hash_number(long value, unsigned seed);

// The first record of that hash for which same (record, key) answers true, or none.
void *find_in_hash_index(const hash_index *index, unsigned hash,
                         bool (*same)(const void *record, const void *key), const void *key);
void add_to_hash_index(hash_index *index, unsigned hash, void *record);
// Frees the slots; the index is empty and may be used again.
void clear_hash_index(hash_index *index);

} // namespace norvo
