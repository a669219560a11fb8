// Screen cells, the clipped drawing primitives, and the differential output that sends only what
// changed since the previous pass: cursor motion, attribute changes, frame-character switching and
// characters, as one write. The escape sequences are the ANSI subset the console painter knows.
#include "console/screen.h"

#include <cerrno>
#include <cstring>
#include <poll.h>

#include "console/dos_console.h"
#include "console/input_side.h"
#include "console/terminal.h"
#include "console/vpipe.h"
#include "core/codepages.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/strings.h"
#include "platform/pc_console.h"

namespace norvo {

// The row order is the box_* index order that draw_box uses, and the column is its single or
// double choice, so rows and constants must change together.
const unsigned char box_characters[6][2] = {
    {218, 201}, {191, 187}, {192, 200}, {217, 188}, {179, 186}, {196, 205},
};

// This table and the three after it hold 48 entries, indexed by a frame byte minus 0xB0. For 0xC4
// the index is 20, which gives 'q' here, '-' in the ASCII table, 128 and 146 in the two byte
// tables and 0x2500 in the code point table. The two string tables have a 49th element for the
// terminating null.
const char vt100_frame_letters[49] = "aaaxuuukkuxkjjjkmvwtqnttmlvwtqnvvwwmmllnnjla    ";
const char ascii_frame_substitutes[49] = "   ||||++||++++++--|-+||++--|-+----++++++++     ";
const unsigned char koi8r_frame_bytes[48] = {
    144, 145, 146, 129, 135, 178, 180, 167, 166, 181, 161, 168, 174, 173, 172, 131,
    132, 137, 136, 134, 128, 138, 175, 176, 171, 165, 187, 184, 177, 160, 190, 185,
    186, 182, 183, 170, 169, 162, 164, 189, 188, 133, 130, 141, 140, 142, 143, 139,
};
const unsigned char freebsd_frame_bytes[48] = {
    130, 138, 128, 153, 150, 150, 150, 140, 140, 150, 153, 140, 139, 139, 139, 140,
    142, 151, 152, 149, 146, 143, 149, 149, 142, 141, 151, 152, 149, 146, 143, 151,
    151, 152, 152, 142, 142, 141, 141, 143, 143, 139, 141, 128, 128, 128, 128, 128,
};
const std::uint16_t utf8_frame_code_points[48] = {
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
};

namespace {

struct restrict_row {
    unsigned char from, to;
};
constexpr restrict_row restrict_table[] = {
    {0xB5, 179}, {0xB6, 186}, {0xB7, 186}, {0xB8, 205}, {0xBD, 186}, {0xBE, 205},
    {0xC6, 179}, {0xC7, 186}, {0xCF, 205}, {0xD0, 196}, {0xD1, 205}, {0xD2, 196},
    {0xD3, 186}, {0xD4, 205}, {0xD5, 205}, {0xD6, 186}, {0xD7, 186}, {0xD8, 179},
};

// The range spans exactly the 48 entries of the frame tables. send_cell tests it before
// subtracting 0xB0, which keeps each table index within 0 to 47.
constexpr bool is_box_byte(unsigned char c) {
    return c >= 0xB0 && c <= 0xDF;
}

bool inside(const terminal *term, int x, int y) {
    return x >= 0 && y >= 0 && x < term->width && y < term->height;
}

// Cells lie row after row. The widening comes before the multiplication so that the index is not
// computed in int. Nothing is checked here, so callers must clip or clamp the position first.
screen_cell *cell_ref(terminal *term, int x, int y) {
    return &term->cells[static_cast<std::size_t>(y) * term->width + x];
}

int clamp(int v, int low, int high) {
    return v < low ? low : v > high ? high : v;
}

} // namespace

// Zero means that the character has no replacement, which is unambiguous because no row of the
// table maps to zero. send_cell then keeps the character it had.
unsigned char restricted_frame_character(unsigned char c) {
    for (const auto &row : restrict_table)
        if (row.from == c) return row.to;
    return 0;
}

void put_cell(terminal *term, int x, int y, unsigned char character, unsigned char attribute) {
    // The screen is marked dirty even when the position is clipped. That costs at most a
    // comparison pass that finds nothing to send.
    term->dirty = true;
    if (!inside(term, x, y)) return;
    *cell_ref(term, x, y) = {character, attribute};
}

// Positions outside the screen read the nearest edge cell: on an 80 by 25 screen, (-3, 30) reads
// (0, 24). An empty screen has no edge cell, so it yields a blank before any clamping.
screen_cell cell_at(terminal *term, int x, int y) {
    if (term->width <= 0 || term->height <= 0) return {' ', 0};
    return *cell_ref(term, clamp(x, 0, term->width - 1), clamp(y, 0, term->height - 1));
}

void recolour_cell(terminal *term, int x, int y, unsigned char attribute) {
    term->dirty = true;
    if (!inside(term, x, y)) return;
    screen_cell *c = cell_ref(term, x, y);
    // The frame bit belongs to the character, not to its colour. It is kept from the old cell,
    // because losing it would make send_cell treat a line-drawing byte as text.
    c->attribute = (c->attribute & attribute_frame) | (attribute & ~attribute_frame);
}

void put_cell_char(terminal *term, int x, int y, unsigned char character, unsigned char attribute) {
    term->dirty = true;
    if (!inside(term, x, y)) return;
    screen_cell *c = cell_ref(term, x, y);
    c->character = character;
    // This is the mirror of recolour_cell: the frame bit arrives with the new character, and the
    // colour bits already in the cell stay.
    c->attribute = (c->attribute & ~attribute_frame) | (attribute & attribute_frame);
}

void copy_cells_to_row(terminal *term, int x, int y, int n, const screen_cell *cells) {
    term->dirty = true;
    if (y < 0 || y >= term->height || n <= 0) return;
    long long start = x < 0 ? 0 : x;
    // The sum is made in 64 bits so that a large n cannot overflow before the end is cut to the
    // width.
    long long end = static_cast<long long>(x) + n;
    if (end > term->width) end = term->width;
    if (start >= end) return;
    // The source skips as many cells as were clipped on the left. With x = -2 and n = 5, start is
    // 0 and end is 3, so three cells are copied from cells + 2. The source must not overlap the
    // target, as memcpy requires.
    std::memcpy(cell_ref(term, static_cast<int>(start), y), cells + (start - x),
                static_cast<std::size_t>(end - start) * sizeof(screen_cell));
}

void recolour_cell_run(terminal *term, int x, int y, int n, unsigned char attribute) {
    term->dirty = true;
    if (y < 0 || y >= term->height || n <= 0) return;
    long long start = x < 0 ? 0 : x;
    long long end = static_cast<long long>(x) + n;
    if (end > term->width) end = term->width;
    // Clipping has already limited the range, so the loop body does not run when the run lies
    // wholly beside the screen.
    for (long long i = start; i < end; ++i) {
        screen_cell *c = cell_ref(term, static_cast<int>(i), y);
        c->attribute = (c->attribute & attribute_frame) | (attribute & ~attribute_frame);
    }
}

void fill_cells(terminal *term, int x, int y, int width, int height, unsigned char character,
                unsigned char attribute) {
    // The rectangle is cut to the screen as half-open ranges. A zero or negative width or height
    // leaves x0 >= x1 or y0 >= y1 and returns without marking the screen dirty.
    long long x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    long long x1 = static_cast<long long>(x) + width, y1 = static_cast<long long>(y) + height;
    if (x1 > term->width) x1 = term->width;
    if (y1 > term->height) y1 = term->height;
    if (x0 >= x1 || y0 >= y1) return;
    term->dirty = true;
    for (long long row = y0; row < y1; ++row) {
        screen_cell *c = cell_ref(term, static_cast<int>(x0), static_cast<int>(row));
        for (long long i = x0; i < x1; ++i, ++c) *c = {character, attribute};
    }
}

void draw_box(terminal *term, int x, int y, int width, int height, unsigned char attribute, int style) {
    // Styles of 2 and above select the double-line column, lower ones the single-line column.
    int s = style >= 2 ? 1 : 0;
    // The frame bit is what makes send_cell translate these bytes for the terminal's frame mode
    // instead of sending them as text.
    unsigned char a = attribute | attribute_frame;
    term->dirty = true;
    put_cell(term, x, y, box_characters[box_top_left][s], a);
    put_cell(term, x + width - 1, y, box_characters[box_top_right][s], a);
    put_cell(term, x, y + height - 1, box_characters[box_bottom_left][s], a);
    put_cell(term, x + width - 1, y + height - 1, box_characters[box_bottom_right][s], a);
    // The sides run between the corners, so a box of height 2 gets none. The interior is left
    // untouched, and put_cell clips each cell, so a box may hang over the screen edge.
    for (int i = 1; i < height - 1; ++i) {
        put_cell(term, x, y + i, box_characters[box_vertical][s], a);
        put_cell(term, x + width - 1, y + i, box_characters[box_vertical][s], a);
    }
    for (int i = 1; i < width - 1; ++i) {
        put_cell(term, x + i, y, box_characters[box_horizontal][s], a);
        put_cell(term, x + i, y + height - 1, box_characters[box_horizontal][s], a);
    }
}

void put_text_cells(terminal *term, int x, int y, int n, const char *text, unsigned char attribute) {
    term->dirty = true;
    // The text ends at n bytes or at its null byte, whichever comes first. Bytes are stored as
    // they are; control characters are replaced when send_cell outputs them.
    for (int i = 0; i < n && text[i]; ++i)
        put_cell(term, x + i, y, static_cast<unsigned char>(text[i]), attribute);
}

void place_cursor(terminal *term, int x, int y, int block_x, int block_y) {
    // Callers pass two positions, and the profile decides which one counts: the block position
    // applies with a block cursor, except on a braille profile.
    if (term->profile && term->profile->block_cursor && !term->profile->braille) {
        x = block_x;
        y = block_y;
    }
    // An empty screen clamps to 0, so the cursor never becomes negative. That matters because -1
    // in the sent cursor stands for an unknown position.
    term->cursor_x = clamp(x, 0, term->width > 0 ? term->width - 1 : 0);
    term->cursor_y = clamp(y, 0, term->height > 0 ? term->height - 1 : 0);
    term->dirty = true;
}

void blank_screen(terminal *term) {
    std::size_t n = static_cast<std::size_t>(term->width > 0 ? term->width : 0) *
                    static_cast<std::size_t>(term->height > 0 ? term->height : 0);
    // The wanted contents change but sent_cells does not, so the next pass sends just those cells
    // that were not already blank.
    for (std::size_t i = 0; i < n; ++i) term->cells[i] = {' ', 0};
    term->cursor_x = 0;
    term->cursor_y = 0;
    term->dirty = true;
}

void allocate_screen_buffers(terminal *term) {
    if (term->width < 0) term->width = 1;
    if (term->height < 0) term->height = 1;
    // Widening before the multiplication lets the limit test see the true cell count rather than
    // an overflowed one.
    unsigned long long n = static_cast<unsigned long long>(term->width) * term->height;
    if (n >= 0x40000000ULL) fatal_block_too_large();
    std::size_t bytes = static_cast<std::size_t>(n) * sizeof(screen_cell);
    term->cells = static_cast<screen_cell *>(mem_realloc(term->cells, bytes));
    term->sent_cells = static_cast<screen_cell *>(mem_realloc(term->sent_cells, bytes));
    if (bytes) {
        // The old contents were laid out for the previous width, so they are discarded. Filling
        // the sent copy with 0xFF makes it differ from the zeroed cells, so the next pass
        // repaints. send_cell shows a zero character as a space.
        std::memset(term->cells, 0, bytes);
        std::memset(term->sent_cells, 0xFF, bytes);
    }
    term->dirty = true;
    // No real position equals -1, so the next pass has to place the cursor explicitly.
    term->sent_cursor_x = -1;
    term->sent_cursor_y = -1;
}

namespace {

// Blocks until the descriptor can be written or has failed; false when poll itself fails.
bool wait_until_writable(int fd) {
    pollfd p{.fd = fd, .events = POLLOUT, .revents = 0};
    int r;
    do r = poll(&p, 1, -1);
    while (r == -1 && errno == EINTR);
    // With no time limit, poll returns 1 or an error. A hung-up descriptor also counts as 1; the
    // retried write then reports the actual error.
    return r == 1;
}

} // namespace

// Partial writes are continued until n bytes are out. An error gives -1 even when some bytes were
// already written, and a write that takes nothing gives a short count, so callers must compare the
// result with n to detect failure.
int write_fully(int fd, const void *bytes, int n) {
    const char *p = static_cast<const char *>(bytes);
    int done = 0;
    while (done < n) {
        ssize_t r = vpipe_write(fd, p + done, static_cast<std::size_t>(n - done));
        if (r < 0) {
            if (errno == EINTR) continue;
            // A non-blocking descriptor (standard output shared with a parent that set the flag):
            // wait until it takes bytes again, as a blocking one would.
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && !is_vpipe(fd) && wait_until_writable(fd))
                continue;
            return -1;
        }
        if (r == 0) {
            // Retrying a write that takes nothing could loop forever. errno is set here because a
            // zero result does not set it.
            errno = ENOSPC;
            return done;
        }
        done += static_cast<int>(r);
    }
    return done;
}

