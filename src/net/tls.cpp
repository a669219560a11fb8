// The TLS client over OpenSSL 3. Every allocation of the library goes through the hooks below, which
// shrink the program's caches and retry before the library sees a failure; the session cache is one
// of those caches, so its shrinker must not free sessions while the library is inside an allocation.
#include "net/tls.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/dos_console.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "core/strings.h"
#include "core/texts.h"
#include "data/builtin_roots.h"
#include "data/text_ids.h"
#include "dialogs/message_box.h"
#include "net/auth.h"
#include "net/connect.h"
#include "net/dns.h"
#include "net/keepalive.h"
#include "net/scheduler.h"

namespace norvo {

// Runs the client side of TLS on a socket supplied by the caller. tls_prepare_handshake builds a
// link with its limits, cached session and client credentials, and tls_connect_step is repeated
// while it wants reading or writing. The handshake itself does not stop at a bad certificate, so
// tls_check_connection has to give its verdict before the link is relied on. tls_read and
// tls_write then carry the data, and tls_session_store keeps the session for later links to the
// host. The links share two contexts, a session list and a list of shown and accepted
// certificates; the library is set up when the first link is made.
int tls_pass_phrase_asked = 0;

namespace {

// Four hours: 4 * 60 * 60 * 1000 ms. Older sessions are not offered, though their slots stay until
// the cache is shrunk or a new session replaces the old one.
constexpr std::uint64_t session_lifetime_ms = 14400000;

// Index 0 verifies against norvo.crt or the library's default paths, index 1 against the built-in
// roots. Each is made on first use and kept until tls_library_shutdown, so both can exist when the
// settings change between two links.
SSL_CTX *contexts[2];
bool library_ready = false;
// Above 0 while an allocation hook runs. reclaim_memory may call tls_session_cache_upcall from
// there, which declines as long as this is set.
int allocation_depth = 0;

// One remembered session for a pair of context and host; the port is not part of the key. The slot
// owns the host text and one reference to the session, while the context serves only for
// comparison.
struct tls_session_slot {
    tls_session_slot *next;
    tls_session_slot *prev;
    std::uint64_t stored_ms;
    SSL_CTX *context;
    SSL_SESSION *session;
    char *host; // owned
};

// End marker of a circular list. Its two pointers must stay in the order of the first two fields
// of tls_session_slot, because sessions_end() treats it as a slot. New slots go in at next, so
// prev is the one added longest ago.
struct session_list_head {
    tls_session_slot *next;
    tls_session_slot *prev;
} session_list = {reinterpret_cast<tls_session_slot *>(&session_list),
                  reinterpret_cast<tls_session_slot *>(&session_list)};

tls_session_slot *sessions_end() {
    return reinterpret_cast<tls_session_slot *>(&session_list);
}

// A host and port have at most one record with accepted 0, which is overwritten, and may have
// several with accepted 1, one for each accepted fingerprint.
struct accepted_certificate {
    accepted_certificate *next;
    int port;
    int accepted; // 0: only the last one shown
    unsigned char fingerprint[32];
    char host[1];
};

accepted_certificate *certificate_list = nullptr;

// Supplies the terminal for message boxes. Without a hook, or when it returns null, failures go to
// report_error instead.
terminal *(*session_terminal_hook)() = nullptr;

// Tries again as long as reclaim_memory returns non-zero; after that the library gets null. Size 0
// is raised to 1 because malloc(0) may return null, which would look like a failure and start
// reclaiming for nothing.
void *tls_mem_alloc(std::size_t size, const char *, int) {
    allocation_depth++;
    if (!size) size = 1;
    void *block;
    while (!(block = std::malloc(size)) && reclaim_memory(0, nullptr, size, nullptr, 0)) {
    }
    allocation_depth--;
    return block;
}

// A failed realloc leaves the old block untouched, so the loop can retry with it, and after a null
// result the library still owns it. Size 0 is raised to 1 because realloc with 0 may free the
// block.
void *tls_mem_realloc(void *block, std::size_t size, const char *file, int line) {
    if (!block) return tls_mem_alloc(size, file, line);
    allocation_depth++;
    if (!size) size = 1;
    void *grown;
    while (!(grown = std::realloc(block, size)) && reclaim_memory(0, nullptr, size, nullptr, 0)) {
    }
    allocation_depth--;
    return grown;
}

void tls_mem_free(void *block, const char *, int) {
    if (block) std::free(block);
}

// The hooks have to be installed ahead of the other library calls here, since those may allocate.
// tls_new_connection runs this whenever library_ready is false, which is also the case after
// tls_library_shutdown.
void set_up_library() {
    contexts[0] = contexts[1] = nullptr;
    // Fails when the library has allocated already (a test that used it first); its own allocator
    // then stays in use.
    CRYPTO_set_mem_functions(tls_mem_alloc, tls_mem_realloc, tls_mem_free);
    char name[512];
    // The library seeds itself from the system; the seed file is still read and renewed when it
    // exists. Entropy-gathering daemons are not supported by this library build.
    if (RAND_file_name(name, sizeof name)) {
        if (RAND_load_file(name, -1) > 0) RAND_write_file(name);
    }
    unsigned char *entropy = nullptr;
    int length = 0;
    gather_memory_entropy(&entropy, &length);
    if (entropy) {
        RAND_add(entropy, length, length);
        mem_free(entropy);
    }
    OPENSSL_init_ssl(0, nullptr);
    library_ready = true;
}

// The directory of the program's own path with "norvo.crt" appended.
char *certificate_file_path() {
    const char *path = program_path ? program_path : "";
    const char *cut = path;
    // Leaves cut just behind the last separator of either kind: "/opt/norvo/norvo" keeps
    // "/opt/norvo/" and gives "/opt/norvo/norvo.crt". A path without a separator keeps nothing,
    // which leaves the bare file name.
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') cut = p + 1;
    char *file = str_new();
    int length = 0;
    str_append_bytes(&file, &length, path, static_cast<int>(cut - path));
    str_append(&file, &length, "norvo.crt");
    return file;
}

// A root that fails does not stop the others. Each failure sets the bit of its stage (1 store, 2
// BIO, 4 parsing, 8 adding), and a single message at the end names the stages and the number of
// roots that are missing.
void load_builtin_roots(SSL_CTX *context) {
    X509_STORE *store = SSL_CTX_get_cert_store(context);
    unsigned failed_stages = 0;
    unsigned added = 0;
    for (unsigned i = 0; i < builtin_root_count; i++) {
        const builtin_root &root = builtin_roots[i];
        // The byte just past the stated length has to be 0; this catches an entry whose length
        // does not agree with its bytes.
        if (root.bytes[root.length]) internal_error("invalid builtin certificate %u", i);
        if (!store) {
            failed_stages |= 1;
            continue;
        }
        char *pem = encode_base64_wrapped(reinterpret_cast<const unsigned char *>(root.bytes),
                                          static_cast<int>(root.length), "-----BEGIN CERTIFICATE-----\n",
                                          "-----END CERTIFICATE-----\n", 6);
        BIO *bio = BIO_new_mem_buf(pem, -1);
        if (!bio) {
            failed_stages |= 2;
        } else if (X509 *certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr); !certificate) {
            failed_stages |= 4;
        } else {
            if (X509_STORE_add_cert(store, certificate) == 1)
                added++;
            else
                failed_stages |= 8;
            // The store holds its own reference to a certificate it took, so this one is dropped
            // whether or not adding succeeded.
            X509_free(certificate);
        }
        if (bio) BIO_free(bio);
        mem_free(pem);
        ERR_clear_error();
    }
    if (!failed_stages) return;
    static constexpr const char *stage_names[] = {"SSL_CTX_get_cert_store", "BIO_new_mem_buf",
                                                  "PEM_read_bio_X509", "X509_STORE_add_cert"};
    char *stages = str_new();
    int length = 0;
    // Bit n belongs to stage_names[n]: a value of 10, which is 2 + 8, gives "BIO_new_mem_buf,
    // X509_STORE_add_cert".
    for (int bit = 0; bit < 4; bit++)
        if (failed_stages & 1u << bit) {
            if (length) str_append(&stages, &length, ", ");
            str_append(&stages, &length, stage_names[bit]);
        }
    char count[32];
    // Counts the roots that did not get in: with 140 roots of which 137 were added, the text is
    // "3/140".
    std::snprintf(count, sizeof count, "%u/%u", builtin_root_count - added, builtin_root_count);
    terminal *term = session_terminal_hook ? session_terminal_hook() : nullptr;
    if (term) {
        // count is an array on the stack, but the box frees the pointers it is given, so it needs
        // a copy on the heap.
        char *shown = mem_strdup(count);
        // The box owns its copies of the two texts.
        message_box(term, collect_pointer_list(stages, shown), text_ssl_error, 1,
                    text_error_initializing_builtin_certificates, ": ", stages, ", ", text_failed, " ", shown,
                    nullptr, nullptr, 1, text_cancel, nullptr, 3);
        return;
    }
    report_error("error initializing built-in certificates: %s, failed %s", stages, count);
    mem_free(stages);
}

// Sets no verify mode, so the library's client default holds: a handshake with a bad certificate
// still completes and the verdict waits in the link for tls_verify_peer. After a null result the
// entry in contexts stays null and the next link tries again.
SSL_CTX *make_context(int index) {
    const SSL_METHOD *method = TLS_client_method();
    if (!method) return nullptr;
    SSL_CTX *context = SSL_CTX_new(method);
    if (!context) return nullptr;
    // A peer that closes without close-notify ends the stream as a plain socket's close does.
    SSL_CTX_set_options(context, SSL_OP_ALL | SSL_OP_NO_COMPRESSION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    // SSL_write may now return after sending only part of the bytes, so whoever calls tls_write
    // has to go by the count and send the rest.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE);
    if (index == 0) {
        char *file = certificate_file_path();
        // The default paths are a fallback, not an addition: when norvo.crt loads, they are not
        // consulted. The error a missing file leaves in the queue is cleared below.
        if (SSL_CTX_load_verify_locations(context, file, nullptr) != 1)
            SSL_CTX_set_default_verify_paths(context);
        mem_free(file);
        ERR_clear_error();
    } else {
        load_builtin_roots(context);
    }
    SSL_CTX_set_default_passwd_cb(context, client_key_password_cb);
    return context;
}

int context_index() {
    return ssl_builtin_certificates || only_proxies ? 1 : 0;
}

// Drops only the slot's reference to the session. A link that was given the session by
// SSL_set_session holds one of its own.
void free_session_slot(tls_session_slot *slot) {
    slot->prev->next = slot->next;
    slot->next->prev = slot->prev;
    if (slot->session) SSL_SESSION_free(slot->session);
    mem_free(slot->host);
    mem_free(slot);
}

tls_session_slot *find_slot(SSL_CTX *context, const char *host) {
    for (tls_session_slot *s = session_list.next; s != sessions_end(); s = s->next)
        if (s->context == context && !std::strcmp(s->host, host)) return s;
    return nullptr;
}

// parse_ipv4_text returns 0 when the text is an address, and a leading bracket marks an IPv6
// literal. Such hosts get no server name extension, which carries DNS names only.
bool is_ip_literal(const char *host) {
    unsigned char address[4];
    return host[0] == '[' || !parse_ipv4_text(host, address);
}

// Must directly follow the SSL call that returned r, because SSL_get_error also looks at the error
// queue and the last case looks at errno. The wanted direction is that of the socket, not of the
// call: a read can answer want_write and a write want_read.
tls_io io_outcome(tls_link *link, int r) {
    switch (SSL_get_error(link->handle, r)) {
    case SSL_ERROR_WANT_READ:
        return tls_io::want_read;
    case SSL_ERROR_WANT_WRITE:
        return tls_io::want_write;
    case SSL_ERROR_ZERO_RETURN:
        return tls_io::closed;
    case SSL_ERROR_SYSCALL:
        ERR_clear_error();
        // A system-call failure with no errno is the peer's end of stream.
        return errno ? tls_io::system_error : tls_io::closed;
    default:
        ERR_clear_error();
        return tls_io::failed;
    }
}

bool certificate_fingerprint(X509 *certificate, unsigned char out[32]) {
    unsigned length = 0;
    return X509_digest(certificate, EVP_sha256(), out, &length) == 1 && length == 32;
}

accepted_certificate *find_certificate(const char *host, int port, int accepted) {
    for (accepted_certificate *a = certificate_list; a; a = a->next)
        if (a->port == port && a->accepted == accepted && !compare_nocase(a->host, host)) return a;
    return nullptr;
}

// With accepted 0 the existing record is overwritten, so only the certificate shown last remains.
// With accepted 1 a new record is always added, so earlier acceptances for the same host and port
// stay valid.
void remember_certificate(const char *host, int port, int accepted, const unsigned char fingerprint[32]) {
    accepted_certificate *a = accepted ? nullptr : find_certificate(host, port, 0);
    if (!a) {
        // The record already has one byte for the host, which takes the terminator, so adding the
        // bare string length is enough.
        a = static_cast<accepted_certificate *>(mem_calloc(checked_sum_size(sizeof *a, std::strlen(host))));
        std::strcpy(a->host, host);
        a->port = port;
        a->accepted = accepted;
        a->next = certificate_list;
        certificate_list = a;
    }
    std::memcpy(a->fingerprint, fingerprint, 32);
}

// The text of one issuer name between "/KEY=" and the next "/", or null.
const char *name_part(const char *name, const char *key, int *length) {
    // In "/C=US/O=Example Org/CN=Root" the key "/O=" gives a pointer to "Example Org" and length
    // 11. The result points into name and is not terminated there; when the key is absent, length
    // is left as it was.
    const char *p = std::strstr(name, key);
    if (!p) return nullptr;
    p += std::strlen(key);
    const char *end = std::strchr(p, '/');
    *length = end ? static_cast<int>(end - p) : static_cast<int>(std::strlen(p));
    return p;
}

int port_of_key(const char *key) {
    return url_port_number(strip_proxy_key(key));
}

// A downgraded handshake runs at security level 0, which the library also applies to the chain it
// verifies: a chain with an MD5 signature or a 768-bit key would pass. The verdict on the
// certificate must not depend on the protocol, so such a chain is verified again here at the level
// of the context.
bool chain_passes_context_level(tls_link *link, X509 *peer) {
    // The server's chain is passed only as material for building a path; the roots come from the
    // context's store. A failure to set up the check counts as not passed.
    SSL_CTX *context = link->context;
    X509_STORE_CTX *verify = X509_STORE_CTX_new();
    if (!verify) return false;
    bool passed = false;
    // On the client side the peer chain holds the server's certificate first.
    if (X509_STORE_CTX_init(verify, SSL_CTX_get_cert_store(context), peer,
                            SSL_get_peer_cert_chain(link->handle)) == 1) {
        X509_STORE_CTX_set_default(verify, "ssl_server");
        // Set after the defaults, so that the level asked for here is the one in force when the
        // chain is verified.
        X509_VERIFY_PARAM_set_auth_level(X509_STORE_CTX_get0_param(verify),
                                         SSL_CTX_get_security_level(context));
        passed = X509_verify_cert(verify) == 1;
    }
    X509_STORE_CTX_free(verify);
    return passed;
}

constexpr int credential_file_limit = 1 << 20;

// The client key and certificate paths are the user's and may name a FIFO or a device, whose
// blocking open inside the library would freeze the whole program. They are opened non-blocking,
// and only a regular file of at most credential_file_limit bytes is read; 0 or the error number.
// The bytes may be a secret key: the caller wipes them before freeing.
int read_credential_file(const char *path, char **bytes, int *length) {
    int fd = open_file(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd == -1) return errno;
    int error = 0;
    char *text = nullptr;
    int n = 0;
    struct stat st;
    // Asks about the open descriptor and not the path, so the type and size belong to the very
    // file that is read, even if the path is replaced meanwhile.
    if (fstat(fd, &st)) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = EINVAL;
    } else if (st.st_size > credential_file_limit) {
        error = EFBIG;
    } else {
        // One block of the size fstat gave: no copies of the key are left behind by growing it.
        int size = static_cast<int>(st.st_size);
        // The extra byte keeps the request for an empty file above zero. No terminator is written,
        // so the text may only be used together with its length.
        text = static_cast<char *>(mem_alloc(static_cast<std::size_t>(size) + 1));
        // A read may deliver less than was asked for. When the file has shrunk, the end comes
        // early and n is the true length; bytes added since fstat are not read.
        while (n < size) {
            ssize_t r = read(fd, text + n, static_cast<std::size_t>(size - n));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) error = errno;
            if (r <= 0) break;
            n += static_cast<int>(r);
        }
    }
    int c;
    do c = close(fd);
    while (c == -1 && errno == EINTR);
    if (error) {
        // text is null when the failure came before the reading. Otherwise the first n bytes may
        // be part of a key; OPENSSL_cleanse is used because a plain memset just before a free may
        // be optimised away.
        if (text) {
            OPENSSL_cleanse(text, static_cast<std::size_t>(n));
            mem_free(text);
        }
        return error;
    }
    *bytes = text;
    *length = n;
    return 0;
}

