// finger:// URLs (RFC 1288): one query line, "/W" and the user, then the whole reply as the object.
#pragma once

namespace norvo {

struct net_connection;

void finger_protocol_handler(net_connection *connection);

// The query line of a finger URL, ending in CR LF; owned by the caller.
char *finger_query_line(const char *url);

} // namespace norvo
