// The DOS console layer over the emulated PC console: the ANSI painter into video memory, the BIOS
// keyboard read, the mouse polled from the INT 33h driver, Ctrl+Break, the DOS screen copy, the
// start-up hooks and the DOS queries.
#include "console/dos_console.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <unistd.h>

#include "core/codepages.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/os.h"
#include "core/texts.h"
#include "platform/pc_console.h"
#include "platform/pc_mouse.h"
#include "platform/system_info.h"
#include "platform/tty.h"

namespace norvo {

// Output enters through paint_console_write, which passes bytes straight to descriptor 1 until a
// write begins with painter_init_string; from then on interpret turns bytes into cells of video
// memory until ESC 8 switches the painter off. Keys leave through read_console_keys, one or two
// bytes at a time. For the mouse, mouse_attach must come first, poll_mouse compares the driver
// with the remembered state and queues events, and deliver_mouse_events hands the whole queue to
// the callback. The painter, the saved screen and the mouse are single file-wide states, so there
// is one console per process. The SIGINT handler just sets a flag, which poll_break_flag acts on
// later.
volatile int break_pressed = 0;
// Raised before the fatal report, so that a poll made while the program is exiting does not report
// a second time.
int exit_under_way = 0;
// Wider than a byte, so that the empty mark -1 differs from all byte values 0 to 255.
std::int16_t pending_key_byte = -1;

namespace {

// Longer text is painted in pieces: 300 printable bytes become runs of 127, 127 and 46.
constexpr int longest_run = 127;
constexpr int longest_parameters = 127;

// The position and colours live on between writes, so a write continues where the last one
// stopped.
struct painter_state {
    bool active;
    // Counted from 0, unlike the numbers in escape sequences, and allowed to lie outside the
    // screen.
    int row, column;
    unsigned char attribute;
    // What SGR 0 goes back to and what SGR 7 takes its swapped colours from.
    unsigned char start_attribute;
    bool frame; // SGR 11 on, SGR 10 off: the cells written are frame characters
    int init_length;
} painter = {false, 0, 0, video_start_attribute, video_start_attribute, false, 5};

// A null cells pointer means that nothing is saved; the other fields count only while it is set.
struct saved_screen {
    video_cell *cells;
    int columns, rows;
    int cursor_row, cursor_column;
} saved = {nullptr, 0, 0, 0, 0};

struct mouse_state {
    int button_count;
    int phase; // 0 no mouse, 1 settling, 2 normal
    std::uint64_t attach_time;
    // The button state that polling has reported so far, which can lag behind the driver between
    // polls.
    int buttons_down; // driver numbering
    int last_column, last_row;
    // Owned here until deliver_mouse_events takes it; null while nothing is queued.
    input_event *queue;
    int queued;
    mouse_callback callback;
    void *data;
} mouse = {0, 0, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr};

// For this long after an attach, the counts of buttons other than the first are discarded and
// wheel events are dropped.
constexpr int settling_ms = 300;

// The caller's pointer is left as it was, so callers that keep it must clear it themselves.
void free_block(void *block) {
    if (block) mem_free(block);
}
// At 16 bytes an event this makes 2147483632 bytes, the most that still fits the int byte count
// given to the callback.
constexpr int largest_mouse_queue = 134217727;

// Driver button 0 left, 1 right, 2 middle; event codes 0 left, 1 middle, 2 right.
constexpr int event_button_of_driver[] = {mouse_left, mouse_right, mouse_middle};

// ANSI colour numbers (red 1, blue 4) in the PC layout (blue 1, red 4).
unsigned char pc_colour(int ansi) {
    // Bits 0 and 2 change places and bit 1 stays: ANSI 1 gives 4, and ANSI 3 gives 6.
    return static_cast<unsigned char>((ansi & 2) | (ansi >> 2 & 1) | (ansi & 1) << 2);
}

// Applies the numbers from left to right, each on top of the result of the one before; numbers
// without a case below change nothing. An empty list leaves the attribute alone.
void apply_sgr(const char *p, const char *end) {
    if (p == end) return;
    while (p < end && *p >= '0' && *p <= '8') {
        int n = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            // Digits are still consumed once n has reached 100000, but n stops growing, so a long
            // number cannot overflow.
            if (n < 100000) n = n * 10 + (*p - '0');
            ++p;
        }
        if (p < end && *p == ';') ++p;
        unsigned char &a = painter.attribute;
        unsigned char s = painter.start_attribute;
        // The low three bits are the foreground, bit 3 is brightness and bits 4 to 6 are the
        // background. A foreground change keeps brightness and background: 33 turns 0x1F into 0x18
        // | 6 = 0x1E. A background change keeps the low four bits: 44 turns 0x07 into 0x17. SGR 7
        // swaps the start colours, not the current ones, so a start attribute of 0x07 gives 0x70.
        if (n == 0)
            a = s;
        else if (n == 1)
            a |= 8;
        else if (n == 7)
            a = static_cast<unsigned char>((s >> 4 & 7) | (s & 7) << 4);
        else if (n == 10)
            painter.frame = false;
        else if (n == 11)
            painter.frame = true;
        else if (n >= 30 && n <= 37)
            a = static_cast<unsigned char>((a & 0x78) | pc_colour(n - 30));
        else if (n >= 40 && n <= 47)
            a = static_cast<unsigned char>((a & 0x0F) | pc_colour(n - 40) << 4);
    }
}

// Two unsigned decimal numbers separated by ';' and nothing else.
bool read_two_numbers(const char *p, const char *end, int *first, int *second) {
    int values[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        // Each number needs at least one digit: "12;40" is accepted, while "12;" and ";40" are
        // refused with the outputs untouched.
        if (p == end || *p < '0' || *p > '9') return false;
        while (p < end && *p >= '0' && *p <= '9') {
            if (values[k] < 100000) values[k] = values[k] * 10 + (*p - '0');
            ++p;
        }
        if (k == 0) {
            if (p == end || *p != ';') return false;
            ++p;
        }
    }
    if (p != end) return false;
    *first = values[0];
    *second = values[1];
    return true;
}

bool is_letter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Interprets one write; false when it ended with ESC 8 (the painter is then off).
bool interpret(const unsigned char *b, std::size_t n) {
    // A sequence has to be complete within one write. When its end is missing the loop stops, the
    // rest of the write is dropped and the cursor is still placed.
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = b[i];
        if (c == 7) {
            ++i;
        } else if (c == 10) {
            // A line feed also returns to the first column, so no carriage return is needed before
            // it.
            ++painter.row;
            painter.column = 0;
            ++i;
        } else if (c == 13) {
            painter.column = 0;
            ++i;
        } else if (c == 27) {
            if (i + 1 >= n) break;
            unsigned char next = b[i + 1];
            if (next == '8') {
                // Bytes after ESC 8 in the same write are not interpreted, and false tells
                // paint_console_write to stop the console device.
                video_set_cursor(0, 0);
                painter.active = false;
                return false;
            }
            if (next == '[') {
                std::size_t start = i + 2, j = start;
                while (j < n && !is_letter(b[j])) ++j;
                if (j >= n || j - start > longest_parameters) break;
                const char *p = reinterpret_cast<const char *>(b + start);
                const char *end = reinterpret_cast<const char *>(b + j);
                if (b[j] == 'J') {
                    // A clear starts the real screen afresh too: whatever reached the tty behind the
                    // renderer's back (another program's output) is painted over by the next render.
                    if (end - p == 1 && *p == '2') {
                        // The painter's own row and column stay where they are; a clear does not
                        // move the position.
                        video_clear(painter.attribute);
                        invalidate_shown_screen();
                    }
                } else if (b[j] == 'H') {
                    int r, col;
                    if (read_two_numbers(p, end, &r, &col)) {
                        // Screen positions in the sequence count from 1: "5;10" means row 4,
                        // column 9 here.
                        painter.row = r - 1;
                        painter.column = col - 1;
                    }
                } else if (b[j] == 'm') {
                    apply_sgr(p, end);
                }
                // Sequences with another final letter are skipped whole, so their parameters do
                // not show up as text.
                i = j + 1;
            } else if (next == ')') {
                // ESC ) carries one more byte, which is skipped with it.
                if (i + 2 >= n) break;
                i += 3;
            } else {
                i += 2;
            }
        } else {
            // The first byte is taken whatever its value, so control codes not handled above are
            // written as cells and the loop moves on each time.
            std::size_t j = i + 1;
            while (j < n && b[j] >= 32 && j - i < longest_run) ++j;
            int length = static_cast<int>(j - i);
            video_write_run(painter.row, painter.column, b + i, length, painter.attribute, painter.frame);
            // Kept within bounds that cannot overflow; the video routine clips.
            if (painter.column < 1000000) painter.column += length;
            i = j;
        }
        if (painter.row > 1000000) painter.row = 1000000;
    }
    // The visible cursor is placed once at the end of the write, not after each run.
    video_set_cursor(painter.row, painter.column);
    return true;
}

