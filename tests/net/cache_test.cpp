// Memory cache: chunk storage with overlaps, stamps, truncation, head drops, lookups by URL and key,
// statistics, and the "file" shrinker with a small memory_cache_size.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "net/cache.h"
#include "net/dns.h"
#include "net/scheduler.h"
#include "net/states.h"

namespace norvo {
namespace {

// Byte i of every object is pattern(i), so consistent stores never differ.
unsigned char pattern(int i) {
    // The cast keeps the value modulo 256: pattern(2) is 17, and pattern(37) is 262 - 256 = 6. As
    // 7 is odd, the sequence repeats only after 256 bytes, so data shifted by fewer bytes than
    // that shows up in a comparison.
    return static_cast<unsigned char>(i * 7 + 3);
}
std::vector<unsigned char> bytes_at(int offset, int count) {
    std::vector<unsigned char> v(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) v[static_cast<std::size_t>(i)] = pattern(offset + i);
    return v;
}

// Holds just the position and fill of a chunk, so a whole layout can be compared with a literal
// list. Spare room is left out because it depends on page rounding; tests that care read allocated
// directly.
struct chunk_view {
    std::int64_t offset;
    int used;
    bool operator==(const chunk_view &) const = default;
};
// Walks the list from the head's next until it is back at end(), in list order, so a comparison
// also checks that the chunks are sorted by offset.
std::vector<chunk_view> chunks_of(cached_object *o) {
    std::vector<chunk_view> v;
    for (cache_chunk *c = o->chunks.next; c != o->chunks.end(); c = c->next)
        v.push_back({c->offset, c->used});
    return v;
}

const cached_object *held_object = nullptr;
// Lets a test mark one object as in use without building a connection. With held_object null no
// object is held, since a real object is never null.
int hold_hook(const cached_object *o) {
    return o == held_object;
}

class CacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        memory_cache_size = 4194304;
        held_object = nullptr;
        set_object_hold_hook_for_tests(hold_hook);
        // Objects left over from an earlier test would spoil the exact counts below, so the test
        // stops here if there are any.
        ASSERT_EQ(cache_info(2), 0u);
    }
    // Locked and held objects survive shrink_everything, so the hold and the locks have to go
    // before the shrink. The zero totals afterwards check that the byte counts went down by as
    // much as they went up.
    void TearDown() override {
        held_object = nullptr;
        for (const std::string &url : urls) {
            cached_object *o;
            // Assigning 0 clears the test's own locks together with the one this lookup just took.
            // A URL that was evicted or unnamed is not found and is skipped.
            if (!find_cached_object(url.c_str(), &o)) o->lock_count = 0;
        }
        shrink_file_cache(shrink_everything);
        EXPECT_EQ(cache_info(2), 0u);
        EXPECT_EQ(cache_info(1), 0u);
        EXPECT_EQ(compress_info(1), 0u);
        set_object_hold_hook_for_tests(nullptr);
        memory_cache_size = 4194304;
    }
    // The object comes back with one lock, which the test must release before the object can be
    // evicted or deleted. Recording the URL lets TearDown find it again even if the test ends
    // early.
    cached_object *make(const std::string &url) {
        cached_object *o = nullptr;
        EXPECT_EQ(make_cached_object(url.c_str(), &o), 0);
        urls.push_back(url);
        return o;
    }
    // The result is 1 when the store made the object longer, 0 when it did not, and a state code
    // on failure.
    int store(cached_object *o, int offset, int count) {
        auto v = bytes_at(offset, count);
        return store_cache_chunk(o, offset, v.data(), count);
    }
    bool exists(const std::string &url) {
        cached_object *o;
        if (find_cached_object(url.c_str(), &o)) return false;
        // A successful lookup takes a lock; leaving it in place would shield the object from the
        // next shrink.
        --o->lock_count;
        return true;
    }
    std::vector<std::string> urls;
};

