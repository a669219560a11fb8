// Kept-alive sockets that finished connections leave for the next request to the same server, the
// transfer progress record of a connection with its one-second tick, and the per-host flag words in
// which the protocols remember faults of servers and the user's certificate answers.
#pragma once

#include <cstdint>

#include "net/connect.h"
#include "net/url.h"

namespace norvo {

struct net_connection;
struct tls_link;

struct transfer_progress {
    int set_up;
    std::int64_t size;     // expected length, -1 unknown
    std::int64_t position; // bytes received
    std::int64_t last_position;
    std::int64_t window_bytes;
    std::int64_t start;
    std::uint64_t elapsed_ms;
    std::uint64_t last_tick_ms;
    std::uint64_t window_ms;
    std::int64_t samples[10]; // bytes of each of the last ten seconds, newest last
};

struct idle_socket {
    idle_socket *next;
    idle_socket *prev;
    connect_handler handler;
    char *origin; // owned
    int port;
    int socket;
    std::uint64_t timeout_ms;
    std::uint64_t time_added_ms;
    int protocol_word;
    tls_link *tls;
    socket_setup_state setup;
    std::uint64_t network_stamp; // the settings it was opened under; another stamp never reuses it
};

constexpr int max_idle_sockets = 30;
constexpr std::uint64_t idle_sweep_interval_ms = 20000;
constexpr std::uint64_t http_keepalive_timeout_ms = 300000;
constexpr std::uint64_t ftp_keepalive_timeout_ms = 600000;

void keep_socket_alive(net_connection *connection, std::uint64_t timeout_ms, int protocol_word);
int take_idle_socket(net_connection *connection, int *protocol_word);
idle_socket *find_idle_socket(net_connection *connection);
void sweep_idle_sockets();
void close_idle_socket(idle_socket *socket);
// Closes every kept-alive socket; 1 when there was one.
int close_all_idle_sockets();
int idle_socket_count();

void progress_tick(void *connection);

// Host flag bits.
constexpr int host_flag_http10 = 0x1;
constexpr int host_flag_no_accept_language = 0x2;
constexpr int host_flag_no_accept_charset = 0x4;
constexpr int host_flag_no_range = 0x8;
constexpr int host_flag_no_accept_encoding = 0x10;
constexpr int host_flag_no_bzip2 = 0x20;
constexpr int host_flag_accept_invalid_certificate = 0x40;
constexpr int host_flag_accept_downgraded_method = 0x80;
constexpr int host_flag_accept_insecure_cipher = 0x100;
constexpr int host_flag_never_ask_certificate = 0x200;

void set_host_flags(const char *host, int bits);
void clear_host_flags(const char *host, int bits);
int get_host_flags(const char *host);
void free_host_flags();

} // namespace norvo