char *reported_credential_path = nullptr; // owned; the last path whose failure was shown

// Shown once per path, so that every new connection does not repeat it: a box on the first
// session's terminal, or a message on standard error without one.
void report_unreadable_credential(const char *path, int error) {
    if (reported_credential_path && !std::strcmp(reported_credential_path, path)) return;
    if (reported_credential_path) mem_free(reported_credential_path);
    reported_credential_path = mem_strdup(path);
    terminal *term = session_terminal_hook ? session_terminal_hook() : nullptr;
    // read_credential_file itself uses EINVAL for a file that is not regular and EFBIG for one
    // that is too large. These two have texts of their own, so the system is asked only about
    // other errors.
    char *system_text = error == EINVAL || error == EFBIG ? nullptr : system_error_text(error);
    if (term) {
        char *shown = mem_strdup(path);
        const char *reason = error == EINVAL  ? text_file_is_not_regular
                             : error == EFBIG ? text_larger_than_1_mb
                                              : system_text;
        // The box owns the copy of the path and the system's text.
        message_box(term, collect_pointer_list(shown, system_text), text_ssl_error, 1,
                    text_cant_read_client_certificate_file, " ", shown, ": ", reason, nullptr, nullptr, 1,
                    text_cancel, nullptr, 3);
        return;
    }
    const char *reason = error == EINVAL  ? english_text(text_file_is_not_regular)
                         : error == EFBIG ? english_text(text_larger_than_1_mb)
                                          : system_text;
    report_error("%s %s: %s", english_text(text_cant_read_client_certificate_file), path, reason);
    if (system_text) mem_free(system_text);
}