TEST_F(CacheTest, ChunksStampsAndDefragmenting) {
    cached_object *o = make("http://x/a");
    EXPECT_EQ(o->http_code, -1);
    EXPECT_EQ(o->incomplete, 1);
    EXPECT_EQ(o->lock_count, 1);
    EXPECT_EQ(o->rewrite_stamp, o->change_stamp + 1);
    // The two stamps are followed separately: change_stamp moves with new data, while
    // rewrite_stamp moves only when the change is more than an append, so a reader can tell
    // whether what it has already consumed still holds.
    std::uint64_t rewrite = o->rewrite_stamp, change = o->change_stamp;

    EXPECT_EQ(store(o, 0, 10), 1);
    EXPECT_GT(o->change_stamp, change);
    EXPECT_EQ(o->rewrite_stamp, rewrite); // bytes at the start of an empty object are an append
    change = o->change_stamp;

    // Data past the end that leaves a gap is not an append, so rewrite_stamp moves too, although
    // no stored byte changed.
    EXPECT_EQ(store(o, 20, 10), 1);
    EXPECT_EQ(o->length, 30);
    EXPECT_EQ(chunks_of(o), (std::vector<chunk_view>{{0, 10}, {20, 10}}));
    EXPECT_GT(o->rewrite_stamp, rewrite);
    rewrite = o->rewrite_stamp;

    // Fills the gap from 10 to 19 in the spare room of the first chunk. The length stays 30, hence
    // the result 0, and the second chunk remains a record of its own.
    EXPECT_EQ(store(o, 10, 10), 0);
    EXPECT_EQ(chunks_of(o), (std::vector<chunk_view>{{0, 20}, {20, 10}})); // touching, not merged
    EXPECT_GT(o->rewrite_stamp, rewrite);
    EXPECT_EQ(o->bytes_held, 30);
    EXPECT_EQ(cache_info(1), 30u);

    // Every chunk record fills whole pages.
    for (cache_chunk *c = o->chunks.next; c != o->chunks.end(); c = c->next)
        EXPECT_EQ((sizeof(cache_chunk) + static_cast<std::size_t>(c->allocated)) %
                      static_cast<std::size_t>(io_chunk_size),
                  0u);

    EXPECT_EQ(defragment_object(o), 0);
    EXPECT_EQ(chunks_of(o), (std::vector<chunk_view>{{0, 30}}));
    // The chunk is fetched anew because defragmenting may have replaced the records. The joined
    // one has exactly 30 bytes of room, without the page rounding checked above.
    cache_chunk *c = o->chunks.next;
    EXPECT_EQ(c->allocated, 30);
    EXPECT_EQ(std::memcmp(c->bytes(), bytes_at(0, 30).data(), 30), 0);
    EXPECT_EQ(o->bytes_held, 30);
    --o->lock_count;
}

TEST_F(CacheTest, AppendsGrowTheLastChunkInPlaceAndStoresMerge) {
    cached_object *o = make("http://x/b");
    std::uint64_t rewrite = o->rewrite_stamp;
    store(o, 0, 100);
    // The page that holds the first 100 bytes has room for these, so the chunk grows from 100 to
    // 200 used bytes, and both stores count as appends.
    store(o, 100, 100);
    EXPECT_EQ(chunks_of(o), (std::vector<chunk_view>{{0, 200}}));
    EXPECT_EQ(o->rewrite_stamp, rewrite);
    // Out-of-order pieces, then one store that covers them all.
    store(o, 300, 10);
    store(o, 250, 10);
    store(o, 280, 5);
    EXPECT_EQ(chunks_of(o), (std::vector<chunk_view>{{0, 200}, {250, 10}, {280, 5}, {300, 10}}));
    // Covers 150 to 319: the last 50 bytes of the first chunk, the gaps and the three later
    // pieces. The overlapping bytes agree with the pattern, so nothing is truncated and a single
    // chunk of 320 remains.
    store(o, 150, 170);
    EXPECT_EQ(chunks_of(o), (std::vector<chunk_view>{{0, 320}}));
    EXPECT_EQ(std::memcmp(o->chunks.next->bytes(), bytes_at(0, 320).data(), 320), 0);
    EXPECT_EQ(o->bytes_held, 320);
    EXPECT_EQ(cache_info(1), 320u);
    // A store that reaches past a full chunk goes into a new chunk after it, then merges.
    int room = o->chunks.next->allocated;
    // The chunk has room bytes in total and 320 are taken, so a store of room bytes cannot fit in
    // what is left.
    store(o, 320, room);
    EXPECT_EQ(o->length, 320 + room);
    EXPECT_EQ(o->bytes_held, 320 + room);
    --o->lock_count;
}

