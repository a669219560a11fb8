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
#include "core/memory.h"
#include "core/options.h"
#include "net/auth.h"
#include "net/cache.h"
#include "net/cookies.h"
#include "net/http_request.h"
#include "net/keepalive.h"
#include "net/scheduler.h"

namespace norvo::fuzz {

inline int peer_socket = -1;
inline bool ended = false;
// The connection the last connect made, found again by address and id before each use.
inline net_connection *connection = nullptr;
inline std::uint64_t connection_id = 0;

inline void fuzz_connect(net_connection *c) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair)) __builtin_trap();
    c->socket = pair[0];
    if (peer_socket != -1) close(peer_socket);
    peer_socket = pair[1];
    connection = c;
    connection_id = c->id;
    http_build_request(c);
}

inline void on_end(load_status *status, void *) {
    if (status->state < 0) ended = true;
}

// One pass of the loop: deferred calls, timers, and the handlers of ready descriptors. Answers
// false when no descriptor was ready: nothing more happens then until time passes.
inline bool pump() {
    run_deferred_calls();
    run_due_timers();
    run_deferred_calls();
    std::vector<pollfd> fds;
    for (int fd = 0, limit = watch_limit_value(); fd < limit; fd++) {
        short events = 0;
        if (get_handler(fd, 0)) events |= POLLIN;
        if (get_handler(fd, 1)) events |= POLLOUT;
        if (events) fds.push_back({fd, events, 0});
    }
    if (fds.empty() || poll(fds.data(), fds.size(), 0) <= 0) return deferred_calls_pending();
    for (const pollfd &p : fds) {
        if (p.revents & (POLLIN | POLLHUP | POLLERR))
            if (event_function f = get_handler(p.fd, 0)) f(get_handler_data(p.fd));
        run_deferred_calls();
        if (p.revents & (POLLOUT | POLLHUP | POLLERR))
            if (event_function f = get_handler(p.fd, 1)) f(get_handler_data(p.fd));
        run_deferred_calls();
    }
    return true;
}

inline void start_exchange(load_status *status) {
    static bool set_up = false;
    if (!set_up) {
        std::signal(SIGPIPE, SIG_IGN);
        set_up = true;
    }
    retries = 1;
    set_connect_handler_override("http", fuzz_connect);
    ended = false;
    connection = nullptr;
    status->end_callback = on_end;
    fetch_url("http://127.0.0.1:8/f", nullptr, status, 0, 3, 0, 0, 0);
    for (int i = 0; i < 4 && peer_socket == -1; ++i) pump();
}

// Stops what is left of the exchange and answers the length of the stored object, or -1.
inline int finish_exchange() {
    if (!ended) stop_all_connections();
    run_deferred_calls();
    close_all_idle_sockets();
    if (peer_socket != -1) close(peer_socket);
    peer_socket = -1;
    connection = nullptr;
    cached_object *o = nullptr;
    int length = -1;
    if (!find_cached_object("http://127.0.0.1:8/f", &o)) {
        length = static_cast<int>(o->length);
        o->lock_count--;
        if (!o->lock_count) delete_cached_object(o);
    }
    // What an answer leaves behind beyond its own object (redirect targets in the cache, cookies
    // it set, credentials) would make every later input slower: the state goes with the input.
    release_all_caches();
    drop_all_cookies();
    forget_all_credentials();
    set_connect_handler_override("http", nullptr);
    return length;
}

// Sends the answer in pieces of piece bytes through the socket pair and runs the exchange to its
// end; answers the length of the stored object, or -1 when none was stored.
inline int run_exchange(const std::string &answer, std::size_t piece) {
    load_status status{};
    start_exchange(&status);
    std::size_t sent = 0;
    while (peer_socket != -1 && sent < answer.size() && !ended) {
        std::size_t n = answer.size() - sent < piece ? answer.size() - sent : piece;
        ssize_t w = write(peer_socket, answer.data() + sent, n);
        if (w > 0) sent += static_cast<std::size_t>(w);
        for (int i = 0; i < 3; ++i) pump();
        if (w <= 0 && !ended) break;
    }
    if (peer_socket != -1) shutdown(peer_socket, SHUT_WR);
    // An exchange that waits for time to pass (a server that stopped talking) is stopped here
    // rather than by the receive time-out.
    for (int i = 0; i < 10000 && !ended && pump(); ++i) {
    }
    return finish_exchange();
}

// The same exchange with the answer handed to the connection's reader in pieces straight from
// memory (no write, poll or read of the answer), so that a run costs little more than the parsing:
// the head and body readers see the same pieces and the same end of stream as through a socket.
inline int run_exchange_in_memory(const std::string &answer, std::size_t piece) {
    load_status status{};
    start_exchange(&status);
    std::size_t sent = 0;
    bool eof_sent = false;
    for (int steps = 0; steps < 100000 && !ended; ++steps) {
        net_connection *c = connection;
        if (c && connection_exists(c, connection_id) && connection_waits_for_input(c)) {
            if (sent < answer.size()) {
                std::size_t n = answer.size() - sent < piece ? answer.size() - sent : piece;
                sent += static_cast<std::size_t>(deliver_socket_input_for_tests(
                    c, reinterpret_cast<const unsigned char *>(answer.data() + sent), static_cast<int>(n)));
            } else if (!eof_sent) {
                eof_sent = true;
                deliver_socket_input_for_tests(c, nullptr, 0);
            } else {
                break;
            }
            run_deferred_calls();
        } else if (!pump()) {
            break;
        }
    }
    return finish_exchange();
}

} // namespace norvo::fuzz
