// Shared pieces of the network tests.
#include "net_fixture.h"

#include <cstring>
#include <poll.h>

#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "net/cache.h"

namespace norvo::test {

// Runs the network scheduler inside a test, with time and the event loop moved by hand. SetUp()
// installs the fake clock, the option values and the handler for http; each http launch then
// enters scripted_handler(), which logs it and may post a state. A test moves on through
// advance_clock() or pump_once(), which run timers, deferred calls and, in pump_once(), descriptor
// handlers, checking the scheduler's counts and order as they go. The clock, launch log and script
// are globals, so SetUp() resets them for each test.
std::uint64_t fake_now = 1000000;
std::vector<launch_record> launches;
script handler_script = script::post_getting_headers;

std::uint64_t fake_clock() {
    return fake_now;
}

void advance_clock(std::uint64_t ms) {
    // One millisecond at a time, as a loop that wakes for every timer would see it.
    for (std::uint64_t i = 0; i < ms; i++) {
        fake_now++;
        // Timers go before deferred calls, so a call deferred by a timer still runs within the
        // same millisecond.
        run_due_timers();
        run_deferred_calls();
        expect_scheduler_invariants();
    }
}

void pump_once(int timeout_ms) {
    run_deferred_calls();
    run_due_timers();
    // The second pass finishes what the timers deferred, so the descriptors gathered below reflect
    // it.
    run_deferred_calls();
    expect_scheduler_invariants();
    std::vector<pollfd> fds;
    for (int fd = 0; fd < descriptor_limit; fd++) {
        short events = 0;
        if (get_handler(fd, 0)) events |= POLLIN;
        if (get_handler(fd, 1)) events |= POLLOUT;
        if (events) fds.push_back({fd, events, 0});
    }
    if (fds.empty()) return;
    if (poll(fds.data(), fds.size(), timeout_ms) <= 0) return;
    for (const pollfd &p : fds) {
        // A handler may remove or replace another's: look each up again before calling it.
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            event_function f = get_handler(p.fd, 0);
            if (f) {
                f(get_handler_data(p.fd));
                run_deferred_calls();
                expect_scheduler_invariants();
            }
        }
        // poll() reports POLLHUP and POLLERR unasked. They count for both directions, so a
        // connection waiting only to write still learns of its failure.
        if (p.revents & (POLLOUT | POLLHUP | POLLERR)) {
            event_function f = get_handler(p.fd, 1);
            if (f) {
                f(get_handler_data(p.fd));
                run_deferred_calls();
                expect_scheduler_invariants();
            }
        }
    }
}

namespace {

void record_state(load_status *s, void *data) {
    auto *w = static_cast<watcher *>(data);
    w->states.push_back(s->state);
    w->calls++;
    // The action comes last: it may end the connection or reset the watcher, and the state is
    // already recorded.
    if (w->action) w->action(w);
}

} // namespace

void release_cached_objects(const std::vector<std::string> &urls) {
    for (const std::string &u : urls) {
        cached_object *o = nullptr;
        // Zero means found; a URL that is not in the cache is skipped.
        if (!find_cached_object(u.c_str(), &o)) {
            o->lock_count--;
            if (!o->lock_count) delete_cached_object(o);
        }
    }
}

void watch(watcher *w) {
    // Only the status and the records are reset; a set action survives.
    w->status = load_status{};
    w->status.end_callback = record_state;
    w->status.callback_data = w;
    w->states.clear();
    w->calls = 0;
}

void scripted_handler(net_connection *c) {
    // The key is copied into the record and stays readable after the connection is gone; the
    // pointer does not, so compare the id.
    launches.push_back({c, c->id, c->key});
    if (handler_script == script::post_getting_headers) post_connection_state(c, 8);
}

net_connection *find_connection(const std::string &key) {
    for (net_connection *c = first_queued_connection(); c != queue_end(); c = c->next)
        if (key == c->key) return c;
    return nullptr;
}

int running_count() {
    int n = 0;
    // Adding the flag counts connections only while running is 0 or 1.
    for (net_connection *c = first_queued_connection(); c != queue_end(); c = c->next) n += c->running;
    return n;
}

void expect_scheduler_invariants() {
    EXPECT_EQ(active_connection_count(), running_count());
    EXPECT_EQ(host_usage_total(), running_count());
    // Equal priorities may follow each other: 0, 2, 2 passes and 2, 0 fails. Starting from 0 also
    // rejects a negative priority.
    int previous = 0;
    for (net_connection *c = first_queued_connection(); c != queue_end(); c = c->next) {
        int p = connection_priority(c);
        EXPECT_LE(previous, p) << "queue out of order at " << c->key;
        previous = p;
        if (c->running) {
            char *host = url_host_copy(c->key);
            int same = 0;
            for (net_connection *x = first_queued_connection(); x != queue_end(); x = x->next) {
                char *h = url_host_copy(x->key);
                same += x->running && !std::strcmp(h, host);
                mem_free(h);
            }
            EXPECT_EQ(host_usage_count(host), same) << host;
            mem_free(host);
        }
    }
}

void NetTest::SetUp() {
    fake_now = 1000000;
    set_interval_clock_hook(fake_clock);
    reset_event_loop_for_tests();
    max_connections = 3;
    max_connections_to_host = 2;
    retries = 3;
    receive_timeout = 120;
    unrestartable_receive_timeout = 600;
    timeout_when_trying_multiple_addresses = 3;
    memory_cache_size = 4194304;
    socks_proxy[0] = 0;
    append_text_to_dns_lookups[0] = 0;
    bind_address[0] = 0;
    only_proxies = 0;
    launches.clear();
    handler_script = script::post_getting_headers;
    set_connect_handler_override("http", scripted_handler);
    for (watcher &w : watchers) watch(&w);
}

void NetTest::TearDown() {
    // Stopping the connections can still call the watchers, and an action left in place could act
    // on them during the teardown.
    for (watcher &w : watchers) w.action = nullptr;
    stop_all_connections();
    run_deferred_calls();
    EXPECT_EQ(first_queued_connection(), queue_end());
    EXPECT_EQ(active_connection_count(), 0);
    set_connect_handler_override("http", nullptr);
    set_host_lookup_hook(nullptr);
    reset_event_loop_for_tests();
    set_interval_clock_hook(nullptr);
}

} // namespace norvo::test