void queue_mouse_event(int column, int row, int code) {
    // Drags that follow one another without a delivery collapse into the newest: moving over
    // columns 5, 6 and 7 leaves one drag at 7. Presses and releases are kept as separate events,
    // so a click is not lost.
    if (mouse.queued && (code & mouse_drag)) {
        input_event &last = mouse.queue[mouse.queued - 1];
        if ((last.b & (mouse_drag | mouse_release)) == (code & (mouse_drag | mouse_release))) {
            last = {event_mouse, column, row, code};
            return;
        }
    }
    if (mouse.queued >= largest_mouse_queue) fatal_block_too_large();
    if (!mouse.queue) mouse.queue = static_cast<input_event *>(zero_size_block);
    mouse.queue = mem_realloc_array(mouse.queue, static_cast<std::size_t>(mouse.queued) + 1);
    mouse.queue[mouse.queued++] = {event_mouse, column, row, code};
}

// Turns the driver's press and release counts for one button into events, and leaves buttons_down
// matching the driver for that button.
void poll_mouse_button(int i) {
    int state_x, state_y, state_buttons;
    // While the mouse settles, both counts are taken and thrown away, so that old clicks do not
    // turn up as events later.
    if (mouse.phase == 1 && i != 0) {
        int count, x, y;
        mouse_driver_presses(i, &count, &x, &y);
        mouse_driver_releases(i, &count, &x, &y);
        return;
    }
    int bit = 1 << i;
    // A quick click is a press and a release between two polls: each count is taken in turn.
    for (int guard = 0; guard < 4; ++guard) {
        int count, x, y;
        if (mouse.buttons_down & bit)
            mouse_driver_releases(i, &count, &x, &y);
        else
            mouse_driver_presses(i, &count, &x, &y);
        if (count <= 0) break;
        // The driver counts 8 units to a character cell, so x = 79 is column 9.
        mouse.last_column = x / 8;
        mouse.last_row = y / 8;
        // Flipped before the event is built, because the code below reads the new state to choose
        // between press and release.
        mouse.buttons_down ^= bit;
        queue_mouse_event(mouse.last_column, mouse.last_row,
                          event_button_of_driver[i] | (mouse.buttons_down & bit ? 0 : mouse_release));
    }
    // Several transitions taken with one count leave the belief behind the driver: catch up.
    mouse_driver_state(&state_x, &state_y, &state_buttons);
    // Example: press, release, press between two polls gives press count 2 and release count 1.
    // The loop queues one press and one release and then finds no more presses, while the driver
    // says the button is down, so the second press is queued here.
    if ((state_buttons & bit) != (mouse.buttons_down & bit)) {
        mouse.buttons_down ^= bit;
        mouse.last_column = state_x / 8;
        mouse.last_row = state_y / 8;
        queue_mouse_event(state_x / 8, state_y / 8,
                          event_button_of_driver[i] | (mouse.buttons_down & bit ? 0 : mouse_release));
    }
}

} // namespace