// Hands the client key, then the certificate, to the handshake. A file that cannot be read is
// reported and left out; a server that wants a certificate then refuses the handshake.
void use_client_credentials(SSL *ssl, SSL_CTX *context) {
    // Round 0 is the key and round 1 the certificate; an empty path skips its round. A file that
    // is readable but does not parse is left out without a message, and tls_prepare_handshake
    // clears the errors it queued.
    for (int which = 0; which < 2; which++) {
        const char *path = which == 0 ? ssl_client_cert_key : ssl_client_cert_crt;
        if (!path[0]) continue;
        char *bytes = nullptr;
        int length = 0;
        if (int error = read_credential_file(path, &bytes, &length)) {
            report_unreadable_credential(path, error);
            continue;
        }
        // The BIO reads straight from bytes without copying them, so it has to be freed before
        // they are wiped.
        if (BIO *bio = BIO_new_mem_buf(bytes, length)) {
            if (which == 0) {
                // The pass-phrase callback runs here when the key is protected.
                if (EVP_PKEY *key =
                        PEM_read_bio_PrivateKey(bio, nullptr, SSL_CTX_get_default_passwd_cb(context),
                                                SSL_CTX_get_default_passwd_cb_userdata(context))) {
                    // The handle takes its own reference to the key, and likewise to the
                    // certificate below, so the local ones are released at once.
                    SSL_use_PrivateKey(ssl, key);
                    EVP_PKEY_free(key);
                }
            } else if (X509 *certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
                SSL_use_certificate(ssl, certificate);
                X509_free(certificate);
            }
            BIO_free(bio);
        }
        OPENSSL_cleanse(bytes, static_cast<std::size_t>(length));
        mem_free(bytes);
    }
}

} // namespace