TEST_F(CacheTest, AReaderThatKnowsWhatIsComingGrowsTheLastChunk) {
    cached_object *o = make("file:///grown");
    grow_last_chunk(o, 0, 100, 1000); // no chunk yet: nothing to grow
    EXPECT_TRUE(chunks_of(o).empty());
    store(o, 0, 5000);
    const int page_room = o->chunks.next->allocated;
    ASSERT_GE(page_room, 5000);
    // The steps below need a chunk that holds 5000 bytes but has less than twice that room;
    // otherwise growing to 10000 would not show.
    ASSERT_LT(page_room, 10000);
    grow_last_chunk(o, 5000, page_room - 5000, 100000); // the bytes still fit
    EXPECT_EQ(o->chunks.next->allocated, page_room);
    grow_last_chunk(o, 6000, 4000, 100000); // bytes that leave a gap make a chunk of their own
    EXPECT_EQ(o->chunks.next->allocated, page_room);
    // One byte more than the free room. Doubling the 5000 bytes held gives 10000, well under the
    // 5000 + 100000 that could arrive.
    grow_last_chunk(o, 5000, page_room - 4999, 100000); // they would not fit: twice the bytes held
    EXPECT_EQ(o->chunks.next->allocated, 10000);
    store(o, 5000, 5000);
    // Doubling would give 20000, but only 3000 more bytes are expected, so the room stops at 10000
    // + 3000.
    grow_last_chunk(o, 10000, 1000, 3000); // no more than what is coming
    EXPECT_EQ(o->chunks.next->allocated, 13000);
    store(o, 10000, 3000);
    // Doubling 13000 gives 26000, too little for the 20000 bytes at hand, so the room becomes
    // 13000 + 20000.
    grow_last_chunk(o, 13000, 20000, 50000); // but room for all the bytes at hand
    EXPECT_EQ(o->chunks.next->allocated, 33000);
    store(o, 13000, 20000);
    EXPECT_EQ(chunks_of(o), (std::vector<chunk_view>{{0, 33000}}));
    EXPECT_EQ(std::memcmp(o->chunks.next->bytes(), bytes_at(0, 33000).data(), 33000), 0);
    EXPECT_EQ(o->bytes_held, 33000);
    --o->lock_count;
}

TEST_F(CacheTest, DifferingBytesTruncateWhatFollows) {
    cached_object *o = make("http://x/c");
    store(o, 0, 10);
    store(o, 20, 10);
    std::uint64_t rewrite = o->rewrite_stamp;
    const unsigned char same[2] = {pattern(2), pattern(3)};
    // Rewriting bytes with the same values leaves the object whole; only a difference makes the
    // data behind it doubtful.
    EXPECT_EQ(store_cache_chunk(o, 2, same, 2), 0);
    EXPECT_EQ(o->length, 30);
    const unsigned char other[2] = {static_cast<unsigned char>(pattern(2) ^ 1), pattern(3)};
    // Byte 2 differs from the stored one, so everything after the new data is dropped: the object
    // ends at 2 + 2 = 4, and the separate chunk at 20 goes as well. largest_length still remembers
    // the 30 reached before.
    EXPECT_EQ(store_cache_chunk(o, 2, other, 2), 0);
    EXPECT_EQ(o->length, 4);
    EXPECT_EQ(chunks_of(o), (std::vector<chunk_view>{{0, 4}}));
    EXPECT_EQ(o->bytes_held, 4);
    EXPECT_GT(o->rewrite_stamp, rewrite);
    EXPECT_EQ(o->largest_length, 30);
    --o->lock_count;
}

