// HTTP Basic authentication for servers and proxies: the credentials the user typed, kept in memory
// only (most recently used first) and offered again to the same host, port and directory; the
// Authorization request lines; the realm of 401 and 407 answers; and the Base64 encoder.
#pragma once

namespace norvo {

struct credential_entry {
    credential_entry *next{};
    credential_entry *prev{};
    char *host{};
    int port{};
    char *realm{};
    char *user{};
    char *password{};
    char *directory{}; // server entries: the path up to its last '/', without the leading '/'; else null
    char *token{};     // Base64 of user ":" password
    int proxy{};
};

// Sentinel head, most recently used first.
extern credential_entry credential_list;

// A new request line ending in CR LF, or null. With proxy set the URL must be a proxy key.
char *make_authorization_line(const char *url, int proxy);
// The line from the user and password written in the URL, or null when it has no user name, an empty
// one, or no password.
char *auth_line_from_url(const char *url, int proxy);
// The realm of a 401 (or, with proxy set, a 407) head as a new text; null when only other schemes
// were offered.
char *parse_basic_realm(const char *url, const char *head, int proxy);
void store_credentials(const char *url, const char *realm, const char *user, const char *password, int proxy);
// 0 when a stored server entry for another directory of the realm was moved to the URL's directory
// (the caller loads the URL again), -1 when the user must be asked.
int lookup_credentials(const char *url, const char *realm);
void forget_all_credentials();
void free_credential_entry(credential_entry *entry);
char *encode_user_password(const char *user, const char *password);
// prefix + Base64 of the bytes + suffix; with wrap >= 0 a line feed after every 2^wrap characters and
// one at the end of a non-empty encoding.
char *encode_base64_wrapped(const unsigned char *bytes, int count, const char *prefix, const char *suffix,
                            int wrap);

} // namespace norvo