void set_tls_session_terminal_hook(terminal *(*hook)()) {
    session_terminal_hook = hook;
}

// Returns null when the context, the record or the handle cannot be made. The caller owns the
// link; its context pointer is borrowed from contexts.
tls_link *tls_new_connection() {
    if (!library_ready) set_up_library();
    int index = context_index();
    if (!contexts[index]) contexts[index] = make_context(index);
    if (!contexts[index]) return nullptr;
    auto *link = static_cast<tls_link *>(mem_calloc(sizeof(tls_link), true));
    if (!link) return nullptr;
    link->handle = SSL_new(contexts[index]);
    if (!link->handle) {
        mem_free(link);
        return nullptr;
    }
    link->context = contexts[index];
    ERR_clear_error();
    return link;
}

void tls_free_connection(tls_link *link) {
    if (!link || link == tls_wanted) return;
    // Quiet shutdown sends nothing to the peer but marks the session as properly closed. Without
    // that, freeing the handle would make the library treat the session as bad, and the cached
    // copy could not be resumed.
    SSL_set_quiet_shutdown(link->handle, 1);
    // Fails for a link whose handshake never began; the error must not stay queued for the next
    // link's SSL_get_error. Freeing the handle does not close the socket, which remains the
    // caller's.
    if (SSL_shutdown(link->handle) < 0) ERR_clear_error();
    SSL_free(link->handle);
    if (link->chain_text) mem_free(link->chain_text);
    mem_free(link);
}

