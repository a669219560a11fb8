// Connecting a fetch to its server: name lookup, each address in turn with non-blocking connects,
// SOCKS 4a, the TLS step; and the socket buffers through which the protocols write requests and
// read answers, with the small socket routines around them. IPv4 only.
#pragma once

#include <cstdint>

#include "net/dns.h"

namespace norvo {

struct net_connection;

// What a connection keeps of its connecting between tries and in kept-alive sockets.
struct socket_setup_state {
    address_list addresses;
    int index;
    int addresses_noted;
    int socks_port; // -1 without a SOCKS proxy
    int target_port;
};

using connect_continuation = void (*)(net_connection *connection);

struct connect_attempt {
    connect_continuation continuation;
    socket_setup_state setup;
    int first_error;
    int *socket_variable; // the protocol's descriptor slot in the connection
    int socks_count;      // bytes of the request written, later bytes of the reply read
    int socks_done;
    unsigned char socks_reply[8];
    char *host; // owned: the SOCKS proxy's host when one is used, else the URL's
};

struct socket_outbuf {
    int socket;
    int length;
    int position;
    connect_continuation completion;
    unsigned char *bytes; // owned
};

struct socket_inbuf;
using read_completion = void (*)(net_connection *connection, socket_inbuf *inbuf);

// End-of-stream states of an input buffer.
constexpr int eof_is_error = 0;
constexpr int eof_allowed = 1;
constexpr int eof_reached = 2;

// Bytes are read into data[start + length ...]; the protocol consumes from the front with
// kill_buffer_data, which only moves the start; the unread rest is moved down rarely, before a read.
struct socket_inbuf {
    int socket;
    int length; // bytes not yet consumed, at data + start
    int end_of_stream;
    read_completion completion;
    unsigned char *data; // owned
    int start;
    int capacity;
    int limit; // most unconsumed bytes the buffer may hold
    // When not 0, a read handler call stops reading once it has read this many bytes (a consumer
    // that takes the bytes as they come bounds what waits for it).
    int burst;
};

constexpr int socket_read_size = 64240;
constexpr int socket_read_burst = 0x3F0000;
// What a connection may buffer before its protocol consumes it, unless the protocol sets a bound of
// its own.
constexpr int default_inbuf_limit = 16 * 1024 * 1024;

inline unsigned char *inbuf_bytes(socket_inbuf *inbuf) {
    return inbuf->data + inbuf->start;
}

void start_connecting(net_connection *connection, int port, int *socket_variable,
                      connect_continuation continuation);
void continue_on_connected_socket(net_connection *connection, int *socket_variable,
                                  connect_continuation continuation);
void queue_socket_write(net_connection *connection, int socket, const void *bytes, int length,
                        connect_continuation completion);
socket_inbuf *new_socket_inbuf();
void free_socket_inbuf(socket_inbuf *inbuf);
void start_socket_read(net_connection *connection, int socket, socket_inbuf *inbuf,
                       read_completion completion);
void kill_buffer_data(socket_inbuf *inbuf, int n);
// Stops and restarts reading into the connection's installed input buffer without touching it:
// flow control for a consumer slower than the network. A paused socket has no handler, so nothing
// is read until resume_socket_read registers the read handler again, with a new burst bound.
void pause_socket_read(net_connection *connection);
void resume_socket_read(net_connection *connection, int burst);
// Sets the burst bound of the connection's installed input buffer, if it has one.
void limit_socket_read(net_connection *connection, int burst);
// For the fuzz targets: true when the connection waits for bytes on its socket; then
// deliver_socket_input_for_tests hands it up to n bytes (0: the end of the stream) as a read of the
// socket would, without the descriptor. Answers how many bytes it took; the completion it runs may
// end the connection.
bool connection_waits_for_input(const net_connection *connection);
int deliver_socket_input_for_tests(net_connection *connection, const unsigned char *bytes, int n);
void close_handle(int *fd);
int make_bound_socket(int family, const char *local_address);
int open_data_listener(net_connection *connection, int control_socket, int *data_socket,
                       unsigned char address[4], unsigned char port[2]);
int needs_extended_ftp_commands(int socket);
void drain_tls_errors();

// Frees the connection's socket buffer, whichever kind it is.
void free_socket_buffer(net_connection *connection);
void free_connect_attempt(connect_attempt *attempt);
// The connection time-out fired while connecting: the current address failed with "timed out".
void connect_attempt_timed_out(net_connection *connection);

// Test seam: replaces the name lookup; the hook fills the list and returns 0, or returns -1 for
// "not found". Null restores the DNS cache.
void set_host_lookup_hook(int (*hook)(const char *host, address_list *result));

} // namespace norvo