void clear_physical_screen(terminal *term) {
    static constexpr char clear_sequence[] = "\033[2J\033[1;1H";
    if (term->console) {
        // While the input side is suspended the console belongs to another program, so nothing may
        // be written to it.
        if (input_side_suspended()) return;
        mouse_off_for_output();
    }
    // The sequence erases the display and homes the cursor, and its null byte is left out.
    // sent_cells and the sent cursor are not updated, so the next pass still compares with what
    // they held before.
    write_fully(term->output_fd, clear_sequence, sizeof clear_sequence - 1);
    if (term->console) mouse_on_after_output();
}

namespace {

// One pass of output: the text built so far and what the terminal is believed to show while it is
// built (cursor, last attribute, frame state).
struct emit_pass {
    terminal *term;
    const terminal_profile *profile;
    char *out;
    int length;
    int cursor_x, cursor_y;
    int last_attribute; // -1 unknown
    int frame_state;    // -1 unknown, 0 plain, 1 frame characters
    bool after_utf8_char;
    bool utf8_terminal;
    int codepage;
};

// Writes the decimal digits of a non-negative number; their count.
int put_decimal(char *out, int value) {
    // Remainders come out lowest digit first, so 305 is stored as 5, 0, 3 and copied back
    // reversed. The do loop gives zero its one digit, and a 32-bit int needs at most ten.
    char digits[12];
    int n = 0;
    do digits[n++] = static_cast<char>('0' + value % 10);
    while (value /= 10);
    for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    return n;
}

// Terminal positions are 1-based with the row first, and the offsets move the screen within the
// real terminal. With zero offsets, x = 4 and y = 2 give ESC[3;5H. The pass's cursor fields are
// not changed here; that is left to the caller.
void append_motion(emit_pass &p, int x, int y) {
    char sequence[32] = {'\033', '['};
    int n = 2;
    n += put_decimal(sequence + n, y + 1 + p.term->top_offset);
    sequence[n++] = ';';
    n += put_decimal(sequence + n, x + 1 + p.term->left_offset);
    sequence[n++] = 'H';
    str_append_bytes(&p.out, &p.length, sequence, n);
}

// Green counts before red before blue, so that a light foreground ranks above a dark background.
constexpr int colour_rank(int c) {
    // With the ANSI colour bits red 1, green 2 and blue 4, white (7) ranks 7, yellow (3) 6, green
    // (2) 4, blue (4) 1 and black 0.
    return (c & 2 ? 4 : 0) + (c & 1 ? 2 : 0) + (c & 4 ? 1 : 0);
}

void append_utf8_char(emit_pass &p, int x, int y, int code_point) {
    // The character is first written as a one-cell ASCII approximation, then overwritten with its
    // UTF-8 form: a terminal that cannot show it, or shows it two cells wide, still keeps the cells
    // in place because the cursor is set explicitly afterwards.
    const char *approximation = code_point_to_bytes(code_point, 0, 1);
    char shown = '*';
    if (approximation && approximation[0] >= 32 && approximation[0] < 127 && !approximation[1])
        shown = approximation[0];
    str_append_char(&p.out, &p.length, static_cast<unsigned char>(shown));
    // After a character in the last column many terminals keep the cursor there with the wrap
    // pending, so a backspace would land one column too far left. An absolute motion is used there
    // instead.
    if (x != p.term->width - 1)
        str_append_char(&p.out, &p.length, '\b');
    else
        append_motion(p, x, y);
    str_append(&p.out, &p.length, code_point_to_utf8(code_point));
    append_motion(p, x + 1, y);
    // The flag makes the loop in emit_screen_changes send the next cell of the row even if
    // unchanged, because a glyph shown two cells wide may have covered it.
    p.after_utf8_char = true;
}

void send_cell(emit_pass &p, int x, int y, screen_cell cell) {
    unsigned char c = cell.character;
    unsigned char a = cell.attribute;
    int frame = a & attribute_frame ? 1 : 0;
    int code_point = -1; // a frame character shown as Unicode box drawing
    p.after_utf8_char = false;

    // Reduction comes before the mode tables, so they translate the simpler character. For
    // example, 0xD1 becomes 205, which the vt100 table then turns into 'q'.
    if (frame && is_box_byte(c) && p.profile->restrict_frames) {
        unsigned char r = restricted_frame_character(c);
        if (r) c = r;
    }
    switch (p.profile->frame_mode) {
    case frames_linux:
        // The character set is switched only when a cell's frame state differs from the previous
        // one. The initial state of -1 matches neither value, so the first cell sent sets it.
        if (p.profile->use_11m && frame != p.frame_state) {
            str_append(&p.out, &p.length, frame ? "\033[11m" : "\033[10m");
            p.frame_state = frame;
        }
        break;
    case frames_vt100:
        if (frame != p.frame_state) {
            // Shift Out (0x0E) selects the alternate character set and Shift In (0x0F) the normal
            // one. The switch must precede the character, since the letters from the table are
            // line drawing only in the alternate set.
            str_append_char(&p.out, &p.length, frame ? 0x0E : 0x0F);
            p.frame_state = frame;
        }
        if (frame && is_box_byte(c)) c = static_cast<unsigned char>(vt100_frame_letters[c - 0xB0]);
        break;
    case frames_koi8r:
        if (frame && is_box_byte(c)) c = koi8r_frame_bytes[c - 0xB0];
        break;
    case frames_freebsd:
        if (frame && is_box_byte(c)) c = freebsd_frame_bytes[c - 0xB0];
        break;
    case frames_utf8:
        if (frame && is_box_byte(c)) {
            if (p.utf8_terminal)
                code_point = utf8_frame_code_points[c - 0xB0];
            else
                c = static_cast<unsigned char>(ascii_frame_substitutes[c - 0xB0]);
        }
        break;
    default:
        if (frame && is_box_byte(c)) c = static_cast<unsigned char>(ascii_frame_substitutes[c - 0xB0]);
        break;
    }

    // The foreground is in bits 0 to 2 and the background in bits 3 to 5.
    int foreground = a & 7, background = (a >> 3) & 7;
    bool bright = a & attribute_bright;
    // Equal colours would make the text invisible. The foreground becomes black on a background
    // containing green and white on the others, so attribute 0 is shown as white on black. Bright
    // cells are left alone.
    if (!bright && foreground == background) foreground = background & 2 ? 0 : 7;
    // The frame bit is dropped from the comparison value, so moving between text and line drawing
    // of the same colours sends no new attribute sequence.
    int attribute = foreground | background << 3 | (bright ? attribute_bright : 0);
    if (attribute != p.last_attribute) {
        // The sequence starts with a reset, so brightness or reverse video of the previous cell
        // never needs switching off separately. Bright white on blue becomes ESC[0;37;44;1m, 13
        // bytes of the 16 available.
        char sgr[16] = {'\033', '[', '0'};
        int n = 3;
        if (p.profile->colour) {
            sgr[n++] = ';';
            sgr[n++] = '3';
            sgr[n++] = static_cast<char>('0' + foreground);
            sgr[n++] = ';';
            sgr[n++] = '4';
            sgr[n++] = static_cast<char>('0' + background);
        } else if (colour_rank(foreground) < colour_rank(background)) {
            // Without colour, reverse video stands in for a foreground darker than its background:
            // black on white ranks 0 against 7 and is reversed, white on blue is not.
            sgr[n++] = ';';
            sgr[n++] = '7';
        }
        if (bright) {
            sgr[n++] = ';';
            sgr[n++] = '1';
        }
        sgr[n++] = 'm';
        str_append_bytes(&p.out, &p.length, sgr, n);
        p.last_attribute = attribute;
    }

    if (code_point >= 0) {
        append_utf8_char(p, x, y, code_point);
        return;
    }
    // Control bytes must not reach the terminal as commands, so they become a space or a dot. 0x9B
    // is tested before the general cases because it is the 8-bit form of ESC[; it passes only on a
    // terminal that is not UTF-8 and whose page assigns it a character.
    unsigned char shown;
    if (c == 0 || c == 1)
        shown = ' ';
    else if (c < 32 || c == 127)
        shown = '.';
    else if (c == 0x9B)
        shown = !p.utf8_terminal && byte_to_code_point(c, p.codepage) >= 0 ? c : '.';
    else if (c < 128 || frame || !p.utf8_terminal)
        shown = c;
    else {
        append_utf8_char(p, x, y, c);
        return;
    }
    str_append_char(&p.out, &p.length, shown);
}

} // namespace