// Clears the slot as well, so that no pointer to the freed link is left behind; a slot holding
// tls_wanted is simply emptied.
void tls_release(tls_link **slot) {
    tls_free_connection(*slot);
    *slot = nullptr;
}

// Handles that still exist keep their context alive through a reference of their own. With
// library_ready cleared, a later tls_new_connection goes through the set-up again.
void tls_library_shutdown() {
    for (SSL_CTX *&context : contexts)
        if (context) {
            SSL_CTX_free(context);
            context = nullptr;
        }
    forget_accepted_certificates();
    if (reported_credential_path) {
        mem_free(reported_credential_path);
        reported_credential_path = nullptr;
    }
    if (library_ready) {
        ERR_clear_error();
        library_ready = false;
    }
}

// Turns the host "example.com." into "example.com", since names in certificates and in the server
// name extension carry no final dot. The session cache and the certificate list use the same form.
// The caller frees the copy.
char *tls_host_copy(const char *key) {
    char *host = url_host_copy(strip_proxy_key(key));
    std::size_t length = std::strlen(host);
    if (length && host[length - 1] == '.') host[length - 1] = 0;
    return host;
}

tls_link *tls_prepare_handshake(net_connection *c, int socket) {
    tls_link *link = tls_new_connection();
    if (!link) return nullptr;
    char *host = tls_host_copy(c->key);
    SSL *ssl = link->handle;
    if (!only_proxies) {
        // resumed says only that a cached session was offered; the server may still insist on a
        // full handshake. SSL_set_session takes its own reference, so the slot may be freed while
        // the link lives.
        if (!c->tls_no_reuse)
            if (SSL_SESSION *session = tls_session_find(link->context, host))
                if (SSL_set_session(ssl, session) == 1) link->resumed = 1;
        use_client_credentials(ssl, link->context);
    }
    SSL_set_fd(ssl, socket);
    // Downgrade levels cap the protocol at TLS 1.1, 1.0 and SSL 3 (which this library no longer
    // speaks, so level 3 always fails). Old protocols need the lowest security level here; whether
    // such a connection is used is decided by the downgrade check after the handshake.
    static constexpr int level_maximum[] = {0, TLS1_1_VERSION, TLS1_VERSION, SSL3_VERSION};
    if (c->tls_downgrade > 0) {
        SSL_set_max_proto_version(ssl, level_maximum[c->tls_downgrade > 3 ? 3 : c->tls_downgrade]);
        SSL_set_security_level(ssl, 0);
        // Tells the server that this is a fallback attempt, so that one which speaks a newer
        // version than the cap allows can refuse it instead of settling for the older one.
        SSL_set_mode(ssl, SSL_MODE_SEND_FALLBACK_SCSV);
    }
    if (only_proxies || fake_firefox) SSL_set_min_proto_version(ssl, TLS1_VERSION);
    if (!is_ip_literal(host)) SSL_set_tlsext_host_name(ssl, host);
    mem_free(host);
    // The optional steps above may have queued errors, and SSL_get_error would take such a
    // leftover for a failure of the first handshake step.
    ERR_clear_error();
    return link;
}

