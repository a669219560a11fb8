// Tests of the checked allocator: the zero-size block, the out-of-memory path with its single extra
// retry and statistics, the shrinker registry with its class masks, and release_all_caches.
#include "core/memory.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/dos_console.h"
#include "support/test_support.h"

using namespace norvo;
using norvo_test::exact;

namespace {

// What the shrinkers were asked, as "name:request".
std::vector<std::string> asked;

// The registry takes plain functions of one int, so a shrinker cannot carry its own name or
// answer. Each cache below is therefore a small wrapper that fixes both here. The answer is a set
// of bits, and 0 means nothing was freed and entries remain.
template <int answer>
int shrinker_answering(const char *name, int request) {
    asked.push_back(std::string(name) + ":" + std::to_string(request));
    return answer;
}
int keeps_entries(int r) {
    return shrinker_answering<0>("keeps", r);
}
int frees(int r) {
    return shrinker_answering<shrink_freed_something>("frees", r);
}
int empty(int r) {
    return shrinker_answering<shrink_now_empty>("empty", r);
}
int frees_and_empty(int r) {
    return shrinker_answering<shrink_freed_something | shrink_now_empty>("both", r);
}

// Frees something the first time it is asked to free everything, then reports itself empty.
int empties_in_two_passes_calls = 0;
// The count goes up before it is compared, so call 1 answers shrink_freed_something and call 2
// onwards shrink_now_empty. The fixture has to zero the counter, or a second test would start in
// the empty state.
int empties_in_two_passes(int r) {
    asked.push_back("two-pass:" + std::to_string(r));
    return ++empties_in_two_passes_calls == 1 ? shrink_freed_something : shrink_now_empty;
}

// The registry, the spent extra retry and any pending refusals belong to the whole process, so
// they are reset both before and after each test. A shrinker left registered would be asked again
// by an unrelated test.
class Allocator : public ::testing::Test {
  protected:
    void SetUp() override {
        asked.clear();
        empties_in_two_passes_calls = 0;
        // A flag left set would end the test program at the next allocation or release.
        break_pressed = 0;
        reset_allocator_for_tests();
    }
    void TearDown() override { reset_allocator_for_tests(); }
};

TEST_F(Allocator, ZeroSizeBlockRules) {
    EXPECT_EQ(mem_alloc(0), zero_size_block);
    EXPECT_EQ(mem_calloc(0), zero_size_block);
    EXPECT_EQ(mem_alloc(0, true), zero_size_block);
    EXPECT_NE(zero_size_block, nullptr);
    mem_free(zero_size_block); // ignored

    // Growing the zero-size block behaves like a fresh allocation: there are no contents to keep,
    // and the result must be a real block, not the marker.
    char *p = static_cast<char *>(mem_realloc(zero_size_block, 10));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p, zero_size_block);
    std::memcpy(p, "123456789", 10);
    EXPECT_EQ(mem_realloc(p, 0), zero_size_block) << "resizing to 0 frees the block";
}

TEST_F(Allocator, DuplicatesAndResizes) {
    EXPECT_EQ(mem_strdup(nullptr), nullptr);
    // Duplicating the zero-size block reads it as an empty string and gives a real one-character
    // block, which the caller may write to and must free.
    char *e = mem_strdup(static_cast<const char *>(zero_size_block));
    ASSERT_NE(e, zero_size_block);
    EXPECT_STREQ(e, "");
    mem_free(e);

    // The length is taken as given, so the zero inside the text does not end the copy. Five bytes
    // "abc\0d" are copied and a terminator follows at index 5, which is why six bytes are
    // compared.
    char *d = mem_dupz("abc\0def", 5);
    EXPECT_EQ(std::memcmp(d, "abc\0d\0", 6), 0);
    mem_free(d);
    char *s = mem_strdup("hello");
    EXPECT_STREQ(s, "hello");
    s = static_cast<char *>(mem_realloc(s, 4096));
    EXPECT_STREQ(s, "hello") << "a resize keeps the contents";
    mem_free(s);

    auto *z = static_cast<unsigned char *>(mem_calloc(64));
    for (int i = 0; i < 64; ++i) ASSERT_EQ(z[i], 0) << i;
    mem_free(z);
}

// A thousand push_backs make the vector outgrow its storage several times, so elements also move
// from one block of this allocator to the next.
TEST_F(Allocator, ContainersTakeTheirMemoryHere) {
    std::vector<int, mem_allocator<int>> v;
    for (int i = 0; i < 1000; ++i) v.push_back(i);
    EXPECT_EQ(v[999], 999);
}

