// The painter into video memory, the BIOS keyboard read, and the mouse polled into events.
#include "console/dos_console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/memory.h"
#include "core/os.h"
#include "platform/pc_console.h"
#include "platform/pc_mouse.h"

namespace norvo {
namespace {

// Milliseconds reported to the mouse code through the clock hook. Time stands still unless a test
// moves it, so adding 301 steps past the 300 ms settling period without any real waiting.
std::uint64_t fake_now = 0;
std::uint64_t fake_clock() {
    return fake_now;
}

// The write in SetUp is what turns the painter on: until that init string arrives, output goes to
// standard output instead of into the cells.
struct Painter : testing::Test {
    void SetUp() override {
        reset_console_device_for_tests();
        reset_dos_console_for_tests();
        paint("\033)0\0337");
    }
    void TearDown() override { reset_dos_console_for_tests(); }
    // The full length must come back even when text is clipped or a sequence is ignored.
    static void paint(const std::string &s) {
        EXPECT_EQ(paint_console_write(s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    // Rows and columns count from 0 here but from 1 in the escape sequences, so ESC[12;40H
    // addresses cell(11, 39).
    static const video_cell &cell(int row, int column) { return *video_cell_at(row, column); }
};

TEST(PainterInactive, WritesGoToStandardOutputUnchanged) {
    reset_console_device_for_tests();
    reset_dos_console_for_tests();
    // Standard output is pointed at a pipe to catch the bytes. Both copies of the write end are
    // closed before the read, which expects 11 + 3 = 14 bytes; the zeroed buffer ends the string.
    int saved = dup(1), p[2];
    ASSERT_EQ(pipe(p), 0);
    dup2(p[1], 1);
    EXPECT_EQ(paint_console_write("plain text\n", 11), 11);
    EXPECT_EQ(paint_console_write("\033)0", 3), 3); // shorter than the init string
    dup2(saved, 1);
    close(saved);
    close(p[1]);
    char got[64] = {};
    EXPECT_EQ(read(p[0], got, sizeof got), 14);
    EXPECT_STREQ(got, "plain text\n\033)0");
    close(p[0]);
}

TEST_F(Painter, ColoursAndAttributes) {
    paint("\033[1;31;44mA");
    EXPECT_EQ(cell(0, 0).ch, 'A');
    EXPECT_EQ(cell(0, 0).attribute, 0x1C); // bright red (PC 4) on blue (PC 1)
    paint("\033[mB");
    EXPECT_EQ(cell(0, 1).attribute, 0x1C) << "ESC[m changes nothing";
    paint("\033[0mC");
    EXPECT_EQ(cell(0, 2).attribute, 0x07);
    paint("\033[7mD");
    EXPECT_EQ(cell(0, 3).attribute, 0x70);
    // Green is 2 and bold adds 8, giving 0x0A. The later 45 replaces just the background, so the
    // bright green stays and the result is 0x5A.
    paint("\033[0;32;1mE\033[45mF");
    EXPECT_EQ(cell(0, 4).attribute, 0x0A);
    EXPECT_EQ(cell(0, 5).attribute, 0x5A); // magenta is PC 5 too
}

TEST_F(Painter, CursorPositionsAndControls) {
    paint("\033[12;40Hx");
    EXPECT_EQ(cell(11, 39).ch, 'x');
    // The second carriage return puts w over y, and the bell neither draws nor moves the cursor,
    // which therefore rests in column 1.
    paint("\r\nyz\rw\007");
    EXPECT_EQ(cell(12, 0).ch, 'w');
    EXPECT_EQ(cell(12, 1).ch, 'z');
    int row, column;
    video_cursor(&row, &column);
    EXPECT_EQ(row, 12);
    EXPECT_EQ(column, 1);
    paint("\033[5Hq\033[2;2;2Hr"); // not two numbers: nothing
    EXPECT_EQ(cell(12, 1).ch, 'q');
    EXPECT_EQ(cell(12, 2).ch, 'r');
    paint("\033[2J");
    EXPECT_EQ(cell(11, 39).ch, ' ');
}

TEST_F(Painter, OffScreenWritesAreClipped) {
    // The first text lies below the screen and is dropped. In the second, a and b fill the last
    // two columns and the rest is cut off rather than wrapped to the next row.
    paint("\033[30;1Hlost\033[1;79Habcdef");
    EXPECT_EQ(cell(0, 78).ch, 'a');
    EXPECT_EQ(cell(0, 79).ch, 'b');
    EXPECT_EQ(cell(1, 0).ch, ' ');
    paint("\033[0;0Hneg\033[25;1H");
    // The line feeds run past the bottom without scrolling, so "below" is not drawn either. The
    // search for 'l' covers it as well as "lost", while the reported cursor stays on the last row.
    for (int i = 0; i < 40; ++i) paint("\n");
    paint("below");
    for (int r = 0; r < video_rows(); ++r)
        for (int c = 0; c < video_columns(); ++c) ASSERT_NE(cell(r, c).ch, 'l') << r << "," << c;
    int row, column;
    video_cursor(&row, &column);
    EXPECT_EQ(row, video_rows() - 1);
}

TEST_F(Painter, IncompleteSequenceIsLost) {
    // No parser state survives between writes: the unfinished sequence is discarded, so neither
    // bold nor red takes effect and the next write begins as plain text.
    paint("\033[5;5Ha\033[1;3");
    paint("1mB");
    EXPECT_EQ(cell(4, 4).ch, 'a');
    EXPECT_EQ(cell(4, 5).ch, '1') << "the rest starts a text run";
    EXPECT_EQ(cell(4, 5).attribute, 0x07);
}

TEST_F(Painter, FrameFlagAndLeaving) {
    paint("\033[11m\xc4\033[10m-");
    EXPECT_EQ(cell(0, 0).frame, 1);
    EXPECT_EQ(cell(0, 1).frame, 0);
    paint("\033[2J\0338\r \b");
    EXPECT_EQ(cell(0, 0).ch, ' ');
    int row, column;
    video_cursor(&row, &column);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 0);
    EXPECT_FALSE(video_cell_at(0, 0)->ch == '\r');
}

TEST(ConsoleKeyboard, ExtendedKeyOneByteAtATime) {
    reset_console_device_for_tests();
    reset_dos_console_for_tests();
    const unsigned char f1[] = {27, 'O', 'P', 'a'};
    feed_console_input(f1, 4);
    unsigned char b[2];
    // F1 arrives as ESC O P and is read as two bytes, 0 and then 59. With room for one byte, the
    // second must be kept for the next call.
    EXPECT_EQ(read_console_keys(b, 1), 1);
    EXPECT_EQ(b[0], 0);
    EXPECT_TRUE(console_key_ready());
    EXPECT_EQ(read_console_keys(b, 1), 1);
    EXPECT_EQ(b[0], 59);
    EXPECT_EQ(read_console_keys(b, 2), 1);
    EXPECT_EQ(b[0], 'a');
    EXPECT_EQ(read_console_keys(b, 0), 0);
    // Cleared first so that EAGAIN can come from this read alone. Having no input is an error
    // return, unlike the zero-length request above, which returns 0.
    errno = 0;
    EXPECT_EQ(read_console_keys(b, 2), -1);
    EXPECT_EQ(errno, EAGAIN);
    feed_console_input(f1, 3);
    EXPECT_EQ(read_console_keys(b, 2), 2);
    EXPECT_EQ(b[1], 59);
}

struct Mouse : testing::Test {
    // Static because deliver is passed as a plain function without the fixture; SetUp must clear
    // it, since it outlives each test.
    static inline std::vector<input_event> got;
    void SetUp() override {
        reset_console_device_for_tests();
        reset_dos_console_for_tests();
        got.clear();
        fake_now = 1000;
        // Installed before attaching, so settling is timed by the fake clock.
        set_interval_clock_hook(fake_clock);
        int buttons;
        mouse_driver_reset(&buttons);
        ASSERT_NE(mouse_attach(nullptr, deliver, nullptr), 0);
    }
    void TearDown() override {
        mouse_detach();
        set_interval_clock_hook(nullptr);
        reset_dos_console_for_tests();
    }
    static void deliver(void *, const input_event *events, int bytes) {
        // The callback receives a size in bytes, not a number of events.
        got.insert(got.end(), events, events + bytes / static_cast<int>(sizeof(input_event)));
    }
    // Polls, delivers and empties the list, so each call returns just what is new, as {kind, x, y,
    // b}. In b the low bits give the button, 0x10 marks a release, 0x20 a drag, and 8 is the
    // wheel.
    static std::vector<std::vector<int>> events() {
        poll_mouse();
        deliver_mouse_events();
        std::vector<std::vector<int>> r;
        for (const auto &e : got) r.push_back({e.kind, e.x, e.y, e.b});
        got.clear();
        return r;
    }
};

TEST_F(Mouse, SettlingDropsOtherButtonsThenClicks) {
    mouse_driver_report(2, 4, 2, false); // right press within 300 ms
    mouse_driver_report(2, 4, 2, true);
    // This poll also uses up the early click, which does not reappear once the period is over.
    EXPECT_TRUE(events().empty());
    fake_now += 301;
    mouse_driver_report(2, 4, 2, false);
    mouse_driver_report(2, 4, 2, true);
    EXPECT_EQ(events(), (std::vector<std::vector<int>>{{2, 4, 2, 2}, {2, 4, 2, 0x12}}));
    mouse_driver_report(1, 7, 3, false); // middle
    EXPECT_EQ(events(), (std::vector<std::vector<int>>{{2, 7, 3, 1}}));
    mouse_driver_report(1, 7, 3, true);
    EXPECT_EQ(events(), (std::vector<std::vector<int>>{{2, 7, 3, 0x11}}));
}

TEST_F(Mouse, DragsBetweenPollsBecomeOneEvent) {
    fake_now += 301;
    mouse_driver_report(0, 1, 1, false);
    EXPECT_EQ(events(), (std::vector<std::vector<int>>{{2, 1, 1, 0}}));
    // Each poll replaces the drag still waiting for delivery, so x = 2, 3, 4 and 5 leave one event
    // at 5.
    for (int x = 2; x < 6; ++x) {
        mouse_driver_report(32, x, 1, false);
        poll_mouse();
    }
    EXPECT_EQ(events(), (std::vector<std::vector<int>>{{2, 5, 1, 0x20}}));
    mouse_driver_report(35, 9, 9, false); // moves without a button give nothing
    mouse_driver_report(0, 9, 9, true);
    EXPECT_EQ(events(), (std::vector<std::vector<int>>{{2, 9, 9, 0x10}}));
    mouse_driver_report(35, 3, 3, false);
    EXPECT_TRUE(events().empty());
}

// The order press, release, press survives, but the first press is reported at 2,2 and its own
// position 1,1 is lost; the release keeps 1,1.
TEST_F(Mouse, PressReleasePressBetweenPolls) {
    fake_now += 301;
    mouse_driver_report(0, 1, 1, false);
    mouse_driver_report(0, 1, 1, true);
    mouse_driver_report(0, 2, 2, false);
    // The driver counts presses with the position of the last one.
    EXPECT_EQ(events(), (std::vector<std::vector<int>>{{2, 2, 2, 0}, {2, 1, 1, 0x10}, {2, 2, 2, 0}}));
}

TEST_F(Mouse, WheelAndDetach) {
    fake_now += 301;
    mouse_driver_report(64, 3, 4, false);
    EXPECT_EQ(events(), (std::vector<std::vector<int>>{{2, 3, 4, 8}}));
    mouse_driver_report(0, 1, 1, false);
    poll_mouse();
    // The press already polled is discarded with the detach. TearDown detaches again, so a second
    // call has to be harmless.
    mouse_detach();
    EXPECT_EQ(deliver_mouse_events(), 0);
}

TEST(DosQueries, LinuxAnswers) {
    EXPECT_EQ(language_from_country(), -1);
    EXPECT_EQ(charset_from_code_page(), 0); // LANG=C: 7-bit ASCII
    EXPECT_EQ(has_mono_adapter(), 0);
    unsigned char *buffer;
    int length;
    gather_memory_entropy(&buffer, &length);
    EXPECT_EQ(length, 65536);
    int nonzero = 0;
    for (int i = 0; i < length; ++i) nonzero += buffer[i] != 0;
    // Evenly spread bytes would include about 65536 / 256 = 256 zeros, so the limit leaves a wide
    // margin. The buffer belongs to the caller, who frees it.
    EXPECT_GT(nonzero, 60000);
    mem_free(buffer);
}

TEST(CtrlBreak, EndsTheProgramOnce) {
    // The block runs in a child process, so neither the exit nor the noted break affects the other
    // tests. The message is a regular expression, hence the escaped plus.
    EXPECT_EXIT(
        {
            note_ctrl_break(2);
            poll_break_flag();
        },
        testing::ExitedWithCode(4), "Exiting on Ctrl\\+Break");
}

} // namespace
} // namespace norvo
