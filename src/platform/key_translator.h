// The BIOS keyboard of the emulated PC console: bytes from the tty (xterm and tmux key sequences,
// SGR and X10 mouse reports, UTF-8 text) become BIOS key codes (the character, or 256 + scan code
// for keys without one) in a queue, and mouse reports go to the emulated mouse driver.
#pragma once

#include <cstdint>

namespace norvo {

// Where translated input goes.
struct translator_sink {
    void (*key)(void *data, int bios_code);
    // An xterm mouse report: the button byte as xterm numbers it (0 left, 1 middle, 2 right, 3
    // release in X10 reports, +32 motion, +64 wheel), the 0-based cell, and whether it is a release.
    void (*mouse)(void *data, int button, int column, int row, bool release);
    void *data;
};

// How long an incomplete sequence (a lone ESC above all) is held before it is taken as it stands.
constexpr int translator_hold_ms = 40;
constexpr int translator_capacity = 128;

struct key_translator {
    unsigned char bytes[translator_capacity];
    int count;
    std::int64_t held_since; // when the held bytes stopped being completed
    int codepage;            // the console's code page, for typed UTF-8 characters
};

void reset_key_translator(key_translator &t, int codepage);
int translator_room(const key_translator &t);
// Appends up to translator_room bytes and translates every complete key, report or character.
void translate_tty_bytes(key_translator &t, const unsigned char *bytes, int n, std::int64_t now,
                         const translator_sink &sink);
// When the held bytes must be taken as they stand; -1 when nothing is held.
std::int64_t translator_deadline(const key_translator &t);
// At or after the deadline: a lone ESC becomes the Escape key, ESC "[" and ESC "O" Alt+"[" and Alt+O,
// anything else held (a cut-off sequence or character) is dropped.
void expire_held_bytes(key_translator &t, std::int64_t now, const translator_sink &sink);

// The BIOS key buffer (INT 16h): a ring of key codes.
constexpr int bios_queue_capacity = 256;
struct bios_key_queue {
    std::uint16_t codes[bios_queue_capacity];
    int head;
    int count;
};
void bios_queue_put(bios_key_queue &q, int code);
// The next code, or -1 when empty.
int bios_queue_get(bios_key_queue &q);
int bios_queue_room(const bios_key_queue &q);

} // namespace norvo