TEST_F(CacheTest, RefusesOverflowsAndIgnoresEmptyStores) {
    cached_object *o = make("http://x/d");
    const unsigned char b[10] = {};
    // The end would lie 5 past INT64_MAX, so the store has to be refused before offset and size
    // are added. A negative offset gets the same state.
    EXPECT_EQ(store_cache_chunk(o, INT64_MAX - 5, b, 10), state_too_large_file);
    EXPECT_EQ(store_cache_chunk(o, -1, b, 1), state_too_large_file);
    std::uint64_t change = o->change_stamp;
    EXPECT_EQ(store_cache_chunk(o, 0, b, 0), 0);
    EXPECT_EQ(o->change_stamp, change);
    EXPECT_EQ(o->length, 0);
    EXPECT_TRUE(chunks_of(o).empty());
    --o->lock_count;
}

TEST_F(CacheTest, OffsetsPastTwoAndFourGiB) {
    // A streamed object: what was taken is dropped, so the chunks held sit far past 2^31 and 2^32.
    cached_object *o = make("http://x/huge");
    const std::vector<unsigned char> b = bytes_at(0, 4096);
    // The first two offsets are 2048 short of 2^31 and of 2^32, so each 4096-byte chunk straddles
    // the boundary; a 32-bit offset anywhere on the way would wrap. The third lies wholly beyond
    // both.
    const std::int64_t cases[] = {0x7FFFF800, 0xFFFFF800, std::int64_t{5} << 30};
    for (std::int64_t offset : cases) {
        // Drops the chunk of the round before, which is why exactly one chunk is listed each time.
        // With nothing held at offset 0, the contiguous prefix is 0 however long the object is.
        drop_object_head_bytes(o, offset);
        ASSERT_EQ(store_cache_chunk(o, offset, b.data(), 4096), 1) << offset;
        EXPECT_EQ(o->length, offset + 4096);
        EXPECT_EQ(chunks_of(o), (std::vector<chunk_view>{{offset, 4096}}));
        EXPECT_EQ(contiguous_prefix_length(o), 0);
    }
    const std::int64_t last = std::int64_t{5} << 30;
    // Cuts into the middle of the chunk: 4096 - 1000 = 3096 bytes stay, and the first of them is
    // the old byte 1000. The truncation below then leaves 1000 from the other end.
    drop_object_head_bytes(o, last + 1000);
    EXPECT_EQ(chunks_of(o), (std::vector<chunk_view>{{last + 1000, 3096}}));
    EXPECT_EQ(o->chunks.next->bytes()[0], b[1000]);
    truncate_object(o, last + 2000, 0);
    EXPECT_EQ(o->length, last + 2000);
    EXPECT_EQ(chunks_of(o), (std::vector<chunk_view>{{last + 1000, 1000}}));
    --o->lock_count;
}