TEST_F(Allocator, FirstUnrelievedFailureIsRetriedOnceThenMayFailGetsNull) {
    // The argument is how many of the coming system allocations are refused. With one refusal the
    // first attempt fails and the extra retry succeeds. That retry exists once until the allocator
    // is reset, so the same single refusal below is enough to give null.
    refuse_system_allocations(1);
    void *a = mem_alloc(16, true);
    EXPECT_NE(a, nullptr) << "the extra retry of the run";

    refuse_system_allocations(1);
    EXPECT_EQ(mem_alloc(16, true), nullptr) << "the extra retry is used up";
    refuse_system_allocations(1);
    EXPECT_EQ(mem_calloc(16, true), nullptr);

    std::memcpy(a, "kept", 5);
    refuse_system_allocations(1);
    EXPECT_EQ(mem_realloc(a, 1 << 20, true), nullptr);
    EXPECT_STREQ(static_cast<char *>(a), "kept") << "a refused resize leaves the block valid";
    refuse_system_allocations(0);
    mem_free(a);
}

TEST_F(Allocator, ShrinkersAreAskedToFreeAndAFreedAnswerGivesARetry) {
    // No extra retry is spent here: the shrinker answers that it freed something, which by itself
    // earns another attempt. The 1 in "frees:1" is the request made under memory pressure, while
    // release_all_caches asks with 2.
    register_cache_shrinker(frees, 0, "frees");
    refuse_system_allocations(1);
    void *a = mem_alloc(32);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(asked, std::vector<std::string>{"frees:1"});
    mem_free(a);

    // The shrinker's answer did the job, so the extra retry is still there for the next failure.
    reset_allocator_for_tests();
    asked.clear();
    // This shrinker frees nothing, so the first failure survives only through the extra retry and
    // the second gets null. It is still asked once per failure, hence the two entries.
    register_cache_shrinker(keeps_entries, 0, "keeps");
    refuse_system_allocations(1);
    void *b = mem_alloc(32, true);
    EXPECT_NE(b, nullptr);
    refuse_system_allocations(1);
    EXPECT_EQ(mem_alloc(32, true), nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{"keeps:1", "keeps:1"}));
    mem_free(b);
}

TEST_F(Allocator, NthMayFailAllocationFails) {
    register_cache_shrinker(keeps_entries, 0, "keeps");
    // Only calls that pass true are counted, so a is skipped, b is the first and c the second.
    fail_nth_may_fail_allocation(2);
    void *a = mem_alloc(8);       // may not fail: not counted
    void *b = mem_alloc(8, true); // the first that may fail
    void *c = mem_alloc(8, true); // the second: refused however often it is retried
    void *d = mem_alloc(8, true);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(d, nullptr) << "only the nth fails";
    // Both entries come from c: refused, shrinkers asked, extra retry taken, refused again,
    // shrinkers asked again, then null.
    EXPECT_EQ(asked, (std::vector<std::string>{"keeps:1", "keeps:1"}))
        << "the shrinkers had their chance, and the extra retry was spent";
    mem_free(a);
    mem_free(b);
    mem_free(d);
}

int first_class(int r) {
    return shrinker_answering<0>("class1", r);
}
int second_class(int r) {
    return shrinker_answering<shrink_freed_something>("class2", r);
}
int both_classes(int r) {
    return shrinker_answering<shrink_now_empty>("class3", r);
}
int no_class(int r) {
    return shrinker_answering<0>("class0", r);
}

// One row: the class mask passed in, the caches expected to be asked in that order, and the
// combined answer.
struct mask_case {
    unsigned mask;
    std::vector<std::string> asked;
    int answer;
};

// A cache is asked when the mask is 0 or shares a bit with its class, so class 0 is reached only
// by mask 0 and class 3 by both 1 and 2. The result is the answers joined by OR: for mask 2,
// class3 gives 2 and class2 gives 1, so 3.
TEST_F(Allocator, ShrinkCachesAddressesTheClassesOfTheMaskNewestFirst) {
    register_cache_shrinker(no_class, 0, "class0");
    register_cache_shrinker(first_class, 1, "class1");
    register_cache_shrinker(second_class, 2, "class2");
    register_cache_shrinker(both_classes, 3, "class3");
    const mask_case cases[] = {
        {0, {"class3:0", "class2:0", "class1:0", "class0:0"}, 3},
        {1, {"class3:0", "class1:0"}, 2},
        {2, {"class3:0", "class2:0"}, 3},
        {4, {}, 0},
    };
    for (const auto &c : cases) {
        asked.clear();
        EXPECT_EQ(shrink_caches(0, c.mask), c.answer) << "mask " << c.mask;
        EXPECT_EQ(asked, c.asked) << "mask " << c.mask;
    }
}

