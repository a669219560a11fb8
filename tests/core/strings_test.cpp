// Tests of growable strings (capacity, self-appends, limits), number formatting and parsing, and the
// byte and case-insensitive helpers.
#include "core/strings.h"

#include <climits>
#include <cstring>
#include <malloc.h>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/memory.h"

using namespace norvo;

namespace {

// The capacity of a string is not stored anywhere, so it is observed from the outside: one refusal of
// the system is armed before an append, and the shrinker that relieves it counts whether the append
// asked the system for memory at all.
int probe_calls = 0;
// Gives nothing back itself; it counts the call and claims success, so the request that was
// refused can go ahead and the append under test still completes.
int probe_shrinker(int) {
    ++probe_calls;
    return shrink_freed_something;
}

// Tells whether the append needed new memory. The fixture must have registered probe_shrinker
// first, since without it nothing would move probe_calls and the answer would be false for every
// append.
template <typename F>
bool asks_system(F append) {
    probe_calls = 0;
    refuse_system_allocations(1);
    append();
    // Disarms a refusal the append did not use up. Left armed, it would hit a later, unrelated
    // allocation of the test.
    refuse_system_allocations(0);
    return probe_calls > 0;
}

// The smallest power of two strictly greater than the length, so the terminating zero byte has
// room: 0 gives 1, 3 gives 4, and 4 already gives 8.
std::size_t capacity_for(int length) {
    std::size_t c = 1;
    while (c <= static_cast<std::size_t>(length)) c *= 2;
    return c;
}

// Under AddressSanitizer the usable size of a block is exactly what was asked for; the system
// allocator may round it up.
void expect_block_size(const char *text, int length) {
    // The text must be the start of its block, not a pointer into it. The cast is needed because
    // malloc_usable_size takes a non-const pointer, though it does not write to the block.
    std::size_t usable = malloc_usable_size(const_cast<char *>(text));
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(usable, capacity_for(length)) << "length " << length;
#else
    EXPECT_GE(usable, capacity_for(length)) << "length " << length;
#endif
}

// Gives each test an empty string and a freshly reset allocator with the probe registered. The
// tests own text and may replace it, as long as it points to a live block when TearDown frees it.
class GrowableString : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reset comes first so that neither shrinkers nor armed refusals from an earlier test
        // remain when the probe is registered.
        reset_allocator_for_tests();
        register_cache_shrinker(probe_shrinker, 0, "probe");
        text = str_new();
    }
    void TearDown() override {
        // Freed before the reset, while the allocator is still in the state that handed out the
        // block.
        mem_free(text);
        reset_allocator_for_tests();
    }
    // Built from the length rather than the terminator, so zero bytes inside the string take part
    // in comparisons.
    std::string contents() const { return std::string(text, static_cast<std::size_t>(length)); }
    char *text = nullptr;
    int length = 0;
};

TEST_F(GrowableString, NewStringIsOneZeroByte) {
    EXPECT_EQ(length, 0);
    EXPECT_EQ(text[0], 0);
    expect_block_size(text, 0);
}

// An empty append must return before any growth step: length 0 needs no new block, and the pointer
// the caller holds stays valid.
TEST_F(GrowableString, AppendingNothingChangesNothing) {
    char *before = text;
    EXPECT_FALSE(asks_system([&] { str_append_bytes(&text, &length, "abc", 0); }));
    EXPECT_FALSE(asks_system([&] { str_append(&text, &length, ""); }));
    EXPECT_EQ(text, before);
    EXPECT_EQ(length, 0);
}

TEST_F(GrowableString, ThreeBytesInFourThenEight) {
    // Going from 0 to 3 passes the lengths 1 and 2, yet the block goes from 1 byte straight to 4.
    EXPECT_TRUE(asks_system([&] { str_append(&text, &length, "abc"); }));
    EXPECT_EQ(length, 3);
    expect_block_size(text, 3);
    // The fourth character leaves no room for the terminator in 4 bytes, so the block becomes 8.
    EXPECT_TRUE(asks_system([&] { str_append_char(&text, &length, 'd'); }));
    expect_block_size(text, 4);
    EXPECT_STREQ(text, "abcd");
}

