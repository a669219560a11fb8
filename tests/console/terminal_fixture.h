// A terminal for tests: its pipe is a real pipe the test writes events into, its output a memory file
// the test reads back; events reach a recording window stack.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "console/terminal.h"
#include "core/event_loop.h"

namespace norvo::testing {

// One event as a window saw it.
struct seen_event {
    int window; // the window's tag
    int kind, x, y;
    int forwarded;
    bool operator==(const seen_event &) const = default;
};

inline std::vector<seen_event> seen;

struct window_tag {
    int tag;
};

inline void recording_handler(ui_window *window, input_event *event, int forwarded) {
    int tag = window->data ? static_cast<window_tag *>(window->data)->tag : 0;
    seen.push_back({tag, event->kind, event->x, event->y, forwarded});
}

inline std::string wire_event(int kind, int x, int y, int b = 0) {
    std::int32_t v[4] = {kind, x, y, b};
    return std::string(reinterpret_cast<const char *>(v), sizeof v);
}

inline std::string start_record(int columns, int rows, const std::string &term_name,
                                const std::string &payload, int environment = 0, int codepage = 0) {
    std::string r = wire_event(0, columns, rows);
    std::string name = term_name.substr(0, 32);
    name.resize(32, '\0');
    r += name;
    std::string cwd = "/tmp";
    cwd.resize(4096, '\0');
    r += cwd;
    std::int32_t tail[3] = {environment, codepage, static_cast<std::int32_t>(payload.size())};
    r.append(reinterpret_cast<const char *>(tail), sizeof tail);
    r += payload;
    return r;
}

struct terminal_fixture {
    int pipe_fds[2] = {-1, -1};
    int output = -1;
    terminal *term = nullptr;

    explicit terminal_fixture(window_handler root = recording_handler) {
        reset_event_loop_for_tests();
        reset_terminals_for_tests();
        seen.clear();
        if (pipe(pipe_fds) != 0) std::abort();
        output = memfd_create("terminal-output", 0);
        // The terminal closes its own output descriptor when it closes; the fixture keeps reading.
        term = open_terminal(pipe_fds[0], dup(output), root);
    }
    ~terminal_fixture() {
        close_all_terminals();
        release_terminal_profiles();
        if (pipe_fds[1] >= 0) close(pipe_fds[1]);
        close(output);
        reset_event_loop_for_tests();
        reset_terminals_for_tests();
    }

    void send(const std::string &bytes) {
        if (write(pipe_fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            std::abort();
        drain();
    }
    // Runs the pipe's read handler while bytes are waiting, as the loop would, until the terminal is
    // gone.
    void drain() {
        int waiting = 0;
        while (is_open() && ioctl(pipe_fds[0], FIONREAD, &waiting) == 0 && waiting > 0)
            read_terminal_events(term);
    }
    bool is_open() const {
        for (terminal *t = first_terminal(); !is_terminal_list_end(t); t = t->next)
            if (t == term) return true;
        return false;
    }
    // Starts the terminal at a size with the given type name.
    void start(int columns, int rows, const std::string &name = "xterm") {
        send(start_record(columns, rows, name, ""));
    }
    // What the terminal wrote since the previous call.
    std::string written() {
        std::string s;
        lseek(output, 0, SEEK_SET);
        char buffer[65536];
        ssize_t n;
        while ((n = read(output, buffer, sizeof buffer)) > 0) s.append(buffer, static_cast<std::size_t>(n));
        if (ftruncate(output, 0) != 0) std::abort();
        lseek(output, 0, SEEK_SET);
        return s;
    }
    // Sends everything drawn so far and forgets the bytes.
    void settle() {
        emit_screen_changes(term);
        written();
    }
};

} // namespace norvo::testing