int format_cache(int r) {
    return shrinker_answering<0>("format", r);
}
int file_cache(int r) {
    return shrinker_answering<shrink_freed_something>("file", r);
}

TEST_F(Allocator, ReclaimMemoryAsksTheMaskedCachesThenAll) {
    register_cache_shrinker(file_cache, 0, "file");
    register_cache_shrinker(format_cache, 1, "format");
    // The caches of class 1 are asked first, and "format" frees nothing. Then every cache is
    // asked, newest first, so "format" comes up a second time before "file" frees something and
    // the call reports 1.
    EXPECT_EQ(reclaim_memory(1, nullptr, 100, "here.cpp", 1), 1);
    EXPECT_EQ(asked, (std::vector<std::string>{"format:1", "format:1", "file:1"}));

    reset_allocator_for_tests();
    asked.clear();
    register_cache_shrinker(format_cache, 1, "format");
    EXPECT_EQ(reclaim_memory(1, nullptr, 100, "here.cpp", 1), 1) << "the extra retry";
    EXPECT_EQ(reclaim_memory(1, nullptr, 100, "here.cpp", 1), 0) << "no label: give up";
    EXPECT_EQ(reclaim_memory(0, nullptr, 100, "here.cpp", 1), 0);
}

// In pass one "two-pass" says it freed something, so another pass follows. In pass two both caches
// report only that they are empty, and the release ends. Within a pass the newest cache is asked
// first.
TEST_F(Allocator, ReleaseAllCachesRepeatsPassesAndFreesTheRegistry) {
    register_cache_shrinker(empty, 0, "empty");
    register_cache_shrinker(empties_in_two_passes, 0, "two-pass");
    release_all_caches();
    EXPECT_EQ(asked, (std::vector<std::string>{"two-pass:2", "empty:2", "two-pass:2", "empty:2"}));
    asked.clear();
    EXPECT_EQ(shrink_caches(2, 0), 0);
    EXPECT_TRUE(asked.empty()) << "the registry is empty afterwards";
}

// An answer of "freed" asks for another pass, so a loop guided by it alone would never stop; the
// number of passes has to be bounded. Because the shrinker also reports itself empty, the release
// then ends without an error.
TEST_F(Allocator, ShrinkerAlwaysAnsweringFreedDoesNotHangTheRelease) {
    register_cache_shrinker(frees_and_empty, 0, "both");
    release_all_caches();
    EXPECT_GT(asked.size(), 1U);
    asked.clear();
    EXPECT_EQ(shrink_caches(2, 0), 0);
    EXPECT_TRUE(asked.empty());
}

// EXPECT_EXIT runs the statement in a child process, so the registry here stays filled and
// TearDown clears it. Only the cache that did not report itself empty is named, whatever its
// class.
TEST_F(Allocator, ReleaseNamesTheCacheThatKeepsEntries) {
    register_cache_shrinker(empty, 0, "dns");
    register_cache_shrinker(keeps_entries, 0, "file");
    register_cache_shrinker(empty, 1, "format");
    EXPECT_EXIT(release_all_caches(), ::testing::ExitedWithCode(127),
                "^\nINTERNAL ERROR at memory\\.cpp:[0-9]+: could not release entries from caches: file\a\n\n"
                "Exiting\n$");
}

// "a" was registered last and is therefore named first; "c" is empty and left out.
TEST_F(Allocator, ReleaseJoinsTheNamesInRegistryOrder) {
    register_cache_shrinker(keeps_entries, 0, "b");
    register_cache_shrinker(empty, 0, "c");
    register_cache_shrinker(keeps_entries, 0, "a");
    EXPECT_EXIT(release_all_caches(), ::testing::ExitedWithCode(127),
                ": could not release entries from caches: a, b\a\n\nExiting\n$");
}

// Unlike the shrinker that answers both bits, this one never reports itself empty, so reaching the
// limit of passes is an internal error.
TEST_F(Allocator, ReleaseEndsAgainstAShrinkerThatAlwaysFreesButNeverEmpties) {
    register_cache_shrinker(frees, 0, "spinner");
    EXPECT_EXIT(release_all_caches(), ::testing::ExitedWithCode(127),
                ": could not release entries from caches: spinner\a\n\nExiting\n$");
}