TEST_F(GrowableString, ReallocatesOnlyWhenTheLengthReachesAPowerOfTwo) {
    for (int next = 1; next <= 130; ++next) {
        // Clearing the lowest set bit leaves zero just for powers of two: 8 & 7 is 0, while 6 & 5
        // is 4. From 1 to 130 this expects growth at 1, 2, 4, 8, 16, 32, 64 and 128.
        bool power_of_two = (next & (next - 1)) == 0;
        EXPECT_EQ(asks_system(
                      [&] { str_append_char(&text, &length, static_cast<unsigned char>('a' + next % 26)); }),
                  power_of_two)
            << "length " << next;
        // These two are assertions, not expectations, because a wrong length would make the
        // following reads and sizes meaningless.
        ASSERT_EQ(length, next);
        ASSERT_EQ(text[length], 0);
        expect_block_size(text, length);
    }
}

// A string of from bytes gets add more bytes; reallocates says whether that second append must ask
// for memory.
struct multi_case {
    int from;
    int add;
    bool reallocates;
};

TEST_F(GrowableString, LongerAppendsCrossPowersOfTwo) {
    // What counts is whether a power of two is reached on the way. 8 + 7 is 15, which with its
    // terminator fills 16 bytes exactly, while 15 + 1 reaches 16 and needs 32. 31 + 100 jumps from
    // a 32-byte block to 256, where 131 + 124 = 255 still fits.
    const multi_case cases[] = {{3, 5, true},    {8, 7, false},     {15, 1, true}, {16, 15, false},
                                {31, 100, true}, {131, 124, false}, {255, 1, true}};
    for (const auto &c : cases) {
        mem_free(text);
        text = str_new();
        length = 0;
        std::string fill(static_cast<std::size_t>(c.from), 'x');
        // Done outside asks_system, so growth while preparing the starting length is not counted.
        str_append(&text, &length, fill.c_str());
        std::string more(static_cast<std::size_t>(c.add), 'y');
        EXPECT_EQ(asks_system([&] { str_append(&text, &length, std::string_view(more)); }), c.reallocates)
            << c.from << " + " << c.add;
        EXPECT_EQ(contents(), fill + more);
        expect_block_size(text, length);
    }
}

TEST_F(GrowableString, NulBytesInside) {
    str_append_char(&text, &length, 'a');
    str_append_char(&text, &length, 0);
    // The length is given explicitly because a plain C string would end at the inner zero byte.
    str_append_bytes(&text, &length, "b\0c", 3);
    EXPECT_EQ(length, 5);
    // Six bytes are compared: the five of the string and the terminator after them.
    EXPECT_EQ(std::memcmp(text, "a\0b\0c\0", 6), 0);
}

TEST_F(GrowableString, AppendingItselfAfterTheBufferMoves) {
    str_append(&text, &length, "abcdefg");
    // The source pointer refers to the block that is about to be replaced, so the append has to
    // find the bytes again after the move or read them before the old block goes away.
    str_append_bytes(&text, &length, text, length); // 7 + 7: the block grows from 8 to 16 bytes
    EXPECT_EQ(contents(), "abcdefgabcdefg");
    str_append(&text, &length, text + 12); // "fg": 16 bytes need a 32-byte block
    EXPECT_EQ(contents(), "abcdefgabcdefgfg");
    str_append(&text, &length, text); // 16 + 16 needs 64 bytes
    EXPECT_EQ(contents(), "abcdefgabcdefgfgabcdefgabcdefgfg");

    // Doubling again and again moves the block every time.
    mem_free(text);
    text = str_new();
    length = 0;
    str_append(&text, &length, "ab");
    std::string expected = "ab";
    // Each round starts at a power of two and doubles it, from 2 up to 8192 bytes, so source and
    // destination share a block that has to grow each time.
    for (int i = 0; i < 12; ++i) {
        str_append_bytes(&text, &length, text, length);
        expected += expected;
    }
    EXPECT_EQ(contents(), expected);
}

