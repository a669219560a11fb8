// The emulated PC console: video memory, the renderer to the tty, the BIOS keyboard and the
// blocking step of the wait. Nothing here blocks except that one poll().
#include "platform/pc_console.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "core/codepages.h"
#include "core/memory.h"
#include "core/strings.h"
#include "platform/key_translator.h"
#include "platform/pc_mouse.h"
#include "platform/tty.h"

namespace norvo {

namespace {

constexpr int default_columns = 80;
constexpr int default_rows = 25;
// With both sides clamped to this, columns * rows is at most 4096 * 4096 = 16777216, so the int
// cell counts and indexes used below cannot overflow.
constexpr int largest_side = 4096;

// Both arrays hold columns * rows cells, row by row, so a cell is at row * columns + column. A
// null cells means the screen has not been allocated yet; ensure_video tests for that.
struct video_memory {
    video_cell *cells;
    video_cell *shown; // what the tty shows, valid only while shown_valid
    int columns, rows;
    int cursor_row, cursor_column;
    int shown_cursor_row, shown_cursor_column; // where the tty's cursor was left, while shown_valid
    bool shown_valid;
} video = {nullptr, nullptr, 0, 0, 0, 0, -1, -1, false};

int codepage = 0;
bool device_active = false;
// Cleared only by the test reset. While false, the device does not start, the size is not asked of
// the tty, and console_block does not poll it.
bool tty_allowed = true;
bool input_ended = false;
void (*resize_hook)(void *) = nullptr;
void *resize_hook_data = nullptr;

key_translator translator = {.bytes = {}, .count = 0, .held_since = 0, .codepage = 0};
bios_key_queue key_queue = {.codes = {}, .head = 0, .count = 0};

// Glyphs of the CP 437 control bytes, shown for cells that hold them (the renderer never sends
// control bytes). 0 and the internal no-break space 1 are blanks.
constexpr std::uint16_t control_glyphs[32] = {
    32,   32,   9787, 9829, 9830, 9827, 9824, 8226, 9688, 9675, 9689, 9794, 9792, 9834, 9835, 9788,
    9658, 9668, 8597, 8252, 182,  167,  9644, 8616, 8593, 8595, 8594, 8592, 8735, 8596, 9650, 9660,
};
constexpr std::uint16_t delete_glyph = 8962;

// Allocates the screen on first use, so the video functions work before the device is started.
void ensure_video() {
    if (video.cells) return;
    int columns = default_columns, rows = default_rows;
    if (tty_allowed) tty_window_size(&columns, &rows);
    video_set_size(columns, rows);
}

int cp437_page() {
    static int page = -2;
    if (page == -2) page = find_codepage_by_name("cp437");
    return page;
}

// Frame cells from 128 up go through CP 437 whatever the console's code page is; below 128 the
// frame flag makes no difference.
int cell_code_point(const video_cell &c) {
    int cp;
    if (c.frame && c.ch >= 128)
        cp = byte_to_code_point(c.ch, cp437_page());
    else if (c.ch < 32)
        return control_glyphs[c.ch];
    else if (c.ch == 127)
        return delete_glyph;
    else
        cp = byte_to_code_point(c.ch, codepage);
    // The last guard against sending a control code to the tty: a mapping into 0-31 or 127-159, or
    // a negative result, shows as a question mark.
    if (cp < 32 || (cp >= 127 && cp < 160)) return '?';
    return cp;
}

// Lead byte first, then six bits in each following byte. Code point 9787 (0x263B) takes the
// three-byte branch and gives E2 98 BB.
void append_utf8(char **out, int *length, int cp) {
    char b[4];
    int n;
    if (cp < 0x80) {
        b[0] = static_cast<char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        b[0] = static_cast<char>(0xC0 | cp >> 6);
        b[1] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        b[0] = static_cast<char>(0xE0 | cp >> 12);
        b[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        b[2] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        b[0] = static_cast<char>(0xF0 | cp >> 18);
        b[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        b[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        b[3] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    str_append_bytes(out, length, b, n);
}

// PC colour bits (blue 1, green 2, red 4) in ANSI order (red 1, green 2, blue 4).
int ansi_colour(int pc) {
    // Green keeps its bit while red and blue change places: PC 1 (blue) gives 4, PC 4 (red) gives
    // 1, PC 6 (red and green) gives 3.
    return (pc & 2) | (pc >> 2 & 1) | (pc & 1) << 2;
}

void append_attribute(char **out, int *length, unsigned char a) {
    // The leading 0 resets the tty's attributes, which is what turns bold off again after a bright
    // cell. Attribute 0x1E becomes ESC[0;33;44;1m and 0x07 becomes ESC[0;37;40m.
    str_append(out, length, "\033[0;3");
    str_append_char(out, length, static_cast<unsigned char>('0' + ansi_colour(a & 7)));
    str_append(out, length, ";4");
    str_append_char(out, length, static_cast<unsigned char>('0' + ansi_colour(a >> 4 & 7)));
    if (a & 8) str_append(out, length, ";1");
    str_append_char(out, length, 'm');
}

void append_cursor_move(char **out, int *length, int row, int column) {
    str_append(out, length, "\033[");
    str_append_number(out, length, row + 1);
    str_append_char(out, length, ';');
    str_append_number(out, length, column + 1);
    str_append_char(out, length, 'H');
}

// The frame flag counts as well, because the same byte can show a different glyph through CP 437
// than through the console's code page.
bool same_cell(const video_cell &a, const video_cell &b) {
    return a.ch == b.ch && a.attribute == b.attribute && a.frame == b.frame;
}

// Shared by tty reads, fed bytes and expired sequences, so all of them end in the same key queue
// and mouse driver. The callbacks use file-level state and ignore data.
const translator_sink queue_sink = {
    .key = [](void *, int code) { bios_queue_put(key_queue, code); },
    .mouse = [](void *, int button, int column, int row,
                bool release) { mouse_driver_report(button, column, row, release); },
    .data = nullptr,
};

void handle_resize() {
    int columns, rows;
    if (!tty_window_size(&columns, &rows)) return;
    if (columns != video.columns || rows != video.rows) video_set_size(columns, rows);
    // The mouse driver counts 8 units per cell: 80 columns give 0 to 639 and 25 rows give 0 to
    // 199. This must follow video_set_size, since it reads the new size.
    mouse_driver_set_x_range(0, video.columns * 8 - 1);
    mouse_driver_set_y_range(0, video.rows * 8 - 1);
    // Needed even when the size came out unchanged, as video_set_size, which also invalidates, was
    // then skipped.
    invalidate_shown_screen();
    // Last, so that the hook finds the new size and mouse ranges in place and may redraw at once.
    if (resize_hook) resize_hook(resize_hook_data);
}

void read_tty(short revents) {
    unsigned char bytes[translator_capacity];
    int room = translator_room(translator);
    // A read of zero bytes would return 0, which the test below could take for the end of input.
    if (room <= 0) return;
    ssize_t n;
    do n = read(0, bytes, static_cast<std::size_t>(room));
    while (n < 0 && errno == EINTR);
    if (n > 0) {
        translate_tty_bytes(translator, bytes, static_cast<int>(n), monotonic_ms(), queue_sink);
        return;
    }
    // A raw tty with VMIN 0 reads 0 bytes when it has none; only a hang-up ends its input.
    if ((n == 0 && ((revents & POLLHUP) || !tty_in_screen_mode())) || (n < 0 && errno != EAGAIN))
        input_ended = true;
}

} // namespace

int video_columns() {
    ensure_video();
    return video.columns;
}

int video_rows() {
    ensure_video();
    return video.rows;
}

void video_set_size(int columns, int rows) {
    if (columns < 1) columns = 1;
    if (rows < 1) rows = 1;
    if (columns > largest_side) columns = largest_side;
    if (rows > largest_side) rows = largest_side;
    auto *cells =
        mem_alloc_array<video_cell>(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    // Blanks the whole new array first, so the area a larger screen gains is defined; the old top
    // left part is then copied over it.
    for (int i = 0; i < columns * rows; ++i) cells[i] = {' ', video_start_attribute, 0};
    if (video.cells) {
        for (int r = 0; r < rows && r < video.rows; ++r)
            for (int c = 0; c < columns && c < video.columns; ++c)
                cells[r * columns + c] = video.cells[r * video.columns + c];
        mem_free(video.cells);
        mem_free(video.shown);
    }
    video.cells = cells;
    video.shown =
        mem_alloc_array<video_cell>(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    video.columns = columns;
    video.rows = rows;
    // The new shown array has not been filled in, so the renderer must not compare against it
    // until it has drawn every cell once.
    video.shown_valid = false;
    // Clamps the cursor to the new size: row 24 becomes 19 on a screen of 20 rows. It calls
    // ensure_video, so video.cells must already be set or the two would call each other without
    // end.
    video_set_cursor(video.cursor_row, video.cursor_column);
}

void video_write_run(int row, int column, const unsigned char *text, int n, unsigned char attribute,
                     bool frame) {
    ensure_video();
    if (row < 0 || row >= video.rows || n <= 0) return;
    // Clipping drops characters rather than shifting them: with column -2 and n 5, text[2] to
    // text[4] land in columns 0 to 2.
    for (int i = 0; i < n; ++i) {
        int c = column + i;
        if (c < 0) continue;
        if (c >= video.columns) break;
        video.cells[row * video.columns + c] = {text[i], attribute, static_cast<unsigned char>(frame)};
    }
}

void video_clear(unsigned char attribute) {
    ensure_video();
    for (int i = 0; i < video.columns * video.rows; ++i) video.cells[i] = {' ', attribute, 0};
}

// The caller's buffer must hold columns * rows cells at the current size. A copy taken before a
// resize no longer fits the layout video_copy_in expects.
void video_copy_out(video_cell *cells) {
    ensure_video();
    std::memcpy(cells, video.cells,
                sizeof(video_cell) * static_cast<std::size_t>(video.columns * video.rows));
}

void video_copy_in(const video_cell *cells) {
    ensure_video();
    std::memcpy(video.cells, cells,
                sizeof(video_cell) * static_cast<std::size_t>(video.columns * video.rows));
}

// Points into the live array, so the pointer is invalid after the next video_set_size, which frees
// that array.
const video_cell *video_cell_at(int row, int column) {
    ensure_video();
    if (row < 0 || row >= video.rows || column < 0 || column >= video.columns) return nullptr;
    return &video.cells[row * video.columns + column];
}

void video_cursor(int *row, int *column) {
    ensure_video();
    *row = video.cursor_row;
    *column = video.cursor_column;
}

void video_set_cursor(int row, int column) {
    ensure_video();
    video.cursor_row = row < 0 ? 0 : row >= video.rows ? video.rows - 1 : row;
    video.cursor_column = column < 0 ? 0 : column >= video.columns ? video.columns - 1 : column;
}

int render_video_changes(char **out, int *length) {
    ensure_video();
    int start = *length;
    // What this call knows of the tty's position and colour. The -1 values match no cell, so the
    // first cell sent is always preceded by a cursor move and an attribute.
    int tty_row = -1, tty_column = -1, attribute = -1;
    for (int r = 0; r < video.rows; ++r)
        for (int c = 0; c < video.columns; ++c) {
            const video_cell &cell = video.cells[r * video.columns + c];
            video_cell &shown = video.shown[r * video.columns + c];
            if (video.shown_valid && same_cell(cell, shown)) continue;
            // Neighbouring changed cells need no move, since the tty advances by itself. If
            // columns 5, 6 and 9 of a row changed, moves go out before 5 and 9 only.
            if (r != tty_row || c != tty_column) append_cursor_move(out, length, r, c);
            if (cell.attribute != attribute) {
                append_attribute(out, length, cell.attribute);
                attribute = cell.attribute;
            }
            append_utf8(out, length, cell_code_point(cell));
            shown = cell;
            tty_row = r;
            // Autowrap is off: at the last column the tty's cursor stays where it is.
            tty_column = c + 1 < video.columns ? c + 1 : -1;
        }
    // A cursor that moved over unchanged cells (a field's cursor, the braille reading cursor) is
    // sent on its own.
    const bool cursor_moved = !video.shown_valid || video.cursor_row != video.shown_cursor_row ||
                              video.cursor_column != video.shown_cursor_column;
    // Set only after the loop and cursor_moved have used the old value; setting it earlier would
    // skip cells on a full repaint.
    video.shown_valid = true;
    // Drawing leaves the tty's cursor after the last cell sent, so it is put back even when the
    // console's own cursor did not move.
    if (*length != start || cursor_moved)
        append_cursor_move(out, length, video.cursor_row, video.cursor_column);
    video.shown_cursor_row = video.cursor_row;
    video.shown_cursor_column = video.cursor_column;
    return *length - start;
}

void invalidate_shown_screen() {
    video.shown_valid = false;
}

void set_console_codepage(int page) {
    // The cells themselves do not change, yet their bytes may now stand for other characters,
    // which a cell comparison would miss.
    if (page != codepage) invalidate_shown_screen();
    codepage = page;
    translator.codepage = page;
}

int console_codepage() {
    return codepage;
}

void console_device_start() {
    if (device_active || !tty_allowed) return;
    tty_layer_start();
    // On failure device_active stays false, so nothing is rendered and a later call can try again.
    if (tty_enter_screen_mode() != 0) return;
    device_active = true;
    input_ended = false;
    reset_key_translator(translator, codepage);
    int columns, rows;
    ensure_video();
    if (tty_window_size(&columns, &rows) && (columns != video.columns || rows != video.rows))
        video_set_size(columns, rows);
    invalidate_shown_screen();
}

void console_device_stop() {
    if (!device_active) return;
    device_active = false;
    tty_restore();
}

bool console_device_active() {
    return device_active;
}

void set_console_resize_hook(void (*hook)(void *data), void *data) {
    resize_hook = hook;
    resize_hook_data = data;
}

void console_output_disturbed() {
    invalidate_shown_screen();
}

void flush_console_screen() {
    // Returning before the renderer runs matters: it would record cells as shown that were never
    // sent.
    if (!device_active) return;
    char *out = str_new();
    int length = 0;
    if (render_video_changes(&out, &length)) tty_write_all(1, out, length);
    mem_free(out);
}

bool bios_key_waiting() {
    return key_queue.count > 0;
}
int bios_read_key() {
    return bios_queue_get(key_queue);
}
bool console_input_ended() {
    // The end is reported only once the queue is empty, so keys typed before it are still read.
    return input_ended && !key_queue.count;
}

void feed_console_input(const unsigned char *bytes, int n) {
    while (n > 0) {
        int room = translator_room(translator);
        int chunk = n < room ? n : room;
        translate_tty_bytes(translator, bytes, chunk, monotonic_ms(), queue_sink);
        bytes += chunk;
        n -= chunk;
        // With no room in the translator nothing is consumed, and the loop would otherwise never
        // finish.
        if (!chunk) break;
    }
}

int console_block(int count, descriptor_set *read_set, descriptor_set *write_set, descriptor_set *except_set,
                  int timeout_ms, bool keyboard_wanted) {
    flush_console_screen();
    pollfd extra[2];
    int extra_count = 0;
    int tty_slot = -1, signal_slot = -1;
    // The tty is read only while the key queue can take what a read may bring.
    bool watch_tty = tty_allowed && (keyboard_wanted || device_active) && !input_ended &&
                     bios_queue_room(key_queue) >= translator_capacity && translator_room(translator) > 0;
    // Both entries are optional, so their places are remembered; the signal pipe is at 0 or 1
    // depending on whether the tty is watched.
    if (watch_tty) {
        tty_slot = extra_count;
        extra[extra_count++] = {.fd = 0, .events = POLLIN, .revents = 0};
    }
    if (signal_pipe_fd() >= 0) {
        signal_slot = extra_count;
        extra[extra_count++] = {.fd = signal_pipe_fd(), .events = POLLIN, .revents = 0};
    }
    std::int64_t held = translator_deadline(translator);
    if (held >= 0) {
        std::int64_t left = held - monotonic_ms();
        // A passed deadline must become 0, because a negative timeout means waiting for ever.
        if (left < 0) left = 0;
        // With 25 ms left, a timeout of 100 or -1 becomes 25, while one of 10 stays. The call may
        // therefore return before the caller's own timeout has passed.
        if (timeout_ms < 0 || left < timeout_ms) timeout_ms = static_cast<int>(left);
    }
    int ready = poll_descriptor_sets(count, read_set, write_set, except_set, timeout_ms, extra, extra_count);
    // The reading, signal and expiry steps below may change errno; the caller must see the one
    // that belongs to the returned result.
    int saved_errno = errno;
    if (tty_slot >= 0 && extra[tty_slot].revents) read_tty(extra[tty_slot].revents);
    if (signal_slot >= 0 && extra[signal_slot].revents)
        if (drain_signal_pipe() & 2) handle_resize();
    // Comes after the tty read, so bytes that have just arrived can complete a held sequence
    // before a lone ESC is taken as the Escape key.
    expire_held_bytes(translator, monotonic_ms(), queue_sink);
    errno = saved_errno;
    return ready;
}

void reset_console_device_for_tests() {
    tty_allowed = false;
    device_active = false;
    input_ended = false;
    reset_key_translator(translator, codepage);
    key_queue.head = key_queue.count = 0;
    resize_hook = nullptr;
    resize_hook_data = nullptr;
    video_set_size(default_columns, default_rows);
    // video_set_size keeps the cells that fit, so the old contents have to be cleared separately.
    video_clear(video_start_attribute);
    video_set_cursor(0, 0);
}

} // namespace norvo
