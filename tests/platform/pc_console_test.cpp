// Video memory and the renderer's differential output.
#include "platform/pc_console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory.h"
#include "core/strings.h"

namespace norvo {
namespace {

struct Renderer : testing::Test {
    void SetUp() override {
        reset_console_device_for_tests();
        set_console_codepage(0);
        video_set_size(4, 2);
        video_clear(video_start_attribute);
        video_set_cursor(0, 0);
        render(); // the first render sends everything
    }
    static std::string render() {
        char *out = str_new();
        int length = 0;
        render_video_changes(&out, &length);
        std::string s(out, static_cast<std::size_t>(length));
        mem_free(out);
        return s;
    }
    static void put(int row, int column, const char *text, unsigned char attribute, bool frame = false) {
        video_write_run(row, column, reinterpret_cast<const unsigned char *>(text),
                        static_cast<int>(std::strlen(text)), attribute, frame);
    }
};

TEST_F(Renderer, FullRepaintThenNothing) {
    invalidate_shown_screen();
    EXPECT_EQ(render(), "\033[1;1H\033[0;37;40m    \033[2;1H    \033[1;1H");
    EXPECT_EQ(render(), "");
}

TEST_F(Renderer, SendsOnlyChangedCellsWithColours) {
    put(1, 1, "AB", 0x1E); // bright yellow (PC 6) on blue (PC 1)
    video_set_cursor(1, 3);
    EXPECT_EQ(render(), "\033[2;2H\033[0;33;44;1mAB\033[2;4H");
    put(0, 3, "C", 0x04); // PC red is ANSI 1
    EXPECT_EQ(render(), "\033[1;4H\033[0;31;40mC\033[2;4H");
}

TEST_F(Renderer, CursorMovedOverUnchangedCellsIsSentAlone) {
    video_set_cursor(1, 2);
    EXPECT_EQ(render(), "\033[2;3H");
    EXPECT_EQ(render(), "");
    video_set_cursor(1, 2); // set again to the same place: nothing to send
    EXPECT_EQ(render(), "");
    put(0, 0, "x", 0x07);
    video_set_cursor(0, 3);
    EXPECT_EQ(render(), "\033[1;1H\033[0;37;40mx\033[1;4H");
}

TEST_F(Renderer, GlyphsInUtf8AndNoControlBytes) {
    set_console_codepage(20); // CP 437
    render();
    put(0, 0, "\xc4", 0x07, true); // a frame cell: box drawing
    put(0, 1, "\x82", 0x07);       // e acute in CP 437
    put(0, 2, "\x03", 0x07);       // a control byte shows its CP 437 glyph
    put(0, 3, "\x01", 0x07);       // the internal no-break space is a blank
    EXPECT_EQ(render(), "\033[1;1H\033[0;37;40m\xe2\x94\x80\xc3\xa9\xe2\x99\xa5 \033[1;1H");
    set_console_codepage(0); // a page without the byte: shown as '?'; a new page repaints all
    EXPECT_EQ(render(), "\033[1;1H\033[0;37;40m\xe2\x94\x80?\xe2\x99\xa5 \033[2;1H    \033[1;1H");
}

TEST(VideoMemory, WritesAreClipped) {
    reset_console_device_for_tests();
    video_set_size(5, 2);
    video_clear(video_start_attribute);
    const unsigned char text[] = "abcdefgh";
    video_write_run(0, 3, text, 8, 0x07, false);
    EXPECT_EQ(video_cell_at(0, 3)->ch, 'a');
    EXPECT_EQ(video_cell_at(0, 4)->ch, 'b');
    EXPECT_EQ(video_cell_at(1, 0)->ch, ' ') << "no wrap into the next row";
    video_write_run(-1, 0, text, 8, 0x07, false);
    video_write_run(2, 0, text, 8, 0x07, false);
    video_write_run(1, -2, text, 4, 0x07, false);
    EXPECT_EQ(video_cell_at(1, 0)->ch, 'c');
    EXPECT_EQ(video_cell_at(1, 1)->ch, 'd');
    video_set_cursor(100, -5);
    int row, column;
    video_cursor(&row, &column);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 0);
}

TEST(VideoMemory, ResizeKeepsWhatFits) {
    reset_console_device_for_tests();
    video_set_size(3, 3);
    const unsigned char text[] = "xyz";
    video_write_run(0, 0, text, 3, 0x07, false);
    video_write_run(2, 0, text, 3, 0x07, false);
    video_set_size(2, 2);
    EXPECT_EQ(video_cell_at(0, 1)->ch, 'y');
    EXPECT_EQ(video_cell_at(0, 2), nullptr);
    video_set_size(4, 4);
    EXPECT_EQ(video_cell_at(0, 0)->ch, 'x');
    EXPECT_EQ(video_cell_at(2, 0)->ch, ' ');
}

} // namespace
} // namespace norvo