TEST_F(GrowableString, AppendingTheTailOfItselfWhenTheCopyOverlaps) {
    str_append(&text, &length, "abcd"); // 8-byte block, no move below
    // 4 + 3 is 7, which fits in 8 bytes. Bytes 1 to 3 are read and 4 to 6 written in the same
    // block, and the old terminator at index 4 is overwritten.
    str_append_bytes(&text, &length, text + 1, 3);
    EXPECT_EQ(contents(), "abcdbcd");
}

TEST(GrowableStringLimits, AppendsBeyondTheLimitAreFatal) {
    // The line number is left open so that edits to the source do not break the test. The pattern
    // covers the whole message, including the bell character before the last newline.
    const char *too_large = "^\nERROR: attempting to allocate too large block at strings\\.cpp:[0-9]+\a\n$";
    // Each statement runs in a child process that must end with exit code 4, so the fatal error
    // does not stop the test program. Here the total would be one past the limit, although the
    // block really holds one byte.
    EXPECT_EXIT(
        {
            char *s = str_new();
            int n = growable_str_limit - 1; // a pretended length: the check comes before any allocation
            str_append_bytes(&s, &n, "ab", 2);
        },
        ::testing::ExitedWithCode(4), too_large);
    // A negative count is treated as too large instead of being converted to a huge unsigned size.
    EXPECT_EXIT(
        {
            char *s = str_new();
            int n = 0;
            str_append_bytes(&s, &n, "ab", -1);
        },
        ::testing::ExitedWithCode(4), too_large);
    EXPECT_EXIT(
        {
            char *s = mem_strdup("ab");
            heap_str_reserve(&s, -1);
        },
        ::testing::ExitedWithCode(4), too_large);
}

// One value with its expected text from str_append_number and from str_append_size.
struct number_case {
    int value;
    const char *number;
    const char *size;
};

TEST(NumberAppend, DecimalAndSizeForms) {
    // A suffix is used when the value divides without remainder, so nothing is lost: 1536 stays as
    // it is, 2048 becomes 2k, and 1049600 is 1025 * 1024 but no whole number of M. Zero stays
    // plain. INT_MIN checks that the sign is handled although its magnitude does not fit in an
    // int.
    const number_case cases[] = {
        {0, "0", "0"},
        {7, "7", "7"},
        {42, "42", "42"},
        {999, "999", "999"},
        {1000, "1000", "1000"},
        {-1, "-1", "-1"},
        {1536, "1536", "1536"},
        {2048, "2048", "2k"},
        {3072, "3072", "3k"},
        {1048576, "1048576", "1M"},
        {3145728, "3145728", "3M"},
        {-1024, "-1024", "-1k"},
        {-1048576, "-1048576", "-1M"},
        {1049600, "1049600", "1025k"},
        {INT_MAX, "2147483647", "2147483647"},
        {INT_MIN, "-2147483648", "-2048M"},
    };
    for (const auto &c : cases) {
        char *s = str_new();
        int n = 0;
        str_append_number(&s, &n, c.value);
        EXPECT_STREQ(s, c.number) << c.value;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.number)));
        mem_free(s);
        s = str_new();
        n = 0;
        str_append_size(&s, &n, c.value);
        EXPECT_STREQ(s, c.size) << c.value;
        mem_free(s);
    }
    char *s = str_new();
    int n = 0;
    str_append_unsigned(&s, &n, 0);
    str_append_char(&s, &n, ' ');
    str_append_unsigned(&s, &n, ULLONG_MAX);
    EXPECT_STREQ(s, "0 18446744073709551615");
    mem_free(s);
}

// size counts the terminator; cut is the expected return value, 1 when the digits did not all fit.
struct format_case {
    long long value;
    std::size_t size;
    const char *text;
    int cut;
};

