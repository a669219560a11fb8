// Screen cells, the clipped drawing primitives every window uses, and the differential redraw that
// turns the difference between a terminal's cells and what its output already shows into one block of
// escape sequences per pass of the loop. Drawing never writes to the screen itself.
#pragma once

#include <cstdint>

namespace norvo {

struct terminal;

struct screen_cell {
    unsigned char character; // in the terminal's code page; a frame character is a CP437 box byte
    unsigned char attribute; // bits 0-2 foreground, 3-5 background (ANSI order), 6 bright, 7 frame
};

constexpr unsigned char attribute_bright = 0x40;
constexpr unsigned char attribute_frame = 0x80;

// Frame characters (CP437), indexed by box part; column 0 single lines, column 1 double.
enum box_part : int {
    box_top_left,
    box_top_right,
    box_bottom_left,
    box_bottom_right,
    box_vertical,
    box_horizontal
};
extern const unsigned char box_characters[6][2];

void put_cell(terminal *term, int x, int y, unsigned char character, unsigned char attribute);
screen_cell cell_at(terminal *term, int x, int y);
void recolour_cell(terminal *term, int x, int y, unsigned char attribute);
void put_cell_char(terminal *term, int x, int y, unsigned char character, unsigned char attribute);
void copy_cells_to_row(terminal *term, int x, int y, int n, const screen_cell *cells);
void recolour_cell_run(terminal *term, int x, int y, int n, unsigned char attribute);
void fill_cells(terminal *term, int x, int y, int width, int height, unsigned char character,
                unsigned char attribute);
void draw_box(terminal *term, int x, int y, int width, int height, unsigned char attribute, int style);
void put_text_cells(terminal *term, int x, int y, int n, const char *text, unsigned char attribute);
constexpr unsigned char make_cell_attribute(int foreground, int background) {
    return static_cast<unsigned char>((foreground & 7) | (background & 7) << 3 |
                                      (foreground >= 8 ? attribute_bright : 0));
}
void place_cursor(terminal *term, int x, int y, int block_x, int block_y);
void blank_screen(terminal *term);
void allocate_screen_buffers(terminal *term);
void clear_physical_screen(terminal *term);
// Bytes written, or -1 with errno; a write that takes nothing stops with errno ENOSPC and the count
// so far.
int write_fully(int fd, const void *bytes, int n);
void emit_screen_changes(terminal *term);

// The frame mapping tables, indexed by character - 0xB0 (48 entries each).
extern const char vt100_frame_letters[49];
extern const char ascii_frame_substitutes[49];
extern const unsigned char koi8r_frame_bytes[48];
extern const unsigned char freebsd_frame_bytes[48];
extern const std::uint16_t utf8_frame_code_points[48];
// The frame characters that code pages 850 and 852 lack, mapped to plain lines; 0 = unchanged.
unsigned char restricted_frame_character(unsigned char c);

} // namespace norvo
