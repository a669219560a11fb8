// The input decoding shared by the terminal fuzz targets: windows that draw, push and remove windows
// as the events tell them, and the stream of start records and events made from the input (kinds and
// sizes kept valid, since refused ones pause a second for their message).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/screen.h"
#include "console/terminal.h"

namespace norvo::fuzz {

inline void fuzz_window(ui_window *window, input_event *event, int) {
    terminal *term = window->term;
    int x = event->x, y = event->y;
    switch (event->kind) {
    case event_start:
    case event_redraw:
    case event_resize:
        fill_cells(term, 0, 0, term->width, term->height, ' ', static_cast<unsigned char>(x));
        draw_box(term, x % 7, y % 5, x % 13, y % 9, static_cast<unsigned char>(y), x & 3);
        break;
    case event_key:
        if (x == 'p')
            push_window(term, fuzz_window, nullptr);
        else if (x == 'x' && top_window(term) != bottom_window(term))
            remove_window(top_window(term));
        else if (x == 'd')
            push_dismiss_window(
                term, [](void *) {}, nullptr);
        else
            put_cell(term, y, x & 0xFF, static_cast<unsigned char>(x), static_cast<unsigned char>(y));
        break;
    case event_mouse:
        recolour_cell_run(term, x, y, event->b, static_cast<unsigned char>(x));
        place_cursor(term, x, y, y, x);
        break;
    default:
        break;
    }
}

inline std::int32_t take(const std::uint8_t *&data, std::size_t &size) {
    std::int32_t v = 0;
    for (int i = 0; i < 4 && size; ++i, --size) v |= static_cast<std::int32_t>(*data++) << (8 * i);
    return v;
}

inline void append_int(std::string &s, std::int32_t v) {
    s.append(reinterpret_cast<const char *>(&v), 4);
}

struct event_stream {
    std::string bytes;
    std::string pieces; // one byte a record: the size of a write
};

// The first byte asks for margins on the profile the start record will name; the rest becomes records
// until the stream holds limit bytes. Screens are at most width by height cells. Without starts, a
// start record becomes a key and a close a mouse event, so that one terminal serves many inputs.
inline event_stream make_event_stream(const std::uint8_t *data, std::size_t size, std::size_t limit,
                                      int width = 90, int height = 40, bool starts = true) {
    if (size) {
        terminal_profile *p = find_or_add_terminal_profile("fuzz");
        p->left_margin = data[0] & 3;
        p->right_margin = data[0] >> 2 & 3;
        p->top_margin = data[0] >> 4 & 3;
        p->bottom_margin = data[0] >> 6;
        p->frame_mode = data[0] % 6;
        ++data, --size;
    }
    event_stream s;
    std::string &stream = s.bytes;
    while (size && stream.size() < limit) {
        s.pieces += static_cast<char>(*data);
        int kind = *data++ % 7;
        --size;
        if (kind == event_url) kind = event_redraw;
        if (!starts && kind == event_start) kind = event_key;
        if (!starts && kind == event_close) kind = event_mouse;
        std::int32_t x = take(data, size), y = take(data, size), b = take(data, size);
        if (kind == event_start || kind == event_redraw || kind == event_resize) {
            x = (x & 0x7FFFFFFF) % width;
            y = (y & 0x7FFFFFFF) % height;
        }
        append_int(stream, kind);
        append_int(stream, x);
        append_int(stream, y);
        append_int(stream, kind == event_mouse ? b % 50 : b);
        if (kind == event_start) {
            std::string name = b & 1 ? "fuzz" : "cygwin";
            name.resize(32, '\0');
            stream += name;
            stream += std::string(4096, '\0');
            append_int(stream, b);
            append_int(stream, b & 0xFF ? 34 : 0);
            int payload = static_cast<int>(size < 40 ? size : 40);
            append_int(stream, payload);
            stream.append(reinterpret_cast<const char *>(data), static_cast<std::size_t>(payload));
        }
    }
    return s;
}

} // namespace norvo::fuzz
