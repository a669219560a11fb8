// The emulated PC console shown on the real terminal: video memory (a cell array with PC
// attributes and a frame flag), the renderer that sends its changes to the tty in UTF-8, the BIOS
// keyboard fed from the tty, and the blocking step of the descriptor wait.
#pragma once

#include <cstdint>

#include "platform/poll_wait.h"

namespace norvo {

struct video_cell {
    unsigned char ch;
    unsigned char
        attribute; // PC layout: bits 0-2 foreground (blue, green, red), 3 bright, 4-6 background, 7 blink
    unsigned char frame; // 1: a box-drawing character, shown through CP 437
};

constexpr unsigned char video_start_attribute = 0x07;

// Video memory. Its size comes from the tty when the device starts and on every resize (80x25 when
// the tty does not say).
int video_columns();
int video_rows();
// Writes a run of characters with one attribute at a position, clipped to the screen.
void video_write_run(int row, int column, const unsigned char *text, int n, unsigned char attribute,
                     bool frame);
void video_clear(unsigned char attribute);
// The whole screen out and back: columns x rows cells, row by row.
void video_copy_out(video_cell *cells);
void video_copy_in(const video_cell *cells);
const video_cell *video_cell_at(int row, int column);
void video_cursor(int *row, int *column);
// Clipped to the screen.
void video_set_cursor(int row, int column);
// Sets the size, keeping what fits; for the resize and for tests.
void video_set_size(int columns, int rows);

// Renderer: appends to out the bytes that turn what the tty shows into video memory, and records
// the tty as showing it. Returns the number of bytes appended.
int render_video_changes(char **out, int *length);
// The tty's contents are unknown (it was just attached, resized, or something else wrote to it).
void invalidate_shown_screen();
// The code page of the cells that are not frame characters.
void set_console_codepage(int page);
int console_codepage();

// The device: started when the console takes over the terminal (raw mode, screen sequences, full
// repaint) and stopped when it gives it back.
void console_device_start();
void console_device_stop();
bool console_device_active();
// Called with the new size after the tty was resized.
void set_console_resize_hook(void (*hook)(void *data), void *data);
// Anything written to the tty behind the renderer's back (error messages) makes it repaint.
void console_output_disturbed();
// Sends the changes to the tty now, when the device is active.
void flush_console_screen();

// BIOS keyboard (INT 16h): whether a key is waiting, and the next key (the character, or 256 + scan
// code), -1 when none. Input ended: the tty reported end of input or an error.
bool bios_key_waiting();
int bios_read_key();
bool console_input_ended();
// Feeds bytes as if typed on the tty (tests; the device's own tty reads use the same path).
void feed_console_input(const unsigned char *bytes, int n);

// The blocking step of the wait: renders, then one poll() on the given sets, the tty (when
// keyboard_wanted and the key queue has room) and the signal pipe; tty bytes are translated,
// signals handled. timeout_ms -1 waits for ever; it is shortened while the translator holds an
// incomplete sequence. Returns what poll_descriptor_sets returns.
int console_block(int count, descriptor_set *read_set, descriptor_set *write_set, descriptor_set *except_set,
                  int timeout_ms, bool keyboard_wanted);

// Puts the device's state back to its start, for tests only.
void reset_console_device_for_tests();

} // namespace norvo
