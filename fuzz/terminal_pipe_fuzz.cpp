// Fuzzes the terminal's pipe reader and window routing through a real pipe: the input is turned into a
// stream of start records and events (terminal_fuzz_driver.h), written in pieces of varying size and
// read by the terminal's descriptor handler, with every read sent through the differential output.
// terminal_events_fuzz runs the same stream through a virtual pipe, many times faster.
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "core/event_loop.h"
#include "terminal_fuzz_driver.h"

using namespace norvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    reset_event_loop_for_tests();
    reset_terminals_for_tests();
    int fds[2];
    if (pipe(fds) != 0) return 0;
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    terminal *term = open_terminal(fds[0], open("/dev/null", O_WRONLY), fuzz::fuzz_window);
    // Start records are 4 KB each: a bounded stream keeps a run short.
    fuzz::event_stream s = fuzz::make_event_stream(data, size, 65536);
    const std::string &stream = s.bytes;
    std::size_t at = 0, piece = 0;
    bool open = true;
    while (at < stream.size() && open) {
        std::size_t n = s.pieces.empty()
                            ? stream.size()
                            : static_cast<unsigned char>(s.pieces[piece++ % s.pieces.size()]) * 16u + 1;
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