ssize_t paint_console_write(const void *bytes, std::size_t length) {
    const auto *b = static_cast<const unsigned char *>(bytes);
    if (!painter.active) {
        // The length is tested first, so that memcmp does not read past a short write.
        if (length < static_cast<std::size_t>(painter.init_length) ||
            std::memcmp(b, painter_init_string, static_cast<std::size_t>(painter.init_length)) != 0) {
            // Plain standard output (a dump, messages): its failures must reach the writer, which
            // reports them, so the system's answer is passed on instead of the whole length.
            ssize_t r;
            do r = write(1, bytes, length);
            while (r == -1 && errno == EINTR);
            return r;
        }
        painter.active = true;
        // The starting write itself is also interpreted below; its ESC ) 0 and ESC 7 have no
        // effect there, and any text after them is painted.
        console_device_start();
        video_clear(painter.start_attribute);
        painter.row = painter.column = 0;
        painter.attribute = painter.start_attribute;
        painter.frame = false;
    }
    if (!interpret(b, length)) console_device_stop();
    return static_cast<ssize_t>(length);
}

bool console_key_ready() {
    // End of input counts as ready, so that the reader comes and gets its 0.
    return pending_key_byte != -1 || bios_key_waiting() || console_input_ended();
}

ssize_t read_console_keys(void *buffer, std::size_t length) {
    auto *out = static_cast<unsigned char *>(buffer);
    if (!length) return 0;
    // The held half of an extended key goes out before a new key is read, or the pair would be
    // torn apart.
    if (pending_key_byte != -1) {
        out[0] = static_cast<unsigned char>(pending_key_byte);
        pending_key_byte = -1;
        return 1;
    }
    int code = bios_read_key();
    if (code < 0) {
        if (console_input_ended()) return 0;
        errno = EAGAIN;
        return -1;
    }
    // Codes from 256 up are extended keys, sent as 0 and the scan code: Up arrives as 328 and
    // becomes 0, 72.
    if (code < 256) {
        out[0] = static_cast<unsigned char>(code);
        return 1;
    }
    out[0] = 0;
    if (length < 2) {
        pending_key_byte = static_cast<std::int16_t>(code - 256);
        return 1;
    }
    out[1] = static_cast<unsigned char>(code - 256);
    return 2;
}