TEST(NumberFormat, CutsToTheBufferAndSaysSo) {
    // The leading digits are kept: 12345 in 4 bytes gives 123 and the terminator, and needs 6
    // bytes to be whole. With 1 byte there is room for the terminator alone.
    const format_case unsigned_cases[] = {
        {12345, 4, "123", 1}, {12345, 5, "1234", 1}, {12345, 6, "12345", 0},
        {0, 2, "0", 0},       {0, 1, "", 1},         {9, 64, "9", 0},
    };
    for (const auto &c : unsigned_cases) {
        // One byte more than the largest size in the table, so the guard byte at index c.size lies
        // inside the array.
        char buffer[65];
        std::memset(buffer, 'z', sizeof buffer);
        EXPECT_EQ(format_unsigned(buffer, c.size, static_cast<unsigned long long>(c.value)), c.cut)
            << c.value;
        EXPECT_STREQ(buffer, c.text) << c.value << " in " << c.size;
        EXPECT_EQ(buffer[c.size], 'z') << "nothing written past the buffer";
    }
    // The sign takes a place like a digit: -123 in 3 bytes leaves -1, and -5 in 2 bytes leaves a
    // bare minus, both reported as cut.
    const format_case signed_cases[] = {
        {-5, 3, "-5", 0}, {-123, 3, "-1", 1}, {-5, 1, "", 1},
        {-5, 2, "-", 1},  {77, 3, "77", 0},   {LLONG_MIN, 64, "-9223372036854775808", 0},
    };
    for (const auto &c : signed_cases) {
        char buffer[64];
        std::memset(buffer, 'z', sizeof buffer);
        EXPECT_EQ(format_signed(buffer, c.size, c.value), c.cut) << c.value;
        EXPECT_STREQ(buffer, c.text) << c.value << " in " << c.size;
    }
    // With size 0 not even a terminator may be written, yet the result still says the number was
    // cut.
    char untouched = 'z';
    EXPECT_EQ(format_unsigned(&untouched, 0, 5), 1);
    EXPECT_EQ(untouched, 'z');
}

// end is the offset of the first character the parser did not take.
struct parse_case {
    const char *text;
    int value;
    int end;
};

TEST(ParseIntSuffix, SuffixesAndSaturation) {
    // Suffixed values saturate at plus or minus 2147483647, plain negative ones at INT_MIN. So
    // 2097151k still fits as 2147482624, while -2097152k, which would be exactly INT_MIN, gives
    // -2147483647. Digits past the limit are still consumed, and one suffix letter is taken,
    // leaving the b of 12kb.
    const parse_case cases[] = {
        {"0x10", 16, 4},
        {"0X1f", 31, 4},
        {"0x", 0, 1}, // no digit after the x: decimal, ending at the x
        {"4k", 4096, 2},
        {"4K", 4096, 2},
        {"2M", 2097152, 2},
        {"3m", 3145728, 2},
        {"3000M", 2147483647, 5},
        {"-5000k", -5120000, 6},
        {"-3000000k", -2147483647, 9},
        {"2097151k", 2147482624, 8},
        {"2097152k", 2147483647, 8},
        {"-2097151k", -2147482624, 9},
        {"-2097152k", -2147483647, 9},
        {"2047M", 2146435072, 5},
        {"2048M", 2147483647, 5},
        {"-2047M", -2146435072, 6},
        {"-2048M", -2147483647, 6},
        {"4294967299", 2147483647, 10}, // wider than an int: saturated, not wrapped to 3
        {"4294967299k", 2147483647, 11},
        {"-4294967299", INT_MIN, 11},
        {"2147483647", 2147483647, 10},
        {"-2147483648", INT_MIN, 11},
        {"0xffffffff", 2147483647, 10},
        {"99999999999999999999", 2147483647, 20},
        {"12abc", 12, 2},
        {"12kb", 12288, 3},
        {"abc", 0, 0},
        {"", 0, 0},
    };
    for (const auto &c : cases) {
        const char *end = nullptr;
        EXPECT_EQ(parse_int_suffix(c.text, &end), c.value) << c.text;
        EXPECT_EQ(end - c.text, c.end) << c.text;
    }
}

// Expected value and the offset where parsing stopped.
struct nonneg_case {
    const char *text;
    long long value;
    int end;
};

