// The input side: console bytes decoded into key events (DOS extended keys, terminal escape
// sequences, mouse reports, bracketed paste), the mouse layer's events, and the terminal pipe with
// its start record. Pipe bytes that cannot be written at once wait in an output queue, so keys and
// mouse events keep their order.
#include "console/input_side.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/dos_console.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "console/vpipe.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/os.h"
#include "core/strings.h"
#include "core/texts.h"
#include "platform/pc_console.h"

namespace norvo {

// Console bytes are collected in side->bytes by read_console_input, and decode_all takes them off
// one key or report at a time through decode_input_bytes. A sequence that is still incomplete
// stays in the buffer until more bytes come or escape_timeout gives up on it. Finished events, and
// those of the mouse layer, go through side->send to send_input_bytes, which writes to the pipe
// and queues what the pipe refuses; flush_input_queue sends that later. current_input_side names
// the live side and is cleared when it is destroyed, so code that has just sent something compares
// it before touching the side again. Suspending stops reading and gives the screen back, and
// resuming must use the same level.
input_side *current_input_side = nullptr;
// Terminal reports keep the event button number here, or -1 for none; the locator decoder keeps
// its whole button mask instead.
int last_mouse_button = -1;

namespace {

// A key of 0 marks a scan code without a meaning.
struct scan_row {
    std::int16_t key;
    std::int8_t modifiers;
};

// The PC keyboard's extended codes (0 followed by the scan code), by scan code.
constexpr std::array<scan_row, 256> make_scan_table() {
    // Starts zeroed, so codes not set below send nothing.
    std::array<scan_row, 256> t{};
    auto set = [&t](int scan, int key, int modifiers) {
        t[static_cast<std::size_t>(scan)] = {static_cast<std::int16_t>(key),
                                             static_cast<std::int8_t>(modifiers)};
    };
    // The ten keys lie in a row in each group: with i = 4, code 63 is F5, 88 is Shift+F5, 98 is
    // Ctrl+F5 and 108 is Alt+F5.
    for (int i = 0; i < 10; ++i) {
        set(59 + i, function_key_code(i + 1), 0);
        set(84 + i, function_key_code(i + 1), modifier_shift);
        set(94 + i, function_key_code(i + 1), modifier_ctrl);
        set(104 + i, function_key_code(i + 1), modifier_alt);
    }
    // F11 and F12 have codes apart from the first ten, in pairs: 133 and 134 plain, 135 and 136
    // with Shift, and so on.
    for (int i = 0; i < 2; ++i) {
        set(133 + i, function_key_code(11 + i), 0);
        set(135 + i, function_key_code(11 + i), modifier_shift);
        set(137 + i, function_key_code(11 + i), modifier_ctrl);
        set(139 + i, function_key_code(11 + i), modifier_alt);
    }
    // Shift+Tab: the PC's extended code 15, which the console device sends for ESC [ Z; without it
    // the dialogs could not move their focus backwards.
    set(15, key_tab, modifier_shift);
    set(71, key_home, 0);
    set(72, key_up, 0);
    set(73, key_page_up, 0);
    set(75, key_left, 0);
    set(77, key_right, 0);
    set(79, key_end, 0);
    set(80, key_down, 0);
    set(81, key_page_down, 0);
    set(82, key_insert, 0);
    set(83, key_delete, 0);
    set(76, '5', 0);
    set(115, key_left, modifier_ctrl);
    set(116, key_right, modifier_ctrl);
    set(117, key_end, modifier_ctrl);
    set(118, key_page_down, modifier_ctrl);
    set(119, key_home, modifier_ctrl);
    set(132, key_page_up, modifier_ctrl);
    set(141, key_up, modifier_ctrl);
    set(145, key_down, modifier_ctrl);
    set(146, key_insert, modifier_ctrl);
    set(147, key_delete, modifier_ctrl);
    set(148, key_tab, modifier_ctrl);
    set(142, '-', modifier_ctrl);
    set(143, '5', modifier_ctrl);
    set(144, '+', modifier_ctrl);
    set(151, key_home, modifier_alt);
    set(152, key_up, modifier_alt);
    set(153, key_page_up, modifier_alt);
    set(155, key_left, modifier_alt);
    set(157, key_right, modifier_alt);
    set(159, key_end, modifier_alt);
    set(160, key_down, modifier_alt);
    set(161, key_page_down, modifier_alt);
    set(162, key_insert, modifier_alt);
    set(163, key_delete, modifier_alt);
    set(165, key_tab, modifier_alt);
    set(166, key_enter, modifier_alt);
    // The strings follow the order of the keys on the keyboard, since the position gives the scan
    // code: Q is 16 and ] is 27. Alt+letter therefore comes out as a capital by this route.
    constexpr char top[] = "QWERTYUIOP[]";
    for (int i = 0; i < 12; ++i) set(16 + i, top[i], modifier_alt);
    constexpr char home[] = "ASDFGHJKL;'`";
    for (int i = 0; i < 12; ++i) set(30 + i, home[i], modifier_alt);
    set(43, '\\', modifier_alt);
    constexpr char bottom[] = "ZXCVBNM,./";
    for (int i = 0; i < 10; ++i) set(44 + i, bottom[i], modifier_alt);
    set(55, '*', modifier_alt);
    set(74, '-', modifier_alt);
    set(78, '+', modifier_alt);
    // Alt with the digit row starts at 120, so Alt+1 is 120 and Alt+= is 131.
    constexpr char digits[] = "1234567890-=";
    for (int i = 0; i < 12; ++i) set(120 + i, digits[i], modifier_alt);
    set(14, key_backspace, modifier_alt);
    set(28, key_enter, modifier_alt);
    set(57, ' ', modifier_alt);
    set(2, ' ', modifier_ctrl);
    return t;
}
// Built at compile time, with 256 rows so that an unsigned byte can index it without a range
// check.
constexpr std::array<scan_row, 256> scan_table = make_scan_table();

constexpr int count_scan_rows() {
    int n = 0;
    for (const auto &row : scan_table) n += row.key != 0;
    return n;
}
// Guards the table against slips: two entries set for one scan code would lower the count and stop
// the build. Adding a key means changing this number too.
static_assert(count_scan_rows() == 140);

const char *term_value() {
    const char *t = std::getenv("TERM");
    // An unset TERM becomes an empty string, so the comparisons need no null check.
    return t ? t : "";
}

bool term_begins(const char *prefix) {
    return std::strncmp(term_value(), prefix, std::strlen(prefix)) == 0;
}

// Writes the low byte first whatever the host's byte order: 437 becomes B5 01 00 00. The unsigned
// copy keeps the shifts well defined for negative values.
void put_le32(unsigned char *p, std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}

void send_event(input_side *side, input_event ev) {
    side->send(side, &ev, static_cast<int>(sizeof ev));
}

// A fixed field of the start record. Shorter text is filled up with zeros, null gives all zeros,
// and text as long as the field or longer has no terminating zero: "xterm" in 4 bytes is "xter".
void copy_padded(unsigned char *field, int size, const char *text) {
    std::memset(field, 0, static_cast<std::size_t>(size));
    if (!text) return;
    std::size_t n = std::strlen(text);
    if (n > static_cast<std::size_t>(size)) n = static_cast<std::size_t>(size);
    std::memcpy(field, text, n);
}

void unregister(int fd) {
    if (fd >= 0) set_handlers(fd, nullptr, nullptr, nullptr);
}

void abort_deferred(void *side) {
    abort_input_side(static_cast<input_side *>(side));
}

// One write with the halving rule: the bytes taken, or -1 when even one byte was refused.
int write_halving(int fd, const unsigned char *bytes, int length) {
    // A non-blocking pipe can refuse a block for which it lacks room and still take a smaller one,
    // so a refused 16 is tried as 8, 4, 2 and 1. The result may be less than the length, and the
    // caller must keep the rest.
    int chunk = length;
    for (;;) {
        ssize_t n;
        do n = vpipe_write(fd, bytes, static_cast<std::size_t>(chunk));
        while (n < 0 && errno == EINTR);
        if (n > 0) return static_cast<int>(n);
        if (chunk <= 1) return -1;
        chunk /= 2;
    }
}

// Runs when the pipe can take bytes again. It is installed by send_input_bytes along with a
// non-empty queue, so an empty one here is an internal error.
void flush_input_queue(void *data) {
    auto *side = static_cast<input_side *>(data);
    if (!side->queue_length) internal_error("event queue empty");
    int n = write_halving(side->pipe_fd, side->queue, side->queue_length);
    if (n < 0) {
        // This frees the side, so nothing of it may be used afterwards.
        abort_input_side(side);
        return;
    }
    side->queue_length -= n;
    std::memmove(side->queue, side->queue + n, static_cast<std::size_t>(side->queue_length));
    // With nothing left to send the write handler is removed, or it would keep firing on a
    // writable pipe. The read handler on the same descriptor is kept.
    if (!side->queue_length)
        set_handlers(side->pipe_fd, get_handler(side->pipe_fd, 0), nullptr, get_handler_data(side->pipe_fd));
}

void forward_mouse_events(void *data, const input_event *events, int bytes) {
    auto *side = static_cast<input_side *>(data);
    // Mouse events that arrive during a suspension are dropped, not kept for later.
    if (side->suspended) return;
    side->send(side, events, bytes);
}

void resize_from_console(void *) {
    report_console_resize();
}

void start_escape_timer(input_side *side) {
    // A side has one timer at most, shared by incomplete sequences and by the paste time-out.
    if (side->escape_timer) cancel_timer(side->escape_timer);
    side->escape_timer = start_timer(escape_timeout_ms, escape_timeout, side);
}

// The mapping of a single control byte (alone or after ESC) onto key and modifiers.
void map_control(input_event &ev) {
    int c = ev.x;
    if (c == 3)
        ev.x = key_ctrl_c;
    else if (c == 8)
        ev.x = key_backspace;
    else if (c == 9)
        ev.x = key_tab;
    else if (c == 10 || c == 13)
        ev.x = key_enter;
    else if (c == 127)
        ev.x = term_is_interix() ? key_delete : key_backspace;
    else if (c >= 0 && c < 32) {
        // Byte 1 becomes 'A' with Ctrl. The modifier is added, not assigned, so ESC followed by
        // byte 1 keeps its Alt and gives Ctrl+Alt+A.
        ev.x = c + 64;
        ev.y |= modifier_ctrl;
    }
}

int key_by_tilde(int n) {
    switch (n) {
    case 1:
    case 7:
        return key_home;
    case 2:
        return key_insert;
    case 3:
        return key_delete;
    case 4:
    case 8:
        return key_end;
    case 5:
        return key_page_up;
    case 6:
        return key_page_down;
    case 23:
        return function_key_code(11);
    case 24:
        return function_key_code(12);
    default:
        // 17 to 21 are F6 to F10: 19 gives 6 + 2 = F8. Other numbers give -1, for no key.
        return n >= 17 && n <= 21 ? function_key_code(6 + n - 17) : -1;
    }
}

// The terminal's mouse button number as an event button code; -1 for none.
int map_report_button(int b) {
    switch (b) {
    case 0:
    case 1:
    case 2:
        return b;
    case 3:
        // Button 3 says that a button was released but not which, so the last pressed one is used:
        // 2 gives 0x12. With none remembered there is nothing to release.
        return last_mouse_button < 0 ? -1 : mouse_release + last_mouse_button;
    case 64:
        return mouse_wheel_up;
    case 65:
        return mouse_wheel_down;
    case 66:
        return mouse_wheel_left;
    case 67:
        return mouse_wheel_right;
    case 128:
    case 129:
    case 130:
        // The extra buttons 128 to 130 become 3 to 5.
        return 3 + b - 128;
    default:
        return -1;
    }
}

// Fills a mouse event from a report; false when nothing is to be sent.
bool finish_mouse_event(input_event &ev, int code, int column, int row) {
    // A refused report leaves both the event and the remembered button as they were.
    if (code < 0 || column < 0 || row < 0) return false;
    int button = code & 0x0F;
    // An extra button pressed again while it is the last pressed one is its release.
    if (!(code & (mouse_release | mouse_drag)) && button >= 3 && button <= 5 && button == last_mouse_button)
        code |= mouse_release;
    // A press is remembered, a release forgets it, and a drag leaves it alone.
    if (!(code & (mouse_release | mouse_drag)))
        last_mouse_button = button;
    else if (code & mouse_release)
        last_mouse_button = -1;
    ev = {event_mouse, column, row, code};
    return true;
}

// Negative, so that it cannot be mistaken for a count of consumed bytes.
enum : int { need_more = -1 };

// ESC "[" "<" b ";" x ";" y ("M" | "m"), from the byte after "<". Bytes consumed or need_more.
int decode_sgr_mouse(const unsigned char *b, int n, int start, input_event &ev, bool &send) {
    int values[3];
    int i = start;
    for (int field = 0; field < 3; ++field) {
        int value = 0, length = 0;
        for (;;) {
            // Nothing is kept of a partial report; it is decoded again from its start when more
            // bytes have come.
            if (i >= n) return need_more;
            unsigned char c = b[i++];
            ++length;
            // Nine digits at most are taken, so the value stays below 1000000000 and cannot
            // overflow an int.
            if (c >= '0' && c <= '9' && length < 10) {
                value = value * 10 + (c - '0');
                continue;
            }
            bool terminator = field < 2 ? c == ';' : (c == 'M' || c == 'm');
            // The report is consumed through this byte and sends nothing, since send is still
            // false.
            if (!terminator) return i; // a byte that does not fit, or a field that runs longer
            values[field] = value;
            if (field == 2) {
                int code;
                if (c == 'm') {
                    // A final 'm' is a release that names its button. Bit 0x20 marks motion and is
                    // removed before the button is looked up. Example: "0;10;5M" is a left press
                    // at column 9, row 4, and "0;10;5m" is its release with code 0x10.
                    code = map_report_button(values[0] & ~0x20);
                    if (code >= 0 && !(code & mouse_release)) code |= mouse_release;
                } else {
                    code = map_report_button(values[0] & ~0x20);
                    // The motion bit of the report has the same value as mouse_drag, so it is
                    // carried over as it is: "32;11;5M" is a left drag.
                    if (code >= 0) code |= values[0] & 0x20;
                }
                // Reports count cells from 1. A coordinate of 0 becomes -1 and is refused.
                send = finish_mouse_event(ev, code, values[1] - 1, values[2] - 1);
            }
            break;
        }
    }
    return i;
}

// ESC "[" "5" "M" button and four coordinate bytes; the "M" at index m.
void decode_locator_mouse(const unsigned char *b, int m, input_event &ev, bool &send) {
    // The button byte holds a mask of the buttons now down, offset by 32: 1 left, 2 middle, 4
    // right.
    int mask = b[m + 1] - 32;
    auto coordinate = [](int low, int high) {
        // Two bytes of 7 bits each, low one first, both offset by 33: 43 and 34 give 1 * 128 + 10
        // = 138. A value with bit 13 set is taken as 0.
        int v = (high - 33) * 128 + (low - 33);
        return v & 0x2000 ? 0 : v;
    };
    int column = coordinate(b[m + 2], b[m + 3]);
    int row = coordinate(b[m + 4], b[m + 5]);
    if (mask < 0) return;
    int last = last_mouse_button < 0 ? 0 : last_mouse_button;
    // The bit that differs from the previous mask tells which button changed, and its old value
    // whether it went up. From 0 to 4 is a right press, and from 4 back to 0 is a right release.
    // An unchanged mask is movement.
    int changed = mask ^ last;
    int code;
    if (changed == 2)
        code = mouse_middle | (last & 2 ? mouse_release : 0);
    else if (changed == 1)
        code = mouse_left | (last & 1 ? mouse_release : 0);
    else if (changed == 4)
        code = mouse_right | (last & 4 ? mouse_release : 0);
    else if (changed == 0)
        code = mouse_drag;
    else
        code = 0;
    // The whole mask is stored, because the next report is compared with it.
    last_mouse_button = mask;
    if (column < 0 || row < 0) return;
    ev = {event_mouse, column, row, code};
    send = true;
}

// Sequences after ESC "[" or ESC "O". Bytes consumed, or need_more.
int decode_sequence(input_side *side, const unsigned char *b, int n, input_event &ev, bool &send) {
    // ESC, the introducer and at least one more byte are needed before anything can be decided.
    if (n < 3) return need_more;
    if (b[1] == '[' && b[2] == '[' && n >= 4) {
        if (b[3] >= 'A' && b[3] <= 'L') {
            ev.x = function_key_code(b[3] - 'A' + 1);
            send = true;
            return 4;
        }
        return need_more; // the escape time-out resolves it
    }
    int i = 2, number = 0, digits = 0;
    // Six digits at most, so the number cannot overflow.
    while (i < n && digits < 6 && b[i] >= '0' && b[i] <= '9') {
        number = number * 10 + (b[i] - '0');
        ++i;
        ++digits;
    }
    if (i >= n) return need_more;
    unsigned char final = b[i];
    if (final == '<' && digits == 0) return decode_sgr_mouse(b, n, i + 1, ev, send);
    // Parameters or intermediate bytes that no key of this table has: the sequence is consumed
    // through its final byte and sends nothing, so that its tail is never typed.
    if (final >= 0x20 && final <= 0x3F) {
        // Example: in ESC [ 1 ; 5 C the number ends at ';', the scan runs on to C, and all six
        // bytes are consumed without an event.
        int j = i;
        while (j < n && b[j] >= 0x20 && b[j] <= 0x3F) ++j;
        if (j >= n) return need_more;
        // A byte that cannot end a sequence, such as a control code, is left in the buffer to be
        // decoded by itself.
        return b[j] >= 0x40 && b[j] <= 0x7E ? j + 1 : j;
    }
    int consumed = i + 1;
    // Several final letters mean other keys on an Interix terminal, so TERM is looked up once
    // before the cases.
    bool interix = term_is_interix();
    int key = -1;
    switch (final) {
    case 'A':
        key = key_up;
        break;
    case 'B':
        key = key_down;
        break;
    case 'C':
        key = key_right;
        break;
    case 'D':
        key = key_left;
        break;
    case 'H':
    case 0:
        key = key_home;
        break;
    case 'F':
    case 'K':
    case 'e':
        key = key_end;
        break;
    case 0x40:
    case 'L':
        key = key_insert;
        break;
    case 'G':
        key = key_page_down;
        break;
    case 'I':
    case 'V':
        key = key_page_up;
        break;
    case 'P':
        key = term_begins("ibm") ? key_delete : function_key_code(1);
        break;
    case 'Q':
        key = function_key_code(2);
        break;
    case 'R':
        // This sequence is no key; it makes the input side measure the console again and send the
        // size.
        report_console_resize();
        break;
    case 'S':
        key = interix ? key_page_up : function_key_code(4);
        break;
    case 'T':
        key = interix ? key_page_down : function_key_code(5);
        break;
    case 'U':
        key = interix ? key_end : key_page_down;
        break;
    case 'W':
        key = function_key_code(8);
        break;
    case 'X':
        key = function_key_code(9);
        break;
    case 'Y':
        key = function_key_code(11);
        break;
    case '~':
        // The paste markers 200 and 201 switch the flag and send nothing; decode_input_bytes then
        // marks the key events between them. Other numbers name keys: ESC [ 3 ~ is Delete.
        if (number == 200)
            side->flags |= input_flag_pasting;
        else if (number == 201)
            side->flags &= ~input_flag_pasting;
        else
            key = key_by_tilde(number);
        break;
    case 'q':
        if (number == 139)
            key = key_insert;
        else if (number == 146)
            key = key_end;
        else if (number == 150)
            key = key_page_up;
        else if (number == 154)
            key = key_page_down;
        else if (number >= 1 && number <= 48) {
            // Numbers 1 to 48 are four groups of twelve function keys: 15 gives (14 % 12) + 1 = F3
            // in group 14 / 12 = 1, so Shift+F3.
            static constexpr int by_group[] = {0, modifier_shift, modifier_ctrl, modifier_alt};
            key = function_key_code((number - 1) % 12 + 1);
            ev.y = by_group[(number - 1) / 12];
        }
        break;
    case 'z':
        switch (number) {
        case 214:
            key = key_home;
            break;
        case 216:
            key = key_page_up;
            break;
        case 220:
            key = key_end;
            break;
        case 222:
            key = key_page_down;
            break;
        case 247:
            key = key_insert;
            break;
        case 249:
            key = key_delete;
            break;
        default:
            break;
        }
        break;
    case 'M':
        if (digits == 0) {
            // Three raw bytes follow, each offset by 32, with coordinates counted from 1. The
            // bytes 32, 43, 37 are a left press at column 10, row 4. All must be there before the
            // report is decoded, or they would be typed as text.
            if (n < i + 4) return need_more;
            int button = b[i + 1] - 32, column = b[i + 2] - 32 - 1, row = b[i + 3] - 32 - 1;
            int code = button == 3 ? (last_mouse_button < 0 ? -1 : mouse_release + last_mouse_button)
                                   : map_report_button(button & ~0x20);
            if (code >= 0 && button != 3) code |= button & 0x20;
            if (button >= 0) send = finish_mouse_event(ev, code, column, row);
            return i + 4;
        }
        if (number == 5) {
            // Here the button byte and four coordinate bytes follow the M.
            if (n < i + 6) return need_more;
            decode_locator_mouse(b, i, ev, send);
            return i + 6;
        }
        break;
    default:
        break;
    }
    // Without a key the bytes are still consumed, so an unknown sequence vanishes instead of being
    // typed.
    if (key != -1) {
        ev.x = key;
        send = true;
    }
    return consumed;
}

// Interix function keys: ESC "F" and a third byte.
int interix_function_key(unsigned char c, int *modifiers) {
    *modifiers = 0;
    if (c >= '1' && c <= '9') return function_key_code(c - '0');
    if (c >= 'A' && c <= 'C') return function_key_code(10 + c - 'A');
    if (c >= 'D' && c <= 'O') {
        *modifiers = modifier_shift;
        return function_key_code(1 + c - 'D');
    }
    if (c >= 'P' && c <= 'Z') {
        *modifiers = modifier_alt;
        return function_key_code(1 + c - 'P');
    }
    // P to Z reach just F11, so Alt+F12 has a letter of its own.
    if (c == 'a') {
        *modifiers = modifier_alt;
        return function_key_code(12);
    }
    if (c >= 'b' && c <= 'k') {
        *modifiers = modifier_ctrl;
        return function_key_code(1 + c - 'b');
    }
    // b to k cover Ctrl+F1 to Ctrl+F10, and F11 and F12 follow at m and n; l is not used and gives
    // 0.
    if (c == 'm' || c == 'n') {
        *modifiers = modifier_ctrl;
        return function_key_code(11 + c - 'm');
    }
    if (c >= 'o' && c <= 'z') {
        *modifiers = modifier_shift | modifier_ctrl;
        return function_key_code(1 + c - 'o');
    }
    return 0;
}

void keep_reading(input_side *side) {
    // Puts back the read handler that read_console_input removes when the buffer is full. With a
    // full buffer or a suspended side it leaves the handlers alone.
    if (side->count < input_buffer_size && !side->suspended)
        set_handlers(side->keyboard_fd, read_console_input, nullptr, side);
}

void decode_all(input_side *side) {
    // The side is compared before each round, since an event just sent may have ended it. A result
    // of 0 means that the buffer is empty or holds an incomplete sequence whose timer is running.
    while (current_input_side == side && decode_input_bytes(side) > 0) {
    }
    if (current_input_side != side) return;
    // A paste whose end marker never comes would mark every later key as pasted (and so make q,
    // Escape and Ctrl+C do nothing): paste mode ends when no byte arrives for a while.
    if ((side->flags & input_flag_pasting) && !side->count && !side->escape_timer)
        side->escape_timer = start_timer(paste_timeout_ms, escape_timeout, side);
    keep_reading(side);
}

} // namespace

bool term_is_xterm() {
    const char *t = term_value();
    // Case is ignored and a longer name such as xterm-256color matches; the length test refuses
    // names shorter than the prefix.
    return differs_nocase_n(t, "xterm", 5) == 0 && std::strlen(t) >= 5;
}

bool term_is_interix() {
    return term_begins("interix");
}

// Decodes one item from the front of the buffer and sends at most one event for it. The result is
// the number of bytes removed, or 0 when there is nothing to do yet; in the incomplete case the
// time-out has been started.
int decode_input_bytes(input_side *side) {
    const unsigned char *b = side->bytes;
    int n = side->count;
    if (!n) return 0;
    input_event ev = {event_key, -1, 0, 0};
    bool send = false;
    int consumed;
    if (b[0] == 0) {
        if (n < 2) {
            start_escape_timer(side);
            return 0;
        }
        const scan_row &row = scan_table[b[1]];
        // An unknown scan code is removed together with its leading 0 and sends nothing.
        if (row.key) {
            ev.x = row.key;
            ev.y = row.modifiers;
            send = true;
        }
        consumed = 2;
    } else if (b[0] != 27) {
        ev.x = b[0];
        map_control(ev);
        send = true;
        consumed = 1;
    } else if (n < 2) {
        // A single ESC may be the Escape key or the start of a sequence; if nothing follows in
        // time, escape_timeout takes it as the key.
        start_escape_timer(side);
        return 0;
    } else if (b[1] == 27) {
        ev.x = key_escape;
        send = true;
        // If the second ESC starts a sequence it stays in the buffer: ESC ESC [ A gives Escape and
        // then Up. Otherwise the two together are one Escape.
        consumed = n >= 3 && (b[2] == '[' || b[2] == 'O') ? 1 : 2;
    } else if (b[1] == 127) {
        ev.x = key_delete;
        send = true;
        consumed = 2;
    } else if (b[1] == 'F' && term_is_interix()) {
        if (n < 3) {
            start_escape_timer(side);
            return 0;
        }
        int modifiers;
        if (int key = interix_function_key(b[2], &modifiers)) {
            ev.x = key;
            ev.y = modifiers;
            consumed = 3;
        } else {
            // The third byte belongs to no function key, so this was Alt+F; that byte stays for
            // the next round.
            ev.x = 'F';
            ev.y = modifier_alt;
            consumed = 2;
        }
        send = true;
    } else if (b[1] == '[' || b[1] == 'O') {
        consumed = decode_sequence(side, b, n, ev, send);
        if (consumed == need_more) {
            start_escape_timer(side);
            return 0;
        }
    } else {
        // ESC before an ordinary byte means Alt. map_control runs after the modifier is set, so
        // ESC and a carriage return give Alt+Enter.
        ev.x = b[1];
        ev.y = modifier_alt;
        map_control(ev);
        send = true;
        consumed = 2;
    }
    if (consumed > side->count) internal_error("event queue underflow");
    // The bytes are taken out before the event is sent, so the buffer is already consistent if
    // sending leads back into this side.
    side->count -= consumed;
    std::memmove(side->bytes, side->bytes + consumed, static_cast<std::size_t>(side->count));
    if (send) {
        // Mouse events are left out, because their y is a row and not a set of modifiers.
        if (ev.kind == event_key && (side->flags & input_flag_pasting)) ev.y |= modifier_pasted;
        send_event(side, ev);
    }
    return consumed;
}

void read_console_input(void *data) {
    auto *side = static_cast<input_side *>(data);
    // Asked again, because a read without waiting input could block.
    if (!check_readable(side->keyboard_fd)) return;
    // New bytes may complete what the timer was waiting for; decoding starts the timer again if
    // they do not.
    if (side->escape_timer) {
        cancel_timer(side->escape_timer);
        side->escape_timer = nullptr;
    }
    if (side->count >= input_buffer_size) {
        // With no room left reading pauses, and keep_reading resumes it once decoding has freed
        // space.
        set_handlers(side->keyboard_fd, nullptr, nullptr, nullptr);
    } else {
        ssize_t n;
        do
            n = vpipe_read(side->keyboard_fd, side->bytes + side->count,
                           static_cast<std::size_t>(input_buffer_size - side->count));
        while (n < 0 && errno == EINTR);
        // Readiness that a read does not bear out is not the end of input.
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {
            // End of input would be reported as readable again and again, so the handler goes
            // before the close event is sent.
            set_handlers(side->keyboard_fd, nullptr, nullptr, nullptr);
            send_event(side, {event_close, 0, 0, 0});
            return;
        }
        side->count += static_cast<int>(n);
        if (side->count > input_buffer_size) {
            report_error("ERROR: too many bytes read");
            side->count = input_buffer_size;
        }
        // Takes whatever else is already waiting, so that a sequence delivered in pieces is more
        // often seen whole. An end of input met here is left for the next call of the handler.
        while (side->count < input_buffer_size && check_readable(side->keyboard_fd)) {
            do
                n = vpipe_read(side->keyboard_fd, side->bytes + side->count,
                               static_cast<std::size_t>(input_buffer_size - side->count));
            while (n < 0 && errno == EINTR);
            if (n <= 0) break;
            side->count += static_cast<int>(n);
        }
    }
    decode_all(side);
}

void escape_timeout(void *data) {
    auto *side = static_cast<input_side *>(data);
    // The timer has fired, so its handle must be forgotten before anything below tries to cancel
    // it.
    side->escape_timer = nullptr;
    // Bytes that came in just before the time-out still count, and the normal path decides about
    // them.
    if (check_readable(side->keyboard_fd)) {
        read_console_input(side);
        return;
    }
    // With no bytes waiting, this can just be the paste time-out set by decode_all.
    if (!side->count) {
        if (!(side->flags & input_flag_pasting)) internal_error("timeout on empty queue");
        side->flags &= ~input_flag_pasting;
        return;
    }
    // Without a leading ESC, as with a lone 0 of an extended key, one byte is dropped and nothing
    // is sent.
    int drop = 1;
    if (side->bytes[0] == 27) {
        // A lone ESC is typed, never pasted: it also ends a paste whose end marker was lost.
        side->flags &= ~input_flag_pasting;
        send_event(side, {event_key, key_escape, 0, 0});
        // Clears away the broken sequence through its first non-digit after the second byte, nine
        // bytes at most: ESC [ 1 ; loses all four. If just one byte follows the ESC, the ESC alone
        // is dropped and that byte is decoded as a key.
        for (int i = 2; i < side->count; ++i) {
            bool digit = side->bytes[i] >= '0' && side->bytes[i] <= '9';
            if (i == 8 && digit) {
                drop = 9;
                break;
            }
            if (!digit) {
                drop = i + 1;
                break;
            }
        }
    }
    if (current_input_side != side) return;
    // What is left may hold further keys, so it moves to the front and is decoded anew.
    side->count -= drop;
    std::memmove(side->bytes, side->bytes + drop, static_cast<std::size_t>(side->count));
    decode_all(side);
}

void send_input_data(input_side *side, const void *bytes, int length) {
    send_input_bytes(side, bytes, length);
}

void send_input_bytes(input_side *side, const void *bytes, int length) {
    const auto *b = static_cast<const unsigned char *>(bytes);
    if (length <= 0) return;
    int written = 0;
    // A direct write is tried while the queue is empty; otherwise the new bytes would overtake
    // those still waiting.
    if (!side->queue_length && check_writable(side->pipe_fd)) {
        written = write_halving(side->pipe_fd, b, length);
        if (written < 0) {
            // The callers go on using the side after sending, so it is not destroyed here but from
            // a deferred call.
            schedule_deferred_call(abort_deferred, side);
            return;
        }
    }
    if (written == length) return;
    int rest = length - written;
    // The rest is copied, so the caller may free its bytes at once. If the pipe takes 10 of an
    // event's 16 bytes, the other 6 wait here and go out before any later event.
    std::size_t size =
        checked_sum_size(static_cast<std::size_t>(side->queue_length), static_cast<std::size_t>(rest));
    side->queue =
        static_cast<unsigned char *>(mem_realloc(side->queue ? side->queue : zero_size_block, size));
    std::memcpy(side->queue + side->queue_length, b + written, static_cast<std::size_t>(rest));
    side->queue_length += rest;
    // Adds the write handler and passes on the read handler already set, which would otherwise be
    // lost.
    set_handlers(side->pipe_fd, get_handler(side->pipe_fd, 0), flush_input_queue, side);
}

// Undoes open_input_side and frees the side; the descriptors are unregistered but not closed. The
// mouse is detached before the screen mode is left, and mouse_detach also removes the resize hook
// that could still call in.
static void destroy_input_side(input_side *s) {
    if (s->saved_title) {
        update_window_caption(nullptr, s->saved_title);
        mem_free(s->saved_title);
    }
    console_mode_noop();
    if (s->mouse_present) mouse_detach();
    leave_screen_mode(s->screen_fd);
    console_restore_noop();
    unregister(s->keyboard_fd);
    unregister(s->control_fd);
    unregister(s->screen_fd);
    unregister(s->pipe_fd);
    // A pending abort or timer would otherwise run with a pointer to the freed side.
    cancel_deferred_call(abort_deferred, s);
    if (s->escape_timer) cancel_timer(s->escape_timer);
    if (s->queue) mem_free(s->queue);
    if (current_input_side == s) current_input_side = nullptr;
    mem_free(s);
}

void open_input_side(int keyboard_fd, int screen_fd, int control_fd, int pipe_fd, int mode_handle,
                     const void *payload, int payload_length) {
    // Zeroed memory means an empty buffer and queue, no timer and no suspension.
    auto *side = static_cast<input_side *>(mem_calloc(sizeof(input_side)));
    side->send = send_input_data;
    side->destroy = destroy_input_side;
    side->keyboard_fd = keyboard_fd;
    side->screen_fd = screen_fd;
    side->control_fd = control_fd;
    side->pipe_fd = pipe_fd;
    side->mode_handle = mode_handle;
    // Set before the mouse is attached and the screen mode entered, since a resize reported from
    // then on looks here.
    current_input_side = side;
    take_ctrl_c_key();
    set_console_codepage(default_terminal_charset());
    set_handlers(keyboard_fd, read_console_input, nullptr, side);

    int columns, rows;
    query_console_size(nullptr, &columns, &rows);
    // The reader of the pipe expects this order: the start event, the fixed record, then the
    // payload. So the mouse, which could add events in between, is attached after all three.
    send_event(side, {event_start, columns, rows, 0});
    // The offsets count from the start event, whose 16 bytes have already been sent; hence the -
    // 16 on each of them.
    unsigned char *record = static_cast<unsigned char *>(mem_calloc(start_record_payload_offset - 16));
    copy_padded(record + start_record_term_offset - 16, start_record_term_size, std::getenv("TERM"));
    char *cwd = query_working_directory();
    copy_padded(record + start_record_cwd_offset - 16, start_record_cwd_size, cwd);
    if (cwd) mem_free(cwd);
    put_le32(record + start_record_flags_offset - 16, detect_system_environment());
    put_le32(record + start_record_codepage_offset - 16, default_terminal_charset());
    put_le32(record + start_record_payload_length_offset - 16, payload_length);
    side->send(side, record, start_record_payload_offset - 16);
    mem_free(record);
    if (payload_length > 0) side->send(side, payload, payload_length);

    // Fetched before the caption is changed; destroy_input_side puts it back and frees it.
    side->saved_title = query_window_caption(nullptr);
    update_window_caption(nullptr, "Norvo");
    side->mouse_present = mouse_attach(resize_from_console, forward_mouse_events, side);
    enter_screen_mode(screen_fd);
}

void send_resize_event(int columns, int rows) {
    if (current_input_side) send_event(current_input_side, {event_resize, columns, rows, 0});
}

void report_console_resize() {
    input_side *side = current_input_side;
    // A suspended side needs no report, since resume_input_side sends the size itself.
    if (!side || side->suspended) return;
    console_mode_noop();
    int columns, rows;
    query_console_size(nullptr, &columns, &rows);
    send_resize_event(columns, rows);
}

void send_interrupt_key() {
    if (current_input_side) send_event(current_input_side, {event_key, key_ctrl_c, 0, 0});
}

int suspend_input_side(int level) {
    input_side *side = current_input_side;
    if (!side || side->suspended) return 0;
    // Stored one higher than the level, because 0 means not suspended and level 0 must be told
    // apart from that.
    side->suspended = level + 1;
    on_console_suspend();
    console_mode_noop();
    if (side->mouse_present) {
        mouse_detach();
        // Cleared so that destroying a suspended side does not detach the mouse a second time.
        side->mouse_present = 0;
    }
    leave_screen_mode(side->screen_fd);
    console_restore_noop();
    // Without this the input side would go on taking keys while it is suspended.
    set_handlers(side->keyboard_fd, nullptr, nullptr, nullptr);
    return 0;
}

int resume_input_side(int level) {
    input_side *side = current_input_side;
    if (!side || take_ctrl_c_key() != 0) return -1;
    // Suspending with level 1 stores 2, so resuming with 1 succeeds and resuming with 0 gives -2;
    // a call at level 0 on a side that is not suspended gives -2 as well.
    if (side->suspended != level + 1) return -2;
    side->suspended = 0;
    set_handlers(side->keyboard_fd, read_console_input, nullptr, side);
    int columns, rows;
    query_console_size(nullptr, &columns, &rows);
    on_console_resume();
    side->mouse_present = mouse_attach(resize_from_console, forward_mouse_events, side);
    enter_screen_mode(side->screen_fd);
    // The console may have changed size during the suspension, when resize reports were ignored.
    send_resize_event(columns, rows);
    return 0;
}

bool input_side_suspended() {
    return current_input_side && current_input_side->suspended;
}

void free_input_side() {
    // The destroy function clears current_input_side, so a second call does nothing.
    if (current_input_side) current_input_side->destroy(current_input_side);
}

// Restores the screen without destroying the input side or sending anything to the pipe. If the
// saved screen has already been put back, that step does nothing.
void restore_console_for_exit() {
    reset_mouse_queue();
    console_restore_noop();
    restore_dos_screen();
    // The real terminal: raw mode and the screen sequences undone.
    console_device_stop();
}

void enter_screen_mode(int fd) {
    // Has to come first, because starting the painter clears the screen.
    save_dos_screen();
    mouse_off_for_output();
    static constexpr char alternate_on[] = "\033[?1049h";
    // Sent before the painter's starting string, because a running painter skips this sequence and
    // it would not reach the terminal.
    if (term_is_xterm()) write_fully(fd, alternate_on, sizeof alternate_on - 1);
    write_fully(fd, painter_init_string, sizeof painter_init_string - 1);
    mouse_on_after_output();
}

void leave_screen_mode(int fd) {
    mouse_off_for_output();
    // Clears the screen and then switches the painter off with ESC 8. The alternate screen is left
    // after that, when output is passed through again.
    static constexpr char leave[] = "\033[2J\0338\r \b";
    static constexpr char alternate_off[] = "\033[?1049l";
    write_fully(fd, leave, sizeof leave - 1);
    if (term_is_xterm()) write_fully(fd, alternate_off, sizeof alternate_off - 1);
    mouse_on_after_output();
    restore_dos_screen();
}

void abort_input_side(input_side *side) {
    // Frees the side, so the caller must not use it after this call.
    side->destroy(side);
    terminate_flag = 1;
}

void apply_terminal_request(const unsigned char *request, int length) {
    // Handles requests whose first byte is 2, followed by two decimal numbers with a comma between
    // them: 2 and "80,25" ask for 80 by 25.
    if (length < 1 || request[0] != 2) return;
    int values[2] = {0, 0}, k = 0;
    bool digits = false;
    for (int i = 1; i < length && k < 2; ++i) {
        unsigned char c = request[i];
        if (c >= '0' && c <= '9') {
            if (values[k] < 100000) values[k] = values[k] * 10 + (c - '0');
            // Starts again for the second number, so "80," and ",25" are both refused.
            digits = true;
        } else if (c == ',' && k == 0 && digits) {
            k = 1;
            digits = false;
        } else {
            // Any other byte ends the reading; a request such as "80,25x" still counts, as both
            // numbers are complete.
            break;
        }
    }
    if (k != 1 || !digits) return;
    request_window_resize(values[0], values[1]);
    // The size the console really has afterwards is measured and sent, whether or not the request
    // was granted.
    report_console_resize();
}

} // namespace norvo
