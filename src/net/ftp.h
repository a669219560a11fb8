// FTP client (RFC 959, with EPSV and EPRT of RFC 2428 and REST of RFC 3659): one file or one
// directory listing per request, the listing turned into an HTML page; the logged-in control
// connection is kept for the next request to the same server. FTP through an HTTP proxy is HTTP's.
#pragma once

#include <cstdint>

namespace norvo {

struct net_connection;
struct socket_inbuf;
struct cached_object;

void ftp_protocol_handler(net_connection *connection);

// 0 while no complete reply is buffered, -1 for a malformed one, else its 3-digit code. Mode 0
// consumes replies and skips 1xx ones, mode 1 consumes any one reply, mode 2 only peeks. Restarts
// the connection's receive time-out when a connection is given.
int read_ftp_reply(net_connection *connection, socket_inbuf *inbuf, int mode);

// The reply parser under read_ftp_reply: for the bytes at the front of a buffer, 0 (incomplete),
// -1 (malformed) or the code, with the reply's length in *reply_length.
int parse_ftp_reply(const unsigned char *bytes, int count, int *reply_length);

// The data port a 227 (PASV) or 229 (EPSV) reply names, or -1.
int ftp_passive_port(const unsigned char *bytes, int count, int extended);

// Converts listing lines into the page at *offset (which grows); answers the bytes consumed (an
// unterminated last line waits unless final) or a store's negative result. *name_column is the
// parser's state across calls: 0 undetermined, -1 VMS, above 0 where names start. A store that
// brought new data resets *retry_counter. *parent_written starts 0 and is set once the ".." entry
// has been written, so that a listing has it only once.
int ftp_list_to_html(cached_object *object, std::int64_t *offset, int *name_column,
                     const unsigned char *bytes, int count, int final, int at_root, int *retry_counter,
                     int *parent_written);

} // namespace norvo
