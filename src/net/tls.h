// The TLS client: library set-up with allocation hooks, the two client contexts and their trust
// anchors, the TLS link of one connection, the handshake settings, the checks after the handshake,
// the cipher and certificate-chain texts, and the session cache with its shrinker.
#pragma once

#include <cstdint>
#include <openssl/ssl.h>

namespace norvo {

struct net_connection;
struct terminal;

// The TLS object of one connection. Owned by the connection's tls slot, or by an idle_socket while
// the socket is kept alive; freed only through tls_free_connection or tls_release.
struct tls_link {
    SSL *handle;
    SSL_CTX *context; // the key of the session cache; not owned
    std::uint64_t bytes_read;
    std::uint64_t bytes_written;
    int resumed;        // a cached session was installed for this handshake
    int session_stored; // the session was offered to the cache
    char *chain_text;   // owned, or null
};

// The terminal of the first session, where a failure to load the built-in roots is shown; the
// session layer registers it at start-up. Without it, or when it answers null, the failure goes to
// the error messages.
void set_tls_session_terminal_hook(terminal *(*hook)());

// Set whenever the library asked for the client key's pass phrase.
extern int tls_pass_phrase_asked;

tls_link *tls_new_connection();
// Ignores null and the TLS-wanted marker.
void tls_free_connection(tls_link *link);
// Frees a real link in the slot and empties the slot (the marker is simply dropped).
void tls_release(tls_link **slot);
void tls_library_shutdown();

// Makes the link of a connection that wants TLS and prepares its handshake on the socket (session
// reuse, client certificate, downgrade level, server name). Null when no link could be made.
tls_link *tls_prepare_handshake(net_connection *connection, int socket);

enum class tls_io { done, want_read, want_write, closed, system_error, failed };

// One step of the handshake.
tls_io tls_connect_step(tls_link *link);
// Reads or writes through the link; *count gets the bytes moved when the answer is done. A peer that
// closes without close-notify reads as closed, as a plain socket's end of stream does.
tls_io tls_read(tls_link *link, void *buffer, int size, int *count);
tls_io tls_write(tls_link *link, const void *bytes, int size, int *count);
// 1 when the library holds bytes already read from the socket (decrypted or not), which no socket
// readiness will announce.
int tls_pending(tls_link *link);

// The checks after the handshake against ssl.certificates and the host's answers: 0, or the state
// that ends the connection.
int tls_check_connection(net_connection *connection);
int tls_verify_peer(tls_link *link, const char *host);
int tls_check_weak_cipher(tls_link *link);
int tls_block_cipher_limit(tls_link *link);
char *tls_cipher_text(tls_link *link);
// The chain text built from the issuer names of a one-line name each, last certificate first.
char *chain_text_of_names(const char *const *names, int count);

// The host a connection's TLS is for: the URL's host behind any proxy prefix, one trailing "."
// removed. Owned by the caller.
char *tls_host_copy(const char *key);

SSL_SESSION *tls_session_find(SSL_CTX *context, const char *host);
void tls_session_store(net_connection *connection);
int tls_session_cache_upcall(int request);
void register_tls_session_cache();
unsigned long session_info(int request);

int client_key_password_cb(char *buffer, int size, int rwflag, void *user_data);

// Certificates the user accepted: an answer of Yes binds the host, the port and the SHA-256
// fingerprint of the certificate that was shown, so another certificate is asked about again.
// tls_shown_fingerprint gives the fingerprint of the last certificate rejected for host and port.
int tls_shown_fingerprint(const char *host, int port, unsigned char fingerprint[32]);
void tls_accept_certificate(const char *host, int port, const unsigned char fingerprint[32]);
int tls_certificate_accepted(const char *host, int port, const unsigned char fingerprint[32]);
void forget_accepted_certificates();

} // namespace norvo
