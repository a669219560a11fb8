// The connection scheduler: requests for URLs become fetches (net_connection) in a queue sorted by
// priority; a deferred queue check starts them within the total and per-host limits, preempts less
// urgent work, retries, times out, and reports every state to the watchers (load_status).
#pragma once

#include <cstdint>

#include "core/event_loop.h"
#include "net/cache.h"
#include "net/connect.h"
#include "net/keepalive.h"
#include "net/states.h"
#include "net/url.h"

namespace norvo {

struct cached_object;
struct tls_link;
struct net_connection;

struct load_status;
using status_callback = void (*)(load_status *status, void *data);

// The watcher record that every requester embeds and owns.
struct load_status {
    load_status *next;
    load_status *prev;
    net_connection *connection;
    cached_object *cache_entry;
    int state;
    int previous_error;
    int priority;
    status_callback end_callback;
    void *callback_data;
    transfer_progress *progress;
};

constexpr int priority_count = 6;
constexpr int priority_background = 5;

struct watcher_list_head {
    load_status *next;
    load_status *prev;
};

// Marker in tls: TLS is wanted but no link exists yet.
inline tls_link *const tls_wanted = reinterpret_cast<tls_link *>(1);

// Members start empty, so that a record made by the checked allocator (all bytes 0) and one made
// with designated initialisers agree.
struct net_connection {
    net_connection *next{};
    net_connection *prev{};
    std::uint64_t id{};
    char *key{};     // owned connection key
    char *referer{}; // owned or null
    int running{};
    int state{};
    int previous_error{};
    std::int64_t start_offset{};
    int owners[priority_count]{};
    int cache_mode{};
    int socket{};
    int data_socket{};
    dns_query *pending_lookup{};
    int tries{};
    int idle_reuse{};
    std::uint64_t network_stamp{};
    watcher_list_head watchers{};
    void *protocol_state{}; // owned by the protocol
    void (*free_protocol_state)(void *state){};
    void *socket_buffer{}; // owned socket_outbuf or socket_inbuf
    int socket_buffer_is_input{};
    connect_attempt *attempt{}; // owned while connecting
    cached_object *object{};
    std::int64_t received_bytes{};
    std::int64_t expected_length{};
    int unrestartable{};
    int no_compress{};
    transfer_progress progress{};
    timer_handle progress_timer{};
    timer_handle timeout_timer{};
    int timeout_stage{}; // 1 while the first half of a two-stage time-out runs
    std::uint64_t timeout_half_ms{};
    int detach_state{};
    char *socks_proxy{}; // owned 1024-byte copy of the setting made at each start; empty when none
    char dns_suffix[1024]{};
    socket_setup_state setup{};
    // Where attaching the response's object finds the address in use: the set-up state's list and
    // index once the connection has a connected socket, else null.
    address_list *addresses{};
    int address_index{};
    tls_link *tls{};     // owned link, tls_wanted or null
    int tls_no_reuse{};  // a handshake failed: no cached session is offered any more
    int tls_downgrade{}; // 0 to 3
    // Set once bytes of a request that may not be repeated (one with POST data) went out: such a
    // connection is never preempted or retried, since the server may have acted on it.
    int unrepeatable_sent{};
    // The bytes before this offset were taken by the connection's only consumer (the -source
    // writer) and dropped from the object (detach_connection): an answer that does not continue
    // exactly where the bytes stored so far end cannot be joined to what the consumer already has.
    std::int64_t released_offset{};
    // 1 while reading waits for the consumer to take what was stored (read_allowance).
    int read_paused{};
    // 1 while a question about the object waits for the user: reading stops at held_reading_bound.
    int reading_held{};
    // Set by a protocol that reads on a socket other than its installed input buffer's (FTP data):
    // called instead of resume_socket_read when the consumer has made room. Cleared when parked.
    void (*resume_reading)(net_connection *connection, int burst){};
};

// What may wait for a consumer that takes the bytes as they come before reading stops.
constexpr int consumer_backlog_bound = 1 << 20;

void fetch_url(const char *url, const char *referer, load_status *status, int priority, int cache_mode,
               int no_compress, int allow_bits, std::int64_t start_offset);
void post_connection_state(net_connection *connection, int state);
void end_connection(net_connection *connection);
void requeue_connection(net_connection *connection);
void move_status_watch(load_status *old_status, load_status *new_status, int new_priority);
void detach_connection(load_status *status, std::int64_t offset, int restart_wanted, int force);
// How many more bytes the connection may read before its consumer has taken what was stored: the
// backlog bound less the bytes stored but not yet released; INT_MAX for a connection without such a
// consumer. 0 or less: the protocol pauses reading and detach_connection resumes it.
int read_allowance(const net_connection *connection);
// While a question about what to do with the object waits, the fetch goes on into the cache only up
// to this many bytes, then reading pauses until the question is answered: nothing is lost, and an
// unanswered question does not let memory grow without bound. Moving the watch (to a download, or
// to the background) ends the hold too.
int held_reading_bound();
void hold_status_reading(load_status *status);
void release_status_reading(load_status *status);
void pause_connection_reading(net_connection *connection);
void set_connection_timeout(net_connection *connection);
void set_first_answer_timeout(net_connection *connection);
void kill_timeout_timer(net_connection *connection);
int may_retry_connection(net_connection *connection);
int is_final_try(net_connection *connection);
void close_connection_io(net_connection *connection);
void park_connection(net_connection *connection);
void stop_all_connections();
// 1 when it stopped a background connection or closed a kept-alive socket, else 0.
int stop_background_connections();
int object_held_by_connection(const cached_object *object);
// Test seam of the memory cache's tests: answers object_held_by_connection instead of the queue.
void set_object_hold_hook_for_tests(int (*hook)(const cached_object *object));
// The bytes of the object that follow one another from offset 0 without a gap.
std::int64_t contiguous_prefix_length(const cached_object *object);
unsigned long connect_info(int request);
void run_queue_check(void *data);
void schedule_queue_check();
int connection_priority(net_connection *connection);
// 1 when the connection is still queued under the same id (a callback may have ended it).
int connection_exists(net_connection *connection, std::uint64_t id);
void free_net_connection(net_connection *connection);
// Tells every watcher, in list order, of a progress state (each gets the object and its callback).
// A callback may end the connection or take watchers off it; the walk stops when either happens to
// the connection or to the next watcher.
void notify_connection_watchers(net_connection *connection);

extern std::uint64_t network_settings_stamp;
void advance_network_stamp();

// Queue access for the memory cache's statistics and for tests.
net_connection *first_queued_connection();
net_connection *queue_end();
int active_connection_count();
// The running connections counted on the host, or -1 when the host has no usage record.
int host_usage_count(const char *host);
// The sum of every host's count.
int host_usage_total();

// The connect handler for a connection key: the protocol table's, or a test override.
connect_handler connection_connect_handler(const char *key);

// Test seam: the connect handler to use for URLs of the scheme instead of the protocol table's;
// null removes the override.
void set_connect_handler_override(const char *scheme, connect_handler handler);

} // namespace norvo
