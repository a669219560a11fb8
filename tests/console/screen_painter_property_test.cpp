// Random drawing sent through emit_screen_changes into the console painter must leave video memory
// showing exactly the cells (characters, colours, frame flags, cursor), and a second pass with nothing
// changed must write nothing.
#include <gtest/gtest.h>
#include <random>
#include <string>

#include "console/dos_console.h"
#include "console/screen.h"
#include "console/vpipe.h"
#include "core/os.h"
#include "platform/pc_console.h"
#include "terminal_fixture.h"

namespace norvo {
namespace {

using testing::terminal_fixture;

// What the painter should hold for a cell: the character as the output rules show it, the PC
// attribute after the colour fix, and the frame flag.
struct shown_cell {
    unsigned char ch, attribute, frame;
};

constexpr int pc_colour(int ansi) {
    return (ansi & 2) | (ansi & 1) << 2 | (ansi & 4) >> 2;
}

shown_cell expected(screen_cell cell, bool colour) {
    unsigned char c = cell.character;
    bool frame = cell.attribute & attribute_frame;
    if (frame && c >= 0xB0 && c <= 0xDF && restricted_frame_character(c)) c = restricted_frame_character(c);
    if (c == 0 || c == 1)
        c = ' ';
    else if (c < 32 || c == 127 || c == 0x9B)
        c = '.';
    int fg = cell.attribute & 7, bg = cell.attribute >> 3 & 7;
    bool bright = cell.attribute & attribute_bright;
    if (!bright && fg == bg) fg = bg & 2 ? 0 : 7;
    int attribute;
    if (colour) {
        attribute = pc_colour(fg) | pc_colour(bg) << 4;
    } else {
        auto rank = [](int v) { return (v & 2 ? 4 : 0) + (v & 1 ? 2 : 0) + (v & 4 ? 1 : 0); };
        attribute = rank(fg) < rank(bg) ? 0x70 : 0x07;
    }
    if (bright) attribute |= 0x08;
    return {c, static_cast<unsigned char>(attribute), static_cast<unsigned char>(frame)};
}

void draw_randomly(terminal *term, std::mt19937 &random) {
    auto any = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    int w = term->width, h = term->height;
    auto byte = [&] { return static_cast<unsigned char>(any(256)); };
    for (int op = any(6) + 1; op > 0; --op) {
        switch (any(6)) {
        case 0:
            put_cell(term, any(w + 2) - 1, any(h + 2) - 1, byte(), byte());
            break;
        case 1:
            fill_cells(term, any(w) - 2, any(h) - 2, any(w + 2), any(h), byte(), byte());
            break;
        case 2:
            draw_box(term, any(w) - 1, any(h) - 1, any(w) + 1, any(h) + 1, byte(), any(3));
            break;
        case 3: {
            char text[12];
            for (auto &ch : text) ch = static_cast<char>(any(255) + 1);
            text[any(12)] = 0;
            put_text_cells(term, any(w) - 2, any(h), any(12), text, byte());
            break;
        }
        case 4:
            recolour_cell_run(term, any(w) - 1, any(h), any(w), byte());
            break;
        case 5:
            place_cursor(term, any(w), any(h), 0, 0);
            break;
        }
    }
}

struct painter_case {
    const char *name;
    bool colour;
    int left, right, top, bottom;
};

class ScreenThroughPainter : public ::testing::TestWithParam<painter_case> {};

TEST_P(ScreenThroughPainter, VideoMemoryEqualsTheCells) {
    const painter_case &c = GetParam();
    reset_console_device_for_tests(); // no tty: the painter only fills video memory
    reset_dos_console_for_tests();
    constexpr int columns = 23, rows = 9;
    video_set_size(columns, rows);
    terminal_fixture t;
    terminal_profile *p = find_or_add_terminal_profile("xterm");
    p->colour = c.colour;
    p->left_margin = c.left;
    p->right_margin = c.right;
    p->top_margin = c.top;
    p->bottom_margin = c.bottom;
    t.start(columns, rows);
    t.written();
    // The terminal writes to the console from here on; the painter starts with its init string.
    close(t.term->output_fd);
    t.term->output_fd = console_output_fd();
    t.term->console = true;
    ASSERT_EQ(vpipe_write(console_output_fd(), painter_init_string, 5), 5);

    std::mt19937 random(20261226);
    for (int round = 0; round < 300; ++round) {
        draw_randomly(t.term, random);
        emit_screen_changes(t.term);
        for (int y = 0; y < t.term->height; ++y)
            for (int x = 0; x < t.term->width; ++x) {
                int row = y + t.term->top_offset, column = x + t.term->left_offset;
                if (row == rows - 1 && column == columns - 1) continue; // never written
                shown_cell want = expected(cell_at(t.term, x, y), c.colour);
                const video_cell *got = video_cell_at(row, column);
                ASSERT_EQ(got->ch, want.ch) << "round " << round << " at " << x << "," << y;
                ASSERT_EQ(got->attribute, want.attribute) << "round " << round << " at " << x << "," << y;
                ASSERT_EQ(got->frame, want.frame) << "round " << round << " at " << x << "," << y;
            }
        int row, column;
        video_cursor(&row, &column);
        ASSERT_EQ(row, t.term->cursor_y + t.term->top_offset) << "round " << round;
        ASSERT_EQ(column, t.term->cursor_x + t.term->left_offset) << "round " << round;

        // Nothing changed since: a pass, even a dirty one, writes nothing.
        int console = t.term->output_fd;
        t.term->output_fd = t.output;
        t.term->dirty = true;
        emit_screen_changes(t.term);
        t.term->output_fd = console;
        ASSERT_EQ(t.written(), "") << "round " << round;
    }
    close_terminal(t.term);
    reset_dos_console_for_tests();
}

INSTANTIATE_TEST_SUITE_P(Profiles, ScreenThroughPainter,
                         ::testing::Values(painter_case{"colour", true, 0, 0, 0, 0},
                                           painter_case{"monochrome", false, 0, 0, 0, 0},
                                           painter_case{"margins", true, 2, 1, 1, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace norvo
