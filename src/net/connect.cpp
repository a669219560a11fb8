// Connecting: the host's addresses are tried one after another with non-blocking connects; a SOCKS 4a
// proxy is asked for the target when one is configured (the proxy resolves the name); then the TLS
// step and the protocol's continuation. Also the socket buffers of requests and answers.
//
// Every callback here may run watchers (through post_connection_state) that end the connection, so
// after posting a progress state the connection is looked up again by address and id.
#include "net/connect.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include "console/vpipe.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "core/strings.h"
#include "net/scheduler.h"
#include "net/tls.h"

namespace norvo {

namespace {

int (*lookup_hook)(const char *host, address_list *result) = nullptr;

constexpr int socks_default_port = 1080;

bool uses_socks(const net_connection *c) {
    return c->socks_proxy && c->socks_proxy[0];
}

// Posts a progress state; false when a watcher ended the connection meanwhile.
bool post_progress(net_connection *c, int state) {
    // The id is read before posting, because afterwards c may already be freed and its address
    // reused by another connection; address and id together tell the two apart.
    std::uint64_t id = c->id;
    post_connection_state(c, state);
    return connection_exists(c, id);
}

// This helper and the next one give c away: callers return straight after them and touch neither c
// nor its attempt again.
void fail_and_end(net_connection *c, int state) {
    post_connection_state(c, state);
    end_connection(c);
}

void fail_and_requeue(net_connection *c, int state) {
    post_connection_state(c, state);
    requeue_connection(c);
}

// Reads "[user@]host[:port]"; false for a port that is not a decimal number 1..65535 alone.
bool parse_socks_setting(const char *setting, char **host, int *port) {
    // The parts before "@" and after ":" are optional. For "joe@proxy:9050" h points at "proxy",
    // the host becomes "proxy" and the port 9050; plain "proxy" gets the default port. The user
    // name is skipped here, since build_socks_request reads it from the setting itself. On success
    // *host is a new block that the caller owns; on failure it is left unset.
    const char *at = std::strchr(setting, '@');
    const char *h = at ? at + 1 : setting;
    const char *colon = std::strchr(h, ':');
    *port = socks_default_port;
    if (colon) {
        const char *p = colon + 1;
        long value = 0;
        // A colon must be followed by a digit, so "proxy:" is refused instead of falling back to
        // the default port.
        if (*p < '0' || *p > '9') return false;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + (*p++ - '0');
            // Checking inside the loop stops a long run of digits before value can overflow:
            // "70000" is refused at its fifth digit.
            if (value > 65535) return false;
        }
        if (*p || value < 1) return false;
        *port = static_cast<int>(value);
    }
    *host = mem_dupz(h, colon ? static_cast<std::size_t>(colon - h) : std::strlen(h));
    return true;
}

void connect_to_address(net_connection *c);
void start_tls_or_continue(void *data);
void send_socks_request(void *data);
void read_socks_reply(void *data);

// Tells the DNS cache which address worked: those before it go to the end, it to the front.
void note_working_address(connect_attempt *a) {
    // The flag makes this run once per attempt. It also tells try_next_address that the list is
    // settled, so a later failure does not move on to another address.
    if (a->setup.addresses_noted) return;
    a->setup.addresses_noted = 1;
    if (a->setup.index == 0) return;
    // With index 2, entries 0 and 1 are moved with flag 0 and entry 2 then with flag 1. With index
    // 0 the order is right already and the cache is left alone.
    for (int i = 0; i < a->setup.index; i++) move_cached_address(a->host, &a->setup.addresses.entries[i], 0);
    move_cached_address(a->host, &a->setup.addresses.entries[a->setup.index], 1);
}

// Last step of an attempt: it checks the TLS peer, moves the setup from the attempt into the
// connection and hands control to the protocol.
void finish_connecting(net_connection *c) {
    connect_attempt *a = c->attempt;
    note_working_address(a);
    if (c->tls) {
        // A result other than 0 is itself the state to report. The session is stored after this
        // check, so one made with a refused server is not kept for resuming.
        if (int result = tls_check_connection(c)) {
            fail_and_end(c, result);
            return;
        }
        tls_session_store(c);
    }
    // The saved copy has addresses_noted set, so a later attempt that takes it over stays with
    // this address and leaves the cache order as it is. The pointer in c->addresses must refer to
    // this copy, because the attempt is freed below.
    c->setup = a->setup;
    c->addresses = &c->setup.addresses;
    c->address_index = c->setup.index;
    // The continuation is copied out before its attempt is freed, and c->attempt is cleared before
    // the call because the continuation may start another attempt, which start_connecting refuses
    // while one is set. c may be gone once it returns.
    connect_continuation continuation = a->continuation;
    c->attempt = nullptr;
    free_connect_attempt(a);
    continuation(c);
}

void try_next_address(net_connection *c, int error, bool stay);

// A failed handshake: a resumed session is dropped and the same address tried again at the same
// level; otherwise the level goes up, and past the last one the next address is tried.
void tls_handshake_failed(net_connection *c) {
    ERR_clear_error();
    // This is read now because try_next_address releases the link. The marker tls_wanted is not a
    // real link and must not be dereferenced.
    bool resumed = c->tls && c->tls != tls_wanted && c->tls->resumed;
    c->tls_no_reuse = 1;
    // A failed resumption does not raise the level, as the increment is skipped when resumed is
    // true. Starting from 0, fresh failures raise it to 1, 2 and 3 with the same address tried
    // each time; the fourth makes it 4, so it returns to 0 for the next address.
    if (!resumed && ++c->tls_downgrade > 3) {
        c->tls_downgrade = 0;
        try_next_address(c, state_tls_error, false);
        return;
    }
    try_next_address(c, state_tls_error, true);
}

// Runs the handshake on as far as the socket allows; the read or write handler of a socket in it.
void tls_handshake_step(void *data) {
    auto *c = static_cast<net_connection *>(data);
    int fd = *c->attempt->socket_variable;
    // The handlers are cleared first and just the one the library asks for is set again, since the
    // direction it waits for can change from step to step.
    set_handlers(fd, nullptr, nullptr, nullptr);
    set_connection_timeout(c);
    tls_io outcome = tls_connect_step(c->tls);
    if (outcome == tls_io::done) {
        finish_connecting(c);
        return;
    }
    if (outcome != tls_io::want_read && outcome != tls_io::want_write) {
        tls_handshake_failed(c);
        return;
    }
    if (outcome == tls_io::want_read)
        set_handlers(fd, tls_handshake_step, nullptr, c);
    else
        set_handlers(fd, nullptr, tls_handshake_step, c);
    // Posting comes last, after the handler is registered, because a watcher may end the
    // connection here. Nothing uses c afterwards, so the answer of post_progress is not needed.
    if (c->state != state_tls_negotiation) post_progress(c, state_tls_negotiation);
}

// c->tls has three forms here: null for a plain connection, which is finished at once; tls_wanted
// for TLS not yet begun, which is replaced by a real link on this socket; or a link that exists
// already, whose handshake goes on.
void tls_step_or_finish(net_connection *c) {
    if (!c->tls) {
        finish_connecting(c);
        return;
    }
    if (c->tls == tls_wanted) {
        tls_link *link = tls_prepare_handshake(c, *c->attempt->socket_variable);
        if (!link) {
            tls_handshake_failed(c);
            return;
        }
        c->tls = link;
    }
    tls_handshake_step(c);
}

// Gives up the current socket and connects again, to the same address when stay is true and
// otherwise to the next one. When no address is left the connection is requeued, so callers must
// return right after this.
void try_next_address(net_connection *c, int error, bool stay) {
    connect_attempt *a = c->attempt;
    // The error of the entry at index 0 is the one reported when the list runs out; failures of
    // later entries do not replace it.
    if (a->setup.index == 0) a->first_error = error;
    // The link belongs to the socket that is about to be closed. Putting tls_wanted back makes
    // tls_step_or_finish prepare a new link on the next socket; for a proxy key the marker is not
    // put back.
    if (c->tls) {
        tls_release(&c->tls);
        if (!is_proxy_key(c->key)) c->tls = tls_wanted;
    }
    if (!stay) {
        int failed = a->setup.index++;
        // With three entries, a failure at index 2 makes the index 3 and ends the attempt. A
        // settled list ends it at any index, because that address had already accepted a
        // connection and the others are not tried.
        if (a->setup.index >= a->setup.addresses.count || a->setup.addresses_noted) {
            forget_cached_host(a->host);
            fail_and_requeue(c, a->first_error);
            return;
        }
        if (failed == 0) rotate_address_list(&a->setup.addresses);
    }
    // The old descriptor must be closed before connect_to_address stores a new one in the same
    // slot, or it would leak. If no socket was opened the slot may hold -1, which close_handle
    // ignores.
    close_handle(a->socket_variable);
    connect_to_address(c);
}

void connect_to_address(net_connection *c) {
    connect_attempt *a = c->attempt;
    const address_entry &entry = a->setup.addresses.entries[a->setup.index];
    if (entry.family != AF_INET) {
        fail_and_end(c, state_internal_error);
        return;
    }
    // Opening a socket may stop background connections to free descriptors, this one among them.
    std::uint64_t id = c->id;
    int fd = make_bound_socket(AF_INET, bind_address);
    // When the connection is gone, its slot and attempt must not be touched. The new descriptor
    // has not been stored anywhere yet, so it is closed here.
    if (!connection_exists(c, id)) {
        if (fd >= 0) close(fd);
        return;
    }
    if (fd < 0) {
        try_next_address(c, state_from_errno(errno), false);
        return;
    }
    set_nonblocking(fd);
    *a->socket_variable = fd;
    // Each new socket starts its SOCKS exchange from the beginning, so a retry with stay set sends
    // the request to the proxy again.
    a->socks_count = 0;
    a->socks_done = 0;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    std::memcpy(&sa.sin_addr, entry.address, 4);
    // With a proxy on port 1080 and a target on port 443, the socket goes to 1080, and 443 travels
    // inside the SOCKS request.
    int port = a->setup.socks_port != -1 ? a->setup.socks_port : a->setup.target_port;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    int r;
    do r = connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    while (r == -1 && errno == EINTR);
    // A connect that succeeds at once takes the same path as one reported by the write handler;
    // the error query there simply finds no error.
    if (r == 0) {
        start_tls_or_continue(c);
        return;
    }
    // The connect goes on in the background and the socket becomes writable when it has succeeded
    // or failed. The handler is set before the state is posted, as a watcher may end the
    // connection during the post.
    if (errno == EINPROGRESS || errno == EALREADY) {
        set_handlers(fd, nullptr, start_tls_or_continue, c);
        if (!post_progress(c, a->setup.index ? state_connecting_other_address : state_connecting)) return;
        // This time-out leads to the next address through connect_attempt_timed_out, so it is set
        // when the list has more than one.
        if (a->setup.addresses.count > 1 && (may_retry_connection(c) || retries == 1))
            set_connection_timeout(c);
        return;
    }
    try_next_address(c, state_from_errno(errno), false);
}

// Called by the DNS code or directly after the test hook. An empty list counts as a failure even
// when the lookup reports success, so entries[0] exists when connecting begins.
void host_lookup_done(void *data, int failed) {
    auto *c = static_cast<net_connection *>(data);
    connect_attempt *a = c->attempt;
    if (failed || a->setup.addresses.count <= 0) {
        // With SOCKS the name looked up was the proxy's, not the one in the URL, so the message
        // has to blame the proxy.
        fail_and_end(c, uses_socks(c) || is_proxy_key(c->key) ? state_proxy_not_found : state_host_not_found);
        return;
    }
    a->setup.index = 0;
    connect_to_address(c);
}

// The write handler of a connecting socket.
void start_tls_or_continue(void *data) {
    auto *c = static_cast<net_connection *>(data);
    connect_attempt *a = c->attempt;
    int fd = *a->socket_variable;
    kill_timeout_timer(c);
    // A connected socket stays writable, so a write handler left in place would be called over and
    // over.
    set_handlers(fd, nullptr, nullptr, nullptr);
    int error = 0;
    socklen_t length = sizeof error;
    int r;
    // Being writable does not say whether the connect worked; SO_ERROR yields the pending result
    // and clears it, so it can be asked for once.
    do r = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    while (r == -1 && errno == EINTR);
    if (r == -1) {
        try_next_address(c, errno > 0 ? state_from_errno(errno) : state_socket_state_unknown, false);
        return;
    }
    if (error == EALREADY) error = ETIMEDOUT;
    // EISCONN means that the socket is connected and counts as success.
    if (error > 0 && error != EISCONN) {
        try_next_address(c, state_from_errno(error), false);
        return;
    }
    set_connection_timeout(c);
    // A port of -1 means no proxy. socks_done sends a new socket through the SOCKS exchange once,
    // after which read_socks_reply goes on to the TLS step itself.
    if (a->setup.socks_port != -1 && !a->socks_done) {
        a->socks_done = 1;
        // The list holds the proxy's addresses, and this one has accepted the connection. What
        // fails from here on is not a reason to try another address of the proxy.
        note_working_address(a);
        send_socks_request(c);
        return;
    }
    tls_step_or_finish(c);
}

// The SOCKS 4a request: version 4, command connect, port, the address 0.0.0.1 that asks the proxy to
// resolve the name, the user id, the host name.
char *build_socks_request(net_connection *c, int *length) {
    // The name comes from the URL in c->key, because a->host holds the proxy's host. Without a
    // host there is nothing to ask for, and the caller gets null. Otherwise the result is a new
    // block that the caller frees.
    char *host = url_host_copy(c->key);
    if (!host || !*host) {
        if (host) mem_free(host);
        return nullptr;
    }
    const char *at = std::strchr(c->socks_proxy, '@');
    int port = c->attempt->setup.target_port;
    char *request = str_new();
    *length = 0;
    // The port is sent high byte first: 443 gives 1 and 187, so the head is 4 1 1 187 0 0 0 1.
    const unsigned char head[8] = {
        4, 1, static_cast<unsigned char>(port >> 8), static_cast<unsigned char>(port), 0, 0, 0, 1};
    str_append_bytes(&request, length, head, 8);
    if (at) str_append_bytes(&request, length, c->socks_proxy, static_cast<int>(at - c->socks_proxy));
    // This zero ends the user id and must be sent even when there is none. With user "joe", host
    // "a.example" and an empty suffix the request has 8 + 3 + 1 + 9 + 1 = 22 bytes.
    str_append_char(&request, length, 0);
    str_append(&request, length, host);
    str_append(&request, length, c->dns_suffix);
    str_append_char(&request, length, 0);
    mem_free(host);
    return request;
}

// Runs first as a direct call and then as the write handler until the whole request is out.
void send_socks_request(void *data) {
    auto *c = static_cast<net_connection *>(data);
    connect_attempt *a = c->attempt;
    int fd = *a->socket_variable;
    // The state is posted on the first entry; later calls find it set already and go straight to
    // writing.
    if (c->state != state_socks_connecting && !post_progress(c, state_socks_connecting)) return;
    set_connection_timeout(c);
    int length;
    // The request is built afresh on each call and socks_count says how much of it has gone. This
    // works because the key, the proxy setting and the suffix must give the same bytes each time.
    char *request = build_socks_request(c, &length);
    if (!request) {
        fail_and_end(c, state_internal_error);
        return;
    }
    ssize_t r;
    do r = write(fd, request + a->socks_count, static_cast<std::size_t>(length - a->socks_count));
    while (r == -1 && errno == EINTR);
    // errno is saved before mem_free, which may change it.
    int error = errno;
    mem_free(request);
    if (r == -1 && (error == EAGAIN || error == EWOULDBLOCK)) {
        set_handlers(fd, nullptr, send_socks_request, c);
        return;
    }
    if (r <= 0) {
        fail_and_requeue(c, r == 0 ? state_socket_write_error : state_from_errno(error));
        return;
    }
    a->socks_count += static_cast<int>(r);
    if (a->socks_count < length) {
        set_handlers(fd, nullptr, send_socks_request, c);
        return;
    }
    // The same counter now counts bytes of the reply, so it must start from 0 again.
    a->socks_count = 0;
    set_handlers(fd, read_socks_reply, nullptr, c);
}

// Reply codes that have a state of their own; retried chooses between requeueing the connection
// and ending it. Code 90, the granted request, is handled before the table is searched.
struct socks_reply_row {
    int code;
    int state;
    bool retried;
};
constexpr socks_reply_row socks_replies[] = {
    {.code = 91, .state = state_socks_rejected, .retried = true},
    {.code = 92, .state = state_socks_identd, .retried = false},
    {.code = 93, .state = state_bad_socks_user, .retried = false},
};

void read_socks_reply(void *data) {
    auto *c = static_cast<net_connection *>(data);
    connect_attempt *a = c->attempt;
    int fd = *a->socket_variable;
    set_connection_timeout(c);
    ssize_t r;
    // Reads no further than the 8 bytes of the reply, so nothing that follows it is swallowed. If
    // 3 bytes come first, the next call asks for 5 at offset 3.
    do r = read(fd, a->socks_reply + a->socks_count, static_cast<std::size_t>(8 - a->socks_count));
    while (r == -1 && errno == EINTR);
    // The read handler is still registered, so returning is enough to be called again; the same
    // holds for a partial reply below.
    if (r == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (r <= 0) {
        fail_and_requeue(c, r == 0 ? state_socket_read_error : state_from_errno(errno));
        return;
    }
    a->socks_count += static_cast<int>(r);
    if (a->socks_count < 8) return;
    set_handlers(fd, nullptr, nullptr, nullptr);
    // The first byte of a SOCKS 4 reply is 0, not the version 4 of the request.
    if (a->socks_reply[0] != 0) {
        fail_and_end(c, state_bad_socks_version);
        return;
    }
    if (a->socks_reply[1] == 90) {
        tls_step_or_finish(c);
        return;
    }
    for (const socks_reply_row &row : socks_replies)
        if (row.code == a->socks_reply[1]) {
            if (row.retried)
                fail_and_requeue(c, row.state);
            else
                fail_and_end(c, row.state);
            return;
        }
    // A code outside the table, such as 94, is reported as unknown and the connection is requeued.
    fail_and_requeue(c, state_unknown_socks_error);
}

// The connection owns one socket buffer at a time, and the flag records its type because the
// pointer is untyped. Installing the buffer that is already there must not free it: a protocol may
// pass the same input buffer again to read on.
void install_socket_buffer(net_connection *c, void *buffer, bool input) {
    if (c->socket_buffer != buffer) free_socket_buffer(c);
    c->socket_buffer = buffer;
    c->socket_buffer_is_input = input;
}

bool key_has_post_data(net_connection *c) {
    return std::strchr(c->key, '\x01') != nullptr;
}

// Sends one piece per call and stays registered until all bytes are out, then frees the buffer and
// runs the completion. A buffer of length 0 skips both branches and completes on the first call.
void socket_write_ready(void *data) {
    auto *c = static_cast<net_connection *>(data);
    if (!c->socket_buffer || c->socket_buffer_is_input) internal_error("write socket has no buffer");
    auto *b = static_cast<socket_outbuf *>(c->socket_buffer);
    if (b->position == 0)
        set_first_answer_timeout(c);
    else
        set_connection_timeout(c);
    if (b->position < b->length && c->tls && c->tls != tls_wanted) {
        // The write handler is set again because an earlier call may have swapped it for a read
        // handler. On want_write or want_read the position is unchanged, so the next call offers
        // the same bytes at the same address, as OpenSSL expects of a repeated write.
        set_handlers(b->socket, nullptr, socket_write_ready, c);
        int count = 0;
        tls_io outcome = tls_write(c->tls, b->bytes + b->position, b->length - b->position, &count);
        if (outcome == tls_io::want_write) return;
        if (outcome == tls_io::want_read) {
            set_handlers(b->socket, socket_write_ready, nullptr, c);
            return;
        }
        if (outcome == tls_io::closed || outcome == tls_io::system_error) {
            // errno is taken before the OpenSSL error queue is cleared, since that call may change
            // it.
            int error = errno;
            ERR_clear_error();
            fail_and_requeue(c,
                             outcome == tls_io::closed ? state_socket_write_error : state_from_errno(error));
            return;
        }
        if (outcome == tls_io::failed) {
            fail_and_end(c, state_tls_error);
            return;
        }
        // Set as soon as some bytes have been sent, not when the request is complete.
        if (key_has_post_data(c)) c->unrepeatable_sent = 1;
        b->position += count;
        if (b->position < b->length) return;
    } else if (b->position < b->length) {
        ssize_t r;
        do r = write(b->socket, b->bytes + b->position, static_cast<std::size_t>(b->length - b->position));
        while (r == -1 && errno == EINTR);
        if (r == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (r <= 0) {
            fail_and_requeue(c, r == 0 ? state_socket_write_error : state_from_errno(errno));
            return;
        }
        if (key_has_post_data(c)) c->unrepeatable_sent = 1;
        b->position += static_cast<int>(r);
        if (b->position < b->length) return;
    }
    // The buffer is detached before the completion runs, because the completion may install a new
    // one and install_socket_buffer would then free this one a second time. The function pointer
    // is copied out for the same reason: b no longer exists when it is called.
    c->socket_buffer = nullptr;
    set_handlers(b->socket, nullptr, nullptr, nullptr);
    connect_continuation completion = b->completion;
    mem_free(b->bytes);
    mem_free(b);
    completion(c);
}

// Makes room for want more bytes after the unconsumed ones. The consumed front is dropped by moving
// the rest down only when that rest is no larger than what was consumed (or space is short anyway),
// so that consuming many small pieces stays linear.
void make_room(socket_inbuf *b, int want) {
    // With start 60000 and length 10000 the rest is moved; with start 10 and length 100 it stays
    // put as long as the new bytes fit behind it. Moving or growing changes where the bytes lie,
    // so pointers from inbuf_bytes do not survive this call.
    if (b->start > 0 && (b->start >= b->length || b->start + b->length + want > b->capacity)) {
        std::memmove(b->data, b->data + b->start, static_cast<std::size_t>(b->length));
        b->start = 0;
    }
    // If the space is short, the step above has already set start to 0, so growth is decided by
    // length + want, which the callers keep within the buffer's limit.
    long needed = static_cast<long>(b->start) + b->length + want;
    if (needed <= b->capacity) return;
    long grown = static_cast<long>(b->capacity) + b->capacity / 2;
    // Growth is by half at least, to avoid a reallocation for each read. With capacity 64240,
    // length 50000 and want 64240, needed is 114240 and exceeds 96360, so 114240 is taken.
    long capacity = needed > grown ? needed : grown;
    // When growing by half would no longer fit an int, the exact need is used, which does fit.
    if (capacity > 0x7FFFFFFF) capacity = needed;
    b->data = static_cast<unsigned char *>(mem_realloc(b->data, static_cast<std::size_t>(capacity)));
    b->capacity = static_cast<int>(capacity);
}

void socket_read_ready(void *data);

// Carries the id beside the pointer, because the connection may end before the deferred call runs.
struct tls_wake {
    net_connection *connection;
    std::uint64_t id;
};

// Runs the read handler of a connection that is still waiting to read on the same link.
void run_woken_tls_reader(void *data) {
    auto *w = static_cast<tls_wake *>(data);
    net_connection *c = w->connection;
    std::uint64_t id = w->id;
    // The record is freed before any return and before the reader runs, as nobody else holds it.
    mem_free(w);
    if (!connection_exists(c, id) || !c->socket_buffer || !c->socket_buffer_is_input) return;
    int socket = static_cast<socket_inbuf *>(c->socket_buffer)->socket;
    // Reading goes ahead if the connection still has this very read handler on the socket. One
    // that was paused, or has moved on to something else, is left alone.
    if (get_handler(socket, 0) == socket_read_ready && get_handler_data(socket) == c) socket_read_ready(c);
}

// A deferred call rather than a direct one: the caller may be a consumer's callback, and a fast
// peer would otherwise nest one read inside another.
void wake_tls_reader(net_connection *c) {
    if (!c->tls || c->tls == tls_wanted) return;
    auto *w = static_cast<tls_wake *>(mem_alloc(sizeof(tls_wake)));
    w->connection = c;
    w->id = c->id;
    schedule_deferred_call(run_woken_tls_reader, w);
}

// Reads until the socket or library has no more, the buffer is full or a burst bound is reached,
// then calls the completion once with all of it. Bytes take precedence: an end or error met after
// some bytes is not reported in this call but shows up in the next read.
void socket_read_ready(void *data) {
    auto *c = static_cast<net_connection *>(data);
    if (!c->socket_buffer || !c->socket_buffer_is_input) internal_error("read socket has no buffer");
    auto *b = static_cast<socket_inbuf *>(c->socket_buffer);
    // Reading stops here by default. The completion has to call start_socket_read or
    // resume_socket_read if it wants more.
    set_handlers(b->socket, nullptr, nullptr, nullptr);
    int total = 0;
    int room = 0;
    ssize_t r = 0;
    int error = 0;
    tls_link *link = c->tls != tls_wanted ? c->tls : nullptr;
    tls_io outcome = tls_io::done;
    for (;;) {
        room = b->limit - b->length;
        if (room <= 0) break;
        int want = room < socket_read_size ? room : socket_read_size;
        make_room(b, want);
        if (link) {
            int count = 0;
            outcome = tls_read(link, b->data + b->start + b->length, want, &count);
            error = errno;
            // Brings the TLS outcome to the convention of read: a count, 0 for the end of the
            // stream, or -1.
            r = outcome == tls_io::done ? count : outcome == tls_io::closed ? 0 : -1;
        } else {
            do r = read(b->socket, b->data + b->start + b->length, static_cast<std::size_t>(want));
            while (r == -1 && errno == EINTR);
            error = errno;
        }
        if (r <= 0) break;
        b->length += static_cast<int>(r);
        total += static_cast<int>(r);
        // The bounds are checked after each read, so they can be passed by less than one read.
        // With a burst of 100000 and full reads of 64240, the loop goes on at 64240 and stops at
        // 128480.
        if (total > socket_read_burst || (b->burst && total >= b->burst)) break;
        // A TLS read goes on until the library wants the socket, with no poll in between: bytes it
        // holds already would not make the socket readable.
        if (link) continue;
        // A short read suggests that the socket is empty for now. After a full one the socket is
        // polled first.
        if (r < want || !check_readable(b->socket)) break;
    }
    if (total > 0) {
        // In TLS 1.3 the server sends its session tickets after the handshake, so a session usable
        // for resuming may first turn up during a read.
        tls_session_store(c);
        // An end of stream the library has seen, or bytes it still holds, would wake no handler
        // once the socket has nothing more: when the completion asks for more, it reads again soon.
        bool again = link && (outcome == tls_io::closed || tls_pending(link) > 0);
        // The completion may end the connection and free b, so the id is taken beforehand and
        // neither is used again without the check.
        std::uint64_t id = c->id;
        b->completion(c, b);
        if (again && connection_exists(c, id)) wake_tls_reader(c);
        return;
    }
    // A room above 0 shows that a read was really tried, so outcome is its result. A closed link
    // is left to the end-of-stream case below.
    if (link && room > 0 && outcome != tls_io::done && outcome != tls_io::closed) {
        // A TLS read may have to write first, so this same function can be registered as the write
        // handler.
        if (outcome == tls_io::want_read || outcome == tls_io::want_write) {
            if (outcome == tls_io::want_read)
                set_handlers(b->socket, socket_read_ready, nullptr, c);
            else
                set_handlers(b->socket, nullptr, socket_read_ready, c);
            return;
        }
        // OpenSSL keeps its error queue per thread, and entries left there could be mistaken for
        // the error of another connection's next call. The errno to report was saved right after
        // the read.
        ERR_clear_error();
        if (outcome == tls_io::system_error)
            fail_and_requeue(c, state_from_errno(error));
        else
            fail_and_end(c, state_tls_error);
        return;
    }
    // Reached when the buffer was already full on entry; one that filled up during this call has
    // gone to the completion above.
    if (room <= 0) {
        // The protocol asked for more without consuming what it has: a peer that never ends what
        // it sends ends this fetch, not the program.
        fail_and_end(c, state_too_large_file);
        return;
    }
    if (r == 0) {
        // A protocol that accepts the end of the stream as the end of its data gets one more
        // completion without new bytes, and recognises it by eof_reached. For others the end came
        // too early and the connection is requeued.
        if (b->end_of_stream == eof_allowed) {
            b->end_of_stream = eof_reached;
            b->completion(c, b);
            return;
        }
        fail_and_requeue(c, state_socket_read_error);
        return;
    }
    if (error == EAGAIN || error == EWOULDBLOCK) {
        set_handlers(b->socket, socket_read_ready, nullptr, c);
        return;
    }
    fail_and_requeue(c, state_from_errno(error));
}

} // namespace

bool connection_waits_for_input(const net_connection *c) {
    // TLS connections are excluded, as plain bytes handed in would bypass the link.
    if (!c->socket_buffer || !c->socket_buffer_is_input || c->tls) return false;
    return get_handler(static_cast<const socket_inbuf *>(c->socket_buffer)->socket, 0) == socket_read_ready;
}

// The same steps as socket_read_ready after its read: bytes go to the completion, an empty read is
// the end of the stream or an error.
int deliver_socket_input_for_tests(net_connection *c, const unsigned char *bytes, int n) {
    // Call this just after connection_waits_for_input has answered true; the input buffer is used
    // here without a check.
    auto *b = static_cast<socket_inbuf *>(c->socket_buffer);
    set_handlers(b->socket, nullptr, nullptr, nullptr);
    if (n > 0) {
        int room = b->limit - b->length;
        if (room <= 0) {
            fail_and_end(c, state_too_large_file);
            return 0;
        }
        // What exceeds the limit is not taken, and the returned count tells the caller where to go
        // on.
        if (n > room) n = room;
        make_room(b, n);
        std::memcpy(b->data + b->start + b->length, bytes, static_cast<std::size_t>(n));
        b->length += n;
        b->completion(c, b);
        return n;
    }
    if (b->end_of_stream == eof_allowed) {
        b->end_of_stream = eof_reached;
        b->completion(c, b);
        return 0;
    }
    fail_and_requeue(c, state_socket_read_error);
    return 0;
}

void set_host_lookup_hook(int (*hook)(const char *host, address_list *result)) {
    lookup_hook = hook;
}

// Frees the attempt and its host name but does not clear c->attempt; the caller must do that.
void free_connect_attempt(connect_attempt *attempt) {
    mem_free(attempt->host);
    mem_free(attempt);
}

void connect_attempt_timed_out(net_connection *connection) {
    try_next_address(connection, state_from_errno(ETIMEDOUT), false);
}

// Sets up the attempt and leads into connect_to_address, directly or through host_lookup_done. The
// continuation runs once the socket is ready for the protocol, possibly before this function
// returns; on failure it is not called and the connection is ended or requeued.
void start_connecting(net_connection *c, int port, int *socket_variable, connect_continuation continuation) {
    char *host = nullptr;
    int socks_port = -1;
    // host becomes the name to look up: the URL's own, or the proxy's when SOCKS is used. It
    // passes to the attempt further down, so the early returns must not leave it allocated.
    if (!uses_socks(c)) {
        host = url_host_copy(c->key);
        // A URL without a host comes from a user or a page (http:///x), never from the program.
        if (!host || !*host) {
            if (host) mem_free(host);
            fail_and_end(c, state_bad_url);
            return;
        }
    } else if (!parse_socks_setting(c->socks_proxy, &host, &socks_port)) {
        fail_and_end(c, state_bad_url);
        return;
    }
    if (c->attempt) internal_error("already making a connection");
    if (std::strlen(host) >= 0x7FFFF9CC) fatal_block_too_large();
    auto *a = static_cast<connect_attempt *>(mem_calloc(sizeof(connect_attempt)));
    a->continuation = continuation;
    a->socket_variable = socket_variable;
    a->host = host;
    c->attempt = a;
    // An index below the count means that c->setup still holds an address to use.
    if (c->setup.index < c->setup.addresses.count) {
        // A list taken over from an earlier connection to the same server: no new lookup.
        a->setup = c->setup;
        // These fields are set after the copy, which would overwrite them. Marking the list as
        // noted limits the attempt to the current address and keeps the cache order unchanged.
        a->setup.addresses_noted = 1;
        a->setup.socks_port = socks_port;
        a->setup.target_port = port;
        connect_to_address(c);
        return;
    }
    a->setup.socks_port = socks_port;
    a->setup.target_port = port;
    if (lookup_hook) {
        int failed = lookup_hook(host, &a->setup.addresses) != 0;
        host_lookup_done(c, failed);
        return;
    }
    // A cache_mode of 3 or more goes past the cached answers. If the lookup finishes inside the
    // call, host_lookup_done has run already and c may be gone, so c is used afterwards solely
    // when the lookup is pending.
    int pending =
        c->cache_mode < 3
            ? lookup_host(host, &a->setup.addresses, &c->pending_lookup, host_lookup_done, c)
            : lookup_host_uncached(host, &a->setup.addresses, &c->pending_lookup, host_lookup_done, c);
    // Lookups complete inside the call on this platform; a pending one is announced.
    if (pending == 1) post_connection_state(c, state_looking_up);
}

// Enters the sequence at the TLS step for a socket that is already connected, such as one whose
// peer is to speak TLS from now on. Its continuation runs through finish_connecting like that of a
// new connection.
void continue_on_connected_socket(net_connection *c, int *socket_variable,
                                  connect_continuation continuation) {
    if (c->attempt) internal_error("already making a connection");
    auto *a = static_cast<connect_attempt *>(mem_calloc(sizeof(connect_attempt)));
    a->continuation = continuation;
    a->socket_variable = socket_variable;
    a->setup = c->setup;
    // The socket is past any SOCKS exchange, so none is begun on it.
    a->socks_done = 1;
    a->host = url_host_copy(c->key);
    // A missing host becomes an allocated empty string, so the cache calls get a string and
    // free_connect_attempt has a block to free.
    if (!a->host) a->host = mem_strdup("");
    c->attempt = a;
    tls_step_or_finish(c);
}

// Copies the bytes, so the caller may release its own at once. Nothing is written here: the
// completion is called from the write handler, even for length 0.
void queue_socket_write(net_connection *c, int socket, const void *bytes, int length,
                        connect_continuation completion) {
    if (length < 0 || length > 0x7FFFFFEB) fatal_block_too_large();
    auto *b = static_cast<socket_outbuf *>(mem_calloc(sizeof(socket_outbuf)));
    b->socket = socket;
    b->length = length;
    b->completion = completion;
    b->bytes = static_cast<unsigned char *>(mem_alloc(static_cast<std::size_t>(length)));
    if (length) std::memcpy(b->bytes, bytes, static_cast<std::size_t>(length));
    // Installing comes after the copy because it frees the previous buffer, in which the bytes may
    // lie.
    install_socket_buffer(c, b, false);
    set_handlers(socket, nullptr, socket_write_ready, c);
}

socket_inbuf *new_socket_inbuf() {
    // The zeroed block means that an end of stream is an error and that no burst bound applies,
    // until the protocol sets these fields itself.
    auto *b = static_cast<socket_inbuf *>(mem_calloc(sizeof(socket_inbuf)));
    b->data = static_cast<unsigned char *>(mem_alloc(socket_read_size));
    b->capacity = socket_read_size;
    b->limit = default_inbuf_limit;
    return b;
}

void free_socket_inbuf(socket_inbuf *inbuf) {
    mem_free(inbuf->data);
    mem_free(inbuf);
}

void free_socket_buffer(net_connection *c) {
    if (!c->socket_buffer) return;
    if (c->socket_buffer_is_input) {
        free_socket_inbuf(static_cast<socket_inbuf *>(c->socket_buffer));
    } else {
        auto *b = static_cast<socket_outbuf *>(c->socket_buffer);
        mem_free(b->bytes);
        mem_free(b);
    }
    c->socket_buffer = nullptr;
}

// The connection takes over inbuf and frees it with its socket buffer. Bytes still unconsumed in
// it are kept, and new ones are added behind them.
void start_socket_read(net_connection *c, int socket, socket_inbuf *inbuf, read_completion completion) {
    inbuf->socket = socket;
    inbuf->completion = completion;
    install_socket_buffer(c, inbuf, true);
    set_handlers(socket, socket_read_ready, nullptr, c);
}

void pause_socket_read(net_connection *c) {
    if (c->socket_buffer && c->socket_buffer_is_input)
        set_handlers(static_cast<socket_inbuf *>(c->socket_buffer)->socket, nullptr, nullptr, nullptr);
}

// A TLS link may hold bytes that the socket no longer signals (a read cut at its burst bound):
// they are read soon after the handler is registered again.
void resume_socket_read(net_connection *c, int burst) {
    if (!c->socket_buffer || !c->socket_buffer_is_input) return;
    auto *b = static_cast<socket_inbuf *>(c->socket_buffer);
    b->burst = burst;
    // The handler is registered before the wake is scheduled, because run_woken_tls_reader does
    // nothing unless it finds this handler on the socket.
    set_handlers(b->socket, socket_read_ready, nullptr, c);
    if (c->tls && c->tls != tls_wanted && tls_pending(c->tls)) wake_tls_reader(c);
}

void limit_socket_read(net_connection *c, int burst) {
    if (c->socket_buffer && c->socket_buffer_is_input)
        static_cast<socket_inbuf *>(c->socket_buffer)->burst = burst;
}

void kill_buffer_data(socket_inbuf *inbuf, int n) {
    // A count beyond length would make length negative, and later reads would then write at a
    // wrong place.
    if (n < 0 || n > inbuf->length) internal_error("called kill_buffer_data with bad value");
    // From start 0 and length 100, consuming 30 gives start 30 and length 70. Consuming the other
    // 70 empties the buffer, and start goes back to 0 with no bytes moved.
    inbuf->start += n;
    inbuf->length -= n;
    if (inbuf->length == 0) inbuf->start = 0;
}

void close_handle(int *fd) {
    // -1 marks an empty slot, which makes a second call harmless.
    if (*fd == -1) return;
    set_handlers(*fd, nullptr, nullptr, nullptr);
    // Linux frees the descriptor even when close is interrupted; closing it again could close a
    // descriptor that another open has been given meanwhile.
    vpipe_close(*fd);
    *fd = -1;
}

// Returns a blocking socket, or -1 with errno set; connect_to_address makes it non-blocking.
// Without a local address the system picks one when connecting.
int make_bound_socket(int family, const char *local_address) {
    int fd = open_socket(family, SOCK_STREAM, 0);
    if (fd == -1) return -1;
    if (local_address && *local_address) {
        unsigned char address[4];
        if (family != AF_INET || parse_ipv4_text(local_address, address)) {
            close(fd);
            errno = EINVAL;
            return -1;
        }
        // The port stays 0, so the address is fixed but the system chooses the port.
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        std::memcpy(&sa.sin_addr, address, 4);
        int r;
        do r = bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        while (r == -1 && errno == EINTR);
        if (r == -1) {
            // close may change errno, and the caller reports the error of bind.
            int error = errno;
            close(fd);
            errno = error;
            return -1;
        }
    }
    return fd;
}

// Opens a listening socket for an FTP data connection and gives back its address and port for the
// command to the server. On failure it has already requeued the connection, so the caller must not
// go on with it after -1.
int open_data_listener(net_connection *c, int control_socket, int *data_socket, unsigned char address[4],
                       unsigned char port[2]) {
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    int fd = -1;
    int error;
    // The address of the control connection's own end is used, since it is one through which the
    // server is already reached.
    if (getsockname(control_socket, reinterpret_cast<sockaddr *>(&sa), &length) == -1) goto failed;
    if (sa.sin_family != AF_INET) {
        errno = EINVAL;
        goto failed;
    }
    fd = open_socket(AF_INET, SOCK_STREAM, 0);
    if (fd == -1) goto failed;
    set_nonblocking(fd);
    // The control connection's port is in use, so 0 asks the system for a free one. The second
    // getsockname then finds out which it chose.
    sa.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == -1) goto failed;
    length = sizeof sa;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &length) == -1) goto failed;
    if (listen(fd, 1) == -1) goto failed;
    std::memcpy(address, &sa.sin_addr, 4);
    // Both results are in network byte order: port 50000 gives the bytes 195 and 80.
    std::memcpy(port, &sa.sin_port, 2);
    *data_socket = fd;
    return 0;
failed:
    // errno is saved before close can change it; fd is still -1 when no socket was opened.
    error = errno;
    if (fd != -1) close(fd);
    fail_and_requeue(c, state_from_errno(error));
    return -1;
}

// The answer is fixed, because the plain FTP commands can carry the IPv4 addresses used here.
int needs_extended_ftp_commands(int) {
    return 0;
}

void drain_tls_errors() {
    ERR_clear_error();
}

} // namespace norvo