void read_screen_size(int *columns, int *rows) {
    *columns = video_columns();
    *rows = video_rows();
}

void query_console_size(void *, int *columns, int *rows) {
    read_screen_size(columns, rows);
}

void save_dos_screen() {
    painter.start_attribute = video_start_attribute;
    free_block(saved.cells);
    // Cleared at once, so that the pointer does not name a freed block while the new one is being
    // allocated.
    saved.cells = nullptr;
    saved.columns = video_columns();
    saved.rows = video_rows();
    saved.cells = mem_alloc_array<video_cell>(static_cast<std::size_t>(saved.columns) *
                                              static_cast<std::size_t>(saved.rows));
    video_copy_out(saved.cells);
    video_cursor(&saved.cursor_row, &saved.cursor_column);
}

void restore_dos_screen() {
    if (!saved.cells) return;
    // The cells are laid out by the old column count, so they are painted back only on a screen of
    // the same size. The copy is released either way, which makes a second call do nothing.
    if (saved.columns == video_columns() && saved.rows == video_rows()) {
        video_copy_in(saved.cells);
        video_set_cursor(saved.cursor_row, saved.cursor_column);
    }
    mem_free(saved.cells);
    saved.cells = nullptr;
}

int mouse_attach(void (*resize_callback)(void *data), mouse_callback callback, void *data) {
    int columns, rows;
    read_screen_size(&columns, &rows);
    int buttons;
    // The INT 33h reset answers -1 when a driver is present.
    if (mouse_driver_reset(&buttons) == -1) {
        mouse.button_count = buttons == 3 ? 3 : 2;
        mouse.phase = 1;
        // Ranges are in driver units: 80 columns give 0 to 639.
        mouse_driver_set_x_range(0, columns * 8 - 1);
        mouse_driver_set_y_range(0, rows * 8 - 1);
        int x, y;
        // A button already held at attach time is taken as known, so it produces no press event.
        mouse_driver_state(&x, &y, &mouse.buttons_down);
        mouse.last_column = x / 8;
        mouse.last_row = y / 8;
        mouse.attach_time = interval_time_ms();
    }
    if (!mouse.phase) return 0;
    show_mouse_pointer();
    mouse.callback = callback;
    mouse.data = data;
    // DOS screens never change size; the terminal here does, and says so through this callback.
    set_console_resize_hook(resize_callback, data);
    return 1;
}

void mouse_detach() {
    reset_mouse_queue();
    mouse.callback = nullptr;
    mouse.data = nullptr;
    set_console_resize_hook(nullptr, nullptr);
}

// Events not yet delivered are lost. Besides emptying the queue, this hides the pointer when there
// is a mouse.
void reset_mouse_queue() {
    free_block(mouse.queue);
    mouse.queue = nullptr;
    mouse.queued = 0;
    if (mouse.phase) hide_mouse_pointer();
}

