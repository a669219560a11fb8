// Translation of terminal input into BIOS key codes. CSI and SS3 sequences carry xterm modifiers
// (parameter 1 + Shift 1, Alt 2, Ctrl 4); the PC keyboard has one extended code per key and
// modifier, so the strongest modifier the PC knows for that key wins (Ctrl, then Alt, then Shift).
// Sequences that are not known are consumed through their final byte and dropped, never typed.
#include "platform/key_translator.h"

#include <cstring>

#include "core/codepages.h"

namespace norvo {

namespace {

constexpr int extended = 256;

// Scan codes of one key: plain, with Shift, with Ctrl, with Alt (0: the PC has no such code, the
// next weaker modifier is tried).
struct pc_key {
    std::uint8_t plain, shift, ctrl, alt;
};

enum class key_name { up, down, right, left, home, end, page_up, page_down, insert, del, f1 };

constexpr pc_key cursor_keys[] = {
    {72, 0, 141, 152}, // up
    {80, 0, 145, 160}, // down
    {77, 0, 116, 157}, // right
    {75, 0, 115, 155}, // left
    {71, 0, 119, 151}, // home
    {79, 0, 117, 159}, // end
    {73, 0, 132, 153}, // page up
    {81, 0, 118, 161}, // page down
    {82, 0, 146, 162}, // insert
    {83, 0, 147, 163}, // delete
};

pc_key function_key(int number) { // 1..12
    if (number <= 10)
        return {static_cast<std::uint8_t>(58 + number), static_cast<std::uint8_t>(83 + number),
                static_cast<std::uint8_t>(93 + number), static_cast<std::uint8_t>(103 + number)};
    int i = number - 11;
    return {static_cast<std::uint8_t>(133 + i), static_cast<std::uint8_t>(135 + i),
            static_cast<std::uint8_t>(137 + i), static_cast<std::uint8_t>(139 + i)};
}

constexpr int mod_shift = 1, mod_alt = 2, mod_ctrl = 4, mod_meta = 8;

void emit_pc_key(const translator_sink &sink, pc_key k, int xterm_modifier) {
    int m = xterm_modifier > 1 ? xterm_modifier - 1 : 0;
    if (m & mod_meta) m |= mod_alt;
    int scan = k.plain;
    if ((m & mod_ctrl) && k.ctrl)
        scan = k.ctrl;
    else if ((m & mod_alt) && k.alt)
        scan = k.alt;
    else if ((m & mod_shift) && k.shift)
        scan = k.shift;
    sink.key(sink.data, extended + scan);
}

void emit_cursor_key(const translator_sink &sink, key_name k, int modifier) {
    emit_pc_key(sink, cursor_keys[static_cast<int>(k)], modifier);
}

// Alt with a character: the scan code of the key that types it on a US keyboard, 0 when the PC
// keyboard has no Alt code for it.
int alt_scan_code(unsigned char c) {
    static constexpr char letters[] = "qwertyuiop[]";    // 16..27
    static constexpr char home_row[] = "asdfghjkl;'`";   // 30..41
    static constexpr char bottom_row[] = "\\zxcvbnm,./"; // 43..53
    static constexpr char digits[] = "1234567890-=";     // 120..131
    unsigned char l = c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
    if (const char *p = std::strchr(letters, l); p && l) return 16 + static_cast<int>(p - letters);
    if (const char *p = std::strchr(home_row, l); p && l) return 30 + static_cast<int>(p - home_row);
    if (const char *p = std::strchr(bottom_row, l); p && l) return 43 + static_cast<int>(p - bottom_row);
    if (const char *p = std::strchr(digits, l); p && l) return 120 + static_cast<int>(p - digits);
    switch (c) {
    case 8:
    case 127:
        return 14; // Alt+Backspace
    case 9:
        return 165; // Alt+Tab
    case 13:
        return 28; // Alt+Enter
    case ' ':
        return 57; // Alt+Space
    case '*':
        return 55;
    case '+':
        return 78;
    default:
        return 0;
    }
}

// The length of a UTF-8 sequence from its lead byte; 0 for a byte that cannot lead.
int utf8_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Decodes one UTF-8 character: bytes consumed (0: incomplete), the code point in *cp, -1 when invalid
// (then one byte is consumed).
int decode_utf8(const unsigned char *b, int n, int *cp) {
    int len = utf8_length(b[0]);
    if (!len) {
        *cp = -1;
        return 1;
    }
    int value = b[0] & (0x7F >> len);
    for (int i = 1; i < len; ++i) {
        if (i >= n) return 0;
        if ((b[i] & 0xC0) != 0x80) {
            *cp = -1;
            return i;
        }
        value = value << 6 | (b[i] & 0x3F);
    }
    static constexpr int smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    *cp = value < smallest[len] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ? -1 : value;
    return len;
}

// A typed character in the console's code page; -1 when the page has none for it.
int character_byte(int cp, int codepage) {
    if (cp < 0) return -1;
    if (cp < 128) return cp;
    const char *bytes = code_point_to_bytes(cp, codepage, 0);
    if (!bytes || !bytes[0] || bytes[1]) return -1;
    unsigned char b = static_cast<unsigned char>(bytes[0]);
    return b >= 128 ? b : -1;
}

struct csi_params {
    int values[4];
    int count;
    unsigned char marker; // '<', '?', '>', '=' or 0
    bool intermediates;
};

void send_paste_marker(const translator_sink &sink, const char *marker) {
    for (const char *p = marker; *p; ++p) sink.key(sink.data, static_cast<unsigned char>(*p));
}

int param(const csi_params &p, int i, int fallback) {
    return i < p.count && p.values[i] >= 0 ? p.values[i] : fallback;
}

void act_on_csi(const csi_params &p, unsigned char final, const translator_sink &sink) {
    if (p.intermediates) return;
    if (p.marker == '<') {
        if ((final == 'M' || final == 'm') && p.count >= 3 && p.values[0] >= 0 && p.values[1] > 0 &&
            p.values[2] > 0)
            sink.mouse(sink.data, p.values[0], p.values[1] - 1, p.values[2] - 1, final == 'm');
        return;
    }
    if (p.marker) return;
    int modifier = param(p, 1, 1);
    switch (final) {
    case 'A':
        emit_cursor_key(sink, key_name::up, modifier);
        return;
    case 'B':
        emit_cursor_key(sink, key_name::down, modifier);
        return;
    case 'C':
        emit_cursor_key(sink, key_name::right, modifier);
        return;
    case 'D':
        emit_cursor_key(sink, key_name::left, modifier);
        return;
    case 'H':
        emit_cursor_key(sink, key_name::home, modifier);
        return;
    case 'F':
        emit_cursor_key(sink, key_name::end, modifier);
        return;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        emit_pc_key(sink, function_key(final - 'P' + 1), modifier);
        return;
    case 'Z':
        sink.key(sink.data, extended + 15);
        return; // Shift+Tab
    case '~':
        break;
    default:
        return;
    }
    int n = param(p, 0, -1);
    switch (n) {
    case 1:
    case 7:
        emit_cursor_key(sink, key_name::home, modifier);
        return;
    case 2:
        emit_cursor_key(sink, key_name::insert, modifier);
        return;
    case 3:
        emit_cursor_key(sink, key_name::del, modifier);
        return;
    case 4:
    case 8:
        emit_cursor_key(sink, key_name::end, modifier);
        return;
    case 5:
        emit_cursor_key(sink, key_name::page_up, modifier);
        return;
    case 6:
        emit_cursor_key(sink, key_name::page_down, modifier);
        return;
    case 200:
        send_paste_marker(sink, "\033[200~");
        return;
    case 201:
        send_paste_marker(sink, "\033[201~");
        return;
    default:
        break;
    }
    static constexpr struct {
        int n, f;
    } function_numbers[] = {{11, 1}, {12, 2}, {13, 3}, {14, 4},  {15, 5},  {17, 6},
                            {18, 7}, {19, 8}, {20, 9}, {21, 10}, {23, 11}, {24, 12}};
    for (const auto &row : function_numbers)
        if (row.n == n) emit_pc_key(sink, function_key(row.f), modifier);
}

// SS3 (ESC O) finals: cursor keys, F1-F4 and the application keypad.
void act_on_ss3(int modifier, unsigned char final, const translator_sink &sink) {
    switch (final) {
    case 'A':
        emit_cursor_key(sink, key_name::up, modifier);
        return;
    case 'B':
        emit_cursor_key(sink, key_name::down, modifier);
        return;
    case 'C':
        emit_cursor_key(sink, key_name::right, modifier);
        return;
    case 'D':
        emit_cursor_key(sink, key_name::left, modifier);
        return;
    case 'H':
        emit_cursor_key(sink, key_name::home, modifier);
        return;
    case 'F':
        emit_cursor_key(sink, key_name::end, modifier);
        return;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        emit_pc_key(sink, function_key(final - 'P' + 1), modifier);
        return;
    case 'M':
        sink.key(sink.data, 13);
        return;
    default:
        break;
    }
    static constexpr char keypad[] = "jklmnopqrstuvwxyX";
    static constexpr char typed[] = "*+,-./0123456789=";
    if (const char *p = std::strchr(keypad, final); p && final)
        sink.key(sink.data, static_cast<unsigned char>(typed[p - keypad]));
}

// Reads CSI or SS3 parameters and the final byte from b[start]. The index of the final byte, 0 when
// the input ends first, or -(index) of a byte that cannot be part of a sequence.
int scan_sequence(const unsigned char *b, int n, int start, csi_params &p) {
    p = {.values = {-1, -1, -1, -1}, .count = 0, .marker = 0, .intermediates = false};
    int i = start;
    if (i < n && (b[i] == '<' || b[i] == '?' || b[i] == '>' || b[i] == '=')) p.marker = b[i++];
    bool in_number = false;
    for (; i < n; ++i) {
        unsigned char c = b[i];
        if (c >= '0' && c <= '9' && !p.intermediates) {
            if (!in_number) {
                if (p.count < 4) p.values[p.count] = 0;
                ++p.count;
                in_number = true;
            }
            int k = p.count - 1;
            if (k < 4 && p.values[k] < 100000) p.values[k] = p.values[k] * 10 + (c - '0');
        } else if ((c == ';' || c == ':') && !p.intermediates) {
            if (!in_number) ++p.count; // an empty parameter keeps its default (-1)
            in_number = false;
        } else if (c >= 0x3C && c <= 0x3F) {
            p.intermediates = true; // a private marker inside: not a key we know
        } else if (c >= 0x20 && c <= 0x2F) {
            p.intermediates = true;
        } else if (c >= 0x40 && c <= 0x7E) {
            if (p.count > 4) p.count = 4;
            return i;
        } else {
            return -i;
        }
    }
    return 0;
}

// Translates the input at b: the bytes consumed, 0 when more input is needed.
int translate_one(const unsigned char *b, int n, int codepage, const translator_sink &sink) {
    unsigned char c = b[0];
    if (c != 27) {
        if (c == 127 || c == 8) {
            sink.key(sink.data, 8);
            return 1;
        }
        if (c == 0) {
            sink.key(sink.data, extended + 2); // Ctrl+Space
            return 1;
        }
        if (c < 128) {
            sink.key(sink.data, c);
            return 1;
        }
        int cp;
        int used = decode_utf8(b, n, &cp);
        if (!used) return 0;
        if (int byte = character_byte(cp, codepage); byte >= 0) sink.key(sink.data, byte);
        return used;
    }
    if (n < 2) return 0;
    unsigned char next = b[1];
    if (next == '[') {
        if (n < 3) return 0;
        if (b[2] == 'M') { // X10 mouse report: three bytes, each value + 32
            if (n < 6) return 0;
            int button = b[3] - 32;
            if (b[4] > 32 && b[5] > 32)
                sink.mouse(sink.data, button, b[4] - 33, b[5] - 33, (button & 3) == 3);
            return 6;
        }
        if (b[2] == '[') { // Linux console F1-F5
            if (n < 4) return 0;
            if (b[3] >= 'A' && b[3] <= 'E') emit_pc_key(sink, function_key(b[3] - 'A' + 1), 1);
            return 4;
        }
        csi_params p;
        int end = scan_sequence(b, n, 2, p);
        if (end == 0) return 0;
        if (end < 0) return -end; // cut off by a control byte: drop it, the byte is read next
        act_on_csi(p, b[end], sink);
        return end + 1;
    }
    if (next == 'O') {
        if (n < 3) return 0;
        csi_params p;
        int end = scan_sequence(b, n, 2, p);
        if (end == 0) return 0;
        if (end < 0) return -end;
        if (!p.intermediates && !p.marker) act_on_ss3(param(p, p.count > 1 ? 1 : 0, 1), b[end], sink);
        return end + 1;
    }
    if (next == 27) { // the first ESC stands alone; the second starts what follows
        sink.key(sink.data, 27);
        return 1;
    }
    if (next >= 128) {
        int cp;
        int used = decode_utf8(b + 1, n - 1, &cp);
        if (!used) return 0;
        if (int byte = character_byte(cp, codepage); byte >= 0) {
            sink.key(sink.data, 27);
            sink.key(sink.data, byte);
        }
        return used + 1;
    }
    if (int scan = alt_scan_code(next)) {
        sink.key(sink.data, extended + scan);
        return 2;
    }
    // No Alt code on the PC: ESC and the byte, which the console reads as Alt with that key.
    sink.key(sink.data, 27);
    translate_one(b + 1, 1, codepage, sink);
    return 2;
}

} // namespace

void reset_key_translator(key_translator &t, int codepage) {
    t.count = 0;
    t.held_since = 0;
    t.codepage = codepage;
}

int translator_room(const key_translator &t) {
    return translator_capacity - t.count;
}

void translate_tty_bytes(key_translator &t, const unsigned char *bytes, int n, std::int64_t now,
                         const translator_sink &sink) {
    if (n > translator_room(t)) n = translator_room(t);
    if (n > 0) {
        std::memcpy(t.bytes + t.count, bytes, static_cast<std::size_t>(n));
        t.count += n;
        t.held_since = now;
    }
    int at = 0;
    while (at < t.count) {
        int used = translate_one(t.bytes + at, t.count - at, t.codepage, sink);
        if (!used) {
            // A sequence as long as the whole buffer is never completed: drop it.
            if (at == 0 && t.count == translator_capacity) at = t.count;
            break;
        }
        at += used;
    }
    std::memmove(t.bytes, t.bytes + at, static_cast<std::size_t>(t.count - at));
    t.count -= at;
}

std::int64_t translator_deadline(const key_translator &t) {
    return t.count ? t.held_since + translator_hold_ms : -1;
}

void expire_held_bytes(key_translator &t, std::int64_t now, const translator_sink &sink) {
    if (!t.count || now < translator_deadline(t)) return;
    if (t.bytes[0] == 27) {
        if (t.count == 1)
            sink.key(sink.data, 27);
        else if (t.count == 2 && t.bytes[1] == '[')
            sink.key(sink.data, extended + 26);
        else if (t.count == 2 && t.bytes[1] == 'O')
            sink.key(sink.data, extended + 24);
    }
    t.count = 0;
}

void bios_queue_put(bios_key_queue &q, int code) {
    if (q.count == bios_queue_capacity) return; // the BIOS beeps and drops the key
    q.codes[(q.head + q.count) % bios_queue_capacity] = static_cast<std::uint16_t>(code);
    ++q.count;
}

int bios_queue_get(bios_key_queue &q) {
    if (!q.count) return -1;
    int code = q.codes[q.head];
    q.head = (q.head + 1) % bios_queue_capacity;
    --q.count;
    return code;
}

int bios_queue_room(const bios_key_queue &q) {
    return bios_queue_capacity - q.count;
}

} // namespace norvo
