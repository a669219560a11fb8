// The index behind the configuration readers' lookups: every record added is found again through any
// number of collisions and growths, and only by a key that matches.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/hash_index.h"

namespace norvo {
namespace {

bool same_text(const void *record, const void *key) {
    return *static_cast<const std::string *>(record) == static_cast<const char *>(key);
}

TEST(HashIndex, FindsEveryRecordThroughCollisionsAndGrowth) {
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) names.push_back("name" + std::to_string(i));
    hash_index index = {};
    EXPECT_EQ(find_in_hash_index(&index, 1, same_text, "name1"), nullptr) << "an empty index";
    // Every fourth record shares one hash, so that probing goes past records that do not match.
    auto hash_of = [](int i, const std::string &name) { return i % 4 ? hash_text(name.c_str()) : 7u; };
    for (int i = 0; i < 1000; ++i) add_to_hash_index(&index, hash_of(i, names[i]), &names[i]);
    EXPECT_EQ(index.count, 1000);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(find_in_hash_index(&index, hash_of(i, names[i]), same_text, names[i].c_str()), &names[i]);
    EXPECT_EQ(find_in_hash_index(&index, hash_text("name1000"), same_text, "name1000"), nullptr);
    EXPECT_EQ(find_in_hash_index(&index, 7u, same_text, "name1"), nullptr) << "same hash, other key";
    clear_hash_index(&index);
    EXPECT_EQ(index.capacity, 0);
    EXPECT_EQ(find_in_hash_index(&index, hash_text("name1"), same_text, "name1"), nullptr);
}

TEST(HashIndex, TextHashesFoldCaseOnlyWhenAskedAndSeparateFields) {
    EXPECT_EQ(hash_text("XTerm", true), hash_text("xterm", true));
    EXPECT_NE(hash_text("XTerm"), hash_text("xterm"));
    EXPECT_NE(hash_text("c", false, hash_text("ab")), hash_text("bc", false, hash_text("a")));
    EXPECT_NE(hash_number(10, 1), hash_number(11, 1));
}

} // namespace
} // namespace norvo
