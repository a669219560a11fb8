// Fuzzes the terminal's pipe reader and window routing: the input is turned into a stream of start
// records and events (kinds and sizes kept valid, since refused ones pause a second for their
// message), fed to the reader in pieces of varying size, with windows that draw, push and remove
// windows as the events tell them; every pass is sent through the differential output.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "console/screen.h"
#include "console/terminal.h"
#include "core/event_loop.h"
#include "core/memory.h"

namespace {

using namespace norvo;

void fuzz_window(ui_window *window, input_event *event, int) {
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

std::int32_t take(const std::uint8_t *&data, std::size_t &size) {
    std::int32_t v = 0;
    for (int i = 0; i < 4 && size; ++i, --size) v |= static_cast<std::int32_t>(*data++) << (8 * i);
    return v;
}

void append_int(std::string &s, std::int32_t v) {
    s.append(reinterpret_cast<const char *>(&v), 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    reset_event_loop_for_tests();
    reset_terminals_for_tests();
    int fds[2];
    if (pipe(fds) != 0) return 0;
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    terminal *term = open_terminal(fds[0], open("/dev/null", O_WRONLY), fuzz_window);
    if (size) {
        // The first byte asks for margins on the profile the start record will name.
        terminal_profile *p = find_or_add_terminal_profile("fuzz");
        p->left_margin = data[0] & 3;
        p->right_margin = data[0] >> 2 & 3;
        p->top_margin = data[0] >> 4 & 3;
        p->bottom_margin = data[0] >> 6;
        p->frame_mode = data[0] % 6;
        ++data, --size;
    }
    std::string stream;
    std::string pieces;
    // Start records are 4 KB each: a bounded stream keeps a run short.
    while (size && stream.size() < 65536) {
        pieces += static_cast<char>(*data);
        int kind = *data++ % 7;
        --size;
        if (kind == event_url) kind = event_redraw;
        std::int32_t x = take(data, size), y = take(data, size), b = take(data, size);
        if (kind == event_start || kind == event_redraw || kind == event_resize) {
            x = (x & 0x7FFFFFFF) % 90;
            y = (y & 0x7FFFFFFF) % 40;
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
    std::size_t at = 0, piece = 0;
    bool open = true;
    while (at < stream.size() && open) {
        std::size_t n = pieces.empty()
                            ? stream.size()
                            : static_cast<unsigned char>(pieces[piece++ % pieces.size()]) * 16u + 1;
        if (n > stream.size() - at) n = stream.size() - at;
        if (write(fds[1], stream.data() + at, n) != static_cast<ssize_t>(n)) break;
        at += n;
        // The reader takes at most 64 bytes a call; the loop calls it while bytes are waiting.
        int waiting = 1;
        while (open && ioctl(fds[0], FIONREAD, &waiting) == 0 && waiting > 0) {
            read_terminal_events(term);
            open = !terminate_flag;
            if (open) emit_screen_changes(term);
            run_deferred_calls();
        }
    }
    if (open) close_terminal(term);
    close(fds[1]);
    release_terminal_profiles();
    reset_event_loop_for_tests();
    reset_terminals_for_tests();
    return 0;
}