// To be called again once the socket is ready in the wanted direction. errno is zeroed first
// because io_outcome uses it to tell a system error from an end of stream. An end of stream is
// normal for tls_read, but here it means that the handshake did not finish.
tls_io tls_connect_step(tls_link *link) {
    errno = 0;
    int r = SSL_connect(link->handle);
    if (r == 1) return tls_io::done;
    tls_io outcome = io_outcome(link, r);
    return outcome == tls_io::closed ? tls_io::failed : outcome;
}

tls_io tls_read(tls_link *link, void *buffer, int size, int *count) {
    errno = 0;
    int r = SSL_read(link->handle, buffer, size);
    if (r > 0) {
        // The two byte counters feed tls_block_cipher_limit. count is written only when the
        // outcome is done.
        link->bytes_read += static_cast<unsigned>(r);
        *count = r;
        return tls_io::done;
    }
    return io_outcome(link, r);
}

// After want_read or want_write the call has to be repeated with the same buffer and at least the
// same size: the context does not allow moving write buffers, so the library rejects a retry from
// another address.
tls_io tls_write(tls_link *link, const void *bytes, int size, int *count) {
    errno = 0;
    int r = SSL_write(link->handle, bytes, size);
    if (r > 0) {
        link->bytes_written += static_cast<unsigned>(r);
        *count = r;
        return tls_io::done;
    }
    return io_outcome(link, r);
}

// Returns 1 or 0, not a number of bytes. Data the library has already taken off the socket no
// longer makes the socket readable, so a caller that waits on the socket alone could stall. The
// held data may be an incomplete record, so a read can still answer want_read.
int tls_pending(tls_link *link) {
    return SSL_has_pending(link->handle);
}

// Builds the text from the last name to the first, so the server's own issuer comes at the end.
// The names "/C=US/O=Org A/CN=Sub" and "/C=US/O=Org B/CN=Root" give "Org B, US -> Org A, US". A
// name with neither an organisation nor a common name is shown whole.
char *chain_text_of_names(const char *const *names, int count) {
    char *text = str_new();
    int length = 0;
    char *previous = nullptr;
    for (int i = count - 1; i >= 0; i--) {
        const char *name = names[i];
        char *entry = str_new();
        int entry_length = 0;
        int n = 0;
        const char *part = name_part(name, "/O=", &n);
        if (!part) part = name_part(name, "/CN=", &n);
        if (part) {
            // Has to come before the country is looked up, because that lookup reuses n.
            str_append_bytes(&entry, &entry_length, part, n);
            if (const char *country = name_part(name, "/C=", &n)) {
                str_append(&entry, &entry_length, ", ");
                str_append_bytes(&entry, &entry_length, country, n);
            }
        } else {
            str_append(&entry, &entry_length, name);
        }
        // Only neighbours are compared. A self-signed root names itself as issuer, which is also
        // the issuer of the certificate below it, so without this the same entry would appear
        // twice.
        if (previous && !std::strcmp(previous, entry)) {
            mem_free(entry);
            continue;
        }
        if (length) str_append(&text, &length, " -> ");
        str_append(&text, &length, entry);
        if (previous) mem_free(previous);
        previous = entry;
    }
    if (previous) mem_free(previous);
    return text;
}

// Returns 0 or state_invalid_certificate, and leaves chain_text set only after a success. The old
// text is freed first, so a failed check does not keep the chain of an earlier one.
int tls_verify_peer(tls_link *link, const char *host) {
    if (link->chain_text) {
        mem_free(link->chain_text);
        link->chain_text = nullptr;
    }
    int result = 0;
    X509 *peer = SSL_get1_peer_certificate(link->handle);
    // The library reports X509_V_OK when the server sent no certificate at all, so the null check
    // on peer is needed as well.
    if (SSL_get_verify_result(link->handle) != X509_V_OK || !peer) {
        result = state_invalid_certificate;
    } else if (SSL_get_security_level(link->handle) < SSL_CTX_get_security_level(link->context) &&
               !chain_passes_context_level(link, peer)) {
        result = state_invalid_certificate;
    } else {
        unsigned char address[4];
        // parse_ipv4_text returns 0 for an address, which is compared with the certificate's IP
        // entries; other hosts are compared by name. Only 1 is a match: 0 is a mismatch and a
        // negative value an error, and both are refused.
        int match = !parse_ipv4_text(host, address) ? X509_check_ip(peer, address, 4, 0)
                                                    : X509_check_host(peer, host, 0, 0, nullptr);
        if (match != 1) result = state_invalid_certificate;
    }
    if (peer) X509_free(peer);
    if (!result) {
        STACK_OF(X509) *chain = SSL_get_peer_cert_chain(link->handle);
        int count = chain ? sk_X509_num(chain) : 0;
        if (count > 0) {
            auto **names = mem_alloc_array<char *>(static_cast<std::size_t>(count));
            for (int i = 0; i < count; i++) {
                char buffer[3072];
                X509_NAME_oneline(X509_get_issuer_name(sk_X509_value(chain, i)), buffer, sizeof buffer);
                names[i] = mem_strdup(buffer);
            }
            char *text = chain_text_of_names(names, count);
            for (int i = 0; i < count; i++) mem_free(names[i]);
            mem_free(names);
            if (text[0])
                link->chain_text = text;
            else
                mem_free(text);
        }
    }
    ERR_clear_error();
    return result;
}

