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

} // namespace norvo