void emit_screen_changes(terminal *term) {
    if (!term->dirty) return;
    // The dirty flag stays set, so the changes held back during suspension go out with a later
    // pass.
    if (term->console && input_side_suspended()) return;

    emit_pass p{};
    p.term = term;
    p.profile = term->profile;
    p.out = str_new();
    p.cursor_x = term->sent_cursor_x;
    p.cursor_y = term->sent_cursor_y;
    // Attribute and frame state start as unknown, which makes the first cell sent set both. The
    // cursor, in contrast, carries over from the previous pass.
    p.last_attribute = -1;
    p.frame_state = -1;
    p.codepage = terminal_code_page(term);
    // The console's cells hold bytes of the terminal's page (a profile's page wins over the system's);
    // the emulated screen shows them through the same page. A UTF-8 profile writes multi-byte
    // characters the cells cannot hold, so the screen keeps the system's page then.
    if (term->console)
        set_console_codepage(p.codepage == utf8_codepage ? term->default_codepage : p.codepage);
    p.utf8_terminal = p.codepage == utf8_codepage;

    const int width = term->width;
    // The corner matters only when the screen ends at both the right and the bottom edge of the
    // real terminal. A screen 78 wide at left offset 1 in an 80-column terminal ends at 79, so it
    // has a margin and does not reach the corner.
    const bool reaches_corner =
        term->left_offset + width == term->real_width && term->top_offset + term->height == term->real_height;
    const bool margin_after_row = term->left_offset + width < term->real_width;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * sizeof(screen_cell);

    for (int y = 0; y < term->height; ++y) {
        const screen_cell *row = term->cells + static_cast<std::size_t>(y) * width;
        screen_cell *sent = term->sent_cells + static_cast<std::size_t>(y) * width;
        if (std::memcmp(row, sent, row_bytes) == 0) continue;
        for (int x = 0; x < width; ++x) {
            if (reaches_corner && y == term->height - 1 && x == width - 1) {
                // Writing the last cell would scroll the terminal; it counts as shown.
                sent[x] = row[x];
                continue;
            }
            bool changed = row[x].character != sent[x].character || row[x].attribute != sent[x].attribute;
            if (!changed && !p.after_utf8_char) continue;
            // The cell is recorded as shown before anything is written. A failed write is handled
            // at the end by invalidating the whole copy.
            if (changed) sent[x] = row[x];
            if (p.cursor_y != y || p.cursor_x != x) {
                // With the cursor at column 10 and the next change at 14, cells 10 to 13 are sent
                // again. A gap of ten or more, a move backwards or another row takes an absolute
                // motion.
                if (p.cursor_y == y && x - p.cursor_x >= 1 && x - p.cursor_x <= 9) {
                    // A short gap is cheaper to cross by sending its cells again.
                    for (; p.cursor_x < x; ++p.cursor_x) send_cell(p, p.cursor_x, y, row[p.cursor_x]);
                } else {
                    append_motion(p, x, y);
                }
            }
            send_cell(p, x, y, row[x]);
            // After the last column this equals the width, which matches no cell, so the next row
            // starts with an explicit motion.
            p.cursor_x = x + 1;
            p.cursor_y = y;
        }
        if (p.after_utf8_char && margin_after_row) {
            // The blank in the margin repaints the cell that a wide character may have covered.
            str_append(&p.out, &p.length, "\033[0m ");
            p.after_utf8_char = false;
            p.last_attribute = -1;
            ++p.cursor_x;
        }
    }

    // A pass that sent cells leaves the terminal with default attributes and the normal character
    // set, so later output from elsewhere does not inherit them. This also justifies starting the
    // next pass with unknown state.
    if (p.length) {
        if (p.profile->colour) str_append(&p.out, &p.length, "\033[37;40m");
        str_append(&p.out, &p.length, "\033[0m");
        if (p.profile->frame_mode == frames_linux && p.profile->use_11m)
            str_append(&p.out, &p.length, "\033[10m");
        else if (p.profile->frame_mode == frames_vt100)
            str_append_char(&p.out, &p.length, 0x0F);
    }
    // The motion comes after the reset block, so a pass in which just the cursor moved sends a
    // motion and nothing else.
    if (term->cursor_x != p.cursor_x || term->cursor_y != p.cursor_y) {
        append_motion(p, term->cursor_x, term->cursor_y);
        p.cursor_x = term->cursor_x;
        p.cursor_y = term->cursor_y;
    }
    term->sent_cursor_x = p.cursor_x;
    term->sent_cursor_y = p.cursor_y;
    term->dirty = false;

    if (p.length) {
        bool hide_mouse = term->console;
        if (hide_mouse) mouse_off_for_output();
        int written = write_fully(term->output_fd, p.out, p.length);
        if (hide_mouse) mouse_on_after_output();
        if (written != p.length) {
            // Part of the output may be lost: forget what the screen shows, so that the next pass
            // sends everything again instead of leaving the screen wrong for good.
            std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(term->height);
            // The same 0xFF filling as in allocate_screen_buffers is used, and the dirty flag is
            // set again because it was cleared before the write.
            if (n) std::memset(term->sent_cells, 0xFF, n * sizeof(screen_cell));
            term->sent_cursor_x = -1;
            term->sent_cursor_y = -1;
            term->dirty = true;
        }
    }
    mem_free(p.out);
}

} // namespace norvo
