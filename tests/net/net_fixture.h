// Shared pieces of the network tests: a settable interval clock, a loop driver that serves the
// registered descriptors with poll(), watchers that record every state they are told, a scripted
// connect handler, and the scheduler's invariants checked after every step.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/scheduler.h"

namespace norvo::test {

extern std::uint64_t fake_now;
std::uint64_t fake_clock();
// Moves the fake clock on and runs the timers that are due.
void advance_clock(std::uint64_t ms);

// One round of the loop without waiting longer than timeout_ms for descriptors: deferred calls,
// due timers, ready handlers (read before write), deferred calls after each.
void pump_once(int timeout_ms);
// Rounds until the condition holds or the real-time limit passes; false on the limit.
template <typename F>
bool pump_until(F condition, int limit_ms = 3000);

struct watcher {
    load_status status{};
    std::vector<int> states; // every state its callback saw
    int calls = 0;
    // Called from the callback, to act on the connection (end it, move watchers, ...).
    void (*action)(watcher *self) = nullptr;
};
void watch(watcher *w);

// The scripted connect handler: records each launch and does what the current script says.
struct launch_record {
    net_connection *connection;
    std::uint64_t id;
    std::string key;
};
extern std::vector<launch_record> launches;
enum class script { stay_waiting_for_network, post_getting_headers };
extern script handler_script;
void scripted_handler(net_connection *c);

// The connection with this key, or null.
net_connection *find_connection(const std::string &key);
int running_count();

// Checks that the active count equals the running connections, that the per-host usage counts are
// the running connections of each host, and that the queue is sorted by priority.
void expect_scheduler_invariants();

// Drops the tests' lock on each cached object named in urls and deletes the ones no longer locked.
void release_cached_objects(const std::vector<std::string> &urls);

// Base fixture: fake clock, fresh loop, built-in option values, the scripted handler for http.
class NetTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    watcher watchers[16];
};

template <typename F>
bool pump_until(F condition, int limit_ms) {
    for (int waited = 0; waited < limit_ms; waited += 10) {
        if (condition()) return true;
        pump_once(10);
    }
    return condition();
}

} // namespace norvo::test
