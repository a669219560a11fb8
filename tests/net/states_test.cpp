// Connection states: the table, errno conversion and the texts, with interned system texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "core/texts.h"
#include "net/states.h"

namespace norvo {
namespace {

// Counts up to the row without a text. The 55 rows take indexes 0 to 54, so index 55 is the end
// mark with code 0. A row added or moved shifts the indexes checked here.
TEST(States, TableHasItsRowsInOrder) {
    int rows = 0;
    while (state_table[rows].text) ++rows;
    EXPECT_EQ(rows, 55);
    EXPECT_EQ(state_table[0].code, 0);
    EXPECT_EQ(state_table[11].code, state_ok);
    EXPECT_EQ(state_table[54].code, -2000000700);
    EXPECT_EQ(state_table[55].code, 0);
}

// An errno becomes its negative. Values from 2000000000 to 2000000900 would land among the
// program's own state codes, so they turn into -2000000800, as do 0 and negative input.
TEST(States, FromErrno) {
    const struct {
        int error, code;
    } cases[] = {
        {ENOENT, -ENOENT},         {1, -1},
        {0, -2000000800},          {-5, -2000000800},
        {1999999999, -1999999999}, {2000000000, -2000000800},
        {2000000900, -2000000800}, {2000000901, -2000000901},
        {INT_MAX, -INT_MAX},
    };
    for (const auto &c : cases) EXPECT_EQ(state_from_errno(c.error), c.code) << c.error;
}

TEST(States, Texts) {
    const struct {
        int code;
        const char *text;
    } cases[] = {
        {0, "Waiting in queue"},
        {10, "Transferring"},
        {11, "Unknown error"},
        {state_ok, "OK"},
        {-2000000009, "Bad URL syntax"},
        {-2000000101, "HTTP 100 (\?\?\?)"},
        {-2000000401, "This version of Norvo does not contain SSL/TLS support"},
        {-2000000019, "No proxy for this connection and connections without proxies are disabled"},
        {-2000000700, "Waiting for redirect confirmation"},
        {-2000000800, "Unknown error"},
        {-2000000900, "Unknown error"},
        {-2000000020, "Unknown error"},
    };
    for (const auto &c : cases) {
        text_id text = state_text(c.code, nullptr);
        EXPECT_GE(text_number(text), 0) << c.code << ": a text of the table, translated when shown";
        EXPECT_STREQ(english_text(text), c.text) << c.code;
    }
}

TEST(States, SystemTextsAreInterned) {
    const char *a = state_text(-ENOENT, nullptr);
    EXPECT_STREQ(a, std::strerror(ENOENT));
    // The same pointer must come back, even after another error's text has been asked for in
    // between; a plain strerror result may be overwritten by the next call.
    EXPECT_EQ(state_text(-ENOENT, nullptr), a);
    const char *b = state_text(-EACCES, nullptr);
    EXPECT_STREQ(b, std::strerror(EACCES));
    EXPECT_NE(a, b);
    EXPECT_EQ(state_text(-ENOENT, nullptr), a);
    // The lowest int has no errno of its own; it must not overflow on the way.
    EXPECT_NE(state_text(INT_MIN, nullptr), nullptr);
    // From here on a and b point to released memory, so the text is compared by content.
    free_error_texts();
    EXPECT_STREQ(state_text(-ENOENT, nullptr), std::strerror(ENOENT));
    free_error_texts();
}

} // namespace
} // namespace norvo
