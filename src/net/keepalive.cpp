// Kept-alive sockets (at most 30, newest first, swept every 20 s while any exist), the transfer
// progress tick with its ten one-second samples, and the host flag words.
#include "net/keepalive.h"

#include <cstring>
#include <unistd.h>

#include "core/event_loop.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "core/strings.h"
#include "net/scheduler.h"
#include "net/tls.h"

namespace norvo {

namespace {

// The head has the same two leading pointers as idle_socket, so its cast address can stand as the
// end node of a ring. next and prev must therefore stay the first members of both types. An empty
// list points at itself, and linking and unlinking need no null tests.
struct idle_head {
    idle_socket *next;
    idle_socket *prev;
} idle_list = {reinterpret_cast<idle_socket *>(&idle_list), reinterpret_cast<idle_socket *>(&idle_list)};

idle_socket *idle_end() {
    return reinterpret_cast<idle_socket *>(&idle_list);
}

int idle_count = 0;
timer_handle sweep_timer = nullptr;

// The handle is cleared first: this timer has already fired, and the sweep would otherwise cancel
// it.
void sweep_timer_fired(void *) {
    sweep_timer = nullptr;
    sweep_idle_sockets();
}

// The name is stored in the same block as the record. The one byte of host[1] pays for the
// terminating zero, so a name of n bytes needs sizeof(host_flags) + n.
struct host_flags {
    host_flags *next;
    host_flags *prev;
    int flags;
    char host[1];
};

struct host_flags_head {
    host_flags *next;
    host_flags *prev;
} flag_list = {reinterpret_cast<host_flags *>(&flag_list), reinterpret_cast<host_flags *>(&flag_list)};

host_flags *flags_end() {
    return reinterpret_cast<host_flags *>(&flag_list);
}

// "example.org." and "example.org" are one host: the flags are kept under the name without one
// trailing dot, so that an answer given for the name as typed is found by the TLS client, which
// checks the name without it.
std::size_t flag_name_length(const char *host) {
    // A lone "." keeps its dot, so that stripping never leaves an empty name.
    std::size_t n = std::strlen(host);
    return n > 1 && host[n - 1] == '.' ? n - 1 : n;
}

// The stored name's length is compared before its letters, so "example.org" does not match a
// stored "example.organic". Case is ignored.
host_flags *find_host_flags(const char *host) {
    std::size_t n = flag_name_length(host);
    for (host_flags *f = flag_list.next; f != flags_end(); f = f->next)
        if (std::strlen(f->host) == n && !differs_nocase_n(f->host, host, n)) return f;
    return nullptr;
}

} // namespace

int idle_socket_count() {
    return idle_count;
}

// Takes the socket out of the list and gives up everything the record owns: TLS link, descriptor,
// origin text and the record itself. A caller walking the list must read s->next beforehand.
void close_idle_socket(idle_socket *s) {
    s->prev->next = s->next;
    s->next->prev = s->prev;
    idle_count--;
    tls_release(&s->tls);
    close(s->socket);
    mem_free(s->origin);
    mem_free(s);
}

// Each call unlinks the first entry, so the loop reads the head afresh until it points at itself.
// With nothing left to sweep, the timer goes too.
int close_all_idle_sockets() {
    int closed = 0;
    while (idle_list.next != idle_end()) {
        close_idle_socket(idle_list.next);
        closed = 1;
    }
    if (sweep_timer) {
        cancel_timer(sweep_timer);
        sweep_timer = nullptr;
    }
    return closed;
}

// Ends the connection in either case: its socket moves to the idle list or is closed, and the
// connection is freed. The caller must not touch it afterwards. The socket is taken out of the
// record first, so that from then on this function alone decides what becomes of it.
void keep_socket_alive(net_connection *c, std::uint64_t timeout_ms, int protocol_word) {
    if (c->socket == -1) internal_error("keepalive connection not connected");
    park_connection(c);
    int socket = c->socket;
    c->socket = -1;
    connect_handler handler = connection_connect_handler(c->key);
    int port = url_port_number(c->key);
    char *origin = url_origin_copy(c->key);
    // tls_wanted is a marker and not a link, so it is turned into null before the cipher test
    // could use it as a pointer.
    tls_link *link = c->tls == tls_wanted ? nullptr : c->tls;
    // An old block cipher must not carry much more under one key: such a socket is not kept.
    bool keep = c->network_stamp == network_settings_stamp && handler && port > 0 && origin && *origin &&
                !(link && tls_block_cipher_limit(link));
    if (keep) {
        auto *s = static_cast<idle_socket *>(mem_calloc(sizeof(idle_socket)));
        s->handler = handler;
        s->origin = origin;
        s->port = port;
        s->socket = socket;
        s->timeout_ms = timeout_ms;
        s->time_added_ms = absolute_time_ms();
        s->protocol_word = protocol_word;
        s->tls = c->tls == tls_wanted ? nullptr : c->tls;
        // The idle record owns the link from here on; the connection, freed below, must not still
        // hold it.
        c->tls = nullptr;
        s->setup = c->setup;
        s->network_stamp = c->network_stamp;
        // Inserting at the front keeps the list in order of age, which lets the sweep drop the
        // oldest from the tail.
        s->next = idle_list.next;
        s->prev = idle_end();
        idle_list.next->prev = s;
        idle_list.next = s;
        idle_count++;
    } else {
        if (origin) mem_free(origin);
        close(socket);
    }
    free_net_connection(c);
    schedule_queue_check();
}

// A match needs the same handler, port and origin. The socket found stays linked and owned by the
// list; take_idle_socket does the removal. Matches with an outdated settings stamp are closed on
// the way, which is why next is read before the test.
idle_socket *find_idle_socket(net_connection *c) {
    connect_handler handler = connection_connect_handler(c->key);
    int port = url_port_number(c->key);
    char *origin = url_origin_copy(c->key);
    idle_socket *found = nullptr;
    if (origin) {
        for (idle_socket *s = idle_list.next; s != idle_end();) {
            idle_socket *next = s->next;
            if (s->handler == handler && s->port == port && !std::strcmp(s->origin, origin)) {
                // Kept before the settings changed (proxies, TLS, HTTP, connections): never reused.
                if (s->network_stamp != network_settings_stamp) {
                    close_idle_socket(s);
                } else {
                    found = s;
                    break;
                }
            }
            s = next;
        }
        mem_free(origin);
    }
    return found;
}

// Moves a matching idle socket with its TLS link and setup into the connection and returns 0; -1
// means that a new one must be opened. A connection that has already used up a try, or that cannot
// be restarted, gets none.
int take_idle_socket(net_connection *c, int *protocol_word) {
    if (c->tries > 0 || c->unrestartable) return -1;
    idle_socket *s = find_idle_socket(c);
    if (!s) return -1;
    if (c->tls != tls_wanted) tls_release(&c->tls);
    c->tls = s->tls;
    c->setup = s->setup;
    // The pointer must refer to the connection's own copy of the setup, since the idle record is
    // freed below.
    c->addresses = &c->setup.addresses;
    c->address_index = c->setup.index;
    if (protocol_word) *protocol_word = s->protocol_word;
    c->socket = s->socket;
    // Unlinked by hand, because close_idle_socket would release the link and close the socket that
    // the connection now owns.
    s->prev->next = s->next;
    s->next->prev = s->prev;
    idle_count--;
    mem_free(s->origin);
    mem_free(s);
    if (retries == 1) c->tries = -1;
    c->idle_reuse = 1;
    return 0;
}

// May be called at any time: a pending timer is replaced, not doubled. The timer is armed again
// just when sockets remain, so an empty list costs no wakeups.
void sweep_idle_sockets() {
    if (sweep_timer) {
        cancel_timer(sweep_timer);
        sweep_timer = nullptr;
    }
    std::uint64_t now = absolute_time_ms();
    // The timeout is strict: a socket added at 1000 with a timeout of 300000 is still kept at
    // 301000 and closed by a sweep after that.
    for (idle_socket *s = idle_list.next; s != idle_end();) {
        idle_socket *next = s->next;
        // A kept socket that is readable was closed by its server or carries something nobody asked for.
        if (check_readable(s->socket) || now - s->time_added_ms > s->timeout_ms) close_idle_socket(s);
        s = next;
    }
    // Surplus sockets go from the tail, the oldest first. An empty list here would mean that
    // idle_count no longer agrees with the links.
    while (idle_count > max_idle_sockets) {
        if (idle_list.prev == idle_end()) internal_error("keepalive list empty");
        close_idle_socket(idle_list.prev);
    }
    if (idle_count > 0) sweep_timer = start_timer(idle_sweep_interval_ms, sweep_timer_fired, nullptr);
}

// Updates the transfer record and arms the next tick. window_bytes is kept equal to the sum of the
// ten samples, so a rate can be read without adding them up.
void progress_tick(void *data) {
    auto *c = static_cast<net_connection *>(data);
    // The first tick runs from post_connection_state with no timer pending; later ones from the timer.
    bool first = c->progress_timer == nullptr;
    c->progress_timer = nullptr;
    std::uint64_t now = interval_time_ms();
    if (connection_priority(c) == priority_background &&
        (c->expected_length > memory_cache_size / 4 || c->start_offset > memory_cache_size / 4))
        schedule_queue_check();
    transfer_progress &p = c->progress;
    // Before the state is positive only last_tick_ms moves on, so that waiting time does not enter
    // elapsed_ms or the window.
    if (c->state > 0) {
        p.position = c->received_bytes;
        p.size = c->expected_length;
        // A known size is raised to the start offset if it lies below it; -1, for unknown, is left
        // alone.
        if (p.size >= 0 && c->start_offset > p.size) p.size = c->start_offset;
        p.start = c->start_offset;
        std::uint64_t dt = now - p.last_tick_ms;
        // The cap bounds the loop below after a long pause: the window holds less than 10000
        // before the addition, so at most 100 turns follow.
        if (dt > 100000) dt = 100000;
        p.window_ms += dt;
        // Each turn drops the oldest second from the sum and opens an empty newest one. With 9500
        // in the window and a tick of 1000, 10500 takes one turn and leaves 9500.
        while (p.window_ms >= 10000) {
            p.window_bytes -= p.samples[0];
            std::memmove(p.samples, p.samples + 1, sizeof p.samples - sizeof p.samples[0]);
            p.samples[9] = 0;
            p.window_ms -= 1000;
        }
        p.samples[9] += p.position - p.last_position;
        p.window_bytes += p.position - p.last_position;
        p.last_position = p.position;
        p.elapsed_ms += dt;
    }
    p.last_tick_ms = now;
    c->progress_timer = start_timer(1000, progress_tick, c);
    // The first tick sets the baseline and arms the timer; the watchers hear from the ticks that
    // follow.
    if (first) return;
    notify_connection_watchers(c);
}

// Adds bits to those the host already has, creating its record when there is none.
void set_host_flags(const char *host, int bits) {
    host_flags *f = find_host_flags(host);
    if (!f) {
        std::size_t n = flag_name_length(host);
        // Keeps the size sum below from overflowing.
        if (n >= 0x7FFFFFF0) fatal_block_too_large();
        // The zeroed block supplies both the starting flags of 0 and the zero after the n copied
        // bytes.
        f = static_cast<host_flags *>(mem_calloc(sizeof(host_flags) + n));
        std::memcpy(f->host, host, n);
        f->next = flag_list.next;
        f->prev = flags_end();
        flag_list.next->prev = f;
        flag_list.next = f;
    }
    f->flags |= bits;
}

// A record is freed once its last bit goes. With flags 0x41, clearing 0x40 leaves 0x1 and the
// record stays; clearing 0x1 as well removes it.
void clear_host_flags(const char *host, int bits) {
    host_flags *f = find_host_flags(host);
    if (!f) return;
    f->flags &= ~bits;
    if (f->flags) return;
    f->prev->next = f->next;
    f->next->prev = f->prev;
    mem_free(f);
}

// An unknown host reads as 0, the same as a host without any of the bits.
int get_host_flags(const char *host) {
    host_flags *f = find_host_flags(host);
    return f ? f->flags : 0;
}

void free_host_flags() {
    while (flag_list.next != flags_end()) {
        host_flags *f = flag_list.next;
        f->prev->next = f->next;
        f->next->prev = f->prev;
        mem_free(f);
    }
}

} // namespace norvo