TEST_F(CacheTest, TruncatingAndDroppingHeadBytes) {
    cached_object *o = make("http://x/e");
    store(o, 0, 10);
    store(o, 20, 10);
    std::uint64_t change = o->change_stamp, rewrite = o->rewrite_stamp;
    truncate_object(o, 40, 0); // nothing to cut
    EXPECT_EQ(o->change_stamp, change);
    truncate_object(o, 40, 2); // mode 2 counts as a change
    EXPECT_GT(o->change_stamp, change);
    EXPECT_EQ(o->rewrite_stamp, o->change_stamp + 1);
    EXPECT_GT(o->rewrite_stamp, rewrite);
    // Cuts the second chunk from 10 bytes to 5, and mode 1 also shrinks its block to fit. That is
    // why the store at 25 finds no room in it.
    truncate_object(o, 25, 1);
    EXPECT_EQ(o->length, 25);
    EXPECT_EQ(chunks_of(o), (std::vector<chunk_view>{{0, 10}, {20, 5}}));
    EXPECT_EQ(o->chunks.prev->allocated, 5);
    EXPECT_EQ(cache_info(1), 15u);
    store(o, 25, 5);
    // The full chunk takes no more: the bytes go into a touching chunk of their own.
    EXPECT_EQ(chunks_of(o), (std::vector<chunk_view>{{0, 10}, {20, 5}, {25, 5}}));
    // The chunk at 0 goes entirely and the one at 20 loses its first 2 bytes, leaving 3 + 5 = 8.
    // The length is an absolute end and does not depend on what was dropped at the front.
    drop_object_head_bytes(o, 22);
    EXPECT_EQ(chunks_of(o), (std::vector<chunk_view>{{22, 3}, {25, 5}}));
    EXPECT_EQ(std::memcmp(o->chunks.next->bytes(), bytes_at(22, 3).data(), 3), 0);
    EXPECT_EQ(o->bytes_held, 8);
    EXPECT_EQ(cache_info(1), 8u);
    EXPECT_EQ(defragment_object(o), 0); // does not start at 0: left alone
    EXPECT_EQ(chunks_of(o), (std::vector<chunk_view>{{22, 3}, {25, 5}}));
    // The string is allocated because the object owns it: clear_object_data releases it and sets
    // the field to null.
    o->last_modified = mem_strdup("Mon, 01 Jan 2024 00:00:00 GMT");
    clear_object_data(o);
    EXPECT_EQ(o->last_modified, nullptr);
    EXPECT_TRUE(chunks_of(o).empty());
    EXPECT_EQ(o->length, 0);
    store(o, 0, 100);
    trim_chunk_allocations(o);
    EXPECT_EQ(o->chunks.next->allocated, 100);
    --o->lock_count;
}

TEST_F(CacheTest, BytesWrittenOutAndDroppedAsTheyComeReuseOneBlock) {
    // The -source writer's cycle: store a read, write it out, drop it. Every read after the first
    // lands in the block the previous one left, with its bookkeeping right.
    cached_object *o = make("http://x/stream");
    store(o, 0, 65536);
    // Kept only to compare addresses: once the chunk is dropped, the pointer must not be followed.
    // The same address in each round shows that the block was reused, while the byte count of 0 in
    // between shows that a spare block is not counted as cached data.
    const cache_chunk *first = o->chunks.next;
    for (int offset = 65536; offset <= 10 * 65536; offset += 65536) {
        drop_object_head_bytes(o, offset);
        EXPECT_TRUE(chunks_of(o).empty());
        EXPECT_EQ(cache_info(1), 0u);
        store(o, offset, 65536);
        ASSERT_EQ(chunks_of(o), (std::vector<chunk_view>{{offset, 65536}}));
        EXPECT_EQ(o->chunks.next, first);
        EXPECT_EQ(std::memcmp(o->chunks.next->bytes(), bytes_at(offset, 65536).data(), 65536), 0);
        EXPECT_EQ(cache_info(1), 65536u);
    }
    --o->lock_count;
}

TEST_F(CacheTest, ASmallObjectDoesNotTakeALargeSpareBlock) {
    // A large chunk dropped from one object must not end up holding a small page of another, where
    // the byte count would see 100 bytes of a 2 MiB block.
    cached_object *big = make("http://x/big");
    store(big, 0, 1 << 20);
    // Drops the whole 1 MiB chunk, so its block becomes the spare that the small object must not
    // pick up.
    drop_object_head_bytes(big, 1 << 20);
    cached_object *small = make("http://x/small");
    store(small, 0, 100);
    EXPECT_LT(small->chunks.next->allocated, 65536);
    // A chunk of about the spare's size still reuses it.
    store(big, 1 << 20, (1 << 20) - 4096);
    EXPECT_GE(big->chunks.prev->allocated, (1 << 20) - 4096);
    --big->lock_count;
    --small->lock_count;
}

