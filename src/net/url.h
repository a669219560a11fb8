// URLs: the protocol table, splitting a URL into its parts, resolving relative URLs against a base,
// normalising, HTML escaping for generated pages, international host names (RFC 3492 punycode) and
// their display forms, turning typed text into a URL, and the connection keys of HTTP proxies.
// A URL is a NUL-terminated byte string; a byte 0x01 ends the URL proper and starts its POST part.
#pragma once

#include "core/strings.h"
#include "net/punycode.h"

namespace norvo {

struct net_connection;
struct session;
struct terminal;

using connect_handler = void (*)(net_connection *connection);
using external_handler = void (*)(session *ses, const char *url);

struct protocol_row {
    const char *name; // compared ignoring ASCII case; null ends the table
    int default_port; // 0: none
    connect_handler connect;
    external_handler external;
    int no_authority;       // everything after the scheme is data
    int needs_double_slash; // "//" must follow the colon
    int needs_path_slash;   // the host must be followed by '/'
    int accepts_post;
    int not_proxyable;
};
extern const protocol_row protocol_table[];

// The parts of a URL as pointers into it and lengths; null when absent.
struct url_parts {
    int scheme_length;
    const char *user;
    int user_length;
    const char *password;
    int password_length;
    const char *host;
    int host_length;
    const char *port;
    int port_length;
    const char *data;
    int data_length;
    const char *post; // the byte after 0x01
};

// 0, or -1 for bad syntax; the parts, when given, are cleared first, also on failure.
int split_url(const char *url, url_parts *parts);
// The row of the URL's scheme, or null.
const protocol_row *url_protocol_row(const char *url);

char *url_scheme_copy(const char *url);
char *url_user_copy(const char *url);
char *url_password_copy(const char *url);
char *url_port_text_copy(const char *url);
char *url_host_copy(const char *url);
char *url_origin_copy(const char *url);
int url_port_number(const char *url);
const char *url_data_part(const char *url);
char *url_fragment_part(char *url);
connect_handler url_connect_handler(const char *url);
external_handler url_external_handler(const char *url);
int url_not_proxyable(const char *url);
int has_high_bytes(const char *text);
// Both are asked about every byte of a path while URLs are resolved.
inline int is_path_separator(unsigned char byte) {
    return byte == '/' || byte == '\\';
}
inline int ends_url_path(const char *url, unsigned char byte) {
    if (byte == 1 || byte == '#') return 1;
    if (byte == ';' || byte == '?') return !url || !differs_nocase_n(url, "http", 4);
    return 0;
}
int url_prefix_differs(const char *text, const char *prefix);
int is_own_host_name(const char *host);

char *resolve_url(const char *base, const char *relative);
// Takes ownership of the heap URL; returns the normalised one (possibly the same block).
char *normalize_url(char *url);

enum escape_mode : int {
    escape_decode_only = -2,
    escape_decode_html_text = -1,
    escape_html_text = 0,
    escape_url_in_html = 1,
};
void add_escaped_to_str(char **text, int *length, const char *bytes, int count, int mode);

char *url_host_to_ascii(const char *url, int direction);
char *idn_display_text(terminal *term, const char *text, int with_marker, int list_mode,
                       const char *separators);
char *host_for_display(terminal *term, const char *url_or_host, int with_marker);
char *idn_host_text(terminal *term, const char *host);
char *hosts_for_display(terminal *term, const char *list);

char *url_from_user_text(const char *text, const char *current_directory);
int url_text_has_password(const char *text);

int host_skips_proxy(const char *url);
const char *proxy_for_url(const char *url);
char *make_connection_key(const char *url);
int is_proxy_key(const char *url);
const char *strip_proxy_key(const char *url);

// Allow bits a document grants to the URLs it points to: 1 for an "smb://" document, 2 for "file://".
int url_access_class(const char *url);
// 0, or the refusal state of an SMB or local-file target not covered by the allow bits.
int check_url_allowed(const char *url, int allow_bits);

} // namespace norvo