int tls_check_weak_cipher(tls_link *link) {
    const char *version = SSL_get_version(link->handle);
    if (version && !std::strncmp(version, "SSL", 3)) return state_insecure_cipher;
    const SSL_CIPHER *cipher = SSL_get_current_cipher(link->handle);
    // SSL_CIPHER_get_bits gives the effective strength, not the key length: triple DES counts as
    // 112 and passes this line. RC4 with 128 bits passes too, which is why the name is checked
    // below.
    if (!cipher || SSL_CIPHER_get_bits(cipher, nullptr) < 112) return state_insecure_cipher;
    const char *name = SSL_CIPHER_get_name(cipher);
    if (name && (std::strstr(name, "RC4") || std::strstr(name, "NULL"))) return state_insecure_cipher;
    return 0;
}

// Returns 1 once a link with one of the listed ciphers has moved 1 MiB or more. Having read
// 1044481 bytes, it is rounded up to 1048576, which exceeds 0xFFFFF.
int tls_block_cipher_limit(tls_link *link) {
    // The rounded values are stored back, so the counters are no exact byte totals after this:
    // 5000 becomes 8192, and one more byte before the next call makes it 12288.
    link->bytes_read = (link->bytes_read + 4095) & ~std::uint64_t{4095};
    link->bytes_written = (link->bytes_written + 4095) & ~std::uint64_t{4095};
    const SSL_CIPHER *cipher = SSL_get_current_cipher(link->handle);
    const char *name = cipher ? SSL_CIPHER_get_name(cipher) : nullptr;
    if (!name) return 0;
    static constexpr const char *old_ciphers[] = {"RC4-", "DES-", "RC2-", "IDEA-", "GOST-"};
    bool old = false;
    for (const char *part : old_ciphers)
        if (std::strstr(name, part)) old = true;
    return old && link->bytes_read + link->bytes_written > 0xFFFFF;
}

// Gives, for example, "256-bit TLSv1.3 TLS_AES_256_GCM_SHA384". Without a current cipher the text
// starts with "0-bit" and has no cipher name. The caller frees it.
char *tls_cipher_text(tls_link *link) {
    const SSL_CIPHER *cipher = SSL_get_current_cipher(link->handle);
    char *text = str_new();
    int length = 0;
    char bits[16];
    std::snprintf(bits, sizeof bits, "%d", cipher ? SSL_CIPHER_get_bits(cipher, nullptr) : 0);
    str_append(&text, &length, bits);
    str_append(&text, &length, "-bit");
    if (const char *version = SSL_get_version(link->handle)) {
        str_append(&text, &length, " ");
        str_append(&text, &length, version);
    }
    if (const char *name = cipher ? SSL_CIPHER_get_name(cipher) : nullptr) {
        str_append(&text, &length, " ");
        str_append(&text, &length, name);
    }
    return text;
}

// Returns 0 or the first objection, in the order certificate, downgrade, cipher. With
// ssl_certificates 0 nothing is checked; with 1 the host's flags can waive an objection; with
// other values the flags are ignored.
int tls_check_connection(net_connection *c) {
    tls_link *link = c->tls;
    if (ssl_certificates == 0 || !link || link == tls_wanted) return 0;
    char *host = tls_host_copy(c->key);
    int port = port_of_key(c->key);
    int flags = get_host_flags(host);
    bool warn = ssl_certificates == 1;
    int result = tls_verify_peer(link, host);
    if (result) {
        // The certificate that was shown is remembered so that an answer binds to it.
        unsigned char fingerprint[32];
        X509 *peer = SSL_get1_peer_certificate(link->handle);
        bool known = peer && certificate_fingerprint(peer, fingerprint);
        if (peer) X509_free(peer);
        if (known) remember_certificate(host, port, 0, fingerprint);
        // The host's flag alone is not enough: the fingerprint must also have been accepted for
        // this host and port, so a different bad certificate raises the objection again. known
        // comes before the call because fingerprint is unset without it.
        if (warn && flags & host_flag_accept_invalid_certificate && known &&
            tls_certificate_accepted(host, port, fingerprint))
            result = 0;
    }
    if (!result && c->tls_downgrade > 0 && !(warn && flags & host_flag_accept_downgraded_method))
        result = state_downgraded_tls;
    if (!result && tls_check_weak_cipher(link) && !(warn && flags & host_flag_accept_insecure_cipher))
        result = state_insecure_cipher;
    mem_free(host);
    ERR_clear_error();
    return result;
}

// Returns a session still owned by the cache, so a caller that keeps it needs its own reference. A
// slot that is too old is passed over but not freed here.
SSL_SESSION *tls_session_find(SSL_CTX *context, const char *host) {
    tls_session_slot *slot = find_slot(context, host);
    if (!slot || absolute_time_ms() - slot->stored_ms > session_lifetime_ms) return nullptr;
    return slot->session;
}

