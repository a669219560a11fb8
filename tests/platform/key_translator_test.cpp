// The key translator: terminal input to BIOS key codes and mouse reports.
#include "platform/key_translator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvo {
namespace {

constexpr int ext = 256;
constexpr int cp437 = 20;

struct recorded {
    std::vector<int> keys;
    std::vector<std::vector<int>> mice; // {button, column, row, release}
};

translator_sink sink_for(recorded &r) {
    return {
        .key = [](void *d, int code) { static_cast<recorded *>(d)->keys.push_back(code); },
        .mouse =
            [](void *d, int button, int column, int row, bool release) {
                static_cast<recorded *>(d)->mice.push_back({button, column, row, release ? 1 : 0});
            },
        .data = &r,
    };
}

recorded translate(const std::string &bytes, int codepage = 0) {
    key_translator t;
    reset_key_translator(t, codepage);
    recorded r;
    translate_tty_bytes(t, reinterpret_cast<const unsigned char *>(bytes.data()),
                        static_cast<int>(bytes.size()), 0, sink_for(r));
    return r;
}

TEST(KeyTranslator, SequencesBecomeBiosCodes) {
    const struct {
        std::string input;
        std::vector<int> codes;
    } cases[] = {
        {"\033OP", {ext + 59}},            // F1, SS3
        {"\033[11~", {ext + 59}},          // F1, old xterm
        {"\033[[A", {ext + 59}},           // F1, Linux console
        {"\033[15~", {ext + 63}},          // F5
        {"\033[24~", {ext + 134}},         // F12
        {"\033[1;2P", {ext + 84}},         // Shift+F1
        {"\033[15;5~", {ext + 98}},        // Ctrl+F5
        {"\033[24;3~", {ext + 140}},       // Alt+F12
        {"\033[A", {ext + 72}},            // Up
        {"\033OA", {ext + 72}},            // Up, application mode
        {"\033[1;5A", {ext + 141}},        // Ctrl+Up
        {"\033[1;3D", {ext + 155}},        // Alt+Left
        {"\033[1;2A", {ext + 72}},         // Shift+Up: the PC has no code of its own
        {"\033[1;7A", {ext + 141}},        // Ctrl+Alt+Up: Ctrl wins
        {"\033[H", {ext + 71}},            // Home
        {"\033[4~", {ext + 79}},           // End
        {"\033[3~", {ext + 83}},           // Delete
        {"\033[3;5~", {ext + 147}},        // Ctrl+Delete
        {"\033[5~", {ext + 73}},           // Page Up
        {"\033[6;5~", {ext + 118}},        // Ctrl+Page Down
        {"\033[2~", {ext + 82}},           // Insert
        {"\033[Z", {ext + 15}},            // Shift+Tab
        {"\033x", {ext + 45}},             // Alt+x
        {"\033Q", {ext + 16}},             // Alt+Q
        {"\0335", {ext + 124}},            // Alt+5
        {"\033\r", {ext + 28}},            // Alt+Enter
        {"\033\x7f", {ext + 14}},          // Alt+Backspace
        {"\033!", {27, '!'}},              // Alt with a key the PC has no Alt code for
        {"\x7f", {8}},                     // Backspace
        {"\x08", {8}},                     // Ctrl+H is Backspace too
        {std::string("\0", 1), {ext + 2}}, // Ctrl+Space
        {"\x03", {3}},                     // Ctrl+C (ISIG is off)
        {"\r", {13}},
        {"\t", {9}},
        {"ab", {'a', 'b'}},
        {"\033OM", {13}}, // keypad Enter
        {"\033[200~x\033[201~", {27, '[', '2', '0', '0', '~', 'x', 27, '[', '2', '0', '1', '~'}},
        {"\033[99;99X", {}},             // unknown: consumed whole, dropped
        {"\033[?1;2c", {}},              // a device answer
        {"\033[1;5Qa", {ext + 95, 'a'}}, // Ctrl+F2, then a key
        {"\033[12:3y"
         "b",
         {'b'}},                        // unknown with sub-parameters
        {"\033[1\x01", {1}},            // cut off by a control byte, which is read next
        {"\033\033[A", {27, ext + 72}}, // ESC before a sequence stands alone
    };
    for (const auto &c : cases) {
        recorded r = translate(c.input);
        EXPECT_EQ(r.keys, c.codes) << testing::PrintToString(c.input);
        EXPECT_TRUE(r.mice.empty());
    }
}

TEST(KeyTranslator, Utf8CharactersInTheConsolePage) {
    EXPECT_EQ(translate("\xc3\xa9", cp437).keys, std::vector<int>{0x82}); // e acute
    EXPECT_EQ(translate("\xe2\x94\x80", cp437).keys, std::vector<int>{0xC4});
    EXPECT_TRUE(translate("\xc3\xa9", 0).keys.empty()); // 7-bit ASCII has none: dropped
    EXPECT_TRUE(translate("\xe2\x82\xac", cp437).keys.empty());
    EXPECT_EQ(translate("\033\xc3\xa9", cp437).keys, (std::vector<int>{27, 0x82})); // Alt+e acute
    EXPECT_EQ(translate("\xff"
                        "a",
                        cp437)
                  .keys,
              std::vector<int>{'a'});                                     // invalid byte dropped
    EXPECT_EQ(translate("\xc3(", cp437).keys, std::vector<int>{'('});     // broken sequence
    EXPECT_EQ(translate("\xed\xa0\x80", cp437).keys, std::vector<int>{}); // a surrogate
}

TEST(KeyTranslator, SequencesSplitAcrossReads) {
    key_translator t;
    reset_key_translator(t, 0);
    recorded r;
    const unsigned char first[] = {27, '[', '1'};
    const unsigned char second[] = {'5', '~'};
    translate_tty_bytes(t, first, 3, 100, sink_for(r));
    EXPECT_TRUE(r.keys.empty());
    EXPECT_EQ(translator_deadline(t), 100 + translator_hold_ms);
    translate_tty_bytes(t, second, 2, 110, sink_for(r));
    EXPECT_EQ(r.keys, std::vector<int>{ext + 63});
    EXPECT_EQ(translator_deadline(t), -1);
}

TEST(KeyTranslator, HeldBytesAfterTheTimeout) {
    const struct {
        std::string input;
        std::vector<int> codes;
    } cases[] = {
        {"\033", {27}},        // a lone Escape
        {"\033[", {ext + 26}}, // Alt+[
        {"\033O", {ext + 24}}, // Alt+O
        {"\033[1;5", {}},      // a cut-off sequence is dropped
        {"\xc3", {}},          // a cut-off character too
    };
    for (const auto &c : cases) {
        key_translator t;
        reset_key_translator(t, 0);
        recorded r;
        translate_tty_bytes(t, reinterpret_cast<const unsigned char *>(c.input.data()),
                            static_cast<int>(c.input.size()), 1000, sink_for(r));
        expire_held_bytes(t, 1000 + translator_hold_ms - 1, sink_for(r));
        EXPECT_TRUE(r.keys.empty()) << "too early: " << testing::PrintToString(c.input);
        expire_held_bytes(t, 1000 + translator_hold_ms, sink_for(r));
        EXPECT_EQ(r.keys, c.codes) << testing::PrintToString(c.input);
        EXPECT_EQ(t.count, 0);
    }
}

TEST(KeyTranslator, EndlessSequenceIsDropped) {
    key_translator t;
    reset_key_translator(t, 0);
    recorded r;
    std::string junk = "\033[" + std::string(translator_capacity, '1');
    translate_tty_bytes(t, reinterpret_cast<const unsigned char *>(junk.data()),
                        static_cast<int>(junk.size()), 0, sink_for(r));
    EXPECT_EQ(t.count, 0);
    EXPECT_TRUE(r.keys.empty());
}

TEST(KeyTranslator, MouseReports) {
    const struct {
        std::string input;
        std::vector<int> report; // button, column, row, release
    } cases[] = {
        {"\033[<0;11;6M", {0, 10, 5, 0}}, {"\033[<0;11;6m", {0, 10, 5, 1}},
        {"\033[<2;1;1M", {2, 0, 0, 0}},   {"\033[<32;80;25M", {32, 79, 24, 0}},
        {"\033[<65;3;4M", {65, 2, 3, 0}}, {"\033[M !!", {0, 0, 0, 0}}, // X10: values + 32
        {"\033[M#*+", {3, 9, 10, 1}},                                  // X10 release
    };
    for (const auto &c : cases) {
        recorded r = translate(c.input);
        ASSERT_EQ(r.mice.size(), 1u) << testing::PrintToString(c.input);
        EXPECT_EQ(r.mice[0], c.report) << testing::PrintToString(c.input);
        EXPECT_TRUE(r.keys.empty());
    }
    EXPECT_TRUE(translate("\033[<0;0;6M").mice.empty()); // coordinates are 1-based
    EXPECT_TRUE(translate("\033[<0;5M").mice.empty());
}

TEST(BiosKeyQueue, FirstInFirstOutAndFull) {
    bios_key_queue q{};
    EXPECT_EQ(bios_queue_get(q), -1);
    for (int i = 0; i < bios_queue_capacity + 5; ++i) bios_queue_put(q, i);
    EXPECT_EQ(bios_queue_room(q), 0);
    for (int i = 0; i < bios_queue_capacity; ++i) ASSERT_EQ(bios_queue_get(q), i);
    EXPECT_EQ(bios_queue_get(q), -1);
}

} // namespace
} // namespace norvo
