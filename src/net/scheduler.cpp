// The connection scheduler: the queue of fetches sorted by priority, the queue check that starts them
// within the limits, preemption, retries, the two-stage time-outs, and the watchers of each fetch.
//
// Re-entrancy: watcher callbacks may end connections, start fetches or move watchers. Every walk that
// calls out looks its connection up again (by address and 64-bit id) before going on, and the queue
// check runs only as a deferred call.
#include "net/scheduler.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "core/strings.h"
#include "net/block_list.h"
#include "net/connect.h"
#include "net/http_response.h"
#include "net/tls.h"

namespace norvo {

// Copied into network_stamp when fetch_url creates a connection and raised by
// advance_network_stamp, so a connection whose stamp differs from this value was created before
// the latest advance.
std::uint64_t network_settings_stamp = 0;

namespace {

// Head of a circular list, cast to net_connection so that walks and links need no null checks. The
// cast works only while next and prev are the first members of net_connection, in this order; no
// other field of the head may be touched.
struct queue_head {
    net_connection *next;
    net_connection *prev;
} queue = {reinterpret_cast<net_connection *>(&queue), reinterpret_cast<net_connection *>(&queue)};

// One entry for each host that has running connections. launch_connection creates it and
// park_connection frees it, with its host string, when count falls to zero, so a listed host has a
// count of at least 1.
struct host_usage {
    host_usage *next;
    host_usage *prev;
    char *host;
    int count;
};

struct usage_head {
    host_usage *next;
    host_usage *prev;
} usage_list = {reinterpret_cast<host_usage *>(&usage_list), reinterpret_cast<host_usage *>(&usage_list)};

host_usage *usage_end() {
    return reinterpret_cast<host_usage *>(&usage_list);
}

// Number of connections with running set. It changes together with the host counts, in
// launch_connection and park_connection, so it equals host_usage_total().
int active_connections = 0;
// Ids are handed out in rising order and not reused, which lets connection_exists tell a
// connection from a later one allocated at the same address.
std::uint64_t next_connection_id = 0;

// A row is free while scheme is empty. The scheme is stored without its colon, because the lookup
// compares it with the key text before the colon.
struct handler_override {
    char scheme[16];
    connect_handler handler;
};
handler_override overrides[8];

// When set, its answer replaces the queue walk in object_held_by_connection.
int (*object_hold_hook)(const cached_object *object) = nullptr;

// The list head embedded in the connection, seen as a load_status: it ends a walk, and nothing but
// its next and prev may be used.
load_status *watchers_end(net_connection *c) {
    return reinterpret_cast<load_status *>(&c->watchers);
}

// The connection is left linked to itself, so unlinking it a second time changes nothing in the
// queue.
void unlink_connection(net_connection *c) {
    c->prev->next = c->next;
    c->next->prev = c->prev;
    c->next = c->prev = c;
}

// The connection must already have an owner counted, since its priority is read from the owner
// counts.
void insert_by_priority(net_connection *c) {
    int p = connection_priority(c);
    // The walk passes equal priorities too, so the newcomer goes behind them: in a queue of 0, 1,
    // 1, 3 a new 1 lands just before the 3 and earlier fetches keep their turn.
    net_connection *at = queue.next;
    while (at != queue_end() && connection_priority(at) <= p) at = at->next;
    c->next = at;
    c->prev = at->prev;
    at->prev->next = c;
    at->prev = c;
}

// Passes that swap neighbours in the wrong order, so that equal priorities keep their order.
void resort_queue() {
    bool swapped;
    do {
        swapped = false;
        for (net_connection *c = queue.next; c != queue_end() && c->next != queue_end(); c = c->next) {
            net_connection *n = c->next;
            if (connection_priority(c) <= connection_priority(n)) continue;
            c->prev->next = n;
            n->next->prev = c;
            n->prev = c->prev;
            c->next = n->next;
            n->next = c;
            c->prev = n;
            // After the swap the loop step moves from n back to the connection that was just
            // pushed down, which is then compared with its new neighbour. With 3, 1, 2 one pass
            // carries the 3 to the end, giving 1, 2, 3, and a second pass without swaps ends the
            // sort.
            c = n;
            swapped = true;
        }
    } while (swapped);
}

// New watchers go to the front, so one added by a callback is not reached by the notification walk
// already under way.
void link_watcher(net_connection *c, load_status *s) {
    s->next = c->watchers.next;
    s->prev = watchers_end(c);
    c->watchers.next->prev = s;
    c->watchers.next = s;
}

void unlink_watcher(load_status *s) {
    s->prev->next = s->next;
    s->next->prev = s->prev;
    s->next = s->prev = s;
}

// Compares addresses without reading through s, so it may be asked about a watcher that has been
// freed.
bool watcher_in_list(net_connection *c, load_status *s) {
    for (load_status *w = c->watchers.next; w != watchers_end(c); w = w->next)
        if (w == s) return true;
    return false;
}

} // namespace

// Runs the callbacks of all watchers without changing their state fields. The connection may be
// gone on return, so a caller that goes on using it must ask connection_exists first.
void notify_connection_watchers(net_connection *c) {
    std::uint64_t id = c->id;
    for (load_status *s = c->watchers.next; s != watchers_end(c);) {
        // Read before the callback, because a callback that moves this watcher leaves s linked to
        // itself.
        load_status *next = s->next;
        s->cache_entry = c->object;
        if (s->end_callback) s->end_callback(s, s->callback_data);
        if (!connection_exists(c, id)) return;
        // If the callback removed the next watcher, its links no longer lead through this list, so
        // the walk ends here.
        if (next != watchers_end(c) && !watcher_in_list(c, next)) return;
        s = next;
    }
}

namespace {

// The comparison is exact, case included. Null means that the host has no running connection.
host_usage *find_usage(const char *host) {
    for (host_usage *u = usage_list.next; u != usage_end(); u = u->next)
        if (!std::strcmp(u->host, host)) return u;
    return nullptr;
}

// Both tests are needed: a connection launched again by requeue_connection runs while its state
// may still be the old one.
bool is_waiting(net_connection *c) {
    return !c->running && c->state == state_waiting;
}

bool starts_with_nocase(const char *text, const char *prefix) {
    return !differs_nocase_n(text, prefix, std::strlen(prefix));
}

// Starts a connection that is not running, without checking the limits; that is the caller's part.
// A refused key ends the connection and the handler may do so too, so c may be freed on return.
void launch_connection(net_connection *c) {
    if (c->running) internal_error("connection already running");
    std::memset(&c->setup, 0, sizeof c->setup);
    c->addresses = nullptr;
    c->address_index = 0;
    // Allocated at the first launch and kept over retries; free_net_connection releases it.
    if (!c->socks_proxy) c->socks_proxy = static_cast<char *>(mem_alloc(sizeof socks_proxy));
    if (!host_skips_proxy(strip_proxy_key(c->key))) {
        copy_bounded(c->socks_proxy, socks_proxy, sizeof socks_proxy);
        copy_bounded(c->dns_suffix, append_text_to_dns_lookups, sizeof c->dns_suffix);
    } else {
        // Emptied explicitly, since a retry may still hold the strings copied at an earlier
        // launch.
        c->socks_proxy[0] = 0;
        c->dns_suffix[0] = 0;
    }
    // With only_proxies set, a key passes if it goes through a proxy, is a data: url, or has a
    // SOCKS proxy and may be proxied. A host that skips the proxy had its string emptied above, so
    // the SOCKS case does not let it through.
    bool allowed = !only_proxies || is_proxy_key(c->key) || starts_with_nocase(c->key, "data:") ||
                   (c->socks_proxy[0] && !url_not_proxyable(c->key));
    if (!allowed) {
        // The state is set before the end, because free_net_connection hands c->state to the
        // watchers as their final result.
        post_connection_state(c, state_no_proxy);
        end_connection(c);
        return;
    }
    // Looked up before anything is counted, so a key without a handler leaves no counts to undo.
    connect_handler handler = connection_connect_handler(c->key);
    if (!handler) {
        post_connection_state(c, is_proxy_key(c->key) ? state_bad_proxy : state_bad_url);
        end_connection(c);
        return;
    }
    char *host = url_host_copy(c->key);
    if (!host) host = mem_strdup("");
    host_usage *u = find_usage(host);
    if (u) {
        // A new entry takes over the host string; an existing one has its own, so the copy is
        // released.
        mem_free(host);
    } else {
        u = static_cast<host_usage *>(mem_calloc(sizeof(host_usage)));
        u->host = host;
        u->next = usage_list.next;
        u->prev = usage_end();
        usage_list.next->prev = u;
        usage_list.next = u;
    }
    // Counts and running are set before the handler is called. The handler may fail at once and
    // close the connection, and park_connection insists on a running connection with a listed
    // host.
    u->count++;
    active_connections++;
    c->idle_reuse = 0;
    c->running = 1;
    handler(c);
}

// Stops the least urgent started connection (of the host, when one is given) that is less urgent
// than c; -1 when one was stopped. A connection that has sent a request which may not be repeated
// is never stopped: starting it again would send that request twice.
int preempt_connection(net_connection *c, const char *host) {
    // A smaller number is more urgent. The walk starts at the tail, where the least urgent stand,
    // and can stop at the first connection that is not less urgent than c, because the queue is
    // sorted.
    int p = connection_priority(c);
    for (net_connection *x = queue.prev; x != queue_end(); x = x->prev) {
        if (connection_priority(x) <= p) break;
        if (!x->running || x->unrepeatable_sent) continue;
        if (host) {
            char *h = url_host_copy(x->key);
            bool same = h && !std::strcmp(h, host);
            if (h) mem_free(h);
            if (!same) continue;
        }
        // The stopped connection gives its slot back but stays queued in the waiting state, so a
        // later queue check can start it again. c is not started here; the queue check does that
        // when it restarts.
        close_connection_io(x);
        post_connection_state(x, state_waiting);
        return -1;
    }
    return 0;
}

// Gives 1 when c was launched, -1 when another connection was stopped to make room, and 0 when
// nothing changed. After a nonzero result the queue may have changed and c may be gone.
int try_start_connection(net_connection *c) {
    char *host = url_host_copy(c->key);
    if (!host) host = mem_strdup("");
    host_usage *u = find_usage(host);
    int result;
    // The host limit comes first: when it is reached, stopping a connection to another host would
    // not help, so only connections to this host are considered.
    if (u && u->count >= max_connections_to_host) {
        result = preempt_connection(c, host);
    } else if (active_connections < max_connections) {
        launch_connection(c);
        result = 1;
    } else {
        result = preempt_connection(c, nullptr);
    }
    mem_free(host);
    return result;
}

void timeout_expired(void *data) {
    auto *c = static_cast<net_connection *>(data);
    // The timer has fired, so the pointer is cleared before kill_timeout_timer can try to cancel
    // it.
    c->timeout_timer = nullptr;
    // The first expiry marks only half of the time-out and starts the second half. A time-out of
    // 120 seconds thus runs as two timers of 60000 ms.
    if (c->timeout_stage == 1) {
        c->timeout_stage = 2;
        c->timeout_timer = start_timer(c->timeout_half_ms, timeout_expired, c);
        return;
    }
    c->timeout_stage = 0;
    // While an attempt to connect is under way, the connect code decides what follows; otherwise
    // the connection is retried or ended with a receive time-out.
    if ((c->state == state_connecting || c->state == state_connecting_other_address) && c->attempt) {
        connect_attempt_timed_out(c);
        return;
    }
    post_connection_state(c, state_receive_timeout);
    requeue_connection(c);
}

// While connecting, the time grows with the tries: with a base of 10 seconds, tries 0 gives 10 and
// tries 2 gives 30. A negative tries counts as 0.
int timeout_seconds(net_connection *c) {
    if (c->state == state_connecting || c->state == state_connecting_other_address)
        return ((c->tries < 0 ? 0 : c->tries) + 1) * timeout_when_trying_multiple_addresses;
    return c->unrestartable ? unrestartable_receive_timeout : receive_timeout;
}

// Large means more than a quarter of the memory cache, by expected length or by the offset
// reached. With a cache of 40000000 the bound is 10000000; an unknown length of -1 never exceeds
// it, so the offset decides.
bool large_background(net_connection *c) {
    long long quarter = static_cast<long long>(memory_cache_size) / 4;
    return static_cast<long long>(c->expected_length) > quarter ||
           static_cast<long long>(c->start_offset) > quarter;
}

} // namespace

// Gives queue_end() when the queue is empty, not null.
net_connection *first_queued_connection() {
    return queue.next;
}

net_connection *queue_end() {
    return reinterpret_cast<net_connection *>(&queue);
}

int active_connection_count() {
    return active_connections;
}

// Gives -1, not 0, for a host without running connections, since such hosts have no entry.
int host_usage_count(const char *host) {
    host_usage *u = find_usage(host);
    return u ? u->count : -1;
}

int host_usage_total() {
    int sum = 0;
    for (host_usage *u = usage_list.next; u != usage_end(); u = u->next) sum += u->count;
    return sum;
}

void advance_network_stamp() {
    network_settings_stamp++;
}

// A null handler removes the override, and removing one that is not there does nothing. A scheme
// that is already listed has its handler replaced.
void set_connect_handler_override(const char *scheme, connect_handler handler) {
    handler_override *free_row = nullptr;
    for (handler_override &o : overrides) {
        if (o.scheme[0] && !compare_nocase(o.scheme, scheme)) {
            if (handler) {
                o.handler = handler;
            } else {
                o.scheme[0] = 0;
                o.handler = nullptr;
            }
            return;
        }
        // The first free row is only remembered: the scan goes on, because the scheme may already
        // stand in a later row.
        if (!o.scheme[0] && !free_row) free_row = &o;
    }
    if (!handler) return;
    if (!free_row) internal_error("too many connect handler overrides");
    copy_bounded(free_row->scheme, scheme, sizeof free_row->scheme);
    free_row->handler = handler;
}

// Overrides win over the built-in handlers. The lengths must match as well as the letters, so an
// override for "http" does not catch "https:".
connect_handler connection_connect_handler(const char *key) {
    const char *colon = std::strchr(key, ':');
    if (colon)
        for (const handler_override &o : overrides)
            if (o.scheme[0] && std::strlen(o.scheme) == static_cast<std::size_t>(colon - key) &&
                !differs_nocase_n(key, o.scheme, std::strlen(o.scheme)))
                return o.handler;
    return url_connect_handler(key);
}

// The priority is the smallest index with an owner: owners at 2 and 4 give 2. A queued connection
// must keep at least one owner, and the code relies on internal_error not returning, as no value
// follows it.
int connection_priority(net_connection *c) {
    for (int p = 0; p < priority_count; p++)
        if (c->owners[p]) return p;
    internal_error("connection has no owner");
}

// Walks the queue and compares addresses before reading the id, so c itself is not read unless it
// is still queued. The id catches a new connection at the same address.
int connection_exists(net_connection *c, std::uint64_t id) {
    for (net_connection *x = queue.next; x != queue_end(); x = x->next)
        if (x == c && x->id == id) return 1;
    return 0;
}

// Deferred so that callers deep inside a walk or callback do not have connections started or ended
// under them.
void schedule_queue_check() {
    schedule_deferred_call(run_queue_check, nullptr);
}

// Answers from the cache, joins a queued connection with the same key, or creates a new one. A
// refusal or a cache hit calls the end callback before this returns; status may be null when
// nobody watches.
void fetch_url(const char *url, const char *referer, load_status *status, int priority, int cache_mode,
               int no_compress, int allow_bits, std::int64_t start_offset) {
    if (status) {
        status->connection = nullptr;
        status->cache_entry = nullptr;
        status->state = state_out_of_memory;
        status->previous_error = 0;
        status->priority = priority;
        status->progress = nullptr;
        status->next = status->prev = status;
    }
    int refusal = url_is_blocked(url) ? state_blocked_url : check_url_allowed(url, allow_bits);
    if (refusal) {
        if (status) {
            status->state = refusal;
            if (status->end_callback) status->end_callback(status, status->callback_data);
        }
        return;
    }
    // Set when the data must go to an unnamed object of its own; such a fetch neither joins a
    // connection nor uses the cached prefix.
    bool private_fetch = false;
    std::int64_t prefix = -1; // contiguous bytes of an incomplete cached copy
    cached_object *found = nullptr;
    // A found object arrives with a lock held, which each branch below must drop.
    if (cache_mode < 2 && !find_cached_object(url, &found)) {
        if (found->incomplete) {
            prefix = contiguous_prefix_length(found);
            found->lock_count--;
        } else if (cache_mode == 1 && !http_bugs_aggressive_cache && found->expiry &&
                   found->expiry < current_time_seconds()) {
            found->lock_count--;
            // The expired copy is not used: mode 2 makes the new connection start without its
            // prefix.
            cache_mode = 2;
        } else if (no_compress && found->head && head_has_field(found->head, "Content-Encoding")) {
            // The caller wants plain data but the cached copy is encoded, so it gets a fetch of
            // its own and the copy stays as it is.
            found->lock_count--;
            private_fetch = true;
        } else {
            if (status) {
                // The lock is held until the callback has returned, so that the object stays while
                // the callback works with it.
                status->cache_entry = found;
                status->state = state_ok;
                if (status->end_callback) status->end_callback(status, status->callback_data);
            }
            found->lock_count--;
            return;
        }
    }
    if (is_proxy_key(url)) {
        if (status) {
            status->state = state_bad_url;
            if (status->end_callback) status->end_callback(status, status->callback_data);
        }
        return;
    }
    char *key = make_connection_key(url);
    for (net_connection *c = queue.next; !private_fetch && c != queue_end(); c = c->next) {
        // Detached connections fill unnamed objects and are not shared. Nor is one that has not
        // reached the wanted offset: for 5000, a connection at 3000 is passed over and one at 8000
        // can be joined.
        if (c->detach_state || std::strcmp(c->key, key) || start_offset > c->start_offset) continue;
        bool join = !no_compress || c->no_compress;
        // A connection that allowed compression still suits a no_compress caller once it has an
        // object that shows no Content-Encoding.
        if (!join && (c->state == state_transferring || c->state < 0) && c->object &&
            !(c->object->head && head_has_field(c->object->head, "Content-Encoding")))
            join = true;
        if (!join) {
            private_fetch = true;
            break;
        }
        mem_free(key);
        if (priority < connection_priority(c)) {
            // Taken out and put in again so that the queue stays sorted. The owner is counted
            // before the insertion, which reads the new priority.
            unlink_connection(c);
            c->owners[priority]++;
            insert_by_priority(c);
            schedule_queue_check();
        } else {
            c->owners[priority]++;
        }
        if (status) {
            status->progress = &c->progress;
            status->connection = c;
            status->cache_entry = c->object;
            link_watcher(c, status);
            // Posts the unchanged state to give it to the new watcher. The callbacks may end c, so
            // nothing may use it afterwards.
            post_connection_state(c, c->state);
        }
        return;
    }
    auto *c = static_cast<net_connection *>(mem_calloc(sizeof(net_connection)));
    c->next = c->prev = c;
    c->watchers.next = c->watchers.prev = watchers_end(c);
    c->id = next_connection_id++;
    c->key = key;
    c->referer = referer ? mem_strdup(referer) : nullptr;
    c->state = state_waiting;
    // An explicit or private offset wins; otherwise the fetch goes on after the cached prefix.
    // With 3000 contiguous bytes in the cache it starts at 3000, and in mode 2 or above at 0.
    if (private_fetch || start_offset)
        c->start_offset = start_offset;
    else if (cache_mode < 2 && prefix > 0)
        c->start_offset = prefix;
    c->owners[priority] = 1;
    c->cache_mode = cache_mode;
    c->socket = c->data_socket = -1;
    c->network_stamp = network_settings_stamp;
    c->expected_length = -1;
    c->no_compress = no_compress || http_bugs_no_compression || dump_mode == 2;
    if (private_fetch || start_offset) {
        cached_object *object;
        if (make_cached_object("", &object)) {
            // The connection is not in the queue yet and has no watcher, so it is freed by hand
            // and not through free_net_connection.
            mem_free(c->key);
            if (c->referer) mem_free(c->referer);
            mem_free(c);
            if (status) {
                status->state = state_out_of_memory;
                if (status->end_callback) status->end_callback(status, status->callback_data);
            }
            return;
        }
        // No lock is kept: the object is held by being c->object, which object_held_by_connection
        // looks for. Without a name it is deleted when the connection ends, unless it is locked or
        // another connection holds it.
        object->lock_count--;
        unname_cached_object(object);
        c->object = object;
        c->detach_state = 2;
    }
    if (status) {
        status->progress = &c->progress;
        status->connection = c;
        link_watcher(c, status);
    }
    insert_by_priority(c);
    // The watcher is linked before this call so that it learns of the waiting state. Its callback
    // may end c, so only the queue check follows.
    post_connection_state(c, state_waiting);
    schedule_queue_check();
}

// Sets the state and copies it to all watchers before any callback runs. Callbacks may end the
// connection, so callers must not use c afterwards without looking it up again.
void post_connection_state(net_connection *c, int state) {
    // An error that gives way to a progress state is kept, so watchers can see why the previous
    // try failed.
    if (state >= 0 && c->state < 0) c->previous_error = c->state;
    c->state = state;
    if (state == state_transferring && !c->progress_timer) {
        // The counters are cleared once in the life of a connection; a retry that reaches the
        // transfer again goes on with them.
        if (!c->progress.set_up) {
            std::memset(&c->progress, 0, sizeof c->progress);
            c->progress.set_up = 1;
            c->progress.size = -1;
        }
        c->progress.last_tick_ms = interval_time_ms();
        std::uint64_t id = c->id;
        progress_tick(c);
        // The first tick may end the connection, in which case there is nothing left to update.
        if (!connection_exists(c, id)) return;
    } else if (state != state_transferring && c->progress_timer) {
        cancel_timer(c->progress_timer);
        c->progress_timer = nullptr;
    }
    for (load_status *s = c->watchers.next; s != watchers_end(c); s = s->next) {
        s->state = c->state;
        s->previous_error = c->previous_error;
    }
    // Errors are stored but not announced here: the connection may yet be retried, and if it ends,
    // free_net_connection makes the final calls.
    if (state < 0) return;
    notify_connection_watchers(c);
}

void free_net_connection(net_connection *c) {
    if (c->running) close_connection_io(c);
    close_handle(&c->socket);
    if (c->progress_timer) {
        cancel_timer(c->progress_timer);
        c->progress_timer = nullptr;
    }
    kill_timeout_timer(c);
    cached_object *object = c->object;
    // The lock keeps the object while the watchers' callbacks run, since the connection that held
    // it is about to leave the queue.
    if (object) object->lock_count++;
    unlink_connection(c);
    // Every watcher holds the final state before any callback runs, so that a callback that moves
    // another watcher of this connection finds it final and leaves the connection alone.
    for (load_status *s = c->watchers.next; s != watchers_end(c); s = s->next) {
        s->state = c->state;
        s->previous_error = c->previous_error;
    }
    // The watchers are taken off one by one before their callbacks, which may start new fetches or
    // move other watchers; none of them can find this connection any more.
    while (c->watchers.next != watchers_end(c)) {
        load_status *s = c->watchers.next;
        unlink_watcher(s);
        s->cache_entry = object;
        s->state = c->state;
        s->previous_error = c->previous_error;
        if (s->end_callback) s->end_callback(s, s->callback_data);
    }
    if (object) {
        object->lock_count--;
        // An object still in the cache is trimmed. An unnamed one is deleted once no connection
        // holds it and no lock is left; this connection no longer counts, as it was unlinked
        // above.
        if (c->detach_state == 0)
            trim_chunk_allocations(object);
        else if (!object->url[0] && !object_held_by_connection(object) && !object->lock_count)
            delete_cached_object(object);
    }
    mem_free(c->key);
    if (c->referer) mem_free(c->referer);
    if (c->socks_proxy) mem_free(c->socks_proxy);
    tls_release(&c->tls);
    mem_free(c);
    // A slot may have come free, so the waiting connections are looked at again.
    schedule_queue_check();
}

void end_connection(net_connection *c) {
    free_net_connection(c);
}

// Retries at once and keeps the place in the queue, without going back to the waiting state. c may
// be freed on return.
void requeue_connection(net_connection *c) {
    if (c->running) close_connection_io(c);
    // A request that may not be repeated and has gone out ends with its error.
    if (may_retry_connection(c) && !c->unrepeatable_sent) {
        c->tries++;
        c->previous_error = c->state;
        launch_connection(c);
        return;
    }
    end_connection(c);
}

// retries counts all attempts, and 0 stands for 1000. With retries at 3, tries 0 and 1 may go
// again and tries 2 may not.
int may_retry_connection(net_connection *c) {
    int attempts = retries ? retries : 1000;
    return c->tries + 1 < attempts;
}

// Turns true one try before may_retry_connection turns false: with retries at 3 it is true from
// tries 1. From tries 9 on it is true whatever the option says.
int is_final_try(net_connection *c) {
    int attempts = retries ? retries : 1000;
    return c->tries + 1 >= 10 || !(c->tries + 2 < attempts);
}

// Replaces a running time-out, so a connection has at most one timer and the full time starts
// anew.
void set_connection_timeout(net_connection *c) {
    kill_timeout_timer(c);
    c->timeout_half_ms = static_cast<std::uint64_t>(timeout_seconds(c)) * 500;
    c->timeout_stage = 1;
    c->timeout_timer = start_timer(c->timeout_half_ms, timeout_expired, c);
}

// The first answer on a kept-alive socket waits as long as any other: a short wait would send the
// request a second time to a server that is merely slow. A socket the server closed or reset is
// found out by the read, which retries on a new connection.
void set_first_answer_timeout(net_connection *c) {
    set_connection_timeout(c);
}

void kill_timeout_timer(net_connection *c) {
    if (c->timeout_timer) {
        cancel_timer(c->timeout_timer);
        c->timeout_timer = nullptr;
    }
    c->timeout_stage = 0;
}

// Ends the TLS state and the socket before parking, which by itself leaves the main socket open.
void close_connection_io(net_connection *c) {
    tls_release(&c->tls);
    close_handle(&c->socket);
    park_connection(c);
}

// The counterpart of launch_connection: drops the handlers, lookup, buffers, protocol state and
// timer, and gives back the slot. The connection stays queued with its state unchanged.
void park_connection(net_connection *c) {
    if (!c->running) internal_error("connection already suspended");
    if (c->socket != -1) set_handlers(c->socket, nullptr, nullptr, nullptr);
    c->read_paused = 0;
    c->resume_reading = nullptr;
    close_handle(&c->data_socket);
    if (c->pending_lookup) cancel_host_lookup(&c->pending_lookup);
    free_socket_buffer(c);
    if (c->attempt) {
        free_connect_attempt(c->attempt);
        c->attempt = nullptr;
    }
    if (c->protocol_state) {
        // Protocol state with parts of its own brings its own release function; a plain block goes
        // to mem_free.
        if (c->free_protocol_state)
            c->free_protocol_state(c->protocol_state);
        else
            mem_free(c->protocol_state);
        c->protocol_state = nullptr;
        c->free_protocol_state = nullptr;
    }
    kill_timeout_timer(c);
    c->running = 0;
    if (active_connections <= 0) internal_error("active connections underflow");
    active_connections--;
    char *host = url_host_copy(c->key);
    host_usage *u = host ? find_usage(host) : nullptr;
    if (host) mem_free(host);
    if (!u) internal_error("suspending connection that is not on the list (state %d)", c->state);
    // The entry goes with its last connection, so find_usage gives null for a host that has
    // nothing running.
    if (--u->count == 0) {
        u->prev->next = u->next;
        u->next->prev = u->prev;
        mem_free(u->host);
        mem_free(u);
    }
}

// Starts waiting connections by priority, then clears out background work. Each start or stop may
// change the queue through callbacks, so the whole check begins again instead of following an old
// link.
void run_queue_check(void *) {
restart:
    sweep_idle_sockets();
    for (int p = 0; p < priority_count; p++)
        for (int pass = 0; pass < 2; pass++)
            for (net_connection *c = queue.next; c != queue_end(); c = c->next) {
                if (connection_priority(c) != p || !is_waiting(c)) continue;
                // Within one priority, the first pass takes only connections that can reuse an
                // idle socket; the second takes the rest.
                if (pass == 0 && !find_idle_socket(c)) continue;
                if (try_start_connection(c)) goto restart;
            }
    // Background work: waiting connections are dropped, large running ones stopped.
    for (net_connection *c = queue.prev; c != queue_end();) {
        // Walked from the tail, so the first connection more urgent than background ends the walk.
        // Small running background connections are left to finish.
        if (connection_priority(c) < priority_background) break;
        if (is_waiting(c) || (c->running && large_background(c))) {
            post_connection_state(c, state_interrupted);
            end_connection(c);
            goto restart;
        }
        c = c->prev;
    }
}

namespace {

// A connection whose reading was paused goes on when the consumer has made room.
void resume_reading_with_room(net_connection *c) {
    // Without room the connection stays paused, and a later release or detach call tries again.
    int allowance = read_allowance(c);
    if (allowance <= 0) return;
    c->read_paused = 0;
    // Pausing removed the receive time-out, so it has to be started again with the reading.
    set_connection_timeout(c);
    if (c->resume_reading)
        c->resume_reading(c, allowance);
    else
        resume_socket_read(c, allowance);
}

} // namespace

// Hands the watch from one status to another, or drops it when new_status is null. The old status
// gets no callback.
void move_status_watch(load_status *old_status, load_status *new_status, int new_priority) {
    // The connection has already ended, so its pointer is not followed: the result is copied from
    // the old status and the new one is called at once, with the object locked meanwhile.
    if (old_status->state < 0) {
        if (new_status) {
            cached_object *object = old_status->cache_entry;
            new_status->cache_entry = object;
            new_status->state = old_status->state;
            new_status->previous_error = old_status->previous_error;
            new_status->connection = old_status->connection;
            new_status->next = new_status->prev = new_status;
            if (object) object->lock_count++;
            if (new_status->end_callback) new_status->end_callback(new_status, new_status->callback_data);
            if (object) object->lock_count--;
        }
        return;
    }
    net_connection *c = old_status->connection;
    // The question the hold waited for has been answered.
    if (c->reading_held) release_status_reading(old_status);
    if (c->owners[old_status->priority] <= 0) internal_error("priority counter underflow");
    c->owners[old_status->priority]--;
    // Counted even without a new watcher, so the connection keeps an owner and can go on unwatched
    // at new_priority.
    c->owners[new_priority]++;
    unlink_watcher(old_status);
    old_status->state = state_interrupted;
    if (!new_status) {
        // No later fetch can join a detached connection, so without a watcher its data would reach
        // nobody.
        if (c->detach_state) {
            post_connection_state(c, state_interrupted);
            end_connection(c);
            return;
        }
    } else {
        link_watcher(c, new_status);
        new_status->progress = &c->progress;
        new_status->state = c->state;
        new_status->previous_error = c->previous_error;
        new_status->priority = new_priority;
        new_status->connection = c;
        new_status->cache_entry = c->object;
    }
    // The move may have made the connection more or less urgent, and the queue check relies on a
    // sorted queue.
    resort_queue();
    schedule_queue_check();
}

// Takes the object out of the cache and drops its bytes before offset, for a consumer that reads a
// long transfer in order. It does nothing when the object is locked, unless forced, or when others
// still need the whole.
void detach_connection(load_status *status, std::int64_t offset, int restart_wanted, int force) {
    if (status->state < 0) return;
    net_connection *c = status->connection;
    if (restart_wanted && c->no_compress) return;
    cached_object *object = c->object;
    if (!object || (!force && object->lock_count)) return;
    bool restartable = false;
    // Skipping ahead pays only when the wanted offset lies beyond what has arrived, say 3000
    // received and 100000 wanted. For http the server must have announced Accept-Ranges, unless no
    // head has come yet.
    if (c->start_offset < offset) {
        const char *k = c->key;
        if (starts_with_nocase(k, "http:") || starts_with_nocase(k, "https:") ||
            starts_with_nocase(k, "proxy:"))
            restartable = !object->head || head_has_field(object->head, "Accept-Ranges");
        else if (starts_with_nocase(k, "ftp:"))
            restartable = true;
    }
    if (restart_wanted) restartable = true;
    if (c->detach_state == 0) {
        // Without a known length, the offset reached stands in for the size. Objects below a
        // quarter of the memory cache stay cached unless a restart or force asks otherwise.
        long long size = c->expected_length >= 0 ? c->expected_length : c->start_offset;
        if (size < static_cast<long long>(memory_cache_size) / 4 && !restartable && !force) return;
        int owners = 0;
        // Background owners do not count. More than one other owner means that somebody else uses
        // the data, so the object stays whole.
        for (int p = 0; p < priority_background; p++) owners += c->owners[p];
        if (owners == 0) internal_error("detaching free connection");
        if (owners > 1) return;
        shrink_caches(shrink_trim, 0);
        unname_cached_object(object);
        c->detach_state = 1;
    }
    drop_object_head_bytes(object, offset);
    // Only ever grows, so a call with a smaller offset does not make released bytes count as
    // waiting again.
    if (offset > c->released_offset) c->released_offset = offset;
    if (c->running) {
        // The next read takes no more than may wait for the consumer; a paused one goes on once
        // the consumer has made room.
        if (!c->read_paused) {
            int allowance = read_allowance(c);
            limit_socket_read(c, allowance > 0 ? allowance : 1);
        } else {
            resume_reading_with_room(c);
        }
    }
    // Restarting a connection whose request may not be repeated would send it again.
    if (c->detach_state < 2 && restartable && !c->unrepeatable_sent) {
        c->no_compress = 1;
        if (c->running) {
            close_connection_io(c);
            c->start_offset = offset;
            launch_connection(c);
        }
        c->detach_state = 2;
    }
}

// How many bytes may be read now; zero or less means no room. With a backlog bound of 60000,
// 100000 received and 50000 released, 50000 wait and 10000 more may come. Until something is
// released, only a hold sets a limit.
int read_allowance(const net_connection *c) {
    std::int64_t waiting = c->start_offset - c->released_offset;
    std::int64_t allowance = c->released_offset ? consumer_backlog_bound - waiting : INT_MAX;
    if (c->reading_held && held_reading_bound() - waiting < allowance)
        allowance = held_reading_bound() - waiting;
    return allowance < INT_MIN ? INT_MIN : static_cast<int>(allowance);
}

// Never below the backlog bound, so a hold changes the allowance only while released_offset is 0.
int held_reading_bound() {
    return memory_cache_size > consumer_backlog_bound ? memory_cache_size : consumer_backlog_bound;
}

// The hold is a flag on the connection, not a count for each watcher, so a single release ends it
// for all of them.
void hold_status_reading(load_status *status) {
    if (status->state < 0) return;
    status->connection->reading_held = 1;
}

void release_status_reading(load_status *status) {
    if (status->state < 0) return;
    net_connection *c = status->connection;
    c->reading_held = 0;
    if (c->running && c->read_paused) resume_reading_with_room(c);
}

void pause_connection_reading(net_connection *c) {
    c->read_paused = 1;
    // The server waits for us, not the other way round: no receive time-out while paused.
    kill_timeout_timer(c);
    pause_socket_read(c);
}

int stop_background_connections() {
    int stopped = 0;
    for (;;) {
        // Searched from the head each time, since the callbacks run by end_connection may have
        // changed the queue.
        net_connection *c = queue.next;
        while (c != queue_end() && connection_priority(c) != priority_background) c = c->next;
        if (c == queue_end()) break;
        post_connection_state(c, state_interrupted);
        end_connection(c);
        stopped = 1;
    }
    if (close_all_idle_sockets()) stopped = 1;
    return stopped;
}

void stop_all_connections() {
    // Takes the head until the queue is empty, so fetches started by the callbacks are ended as
    // well.
    while (queue.next != queue_end()) {
        net_connection *c = queue.next;
        post_connection_state(c, state_interrupted);
        end_connection(c);
    }
    close_all_idle_sockets();
}

int object_held_by_connection(const cached_object *object) {
    if (object_hold_hook) return object_hold_hook(object);
    for (net_connection *c = queue.next; c != queue_end(); c = c->next)
        if (c->object == object) return 1;
    return 0;
}

void set_object_hold_hook_for_tests(int (*hook)(const cached_object *object)) {
    object_hold_hook = hook;
}

// Adds up chunks from offset 0 to the first gap: 1000 bytes at 0, 500 at 1000 and a chunk at 2000
// give 1500. An object whose first chunk starts later gives 0.
std::int64_t contiguous_prefix_length(const cached_object *object) {
    std::int64_t length = 0;
    for (cache_chunk *k = object->chunks.next; k != const_cast<chunk_list &>(object->chunks).end();
         k = k->next) {
        if (k->offset != length) break;
        length += k->used;
    }
    return length;
}

unsigned long connect_info(int request) {
    unsigned long n = 0;
    switch (request) {
    case 2:
        for (net_connection *c = queue.next; c != queue_end(); c = c->next) n++;
        return n;
    case 6:
        for (net_connection *c = queue.next; c != queue_end(); c = c->next)
            n += c->state == state_transferring;
        return n;
    case 7:
        for (net_connection *c = queue.next; c != queue_end(); c = c->next)
            n += c->state >= 1 && c->state <= 9;
        return n;
    case 8:
        return static_cast<unsigned long>(idle_socket_count());
    default:
        internal_error("connect_info: bad request");
    }
}

} // namespace norvo