// May be called repeatedly; session_stored makes the calls after the first success do nothing.
void tls_session_store(net_connection *c) {
    tls_link *link = c->tls;
    if (!link || link == tls_wanted || link->session_stored || only_proxies) return;
    SSL_SESSION *session = nullptr;
    // The session of a downgraded link is never kept. session stays null, so the code below also
    // removes an older slot for the host, and the next link starts with a full handshake.
    if (c->tls_downgrade > 0) {
        link->session_stored = 1;
    } else {
        session = SSL_get1_session(link->handle);
        // A TLS 1.3 session can be resumed only once the server's ticket has arrived, which is
        // after the handshake: until then the offer is repeated after each read.
        if (session && !SSL_SESSION_is_resumable(session)) {
            SSL_SESSION_free(session);
            session = nullptr;
            ERR_clear_error();
            return;
        }
        if (session) link->session_stored = 1;
    }
    char *host = tls_host_copy(c->key);
    tls_session_slot *slot = find_slot(link->context, host);
    if (slot) {
        if (slot->session) SSL_SESSION_free(slot->session);
        // Cleared so that free_session_slot does not release the same reference a second time.
        slot->session = nullptr;
        if (!session) {
            free_session_slot(slot);
        } else {
            slot->session = session;
            slot->stored_ms = absolute_time_ms();
        }
        mem_free(host);
    } else if (session) {
        auto *s = static_cast<tls_session_slot *>(mem_calloc(sizeof(tls_session_slot)));
        s->stored_ms = absolute_time_ms();
        s->context = link->context;
        // The slot takes over the reference from SSL_get1_session and the host copy, so neither is
        // freed on this path.
        s->session = session;
        s->host = host;
        s->next = session_list.next;
        s->prev = sessions_end();
        session_list.next->prev = s;
        session_list.next = s;
    } else {
        mem_free(host);
    }
    ERR_clear_error();
}

int tls_session_cache_upcall(int request) {
    // Answers 0 without even reporting an empty list, since the library may be in the middle of
    // using a session that a free would take away.
    if (allocation_depth) return 0;
    int answer = 0;
    // Under pressure one slot goes per call, the one added longest ago; a slot whose session was
    // replaced keeps its place in the list. Other requests remove expired slots, or all of them
    // for shrink_everything.
    if (request == shrink_pressure) {
        if (session_list.prev != sessions_end()) {
            free_session_slot(session_list.prev);
            answer |= shrink_freed_something;
        }
    } else {
        std::uint64_t now = absolute_time_ms();
        for (tls_session_slot *s = session_list.next; s != sessions_end();) {
            // Read before the slot may be freed.
            tls_session_slot *next = s->next;
            if (request == shrink_everything || now - s->stored_ms > session_lifetime_ms) {
                free_session_slot(s);
                answer |= shrink_freed_something;
            }
            s = next;
        }
    }
    if (session_list.next == sessions_end()) answer |= shrink_now_empty;
    return answer;
}

void register_tls_session_cache() {
    register_cache_shrinker(tls_session_cache_upcall, 0, "session");
}

// Counts by walking the list, so expired slots that have not been removed yet are included. Only
// request 2 is accepted.
unsigned long session_info(int request) {
    if (request != 2) internal_error("session_info: bad request");
    unsigned long count = 0;
    for (tls_session_slot *s = session_list.next; s != sessions_end(); s = s->next) count++;
    return count;
}

// Copies at most size bytes and adds no terminator, since the library goes by the returned length.
// tls_pass_phrase_asked records that a protected key asked for the phrase.
int client_key_password_cb(char *buffer, int size, int, void *) {
    tls_pass_phrase_asked = 1;
    int length = static_cast<int>(std::strlen(ssl_client_cert_password));
    if (length > size) length = size;
    if (length < 0) length = 0;
    std::memcpy(buffer, ssl_client_cert_password, static_cast<std::size_t>(length));
    return length;
}

// Gives the fingerprint of the certificate last refused for the host and port, so that an answer
// can be tied to what was shown. On 0 the caller's array is untouched.
int tls_shown_fingerprint(const char *host, int port, unsigned char fingerprint[32]) {
    accepted_certificate *a = find_certificate(host, port, 0);
    if (!a) return 0;
    std::memcpy(fingerprint, a->fingerprint, 32);
    return 1;
}

void tls_accept_certificate(const char *host, int port, const unsigned char fingerprint[32]) {
    if (!tls_certificate_accepted(host, port, fingerprint)) remember_certificate(host, port, 1, fingerprint);
}

// Searches the whole list instead of using find_certificate, which would stop at the first
// accepted record although a later one may hold the matching fingerprint.
int tls_certificate_accepted(const char *host, int port, const unsigned char fingerprint[32]) {
    for (accepted_certificate *a = certificate_list; a; a = a->next)
        if (a->accepted && a->port == port && !compare_nocase(a->host, host) &&
            !std::memcmp(a->fingerprint, fingerprint, 32))
            return 1;
    return 0;
}

// Drops the records of certificates that were only shown along with the accepted ones, so
// tls_shown_fingerprint finds nothing afterwards either.
void forget_accepted_certificates() {
    while (certificate_list) {
        accepted_certificate *a = certificate_list;
        certificate_list = a->next;
        mem_free(a);
    }
}

} // namespace norvo