TEST_F(CacheTest, FailedAllocationsKeepTheBytesAndTheChunksApart) {
    cached_object *o = make("http://x/oom");
    store(o, 0, 100);
    // Makes the next allocation that is allowed to fail do so. The store at 10000 needs a chunk of
    // its own, and the failure must leave the earlier data and the byte count as they were.
    fail_nth_may_fail_allocation(1);
    EXPECT_EQ(store(o, 10000, 10), state_out_of_memory);
    EXPECT_EQ(chunks_of(o), (std::vector<chunk_view>{{0, 100}}));
    EXPECT_EQ(cache_info(1), 100u);
    // Joining the first chunk with a large one needs a larger block; when none comes, the chunks
    // must still not overlap.
    store(o, 200, 5000);
    fail_nth_may_fail_allocation(1);
    // Covers 100 to 249. The first chunk has page room for this, but the end would overlap the
    // chunk at 200, and joining the two needs the block that is refused. The first chunk must
    // therefore stop at 200; bytes 200 to 249 are already in its neighbour, which makes 5200 in
    // total.
    EXPECT_EQ(store(o, 100, 150), state_out_of_memory);
    EXPECT_EQ(chunks_of(o), (std::vector<chunk_view>{{0, 200}, {200, 5000}}));
    EXPECT_EQ(o->bytes_held, 5200);
    EXPECT_EQ(cache_info(1), 5200u);
    // Switches the forced failure off, so that defragmenting can get its block and join the
    // touching chunks.
    fail_nth_may_fail_allocation(0);
    EXPECT_EQ(defragment_object(o), 0);
    EXPECT_EQ(chunks_of(o), (std::vector<chunk_view>{{0, 5200}}));
    EXPECT_EQ(std::memcmp(o->chunks.next->bytes(), bytes_at(0, 5200).data(), 5200), 0);
    --o->lock_count;
}

TEST_F(CacheTest, LookupsByUrlAndConnectionKey) {
    cached_object *o = make("proxy://proxy.test:3128/http://x/f");
    EXPECT_STREQ(o->url, "http://x/f");
    // This object stays behind unlocked so that the count at the end is 1 and not 0, showing that
    // only the other one was deleted.
    make("http://x/g")->lock_count = 0;
    --o->lock_count;
    cached_object *found = nullptr;
    // The entry is stored under the URL without its proxy prefix, so both spellings reach the same
    // object. Each hit adds a lock: from 0 to 1 here, then to 2.
    EXPECT_EQ(find_cached_object("proxy://proxy.test:3128/http://x/f", &found), 0);
    EXPECT_EQ(found, o);
    EXPECT_EQ(o->lock_count, 1);
    EXPECT_EQ(find_cached_object("http://x/f", &found), 0);
    EXPECT_EQ(o->lock_count, 2);
    EXPECT_EQ(find_cached_object("http://x/F", &found), -1);
    // The object itself lives on, but neither its old URL nor the empty string finds it any more.
    unname_cached_object(o);
    EXPECT_EQ(find_cached_object("http://x/f", &found), -1);
    EXPECT_EQ(find_cached_object("", &found), -1);
    // Deleting a locked entry ends the program, so the locks taken by the lookups are cleared
    // first.
    o->lock_count = 0;
    delete_cached_object(o);
    EXPECT_EQ(cache_info(2), 1u);
}

TEST_F(CacheTest, AttachingAConnectionRecordsTheServerAddress) {
    address_list list{};
    for (unsigned char i = 1; i <= 3; ++i) {
        const unsigned char a[4] = {10, 0, 0, i};
        add_ipv4_address(&list, a);
    }
    char key[] = "http://x/h";
    net_connection direct{
        .key = key, .object = nullptr, .socks_proxy = nullptr, .addresses = &list, .address_index = 1};
    ASSERT_EQ(attach_connection_object(&direct), 0);
    // The object was created by attaching and not through make, so its URL is recorded by hand for
    // TearDown.
    urls.push_back(key);
    ASSERT_NE(direct.object, nullptr);
    EXPECT_STREQ(direct.object->server_address, "10.0.0.2 (10.0.0.1, 10.0.0.3)");
    --direct.object->lock_count;
    // The same key finds the same object; one address gives no parentheses.
    list.count = 1;
    net_connection again{
        .key = key, .object = nullptr, .socks_proxy = nullptr, .addresses = &list, .address_index = 0};
    ASSERT_EQ(attach_connection_object(&again), 0);
    EXPECT_EQ(again.object, direct.object);
    // Attaching to an existing object replaces the address text of the connection before.
    EXPECT_STREQ(again.object->server_address, "10.0.0.1");
    --again.object->lock_count;
    char proxied[] = "proxy://p.test:1/http://x/i";
    urls.push_back("http://x/i");
    net_connection via{
        .key = proxied, .object = nullptr, .socks_proxy = nullptr, .addresses = &list, .address_index = 0};
    ASSERT_EQ(attach_connection_object(&via), 0);
    // With a proxied key no server address is recorded, even though the connection has an address
    // list.
    EXPECT_EQ(via.object->server_address, nullptr);
    --via.object->lock_count;
}

