// The block-list matcher: '*' any run, '?' one byte, anchored at both ends, case-sensitive.
#include <gtest/gtest.h>

#include "net/block_list.h"

namespace norvo {
namespace {

TEST(BlockListTest, PatternMatching) {
    const struct {
        const char *pattern, *url;
        int match;
    } cases[] = {
        {"http://ads.example/*", "http://ads.example/banner.gif", 1},
        {"http://ads.example/*", "http://ads.example/", 1},
        {"http://ads.example/*", "https://ads.example/x", 0},
        {"*.gif", "http://h/a.gif", 1},
        {"*.gif", "http://h/a.gif?x", 0},
        {"*.GIF", "http://h/a.gif", 0},
        {"a?c", "abc", 1},
        {"a?c", "ac", 0},
        {"a?c", "abcd", 0},
        {"*", "", 1},
        {"*", "anything", 1},
        {"*ad*banner*", "http://h/ad/x/banner/1", 1},
        {"*ad*banner*", "http://h/banner/ad", 0},
        {"exact", "exact", 1},
        {"exact", "exactly", 0},
        // The last piece may not reuse bytes that an earlier piece matched.
        {"ab*ba", "aba", 0},
        {"ab*ba", "abba", 1},
        {"a*b*ab", "aab", 0},
        {"a*b*ab", "abab", 1},
        {"*x*x", "x", 0},
        {"*x*x", "xx", 1},
        {"??*", "a", 0},
        {"??*", "ab", 1},
        {"a**b", "ab", 1},
    };
    for (const auto &t : cases)
        EXPECT_EQ(pattern_matches(t.pattern, t.url), t.match) << t.pattern << " ~ " << t.url;
}

TEST(BlockListTest, ListOrderAndDuplicates) {
    EXPECT_EQ(url_is_blocked("http://h/a.gif"), 0);
    add_block_pattern(nullptr, "*.gif");
    add_block_pattern(nullptr, "*.gif");
    add_block_pattern(nullptr, "http://track.example/*");
    EXPECT_EQ(url_is_blocked("http://h/a.gif"), 1);
    EXPECT_EQ(url_is_blocked("http://track.example/p"), 1);
    EXPECT_EQ(url_is_blocked("http://h/a.png"), 0);
    free_block_list();
    EXPECT_EQ(url_is_blocked("http://h/a.gif"), 0);
}

TEST(BlockListTest, WildcardPartSearch) {
    EXPECT_EQ(match_wildcard_part("xxabab", 0, "ab"), 2);
    EXPECT_EQ(match_wildcard_part("xxabab", 3, "ab"), 4);
    EXPECT_EQ(match_wildcard_part("xxabab", 5, "ab"), -1);
    EXPECT_EQ(match_wildcard_part("abc", 0, "?c"), 1);
    EXPECT_EQ(match_wildcard_part("abc", 3, ""), 3);
    EXPECT_EQ(match_wildcard_part("abc", 4, ""), -1);
}

} // namespace
} // namespace norvo
