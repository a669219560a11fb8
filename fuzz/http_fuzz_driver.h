// Runs one HTTP exchange in-process for the fuzz targets: the connect handler of http URLs gets one
// end of a socket pair, the answer bytes are written into the other end in pieces of a chosen size
// (with the loop run between pieces) and then the write side is shut, so that every byte and the
// end of the stream pass through the real head and body readers.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/event_loop.h"
#include "core/options.h"
#include "net/cache.h"
#include "net/http_request.h"
#include "net/keepalive.h"
#include "net/scheduler.h"

namespace norvo::fuzz {

inline int peer_socket = -1;
inline bool ended = false;

inline void fuzz_connect(net_connection *c) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair)) __builtin_trap();
    c->socket = pair[0];
    peer_socket = pair[1];
    http_build_request(c);
}

inline void on_end(load_status *status, void *) {
    if (status->state < 0) ended = true;
}

// One pass of the loop: deferred calls, timers, and the handlers of ready descriptors.
inline void pump() {
    run_deferred_calls();
    run_due_timers();
    run_deferred_calls();
    std::vector<pollfd> fds;
    for (int fd = 0; fd < descriptor_limit; fd++) {
        short events = 0;
        if (get_handler(fd, 0)) events |= POLLIN;
        if (get_handler(fd, 1)) events |= POLLOUT;
        if (events) fds.push_back({fd, events, 0});
    }
    if (fds.empty() || poll(fds.data(), fds.size(), 0) <= 0) return;
    for (const pollfd &p : fds) {
        if (p.revents & (POLLIN | POLLHUP | POLLERR))
            if (event_function f = get_handler(p.fd, 0)) f(get_handler_data(p.fd));
        run_deferred_calls();
        if (p.revents & (POLLOUT | POLLHUP | POLLERR))
            if (event_function f = get_handler(p.fd, 1)) f(get_handler_data(p.fd));
        run_deferred_calls();
    }
}

// Sends the answer in pieces of piece bytes and runs the exchange to its end; answers the length of
// the stored object, or -1 when none was stored.
inline int run_exchange(const std::string &answer, std::size_t piece) {
    static bool set_up = false;
    if (!set_up) {
        std::signal(SIGPIPE, SIG_IGN);
        set_up = true;
    }
    retries = 1;
    set_connect_handler_override("http", fuzz_connect);
    ended = false;
    load_status status{};
    status.end_callback = on_end;
    fetch_url("http://127.0.0.1:8/f", nullptr, &status, 0, 3, 0, 0, 0);
    for (int i = 0; i < 4 && peer_socket == -1; ++i) pump();
    std::size_t sent = 0;
    while (peer_socket != -1 && sent < answer.size() && !ended) {
        std::size_t n = answer.size() - sent < piece ? answer.size() - sent : piece;
        ssize_t w = write(peer_socket, answer.data() + sent, n);
        if (w > 0) sent += static_cast<std::size_t>(w);
        for (int i = 0; i < 3; ++i) pump();
        if (w <= 0 && !ended) break;
    }
    if (peer_socket != -1) shutdown(peer_socket, SHUT_WR);
    for (int i = 0; i < 10000 && !ended; ++i) pump();
    if (!ended) stop_all_connections();
    run_deferred_calls();
    close_all_idle_sockets();
    if (peer_socket != -1) close(peer_socket);
    peer_socket = -1;
    cached_object *o = nullptr;
    int length = -1;
    if (!find_cached_object("http://127.0.0.1:8/f", &o)) {
        length = o->length;
        o->lock_count--;
        if (!o->lock_count) delete_cached_object(o);
    }
    set_connect_handler_override("http", nullptr);
    return length;
}

} // namespace norvo::fuzz
