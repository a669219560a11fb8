// The receiving half of HTTP: the response head (status, server workarounds, caching rules,
// redirects, ranges, length, chunking, keep-alive) and the body, stored into the connection's cached
// object; and the head helpers the rest of the program reads stored heads with.
#pragma once

#include <cstdint>

namespace norvo {

struct net_connection;
struct socket_inbuf;

// A response head that has not ended within this many bytes is refused.
constexpr int max_response_head = 1 << 20;

void http_start_reading(net_connection *connection);
void http_handle_response_head(net_connection *connection, socket_inbuf *inbuf);
void http_read_body(net_connection *connection, socket_inbuf *inbuf);
void http_finish_request(net_connection *connection, int keep_data, int force_close, int result);

// The value of the first field of that name after the first line, as a new text, or null; position,
// when given, receives where the value starts, from which a further call finds the next such field.
char *header_field_value(const char *head, const char *name, char **position);
// 1 when the head has a field of that name.
int head_has_field(const char *head, const char *name);
char *header_param_value(const char *value, const char *name, int from_start);
int parse_status_line(const char *head, int *code, int *version);
// Seconds since 1970 UTC, the same in every time zone; -1 for a text that is not an HTTP date.
std::int64_t parse_http_time(const char *text);
const char *format_whole_number(double value);
// Length of the first line with its LF or CR LF; 0 when incomplete; -1 for a stray CR or a control byte.
int find_line_end(const unsigned char *bytes, int length);
unsigned char http_upcase(unsigned char byte);
// A chunk-size line (without its line end): hexadecimal digits, optionally followed by blanks or a
// ';' extension. The size, or -1 when the line is not that or the size exceeds the limit.
long long parse_chunk_size(const unsigned char *line, int length, long long limit);
// a + b for non-negative values, saturating at the largest 64-bit value.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);

// The length of the response head at the start of the bytes (with its empty line, LF or CR LF), 0
// when it has not ended yet, -1 when it is malformed (a NUL, or a CR not followed by LF).
int response_head_length(const unsigned char *bytes, int length);
// The body length that the Content-Length fields of the head give: -1 when there is none or it is not
// a number; body_length_conflict when the fields disagree or a number does not fit.
long long declared_body_length(const char *head);
constexpr long long body_length_conflict = -2;
// Whether the last transfer coding of the head is chunked.
bool head_is_chunked(const char *head);
// The first byte position of a Content-Range value ("bytes 100-199/200" gives 100); -1 when the value
// does not start so or the position is too large for a body.
long long content_range_start(const char *value);

// The chunk framing of a body, decided one step at a time over the bytes buffered so far. The state
// is what http_exchange::chunk_remaining holds: a size line expected, trailer lines, the data bytes
// still to come, 0 for the line end after the data; the two final states follow an ended body.
constexpr std::int64_t chunk_state_size_line = -1;
constexpr std::int64_t chunk_state_trailer = -2;
constexpr std::int64_t chunk_state_done = -3;
constexpr std::int64_t chunk_state_malformed = -4;

enum class chunk_action {
    need_more, // nothing can be decided before more bytes come
    framing,   // count bytes of framing (a size line, a line end, a trailer line) are dropped
    data,      // count bytes are body data
    done,      // the body ends after the last count bytes of framing
    malformed, // the framing is wrong at the first byte
};

struct chunk_step {
    chunk_action action;
    int count;          // bytes from the start of the buffer the action takes
    std::int64_t state; // the state after those bytes
};

// What the first bytes of the buffer are in the given state. Consumes nothing in the final states:
// they answer done or malformed again.
chunk_step next_chunk_step(std::int64_t state, const unsigned char *bytes, int length);

} // namespace norvo
