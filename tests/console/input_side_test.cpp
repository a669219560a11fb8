// The input side: the decoder as a table, the escape time-out on the clock hook, bracketed paste,
// the start record's layout and the pipe's output queue.
#include "console/input_side.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/dos_console.h"
#include "console/vpipe.h"
#include "core/event_loop.h"
#include "core/os.h"
#include "platform/pc_console.h"

namespace norvo {
namespace {

using event_list = std::vector<std::vector<int>>;
constexpr int wait = -1;

std::uint64_t fake_now = 0;
std::uint64_t fake_clock() {
    return fake_now;
}

struct InputSide : testing::Test {
    static inline event_list sent;
    input_side side{};
    int keyboard[2] = {-1, -1};

    void SetUp() override {
        unsetenv("TERM");
        reset_console_device_for_tests();
        reset_dos_console_for_tests();
        fake_now = 5000;
        set_interval_clock_hook(fake_clock);
        reset_event_loop_for_tests();
        sent.clear();
        last_mouse_button = -1;
        ASSERT_EQ(c_pipe(keyboard), 0);
        side.keyboard_fd = keyboard[0];
        side.send = [](input_side *, const void *bytes, int length) {
            const auto *e = static_cast<const input_event *>(bytes);
            for (int i = 0; i < length / 16; ++i) sent.push_back({e[i].kind, e[i].x, e[i].y, e[i].b});
        };
        current_input_side = &side;
    }
    void TearDown() override {
        current_input_side = nullptr;
        reset_event_loop_for_tests();
        set_interval_clock_hook(nullptr);
        vpipe_close(keyboard[0]);
        if (keyboard[1] >= 0) vpipe_close(keyboard[1]);
    }
    // Decodes one event from the bytes: what was sent, and the bytes consumed (wait: consumed
    // nothing and started the escape timer).
    int decode(const std::string &bytes) {
        std::memcpy(side.bytes, bytes.data(), bytes.size());
        side.count = static_cast<int>(bytes.size());
        side.escape_timer = nullptr;
        reset_event_loop_for_tests();
        int consumed = decode_input_bytes(&side);
        if (consumed == 0 && side.escape_timer) return wait;
        return consumed;
    }
    void type(const std::string &bytes) {
        ASSERT_EQ(vpipe_write(keyboard[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        read_console_input(&side);
    }
};

TEST_F(InputSide, DecoderTable) {
    const struct {
        const char *term;
        std::string bytes;
        event_list events;
        int consumed;
    } cases[] = {
        {nullptr, "a", {{1, 'a', 0, 0}}, 1},
        {nullptr, "\xe9", {{1, 0xE9, 0, 0}}, 1},
        {nullptr, "\x03", {{1, -512, 0, 0}}, 1},
        {nullptr, "\x01", {{1, 'A', 2, 0}}, 1},
        {nullptr, "\r", {{1, -256, 0, 0}}, 1},
        {nullptr, "\n", {{1, -256, 0, 0}}, 1},
        {nullptr, "\t", {{1, -258, 0, 0}}, 1},
        {nullptr, "\x08", {{1, -257, 0, 0}}, 1},
        {nullptr, "\x7f", {{1, -257, 0, 0}}, 1},
        {"interix", "\x7f", {{1, -265, 0, 0}}, 1},
        {nullptr, std::string("\0;", 2), {{1, -288, 0, 0}}, 2},    // F1
        {nullptr, std::string("\0?", 2), {{1, -292, 0, 0}}, 2},    // F5
        {nullptr, std::string("\0\x8d", 2), {{1, -262, 2, 0}}, 2}, // Ctrl+Up
        {nullptr, std::string("\0T", 2), {{1, -288, 1, 0}}, 2},    // Shift+F1
        {nullptr, std::string("\0-", 2), {{1, 'X', 4, 0}}, 2},     // Alt+X
        {nullptr, std::string("\0\x02", 2), {{1, ' ', 2, 0}}, 2},  // Ctrl+Space
        {nullptr, std::string("\0\x0f", 2), {{1, -258, 1, 0}}, 2}, // Shift+Tab
        {nullptr, std::string("\0\xff", 2), {}, 2},                // no such row
        {nullptr, std::string("\0", 1), {}, wait},
        {nullptr, "\033", {}, wait},
        {nullptr, "\033x", {{1, 'x', 4, 0}}, 2},
        {nullptr, "\033\x01", {{1, 'A', 6, 0}}, 2},
        {nullptr, "\033\033", {{1, -259, 0, 0}}, 2},
        {nullptr, "\033\033[", {{1, -259, 0, 0}}, 1},
        {nullptr, "\033\x7f", {{1, -265, 0, 0}}, 2},
        {nullptr, "\033[A", {{1, -262, 0, 0}}, 3},
        {nullptr, "\033OD", {{1, -260, 0, 0}}, 3},
        {nullptr, "\033[H", {{1, -266, 0, 0}}, 3},
        {nullptr, "\033[4~", {{1, -267, 0, 0}}, 4},
        {nullptr, "\033[3~", {{1, -265, 0, 0}}, 4},
        {nullptr, "\033[17~", {{1, -293, 0, 0}}, 5},
        {nullptr, "\033[24~", {{1, -299, 0, 0}}, 5},
        {nullptr, "\033[11~", {}, 5},
        {nullptr, "\033OP", {{1, -288, 0, 0}}, 3},
        {"ibm", "\033[P", {{1, -265, 0, 0}}, 3},
        {nullptr, "\033[[A", {{1, -288, 0, 0}}, 4},
        {nullptr, "\033[[L", {{1, -299, 0, 0}}, 4},
        {nullptr, "\033[[", {}, 3},
        {nullptr, "\033[[x", {}, wait},
        {nullptr, "\033[13q", {{1, -288, 1, 0}}, 5}, // (13 - 1) div 12 = 1: Shift
        {nullptr, "\033[146q", {{1, -267, 0, 0}}, 6},
        {nullptr, "\033[249z", {{1, -265, 0, 0}}, 6},
        {"interix", "\033[S", {{1, -268, 0, 0}}, 3},
        {"interix", "\033F1", {{1, -288, 0, 0}}, 3},
        {"interix", "\033FD", {{1, -288, 1, 0}}, 3},
        {"interix", "\033Fa", {{1, -299, 4, 0}}, 3},
        {"interix", "\033Fz", {{1, -299, 3, 0}}, 3},
        {"interix", "\033F#", {{1, 'F', 4, 0}}, 2},
        {"interix", "\033F", {}, wait},
        {nullptr, "\033[1", {}, wait},
        {nullptr, "\033[", {}, wait},
        {nullptr, "\033[1;5A", {}, 6}, // parameters it does not know: consumed whole
        {nullptr, "\033[?25h", {}, 6},
        {nullptr, "\033[1;5", {}, wait},
        {nullptr, "\033[R", {{5, 80, 25, 0}}, 3},
        {nullptr, "\033[<0;11;6M", {{2, 10, 5, 0}}, 10},
        {nullptr, "\033[<2;11;6m", {{2, 10, 5, 0x12}}, 10},
        {nullptr, "\033[<32;12;6M", {{2, 11, 5, 0x20}}, 11},
        {nullptr, "\033[<64;1;1M", {{2, 0, 0, 8}}, 10},
        {nullptr, "\033[<67;1;1M", {{2, 0, 0, 13}}, 10},
        {nullptr, "\033[<0;11;6", {}, wait},
        {nullptr, "\033[<0;x", {}, 6},              // a byte that does not fit ends the report
        {nullptr, "\033[<5;1;1M", {}, 9},           // not a button
        {nullptr, "\033[<0;0;1M", {}, 9},           // column 0 is off screen
        {nullptr, "\033[<1234567890;1;1M", {}, 13}, // a field that runs too long
        {nullptr, "\033[M !!", {{2, 0, 0, 0}}, 6},
        {nullptr, "\033[M !", {}, wait},
        {nullptr, "\033[5M !!!!", {{2, 0, 0, 0x20}}, 9}, // the mask did not change: a drag
        {nullptr, "\033[5M!!!!!", {{2, 0, 0, 0}}, 9},    // the left bit changed: left press
    };
    for (const auto &c : cases) {
        if (c.term)
            setenv("TERM", c.term, 1);
        else
            unsetenv("TERM");
        sent.clear();
        last_mouse_button = -1;
        side.flags = 0;
        int consumed = decode(c.bytes);
        EXPECT_EQ(consumed, c.consumed)
            << testing::PrintToString(c.bytes) << " TERM=" << (c.term ? c.term : "");
        EXPECT_EQ(sent, c.events) << testing::PrintToString(c.bytes) << " TERM=" << (c.term ? c.term : "");
    }
}

TEST_F(InputSide, MouseReleaseUsesTheLastButton) {
    decode("\033[<2;3;3M");
    decode("\033[M#$$"); // X10 release
    decode("\033[M#$$"); // none pressed now: nothing
    decode("\033[<128;1;1M");
    decode("\033[<128;1;1M"); // the extra button again: its release
    EXPECT_EQ(sent, (event_list{{2, 2, 2, 2}, {2, 3, 3, 0x12}, {2, 0, 0, 3}, {2, 0, 0, 0x13}}));
}

TEST_F(InputSide, LoneEscapeAfter200Milliseconds) {
    type("\033");
    EXPECT_TRUE(sent.empty());
    fake_now += 199;
    run_due_timers();
    EXPECT_TRUE(sent.empty());
    fake_now += 1;
    run_due_timers();
    EXPECT_EQ(sent, (event_list{{1, -259, 0, 0}}));
    EXPECT_EQ(side.count, 0);
}

TEST_F(InputSide, EscapeThenKeyWithinTheTimeIsAlt) {
    type("\033");
    fake_now += 100;
    type("x");
    fake_now += 500;
    run_due_timers();
    EXPECT_EQ(sent, (event_list{{1, 'x', 4, 0}}));
}

TEST_F(InputSide, TimeOutDropsTheCutOffSequence) {
    type("\033[12");
    fake_now += 200;
    run_due_timers();
    // Escape, and the drop ends at the end of the buffer: only the ESC goes.
    EXPECT_EQ(sent, (event_list{{1, -259, 0, 0}, {1, '[', 0, 0}, {1, '1', 0, 0}, {1, '2', 0, 0}}));
    sent.clear();
    type(std::string("\0", 1));
    fake_now += 200;
    run_due_timers();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(side.count, 0);
}

TEST_F(InputSide, BracketedPasteMarksKeys) {
    type("\033[200~a\r\033[201~b");
    EXPECT_EQ(sent, (event_list{{1, 'a', 8, 0}, {1, -256, 8, 0}, {1, 'b', 0, 0}}));
}

// A paste start whose end never comes must not leave every later key pasted: a second without bytes,
// or a lone ESC, ends paste mode.
TEST_F(InputSide, PasteWithoutItsEndEndsAfterASecondOrALoneEscape) {
    type("\033[200~q");
    fake_now += 900;
    run_due_timers();
    type("w");
    fake_now += 999;
    run_due_timers();
    EXPECT_EQ(sent, (event_list{{1, 'q', 8, 0}, {1, 'w', 8, 0}})) << "bytes within a second stay pasted";
    fake_now += 1;
    run_due_timers();
    type("q");
    EXPECT_EQ(sent.back(), (std::vector<int>{1, 'q', 0, 0}));

    sent.clear();
    type("\033[200~a\033");
    fake_now += 200;
    run_due_timers();
    type("x");
    EXPECT_EQ(sent, (event_list{{1, 'a', 8, 0}, {1, -259, 0, 0}, {1, 'x', 0, 0}}));
    EXPECT_FALSE(side.escape_timer) << "nothing waits once paste mode is over";
}

TEST_F(InputSide, EndOfInputSendsClose) {
    vpipe_close(keyboard[1]);
    keyboard[1] = -1;
    read_console_input(&side);
    EXPECT_EQ(sent, (event_list{{6, 0, 0, 0}}));
    EXPECT_EQ(get_handler(keyboard[0], 0), nullptr);
}

struct OpenedInputSide : testing::Test {
    int keyboard[2], screen[2], pipe_fds[2];
    std::string pipe_bytes, screen_bytes;

    void SetUp() override {
        reset_console_device_for_tests();
        reset_dos_console_for_tests();
        reset_event_loop_for_tests();
        setenv("TERM", ("xterm-" + std::string(34, 'z')).c_str(), 1); // 40 bytes
        ASSERT_EQ(c_pipe(keyboard), 0);
        ASSERT_EQ(c_pipe(screen), 0);
        ASSERT_EQ(c_pipe(pipe_fds), 0);
        open_input_side(keyboard[0], screen[1], screen[1], pipe_fds[1], 0, "xyz", 3);
    }
    void TearDown() override {
        free_input_side();
        reset_event_loop_for_tests();
        unsetenv("TERM");
        for (int fd : {keyboard[0], keyboard[1], screen[0], screen[1], pipe_fds[0], pipe_fds[1]})
            if (is_vpipe(fd)) vpipe_close(fd);
    }
    // Reads the pipe, letting the input side's write handler move its queue along.
    void drain() {
        char buffer[512];
        for (int round = 0; round < 100; ++round) {
            ssize_t n = vpipe_read(pipe_fds[0], buffer, sizeof buffer);
            if (n > 0) pipe_bytes.append(buffer, static_cast<std::size_t>(n));
            event_function flush = get_handler(pipe_fds[1], 1);
            if (!flush && n <= 0) break;
            if (flush) flush(get_handler_data(pipe_fds[1]));
        }
        ssize_t n;
        while ((n = vpipe_read(screen[0], buffer, sizeof buffer)) > 0)
            screen_bytes.append(buffer, static_cast<std::size_t>(n));
    }
    static std::int32_t le32(const std::string &s, int at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(s[static_cast<std::size_t>(at + i)]);
        return static_cast<std::int32_t>(v);
    }
};

TEST_F(OpenedInputSide, StartRecordLayout) {
    drain();
    ASSERT_EQ(pipe_bytes.size(), static_cast<std::size_t>(start_record_payload_offset + 3));
    input_event start;
    std::memcpy(&start, pipe_bytes.data(), 16);
    EXPECT_EQ(start.kind, 0);
    EXPECT_EQ(start.x, 80);
    EXPECT_EQ(start.y, 25);
    EXPECT_EQ(start.b, 0);
    EXPECT_EQ(pipe_bytes.substr(16, 32), "xterm-" + std::string(26, 'z')) << "cut to 32 bytes, no terminator";
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string field = pipe_bytes.substr(48, 4096);
    EXPECT_EQ(field.substr(0, std::strlen(cwd)), cwd);
    EXPECT_EQ(field.find_first_not_of('\0', std::strlen(cwd)), std::string::npos);
    EXPECT_EQ(le32(pipe_bytes, 4144), 0);
    EXPECT_EQ(le32(pipe_bytes, 4148), 0);
    EXPECT_EQ(le32(pipe_bytes, 4152), 3);
    EXPECT_EQ(pipe_bytes.substr(4156), "xyz");
    EXPECT_EQ(screen_bytes, "\033[?1049h\033)0\0337");
}

TEST_F(OpenedInputSide, EventsFollowInOrderAndCloseLeavesScreenMode) {
    drain();
    pipe_bytes.clear();
    send_interrupt_key();
    send_resize_event(90, 30);
    drain();
    ASSERT_EQ(pipe_bytes.size(), 32u);
    input_event e[2];
    std::memcpy(e, pipe_bytes.data(), 32);
    EXPECT_EQ(e[0].x, -512);
    EXPECT_EQ(e[1].kind, 5);
    EXPECT_EQ(e[1].x, 90);
    screen_bytes.clear();
    free_input_side();
    EXPECT_EQ(current_input_side, nullptr);
    drain();
    EXPECT_EQ(screen_bytes, "\033[2J\0338\r \b\033[?1049l");
}

TEST_F(OpenedInputSide, SuspendAndResume) {
    drain();
    pipe_bytes.clear();
    EXPECT_EQ(suspend_input_side(0), 0);
    EXPECT_TRUE(input_side_suspended());
    EXPECT_EQ(get_handler(keyboard[0], 0), nullptr);
    EXPECT_EQ(resume_input_side(1), -2);
    EXPECT_EQ(resume_input_side(0), 0);
    EXPECT_FALSE(input_side_suspended());
    EXPECT_NE(get_handler(keyboard[0], 0), nullptr);
    drain();
    ASSERT_EQ(pipe_bytes.size(), 16u);
    EXPECT_EQ(pipe_bytes[0], 5);
}

TEST_F(OpenedInputSide, TerminalRequestsAndTermNames) {
    drain();
    pipe_bytes.clear();
    const unsigned char title[] = "\x01Title";
    apply_terminal_request(title, 6); // ignored
    const unsigned char size[] = "\x02"
                                 "100,40";
    apply_terminal_request(size, 7);
    const unsigned char broken[] = "\x02"
                                   "100";
    apply_terminal_request(broken, 4);
    drain();
    ASSERT_EQ(pipe_bytes.size(), 16u) << "one resize event, with the console's size";
    input_event e;
    std::memcpy(&e, pipe_bytes.data(), 16);
    EXPECT_EQ(e.kind, 5);
    EXPECT_EQ(e.x, 80);
    EXPECT_EQ(e.y, 25);
    const struct {
        const char *term;
        bool xterm, interix;
    } names[] = {{"xterm-256color", true, false}, {"XTerm", true, false},   {"xter", false, false},
                 {"interix", false, true},        {"screen", false, false}, {"", false, false}};
    for (const auto &n : names) {
        setenv("TERM", n.term, 1);
        EXPECT_EQ(term_is_xterm(), n.xterm) << n.term;
        EXPECT_EQ(term_is_interix(), n.interix) << n.term;
    }
}

TEST_F(OpenedInputSide, PipeWithoutReaderAbortsTheInputSide) {
    drain();
    vpipe_close(pipe_fds[0]);
    terminate_flag = 0;
    send_interrupt_key();
    run_deferred_calls();
    EXPECT_EQ(terminate_flag, 1);
    EXPECT_EQ(current_input_side, nullptr);
    terminate_flag = 0;
}

} // namespace
} // namespace norvo