void poll_mouse() {
    // Checked before the mouse test, so Ctrl+Break also works without a mouse.
    poll_break_flag();
    if (!mouse.phase) return;
    if (mouse.phase == 1 && interval_time_ms() - mouse.attach_time > settling_ms) mouse.phase = 2;
    for (int i = 0; i < mouse.button_count; ++i) poll_mouse_button(i);
    int x, y, buttons;
    mouse_driver_state(&x, &y, &buttons);
    // Movement inside one cell is no event. A move to another cell gives one drag, for the
    // lowest-numbered button held, and without a held button just updates the position.
    if (x / 8 != mouse.last_column || y / 8 != mouse.last_row) {
        for (int i = 0; i < mouse.button_count; ++i)
            if (mouse.buttons_down & 1 << i) {
                queue_mouse_event(x / 8, y / 8, event_button_of_driver[i] | mouse_drag);
                break;
            }
        mouse.last_column = x / 8;
        mouse.last_row = y / 8;
    }
    int code;
    // The wheel is emptied while settling too, so that its old events do not pile up until phase
    // 2.
    while (mouse_driver_take_wheel(&code, &x, &y))
        if (mouse.phase == 2) queue_mouse_event(x / 8, y / 8, code);
}

int deliver_mouse_events() {
    if (!mouse.queued || !mouse.callback) return 0;
    input_event *events = mouse.queue;
    int count = mouse.queued;
    // The queue is detached before the callback runs, so a callback that queues new events or
    // detaches the mouse cannot move or free the block it is reading.
    mouse.queue = nullptr;
    mouse.queued = 0;
    mouse.callback(mouse.data, events, count * static_cast<int>(sizeof(input_event)));
    mem_free(events);
    return 1;
}

void hide_mouse_pointer() {
    mouse_driver_hide();
}
void show_mouse_pointer() {
    mouse_driver_show();
}
void mouse_off_for_output() {
    if (mouse.phase) hide_mouse_pointer();
}
void mouse_on_after_output() {
    if (mouse.phase) show_mouse_pointer();
}

void note_ctrl_break(int) {
    // Runs in signal context, where reporting an error is not allowed; the report is left to
    // poll_break_flag.
    break_pressed = 1;
    wake_from_signal(signal_code_interrupt);
}

void poll_break_flag() {
    if (!break_pressed || exit_under_way) return;
    exit_under_way = 1;
    report_fatal_error("Exiting on Ctrl+Break");
}

// Raw mode turns ISIG off, so Ctrl+C arrives as byte 3; SIGINT from outside is Ctrl+Break.
int take_ctrl_c_key() {
    return 0;
}

void console_mode_noop() {}
void console_restore_noop() {}

void platform_startup() {
    // The terminating zero is not part of the string to match: 6 - 1 = 5 bytes.
    painter.init_length = static_cast<int>(sizeof painter_init_string - 1);
    tty_layer_start();
    int s = open_socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s >= 0) {
        int r;
        do r = close(s);
        while (r == -1 && errno == EINTR);
    }
    struct sigaction sa;
    // Zeroed flags mean no SA_RESTART, so a blocking system call interrupted by SIGINT can return
    // EINTR; hence the retry loops around such calls.
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = note_ctrl_break;
    sigemptyset(&sa.sa_mask);
    int r;
    do r = sigaction(SIGINT, &sa, nullptr);
    while (r == -1 && errno == EINTR);
}

// Drops the saved screen without painting it back; restore_dos_screen has to run earlier if it is
// wanted.
void platform_shutdown() {
    free_block(saved.cells);
    saved.cells = nullptr;
}

int language_from_country() {
    int code = dos_country_code();
    if (code < 0) return -1;
    return lookup_country_language(code);
}

int charset_from_code_page() {
    const char *name = dos_active_codepage_name();
    // An empty name, an unknown page and UTF-8 all give 0.
    if (!*name) return 0;
    int page = find_codepage_by_name(name);
    if (page < 0 || page == utf8_codepage) return 0;
    return page;
}

int has_mono_adapter() {
    return dos_has_mono_adapter();
}

// The caller owns the buffer, and the length is the count that fill_random_bytes returned, not the
// size asked for.
void gather_memory_entropy(unsigned char **buffer, int *length) {
    constexpr std::size_t size = 65536;
    *buffer = static_cast<unsigned char *>(mem_calloc(size));
    *length = static_cast<int>(fill_random_bytes(*buffer, size));
}

void reset_dos_console_for_tests() {
    painter = {false, 0, 0, video_start_attribute, video_start_attribute, false, 5};
    platform_shutdown();
    // Freed before the whole state is overwritten, which would lose the pointer.
    free_block(mouse.queue);
    mouse = {0, 0, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr};
    pending_key_byte = -1;
    break_pressed = 0;
    exit_under_way = 0;
}

} // namespace norvo
