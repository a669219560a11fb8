// The sending half of HTTP and HTTPS: the connect handlers of the "http", "https" and "proxy" rows of
// the protocol table, and the builder that writes the request of one fetch (request line, headers in
// a fixed order, POST body; or the CONNECT request of a tunnel through a proxy) onto the socket.
#pragma once

#include <cstdint>

namespace norvo {

struct net_connection;

// The HTTP protocol state of one connection; made afresh by every http_build_request.
struct http_exchange {
    int host_flags; // of the target host when the request was built; 0 for CONNECT
    int http10;
    int connect;
    int close;                    // the answer forbids keeping the socket
    int ask_close;                // the request rules keep-alive out
    std::int64_t body_length;     // bytes still expected; -1 until the server closes; -2 chunked
    int response_version;         // major * 10 + minor
    std::int64_t chunk_remaining; // the framing state of a chunked body (next_chunk_step)
    // A body read until the server closes although the head gave its length: the bytes still
    // missing, -1 when no length was given. A close before they came is an error, not the end.
    std::int64_t missing_before_close;
    int conditional; // the request revalidates a cached copy: only then may the answer be a 304
};

constexpr int body_until_close = -1;
constexpr int body_chunked = -2;
constexpr int chunk_size_line = -1;
constexpr int chunk_trailer = -2;

void http_protocol_handler(net_connection *connection);
void proxy_protocol_handler(net_connection *connection);
void https_protocol_handler(net_connection *connection);
void http_build_request(net_connection *connection);
// Appends the URL up to a NUL, 0x01 or the "#" of its fragment; bytes 0x21..0x7E unchanged, others
// as "%XX".
void append_escaped_url(char **text, int *length, const char *url);

// The request text the builder would send for the connection, as a new text (null when the URL is
// bad); http_build_request sends exactly this. Exposed for tests.
char *compose_http_request(net_connection *connection, int *length, int *connect_mode);

} // namespace norvo
