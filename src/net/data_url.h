// data: URLs (RFC 2397): the media type with its charset, percent-decoded or Base64 bytes, stored
// into the memory cache without any network.
#pragma once

namespace norvo {

struct net_connection;

void data_protocol_handler(net_connection *connection);

// The decoded object of a data URL: 0 with the head text (owned, empty without a media type) and
// the bytes (owned) and their count, or state_bad_url.
int decode_data_url(const char *url, char **head, unsigned char **bytes, int *count);

} // namespace norvo
