// The differential output on a large terminal (400x150): a pass with nothing changed, a pass with
// every cell changed, and the bytes a one-cell change costs (reported as a counter).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "console/screen.h"
#include "console/terminal.h"

namespace {

using namespace norvo;

// A terminal that reads from a pipe nobody writes to. The write end is kept open until after
// close_terminal, as closing it sooner would give the input side an end of file.
struct bench_terminal {
    int fds[2];
    terminal *term;
    bench_terminal(int output) {
        if (pipe(fds) != 0) std::abort();
        term = open_terminal(fds[0], output, [](ui_window *, input_event *, int) {});
        // The size comes first, then the buffers, then a blank picture. The emit at the end sends
        // that picture before any timing, so the loops measure later differences only.
        term->real_width = term->width = 400;
        term->real_height = term->height = 150;
        allocate_screen_buffers(term);
        blank_screen(term);
        emit_screen_changes(term);
    }
    ~bench_terminal() {
        close_terminal(term);
        close(fds[1]);
    }
};

void emit_nothing_changed(benchmark::State &state) {
    bench_terminal t(open("/dev/null", O_WRONLY));
    for (auto _ : state) {
        t.term->dirty = true; // dirty, but every row equals what was sent
        emit_screen_changes(t.term);
    }
}
BENCHMARK(emit_nothing_changed);

void emit_everything_changed(benchmark::State &state) {
    bench_terminal t(open("/dev/null", O_WRONLY));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The letter alternates between rounds, so all 60,000 cells differ from what was last
        // sent. The attribute depends on the position alone and differs between neighbours; x + y
        // = 128 wraps to 0.
        unsigned char c = round++ & 1 ? 'a' : 'b';
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 400; ++x)
                put_cell(t.term, x, y, c, static_cast<unsigned char>((x + y) & 0x7F));
        state.ResumeTiming();
        emit_screen_changes(t.term);
    }
}
BENCHMARK(emit_everything_changed);

void emit_one_cell_changed(benchmark::State &state) {
    // A memory file keeps a write position, which lseek reads before and after the emit to learn
    // how many bytes it sent.
    int output = memfd_create("bench-output", 0);
    bench_terminal t(output);
    int round = 0;
    off_t bytes = 0;
    for (auto _ : state) {
        put_cell(t.term, 200, 75, round++ & 1 ? 'a' : 'b', 7);
        off_t before = lseek(output, 0, SEEK_CUR);
        emit_screen_changes(t.term);
        bytes = lseek(output, 0, SEEK_CUR) - before;
        // Keeps the file near 1 MiB. Truncating does not move the position, so the seek is needed
        // too: without it the next write would land at the old offset and this branch would run
        // every round.
        if (lseek(output, 0, SEEK_CUR) > (1 << 20)) {
            state.PauseTiming();
            if (ftruncate(output, 0) != 0) std::abort();
            lseek(output, 0, SEEK_SET);
            state.ResumeTiming();
        }
    }
    // The value is that of the last round, not an average.
    state.counters["bytes_sent"] = static_cast<double>(bytes);
}
BENCHMARK(emit_one_cell_changed);

} // namespace
