// Fuzzes the terminal's event reader and window routing in memory: a stream of events as in
// terminal_pipe_fuzz (terminal_fuzz_driver.h), without start records and closes, a hundred events an
// input on screens of at most 32 by 12 cells, written into a virtual pipe in pieces of at most its capacity
// and read by the terminal's handler until the pipe is empty, with the differential output after the pieces
// the input chooses and at its end, into the null device (a virtual pipe would fill and make the writer
// wait).
//
// One terminal serves every input: its start record is 4 KB read 64 bytes a call, each call growing
// the input buffer, which under the address sanitizer costs milliseconds. Each input begins with a
// resize that applies the margins it asks for, and leaves only the root window behind. Start records
// and closes are fuzzed by terminal_pipe_fuzz, which opens a terminal an input.
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

#include "console/vpipe.h"
#include "core/event_loop.h"
#include "terminal_fuzz_driver.h"

using namespace norvo;

namespace {

terminal *term;
int pipe_in = -1;

// Writes bytes into the virtual pipe a piece at a time and lets the terminal read each piece, as the
// event loop would. Returns false once the terminal has gone.
bool deliver(const std::string &stream, const std::string &pieces) {
    std::size_t at = 0, piece = 0;
    while (at < stream.size()) {
        unsigned size_byte =
            pieces.empty() ? 255 : static_cast<unsigned char>(pieces[piece++ % pieces.size()]);
        std::size_t n = size_byte * 2u + 1;
        if (n > vpipe_capacity) n = vpipe_capacity;
        if (n > stream.size() - at) n = stream.size() - at;
        ssize_t w = vpipe_write(pipe_in, stream.data() + at, n);
        if (w <= 0) return false;
        at += static_cast<std::size_t>(w);
        // The reader takes at most 64 bytes a call.
        for (std::size_t calls = static_cast<std::size_t>(w) / 64 + 1; calls; --calls) {
            read_terminal_events(term);
            if (terminate_flag) return false;
            run_deferred_calls();
        }
        // The output after some pieces only: sending a whole screen costs more than reading it.
        if (size_byte & 8) emit_screen_changes(term);
    }
    emit_screen_changes(term);
    return true;
}

void open_fuzz_terminal() {
    reset_event_loop_for_tests();
    reset_terminals_for_tests();
    terminate_flag = 0;
    int in[2];
    if (c_pipe(in)) return;
    pipe_in = in[1];
    term = open_terminal(in[0], open("/dev/null", O_WRONLY | O_CLOEXEC), fuzz::fuzz_window);
    // A start record for a 32 by 12 "fuzz" terminal (kind 0 from the first record byte).
    static constexpr std::uint8_t start[] = {0, 0, 32, 0, 0, 0, 12, 0, 0, 0, 1, 0, 0, 0};
    fuzz::event_stream s = fuzz::make_event_stream(start, sizeof start, 8192, 33, 13);
    if (!deliver(s.bytes, {})) term = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (!term) open_fuzz_terminal();
    if (!term) return 0;
    // The margins of the input's first byte (set by make_event_stream) reach the terminal through the
    // relink and take effect at the resize that leads the stream.
    fuzz::event_stream s = fuzz::make_event_stream(data, size, 1600, 32, 12, false);
    relink_terminal_profiles();
    std::string stream;
    for (std::int32_t v : {std::int32_t{5}, std::int32_t{32}, std::int32_t{12}, std::int32_t{0}})
        fuzz::append_int(stream, v);
    stream += s.bytes;
    if (!deliver(stream, s.pieces)) {
        // The terminal closed itself (a read error); the next input opens a new one.
        vpipe_close(pipe_in);
        release_terminal_profiles();
        term = nullptr;
        return 0;
    }
    while (top_window(term) != bottom_window(term)) remove_window(top_window(term));
    run_deferred_calls();
    return 0;
}