TEST_F(Allocator, FreeingNullIsAnInternalError) {
    EXPECT_EXIT(mem_free(nullptr), ::testing::ExitedWithCode(127),
                "^\nINTERNAL ERROR at memory\\.cpp:[0-9]+: mem_free\\(NULL\\)\a\n\nExiting\n$");
}

TEST_F(Allocator, ResizingNullIsAnInternalError) {
    EXPECT_EXIT(mem_realloc(nullptr, 5), ::testing::ExitedWithCode(127),
                "^\nINTERNAL ERROR at memory\\.cpp:[0-9]+: mem_realloc\\(NULL, 5\\)\a\n\nExiting\n$");
}

// This one writes to stderr because it runs in the child of EXPECT_EXIT: an entry added to the
// asked list there would be lost, while stderr is what the parent compares.
int tells_stderr(int request) {
    std::fprintf(stderr, "shrinker asked %d\n", request);
    return 0;
}

// Printed once, after the last failed attempt and before the error line.
const std::string statistics = "\nFile cache: 0 bytes, 0 files, 0 locked, 0 loading\n"
                               "Decompressed cache: 0 bytes, 0 files, 0 locked\n"
                               "Formatted document cache: 0 documents, 0 locked\n"
                               "DNS cache: 0 servers, TLS session cache: 0 servers\n";

TEST_F(Allocator, OutOfMemoryPrintsTheStatisticsThenEnds) {
    register_cache_shrinker(tells_stderr, 0, "teller");
    // The first refusal is retried once more; the second one ends the program.
    refuse_system_allocations(2);
    EXPECT_EXIT(mem_alloc(1048576), ::testing::ExitedWithCode(4),
                exact("shrinker asked 1\nshrinker asked 1\n" + statistics +
                      "\nERROR: out of memory (malloc(1048576) returned NULL)\a\n"));
}

TEST_F(Allocator, OutOfMemoryNamesCallocAndRealloc) {
    // Two refusals are needed to reach the fatal path, since the first is absorbed by the extra
    // retry. The child inherits both, and this process keeps its own retry unspent for the next
    // case.
    refuse_system_allocations(2);
    EXPECT_EXIT(mem_calloc(77), ::testing::ExitedWithCode(4),
                exact(statistics + "\nERROR: out of memory (calloc(77) returned NULL)\a\n"));
    refuse_system_allocations(0); // only the child used the refusals up
    void *block = mem_alloc(8);
    refuse_system_allocations(2);
    EXPECT_EXIT(mem_realloc(block, 99), ::testing::ExitedWithCode(4),
                exact(statistics + "\nERROR: out of memory (realloc(99) returned NULL)\a\n"));
    refuse_system_allocations(0);
    mem_free(block);
}

// The largest size allowed is 2147483647. The sum 100 + 2147483547 meets it exactly and one more
// is fatal; 2147483647 / 8 + 1 is 268435456, and times 8 that is 2147483648, one too many. The
// message names the file that called the checked helpers, so it says memory_test.cpp for them and
// memory.cpp for mem_dupz.
TEST_F(Allocator, SizeGuardsAreFatal) {
    EXPECT_EQ(checked_array_size(1000, 8), 8000U);
    EXPECT_EQ(checked_sum_size(100, 2147483547), 2147483647U);
    EXPECT_EXIT(checked_array_size(2147483647 / 8 + 1, 8), ::testing::ExitedWithCode(4),
                "^\nERROR: attempting to allocate too large block at memory_test\\.cpp:[0-9]+\a\n$");
    EXPECT_EXIT(checked_sum_size(100, 2147483548), ::testing::ExitedWithCode(4),
                "^\nERROR: attempting to allocate too large block at memory_test\\.cpp:[0-9]+\a\n$");
    EXPECT_EXIT(mem_dupz("x", 4294967295U), ::testing::ExitedWithCode(4),
                "^\nERROR: attempting to allocate too large block at memory\\.cpp:[0-9]+\a\n$");
}

// Both allocating and releasing look at the flag, so a break takes effect at whichever comes
// first.
TEST_F(Allocator, CtrlBreakEndsTheProgramOnAllocationAndRelease) {
    void *block = mem_alloc(8);
    break_pressed = 1;
    EXPECT_EXIT(mem_alloc(8), ::testing::ExitedWithCode(4), exact("\nExiting on Ctrl+Break\a\n"));
    EXPECT_EXIT(mem_free(block), ::testing::ExitedWithCode(4), exact("\nExiting on Ctrl+Break\a\n"));
    // The children ended, but the flag is still set in this process and would end the tests at the
    // next mem_free. The block is still allocated here, as only a child tried to free it.
    break_pressed = 0;
    mem_free(block);
}

} // namespace