TEST_F(CacheTest, Statistics) {
    cached_object *a = make("http://x/1");
    cached_object *b = make("http://x/2");
    cached_object *c = make("http://x/3");
    store(a, 0, 100);
    store(b, 0, 50);
    b->lock_count = 0;
    c->lock_count = 0;
    // This gives one object of each kind: a is locked, b is free and c is held through the hook.
    held_object = c;
    // The buffers come from mem_alloc and pass to the cache, so the test does not free them.
    store_decompressed_copy(a, static_cast<unsigned char *>(mem_alloc(40)), 40);
    store_decompressed_copy(b, static_cast<unsigned char *>(mem_alloc(30)), 30);
    EXPECT_EQ(cache_info(1), 150u);
    EXPECT_EQ(cache_info(2), 3u);
    EXPECT_EQ(cache_info(3), 1u);
    EXPECT_EQ(cache_info(4), 1u);
    EXPECT_EQ(compress_info(1), 70u);
    EXPECT_EQ(compress_info(2), 2u);
    EXPECT_EQ(compress_info(3), 1u);
    // New bytes make a decompressed copy stale.
    store(a, 100, 1);
    EXPECT_EQ(compress_info(1), 30u);
    a->lock_count = 0;
}

TEST_F(CacheTest, TrimKeepsNineTenthsOldestFirstButSmallOldObjectsThatFit) {
    memory_cache_size = 100000;
    cached_object *small = make("http://x/small");
    store(small, 0, 300);
    small->lock_count = 0;
    for (int i = 1; i <= 11; ++i) {
        cached_object *o = make("http://x/" + std::to_string(i));
        o->lock_count = 0;
        store(o, 0, 10880);
    }
    // 300 + 11 * 10880 = 119980, over the limit of 100000, and also proof that nothing was trimmed
    // while the objects were being made.
    ASSERT_EQ(cache_info(1), 119980u);
    // The target is 90000. Without two large objects 98220 bytes remain, still too many; without
    // three it is 87340. The small object is the oldest, yet its 300 bytes fit under the target
    // beside the eight large ones, so it stays.
    EXPECT_EQ(shrink_file_cache(shrink_trim), shrink_freed_something);
    EXPECT_LE(cache_info(1), 90000u);
    EXPECT_EQ(cache_info(1), 300u + 8 * 10880u);
    EXPECT_TRUE(exists("http://x/small"));
    for (int i = 1; i <= 3; ++i) EXPECT_FALSE(exists("http://x/" + std::to_string(i))) << i;
    for (int i = 4; i <= 11; ++i) EXPECT_TRUE(exists("http://x/" + std::to_string(i))) << i;
    // Within the limit a trim does nothing.
    EXPECT_EQ(shrink_file_cache(shrink_trim), 0);
}

TEST_F(CacheTest, InUseObjectsSurviveEveryRequest) {
    memory_cache_size = 1000;
    cached_object *locked = make("http://x/locked");
    store(locked, 0, 2000);
    cached_object *held = make("http://x/held");
    store(held, 0, 2000);
    held->lock_count = 0;
    held_object = held;
    cached_object *loose = make("http://x/loose");
    store(loose, 0, 1500);
    loose->lock_count = 0;
    // Only the loose object can go. The 4000 bytes in use stay although they exceed the limit of
    // 1000, so a trim may end above its target.
    EXPECT_EQ(shrink_file_cache(shrink_trim), shrink_freed_something);
    EXPECT_FALSE(exists("http://x/loose"));
    EXPECT_EQ(shrink_file_cache(shrink_everything), 0); // nothing freed, not empty
    EXPECT_EQ(shrink_file_cache(shrink_pressure), 0);
    EXPECT_EQ(cache_info(2), 2u);
    held_object = nullptr;
    EXPECT_EQ(shrink_file_cache(shrink_everything), shrink_freed_something);
    EXPECT_EQ(cache_info(2), 1u);
    locked->lock_count = 0;
    // The flags are independent: this call frees the last object and reports both, while the next
    // finds nothing to free and reports only that the cache is empty.
    EXPECT_EQ(shrink_file_cache(shrink_everything), shrink_freed_something | shrink_now_empty);
    EXPECT_EQ(shrink_file_cache(shrink_everything), shrink_now_empty);
}