TEST(ParseNonnegLl, DecimalOrMinusOne) {
    // One more than the largest long long gives -1, the same value as a literal -1, but all 19
    // digits are consumed.
    const nonneg_case cases[] = {
        {"123", 123, 3},
        {"0", 0, 1},
        {"9223372036854775807", 9223372036854775807LL, 19},
        {"9223372036854775808", -1, 19},
        {"-1", -1, 2},
        {"42 rest", 42, 2},
    };
    for (const auto &c : cases) {
        const char *end = nullptr;
        EXPECT_EQ(parse_nonneg_ll(c.text, &end), c.value) << c.text;
        EXPECT_EQ(end - c.text, c.end) << c.text;
    }
    // The end pointer is optional.
    EXPECT_EQ(parse_nonneg_ll("77", nullptr), 77);
}

// result is the exact return value, not just its sign.
struct compare_case {
    const char *a;
    const char *b;
    int result;
};

TEST(TextHelpers, CompareNocase) {
    // The result is the difference of the first unequal bytes after folding, with the terminator
    // counting as 0, so abc against ab gives 'c'. The direction of folding shows in Z against _:
    // 'z' - '_' is 27, while upper case would give a negative result. [ and { are 32 apart like a
    // letter pair but are not folded.
    const compare_case cases[] = {
        {"abc", "ABC", 0},
        {"Text/HTML", "text/html", 0},
        {"a", "b", -1},
        {"b", "A", 1},
        {"abc", "ab", 'c'},
        {"", "a", -'a'},
        {"Z", "_", 'z' - '_'},     // folded to lower case
        {"\xe9", "a", 0xe9 - 'a'}, // bytes compare unsigned
        {"[", "{", '[' - '{'},
    };
    for (const auto &c : cases) EXPECT_EQ(compare_nocase(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

TEST(TextHelpers, DiffersNocaseN) {
    EXPECT_EQ(differs_nocase_n("HeLLo", "hello", 5), 0);
    EXPECT_EQ(differs_nocase_n("abc", "abd", 2), 0);
    EXPECT_EQ(differs_nocase_n("abc", "abd", 3), 1);
    // The count alone ends the comparison, so the bytes after a zero are compared too, as the next
    // case shows with b and c.
    EXPECT_EQ(differs_nocase_n("a\0b", "A\0B", 3), 0) << "NUL bytes compare like others";
    EXPECT_EQ(differs_nocase_n("a\0b", "a\0c", 3), 1);
    EXPECT_EQ(differs_nocase_n("x", "y", 0), 0);
}

struct contains_case {
    const char *haystack;
    const char *needle;
    int result;
};

TEST(TextHelpers, ContainsNocase) {
    // An empty needle is not found, unlike with strstr. In aab the match fails at the second
    // character, and the search must resume one place later to find ab.
    const contains_case cases[] = {
        {"Text/HTML", "html", 1}, {"Text/HTML", "", 0}, {"", "a", 0},   {"", "", 0},
        {"abc", "abcd", 0},       {"xxABCx", "bc", 1},  {"ab", "B", 1}, {"aab", "ab", 1},
        {"a-b", "A_B", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(contains_nocase(c.haystack, c.needle), c.result) << c.haystack << " / " << c.needle;
}

TEST(TextHelpers, UpperCase) {
    EXPECT_EQ(ascii_upper('a'), 'A');
    EXPECT_EQ(ascii_upper('z'), 'Z');
    EXPECT_EQ(ascii_upper('A'), 'A');
    // The brace and the backquote are the neighbours of z and a, so they catch a range that is one
    // too wide on either side.
    EXPECT_EQ(ascii_upper('{'), '{');
    EXPECT_EQ(ascii_upper('`'), '`');
    EXPECT_EQ(ascii_upper(0xe9), 0xe9);
}

TEST(TextHelpers, MemrchrAndStrnlen) {
    const char *path = "a/b/c";
    // Qualified because the C library may declare functions of the same names globally, which
    // would make the call ambiguous under the using directive.
    EXPECT_EQ(norvo::memrchr(path, '/', 5), path + 3);
    // The count excludes the slash at index 3, so the one at index 1 is the last in range.
    EXPECT_EQ(norvo::memrchr(path, '/', 3), path + 1);
    EXPECT_EQ(norvo::memrchr(path, 'x', 5), nullptr);
    EXPECT_EQ(norvo::memrchr(path, 'a', 0), nullptr);
    const char bytes[] = {'a', 0, 'b', 0, 'c'};
    // Zero bytes can be searched for as well; the later one at index 3 is wanted, not the one at
    // index 1.
    EXPECT_EQ(norvo::memrchr(bytes, 0, 5), bytes + 3);
    const char high[] = "a\xff";
    EXPECT_EQ(norvo::memrchr(high, 0xff, 2), high + 1);
    EXPECT_EQ(norvo::memrchr(high, -1, 2), high + 1) << "the byte is taken as unsigned char";

    EXPECT_EQ(norvo::strnlen("abc", 10), 3U);
    // The result is capped by the limit when no terminator is met before it.
    EXPECT_EQ(norvo::strnlen("abc", 2), 2U);
    EXPECT_EQ(norvo::strnlen("", 5), 0U);
    EXPECT_EQ(norvo::strnlen("abc", 0), 0U);
}

TEST(TextHelpers, CopyBounded) {
    char d[8];
    std::memset(d, 'z', sizeof d);
    // The size includes the terminator: three characters are copied, and the bytes from index 4 on
    // stay as they were.
    copy_bounded(d, "0123456789", 4);
    EXPECT_EQ(std::memcmp(d, "012\0zzzz", 8), 0);

    std::memset(d, 'z', sizeof d);
    copy_bounded(d, "ab", 8);
    EXPECT_EQ(std::memcmp(d, "ab\0\0\0\0\0\0", 8), 0) << "the rest of a shorter copy is NUL-filled";

    std::memset(d, 'z', sizeof d);
    // A size of 1 leaves room for the terminator alone.
    copy_bounded(d, "ab", 1);
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[1], 'z');
}

TEST(TextHelpers, HashString) {
    EXPECT_EQ(hash_string(""), 0);
    EXPECT_EQ(hash_string("a"), 97);
    // Each step multiplies by 17 and adds the next byte: 97, then 1747, then 29798.
    EXPECT_EQ(hash_string("abc"), (97 * 17 + 98) * 17 + 99);
    EXPECT_EQ(hash_string("\xff"), 255) << "bytes count as unsigned";
    // Wraps in 32 bits: 17^8 * 'z' overflows an int many times over.
    unsigned expected = 0;
    // Computed in unsigned, where wrapping is defined, and converted to int at the end; signed
    // overflow would be undefined.
    for (const char *p = "zzzzzzzzzz"; *p; ++p) expected = expected * 17 + 'z';
    EXPECT_EQ(hash_string("zzzzzzzzzz"), static_cast<int>(expected));
}

// These strings carry no separate length, so their end is found by the terminator and the caller
// passes just the address of the pointer, which may change on each call.
TEST(HeapString, ConcatAndReserve) {
    char *s = mem_strdup("ab");
    heap_str_concat(&s, "cd");
    EXPECT_STREQ(s, "abcd");
    heap_str_concat(&s, s); // the text is part of the string itself
    EXPECT_STREQ(s, "abcdabcd");
    heap_str_concat(&s, s + 6);
    EXPECT_STREQ(s, "abcdabcdcd");
    heap_str_concat(&s, "");
    EXPECT_STREQ(s, "abcdabcdcd");
    // Asks for room for 10 bytes beyond the present 10. With the terminator that makes the 21
    // bytes checked below, and the text itself is unchanged.
    heap_str_reserve(&s, 10);
    EXPECT_STREQ(s, "abcdabcdcd");
    std::size_t usable = malloc_usable_size(s);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(usable, 21U);
#else
    EXPECT_GE(usable, 21U);
#endif
    // Eleven bytes: the ten digits and their terminator, starting over the old terminator at index
    // 10.
    std::memcpy(s + 10, "0123456789", 11); // fills the reserved room exactly
    EXPECT_STREQ(s, "abcdabcdcd0123456789");
    mem_free(s);
}

} // namespace