TEST_F(CacheTest, PressureFreesDecompressedCopiesBeforeObjects) {
    cached_object *old = make("http://x/old");
    store(old, 0, 100);
    old->lock_count = 0;
    store_decompressed_copy(old, static_cast<unsigned char *>(mem_alloc(500)), 500);
    cached_object *young = make("http://x/young");
    store(young, 0, 100);
    young->lock_count = 0;
    // The first call stops once the decompressed copy is gone and keeps both objects. The second
    // has no copies left and frees only the older object.
    EXPECT_EQ(shrink_file_cache(shrink_pressure), shrink_freed_something);
    EXPECT_EQ(compress_info(1), 0u);
    EXPECT_EQ(cache_info(2), 2u);
    EXPECT_EQ(shrink_file_cache(shrink_pressure), shrink_freed_something);
    EXPECT_FALSE(exists("http://x/old"));
    EXPECT_TRUE(exists("http://x/young"));
    // Over the limit, a trim drops decompressed copies of unlocked objects first.
    memory_cache_size = 1000;
    // Decompressed copies count towards the limit: 100 + 2000 is over 1000, and dropping the copy
    // brings the total back to 100, so the object need not go.
    store_decompressed_copy(young, static_cast<unsigned char *>(mem_alloc(2000)), 2000);
    EXPECT_EQ(shrink_file_cache(shrink_trim), shrink_freed_something);
    EXPECT_EQ(compress_info(1), 0u);
    EXPECT_TRUE(exists("http://x/young"));
}

// Registered once for the whole program (the registry keeps it); forwards only inside the test below.
bool forward_trims = false;
int forwarding_shrinker(int request) {
    return forward_trims ? shrink_file_cache(request) : 0;
}

TEST_F(CacheTest, MakingAnObjectTrimsTheCaches) {
    // The static initializer runs once even if the test is repeated in one process, and the comma
    // expression turns the call into a value to initialize with.
    static const bool registered = (register_cache_shrinker(forwarding_shrinker, 0, "file"), true);
    (void)registered;
    memory_cache_size = 1000;
    forward_trims = true;
    cached_object *big = make("http://x/big");
    store(big, 0, 5000);
    big->lock_count = 0;
    // Big became evictable only when its lock was cleared on the line above, so creating this
    // object is what triggers the trim that removes it. Forwarding is then switched off again, so
    // objects made in other tests do not set off trims.
    make("http://x/next")->lock_count = 0;
    forward_trims = false;
    EXPECT_FALSE(exists("http://x/big"));
    EXPECT_TRUE(exists("http://x/next"));
}

// Each statement runs in a child process that must exit with code 127 and print the message, so
// the damage never reaches the cache of this process. In the last case the object still has the
// lock from its creation, which is what delete_cached_object refuses.
TEST(CacheDeathTest, BookkeepingFaultsStopTheProgram) {
    EXPECT_EXIT(cache_info(5), ::testing::ExitedWithCode(127), "cache_info: bad request");
    EXPECT_EXIT(compress_info(0), ::testing::ExitedWithCode(127), "compress_info: bad request");
    EXPECT_EXIT(
        {
            cached_object *o;
            make_cached_object("http://x/locked", &o);
            delete_cached_object(o);
        },
        ::testing::ExitedWithCode(127), "deleting locked cache entry");
}

} // namespace
} // namespace norvo
