// The scheduler without a network: a scripted connect handler stands in for the protocols, the
// fake interval clock drives the time-outs, and the invariants are checked after every step.
#include <gtest/gtest.h>

#include <string>

#include "core/event_loop.h"
#include "core/options.h"
#include "net/block_list.h"
#include "net/cache.h"
#include "net/scheduler.h"
#include "net_fixture.h"

namespace norvo::test {
namespace {

// The helpers act out a connection's life from both sides. fetch asks for a URL on behalf of a
// watcher, while finish and fail_and_requeue play the protocol by posting a state and then ending
// the connection or handing it back. Each of them closes with step, because the queue check is a
// deferred call: until it has run, a new request has not been started and a freed slot has not
// been refilled.
class SchedulerTest : public NetTest {
  protected:
    // Fetches url for watcher i and runs the queue check.
    void fetch(int i, const std::string &url, int priority, int start_offset = 0) {
        // The seventh argument is the allow value that RefusedUrlsNeverReachTheQueue varies; 3
        // keeps access refusals out of the other cases. The sixth is the no-compress flag, 0 here
        // so that requests for one URL can share a connection.
        fetch_url(url.c_str(), nullptr, &watchers[i].status, priority, 0, 0, 3, start_offset);
        step();
    }
    // Deferred calls come first, since the invariants are meant to hold once the queue has
    // settled, not between a request and its queue check.
    void step() {
        run_deferred_calls();
        expect_scheduler_invariants();
    }
    // The connection posts a result and ends.
    void finish(const std::string &key, int state) {
        net_connection *c = find_connection(key);
        // A fatal assertion leaves this helper only. The calling test runs on, so a wrong key
        // shows up here first and then again in the expectations after the call.
        ASSERT_NE(c, nullptr) << key;
        post_connection_state(c, state);
        end_connection(c);
        step();
    }
    // Differs from finish in the last act: the connection goes back to the scheduler, which
    // decides from the tries made and the retries option whether to launch it again or to end it
    // with the posted state.
    void fail_and_requeue(const std::string &key, int state) {
        net_connection *c = find_connection(key);
        ASSERT_NE(c, nullptr) << key;
        post_connection_state(c, state);
        requeue_connection(c);
        step();
    }
};

// The rows reach the two limits separately. Five hosts under a total of 3 give 3 running; three
// URLs of one host under a host limit of 2 give 2, although the total would allow a third; two
// hosts with a limit of 1 each give 2 out of a possible 5.
TEST_F(SchedulerTest, TotalAndPerHostLimits) {
    const struct {
        int max_total, max_host;
        std::vector<std::string> urls;
        int running;
    } cases[] = {
        {3, 2, {"http://a/1", "http://b/1", "http://c/1", "http://d/1", "http://e/1"}, 3},
        {3, 2, {"http://a/1", "http://a/2", "http://a/3"}, 2},
        {5, 1, {"http://a/1", "http://a/2", "http://b/1", "http://b/2"}, 2},
        {1, 2, {"http://a/1", "http://b/1"}, 1},
    };
    for (const auto &t : cases) {
        max_connections = t.max_total;
        max_connections_to_host = t.max_host;
        // The row's index is also the watcher's index, so a row may not hold more URLs than the
        // fixture has watchers.
        for (std::size_t i = 0; i < t.urls.size(); i++) fetch(static_cast<int>(i), t.urls[i], 0);
        EXPECT_EQ(running_count(), t.running);
        // Ending one running connection lets the next waiting one start.
        std::size_t before = launches.size();
        finish(launches.front().key, state_ok);
        if (t.urls.size() > static_cast<std::size_t>(t.running)) {
            EXPECT_EQ(launches.size(), before + 1);
        }
        EXPECT_EQ(watchers[0].states.back(), state_ok);
        stop_all_connections();
        step();
        // launches.front() has to be the next row's own first launch, so the old list goes. watch
        // then gives each watcher an empty state history again.
        launches.clear();
        for (watcher &w : watchers) watch(&w);
    }
}

TEST_F(SchedulerTest, SameUrlSharesOneConnectionAndTellsTheNewWatcherAtOnce) {
    fetch(0, "http://a/x", 0);
    ASSERT_EQ(launches.size(), 1u);
    // State 8 is what watchers are told once the scripted handler has been launched, so in these
    // tests an 8 at the end of the history means that the request got its slot.
    EXPECT_EQ(watchers[0].states.back(), 8);
    fetch(1, "http://a/x", 0);
    EXPECT_EQ(launches.size(), 1u);
    // Exactly one entry: the joiner hears the connection's present state at once and is not first
    // told that it is waiting.
    ASSERT_EQ(watchers[1].states.size(), 1u);
    EXPECT_EQ(watchers[1].states[0], 8);
    EXPECT_EQ(watchers[1].status.connection, watchers[0].status.connection);
    finish("http://a/x", state_ok);
    EXPECT_EQ(watchers[0].states.back(), state_ok);
    EXPECT_EQ(watchers[1].states.back(), state_ok);
}

TEST_F(SchedulerTest, LargerStartOffsetDoesNotJoin) {
    fetch(0, "http://a/x", 0);
    fetch(1, "http://a/x", 0, 100);
    // connect_info(2) counts connections whether they run or wait, so 2 shows that the second
    // request got a connection of its own.
    EXPECT_EQ(connect_info(2), 2u);
    EXPECT_NE(watchers[1].status.connection, watchers[0].status.connection);
}

TEST_F(SchedulerTest, MoreUrgentJoinerMovesTheConnectionForward) {
    max_connections = 1;
    fetch(0, "http://a/run", 0);
    fetch(1, "http://b/later", 4);
    fetch(2, "http://c/x", 3);
    EXPECT_EQ(first_queued_connection()->next->key, std::string("http://c/x"));
    // Smaller numbers are more urgent. The queue was run 0, c 3, b 4; the joiner lowers b from 4
    // to 1, and b has to be moved in front of c, not just renumbered.
    fetch(3, "http://b/later", 1);
    EXPECT_EQ(first_queued_connection()->next->key, std::string("http://b/later"));
    EXPECT_EQ(connection_priority(find_connection("http://b/later")), 1);
}

// A stopped connection goes back to waiting and keeps its place as a request, unless it is
// background work (priority 5), which the same queue check then ends. Only a strictly more urgent
// request stops another: 0 against 0 changes nothing, and neither does 3 against 0, 1, 1.
TEST_F(SchedulerTest, PreemptionStopsLessUrgentWork) {
    const struct {
        const char *name;
        int running_priorities[3];
        int new_priority;
        int max_total, max_host;
        bool same_host;
        int stopped;  // index of the stopped one, -1 none
        bool dropped; // waiting background work is then dropped by the same queue check
    } cases[] = {
        {"background yields", {0, 0, 5}, 0, 3, 2, false, 2, true},
        {"least urgent from the tail", {1, 3, 4}, 0, 3, 2, false, 2, false},
        {"equal priority is kept", {0, 0, 0}, 0, 3, 2, false, -1, false},
        {"less urgent asker stops nothing", {0, 1, 1}, 3, 3, 2, false, -1, false},
        {"per-host limit stops the same host", {0, 3, 0}, 0, 9, 2, true, 1, false},
        {"per-host limit spares other hosts", {0, 5, 4}, 0, 9, 2, true, 1, true},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        max_connections = t.max_total;
        max_connections_to_host = t.max_host;
        std::string keys[3];
        for (int i = 0; i < 3; i++) {
            keys[i] = t.same_host && i < 2 ? "http://same/" + std::to_string(i)
                                           : "http://h" + std::to_string(i) + "/";
            fetch(i, keys[i], t.running_priorities[i]);
        }
        ASSERT_EQ(running_count(), 3);
        // Watcher 5 is not used by the three running requests, so its history holds the newcomer's
        // states alone.
        fetch(5, t.same_host ? "http://same/new" : "http://new/", t.new_priority);
        if (t.stopped < 0) {
            EXPECT_EQ(running_count(), 3);
            EXPECT_EQ(watchers[5].states.back(), state_waiting);
        } else {
            net_connection *stopped = find_connection(keys[t.stopped]);
            const std::vector<int> &told = watchers[t.stopped].states;
            if (t.dropped) {
                EXPECT_EQ(stopped, nullptr);
                // The last three states tell the whole story of dropped background work: launched,
                // put back to waiting, then interrupted.
                EXPECT_EQ(std::vector<int>(told.end() - 3, told.end()),
                          (std::vector<int>{8, 0, state_interrupted}));
            } else {
                ASSERT_NE(stopped, nullptr);
                EXPECT_FALSE(stopped->running);
                EXPECT_EQ(stopped->state, state_waiting);
                EXPECT_EQ(told.back(), state_waiting);
            }
            // One connection made way and one took its slot, so the running count is still 3.
            EXPECT_EQ(watchers[5].states.back(), 8);
            EXPECT_EQ(running_count(), t.dropped ? 3 : 3);
        }
        stop_all_connections();
        step();
        launches.clear();
        for (watcher &w : watchers) watch(&w);
    }
}

TEST_F(SchedulerTest, PostThatWasSentIsNeverPreempted) {
    max_connections = 1;
    // What follows the \x01 is the post data: content type, line break, body. The literal is split
    // because a hex escape takes in every hex digit after it, and the "a" of "application" would
    // become part of the character.
    fetch(0, std::string("http://a/form\x01") + "application/x-www-form-urlencoded\n6b3d76", 5);
    net_connection *post = watchers[0].status.connection;
    // No protocol runs here, so the flag for a request already sent is set by hand. It outweighs
    // both reasons to stop the post: its priority of 5 against 0, and the single slot.
    post->unrepeatable_sent = 1;
    fetch(1, "http://b/", 0);
    EXPECT_TRUE(post->running);
    EXPECT_EQ(watchers[1].states.back(), state_waiting);
    finish(post->key, state_ok);
    EXPECT_EQ(watchers[1].states.back(), 8);
}

// The option counts attempts, the first included. With 3, the second failure still leads to a
// third launch, while the third failure is final; with 1, the first failure already is.
TEST_F(SchedulerTest, RetriesFollowTheRetriesOption) {
    const struct {
        int retries;
        int failures;
        int launches; // launches made, the first included
        int final_state;
    } cases[] = {
        {1, 1, 1, state_socket_read_error},
        {3, 3, 3, state_socket_read_error},
        {3, 2, 3, 8},
        {0, 20, 21, 8}, // 0: practically unlimited
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.retries);
        retries = t.retries;
        fetch(0, "http://a/", 0);
        // The connection disappears with its last permitted failure; looking for it first keeps
        // the helper from asserting on a key that is gone.
        for (int i = 0; i < t.failures && find_connection("http://a/"); i++)
            fail_and_requeue("http://a/", state_socket_read_error);
        EXPECT_EQ(static_cast<int>(launches.size()), t.launches);
        EXPECT_EQ(watchers[0].states.back(), t.final_state);
        if (t.final_state == 8) {
            // While the retry runs, the state is the new attempt's, and the failure that caused it
            // stays readable in previous_error.
            EXPECT_EQ(watchers[0].status.previous_error, state_socket_read_error);
        }
        stop_all_connections();
        step();
        launches.clear();
        watch(&watchers[0]);
    }
}

// With retries at 3, another try is allowed while tries + 1 is below 3, so 1 passes and 2 does
// not. The final-try answer turns to 1 one step earlier, at tries 1, where both answers are 1.
// With retries at 0, a further try is allowed up to tries 998, while the final-try answer is 1
// from 9 on.
TEST_F(SchedulerTest, FinalTryBoundaries) {
    // The connection is not in the queue: the two functions are asked about a zeroed one in which
    // only tries changes from row to row.
    net_connection c{};
    const struct {
        int retries, tries, may_retry, final_try;
    } cases[] = {
        {3, 0, 1, 0}, {3, 1, 1, 1}, {3, 2, 0, 1}, {1, 0, 0, 1},   {1, -1, 1, 1},
        {0, 8, 1, 0}, {0, 9, 1, 1}, {0, 7, 1, 0}, {0, 998, 1, 1}, {0, 999, 0, 1},
    };
    for (const auto &t : cases) {
        retries = t.retries;
        c.tries = t.tries;
        EXPECT_EQ(may_retry_connection(&c), t.may_retry) << t.retries << " " << t.tries;
        EXPECT_EQ(is_final_try(&c), t.final_try) << t.retries << " " << t.tries;
    }
}

TEST_F(SchedulerTest, SentPostIsNotRetried) {
    retries = 3;
    std::string url = std::string("http://a/form\x01") + "text/plain\n41";
    fetch(0, url, 0);
    // With retries at 3, this first failure would normally lead to a second launch. The flag turns
    // the requeue into an end, since sending the post again could carry it out twice, and the read
    // error becomes the final state.
    watchers[0].status.connection->unrepeatable_sent = 1;
    fail_and_requeue(url, state_socket_read_error);
    EXPECT_EQ(launches.size(), 1u);
    EXPECT_EQ(find_connection(url), nullptr);
    EXPECT_EQ(watchers[0].states.back(), state_socket_read_error);
}

TEST_F(SchedulerTest, ReceiveTimeoutFiresAfterBothHalves) {
    receive_timeout = 2;
    fetch(0, "http://a/", 0);
    run_due_timers();
    set_connection_timeout(find_connection("http://a/"));
    // The option is in seconds and the clock in milliseconds: nothing has happened at 1999, and at
    // 2001 the time-out has posted its error and the request is launched again.
    advance_clock(1000);
    advance_clock(999);
    EXPECT_EQ(launches.size(), 1u);
    advance_clock(2);
    step();
    EXPECT_EQ(launches.size(), 2u);
    EXPECT_EQ(watchers[0].status.previous_error, state_receive_timeout);
}

TEST_F(SchedulerTest, RearmingPushesTheTimeoutOut) {
    receive_timeout = 2;
    fetch(0, "http://a/", 0);
    run_due_timers();
    net_connection *c = find_connection("http://a/");
    set_connection_timeout(c);
    advance_clock(1500);
    // Arming again replaces the old deadline of 2000 with 1500 + 2000 = 3500. The clock then
    // stands at 3499 without a launch, and at 3501 the second launch is there.
    set_connection_timeout(c);
    advance_clock(1999);
    EXPECT_EQ(launches.size(), 1u);
    advance_clock(2);
    EXPECT_EQ(launches.size(), 2u);
    kill_timeout_timer(find_connection("http://a/"));
}

TEST_F(SchedulerTest, FirstAnswerOnReusedSocketWaitsTheReceiveTimeout) {
    // A slow server on a kept-alive socket must not get the request twice.
    receive_timeout = 100;
    timeout_when_trying_multiple_addresses = 3;
    fetch(0, "http://a/", 0);
    run_due_timers();
    net_connection *c = find_connection("http://a/");
    // Marks the socket as taken over from an earlier request. The first answer then gets the full
    // 100 s of receive_timeout; with the 3 s meant for trying several addresses, a second launch
    // would show long before 99999 ms.
    c->idle_reuse = 1;
    set_first_answer_timeout(c);
    advance_clock(99999);
    EXPECT_EQ(launches.size(), 1u);
    advance_clock(2);
    EXPECT_EQ(launches.size(), 2u);
}

TEST_F(SchedulerTest, ReleasedRequestBecomesBackgroundWorkAndWaitingBackgroundIsDropped) {
    max_connections = 1;
    fetch(0, "http://a/", 0);
    fetch(1, "http://b/", 0);
    EXPECT_EQ(watchers[1].states.back(), state_waiting);
    // A null target means that nobody watches any more: the old status is told interrupted at
    // once, before any queue check, and the request stays behind with background priority.
    move_status_watch(&watchers[1].status, nullptr, priority_background);
    EXPECT_EQ(watchers[1].status.state, state_interrupted);
    step();
    // Waiting background work is ended at the queue check; the running one goes on.
    EXPECT_EQ(find_connection("http://b/"), nullptr);
    // The same release on the running connection has another outcome: it already holds its slot,
    // so the queue check leaves it alone.
    move_status_watch(&watchers[0].status, nullptr, priority_background);
    step();
    EXPECT_NE(find_connection("http://a/"), nullptr);
}

TEST_F(SchedulerTest, LargeBackgroundTransferIsStoppedSmallOneGoesOn) {
    // The limit is a quarter of the memory cache: 4194304 / 4 = 1048576. An expected length of
    // exactly that goes on, and one byte more is stopped.
    memory_cache_size = 4194304;
    const struct {
        int expected;
        bool stopped;
    } cases[] = {
        {10 * 1024 * 1024, true}, {100 * 1024, false}, {4194304 / 4, false}, {4194304 / 4 + 1, true}};
    for (const auto &t : cases) {
        fetch(0, "http://a/", 0);
        net_connection *c = find_connection("http://a/");
        c->expected_length = t.expected;
        post_connection_state(c, state_transferring);
        move_status_watch(&watchers[0].status, nullptr, priority_background);
        step();
        EXPECT_EQ(find_connection("http://a/") == nullptr, t.stopped) << t.expected;
        // A transfer that was allowed to go on is still there, and the next row's fetch would join
        // it instead of starting with a fresh expected length.
        stop_all_connections();
        step();
        watch(&watchers[0]);
    }
}

TEST_F(SchedulerTest, MovingAWatcherCarriesTheConnection) {
    fetch(0, "http://a/", 3);
    std::vector<int> before = watchers[0].states;
    // The move also replaces the priority: the connection was asked for at 3, and with its watcher
    // now at 0 it counts as 0.
    move_status_watch(&watchers[0].status, &watchers[1].status, 0);
    step();
    EXPECT_EQ(watchers[1].status.connection, find_connection("http://a/"));
    EXPECT_EQ(watchers[1].status.state, 8);
    EXPECT_EQ(connection_priority(find_connection("http://a/")), 0);
    finish("http://a/", state_ok);
    EXPECT_EQ(watchers[1].states.back(), state_ok);
    EXPECT_EQ(watchers[0].states, before); // nothing after it moved off
    // A watcher with a final state hands it over without touching the (gone) connection.
    move_status_watch(&watchers[1].status, &watchers[2].status, 0);
    EXPECT_EQ(watchers[2].states.back(), state_ok);
}

// The callback clears itself before posting, because the post tells this same watcher again and
// would otherwise call back in here without end.
void end_my_connection(watcher *w) {
    net_connection *c = w->status.connection;
    w->action = nullptr;
    post_connection_state(c, state_interrupted);
    end_connection(c);
}

// State 9 reaches watcher 2, then watcher 1, whose callback posts interrupted to all three and
// ends the connection. The outer walk must notice that and stop: if it went on, watcher 0 would
// get a 9 from a connection that has ended.
TEST_F(SchedulerTest, CallbackThatEndsTheConnectionStopsTheWalk) {
    fetch(0, "http://a/", 0);
    fetch(1, "http://a/", 0);
    fetch(2, "http://a/", 0);
    // Drops the states from the fetches, so that the lists compared below hold just what this one
    // post delivers.
    for (watcher &w : watchers) w.states.clear();
    // Watchers are told newest first: the second one ends the connection from its callback.
    watchers[1].action = end_my_connection;
    post_connection_state(find_connection("http://a/"), 9);
    step();
    EXPECT_EQ(watchers[2].states, (std::vector<int>{9, state_interrupted}));
    EXPECT_EQ(watchers[1].states, (std::vector<int>{9, state_interrupted}));
    EXPECT_EQ(watchers[0].states, (std::vector<int>{state_interrupted}));
    EXPECT_EQ(find_connection("http://a/"), nullptr);
}

TEST_F(SchedulerTest, RefusedUrlsNeverReachTheQueue) {
    add_block_pattern(nullptr, "*.gif");
    const struct {
        const char *url;
        int allow;
        int state;
    } cases[] = {
        {"http://a/x.gif", 3, state_blocked_url},
        {"smb://h/share", 0, state_smb_not_allowed},
        {"file:///etc/passwd", 1, state_local_files_not_allowed},
        {"proxy://p:3128/http://a/", 3, state_bad_url},
    };
    for (const auto &t : cases) {
        // Starts each row with an empty history; the refusal has to be the single state reported,
        // with no waiting state before it.
        watch(&watchers[0]);
        fetch_url(t.url, nullptr, &watchers[0].status, 0, 0, 0, t.allow, 0);
        step();
        EXPECT_EQ(watchers[0].states, (std::vector<int>{t.state})) << t.url;
    }
    EXPECT_EQ(connect_info(2), 0u);
    // Later tests must not inherit the *.gif pattern.
    free_block_list();
}

TEST_F(SchedulerTest, NoHandlerAndNoProxyRefusals) {
    fetch(0, "gopher://h/", 0);
    EXPECT_EQ(watchers[0].states.back(), state_bad_url);
    // Set only after the gopher request, so that the first refusal comes from the missing handler
    // and the second from the missing proxy.
    only_proxies = 1;
    fetch(1, "http://a/", 0);
    EXPECT_EQ(watchers[1].states.back(), state_no_proxy);
    EXPECT_EQ(connect_info(2), 0u);
}

TEST_F(SchedulerTest, PrefetchWithoutStatusStillRuns) {
    // The status may be null. Nobody is told anything then, so the result is read through the
    // launch list and the connection's key.
    fetch_url("http://a/pre", nullptr, nullptr, 4, 0, 0, 3, 0);
    step();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(connection_priority(find_connection("http://a/pre")), 4);
}

TEST_F(SchedulerTest, ConnectInfoCounts) {
    handler_script = script::stay_waiting_for_network;
    fetch(0, "http://a/", 0);
    fetch(1, "http://b/", 0);
    fetch(2, "http://c/", 0);
    fetch(3, "http://d/", 0);
    post_connection_state(find_connection("http://a/"), state_transferring);
    post_connection_state(find_connection("http://b/"), 2);
    // The counts are taken from the connections as they stand, so the two posts above show without
    // a step in between.
    EXPECT_EQ(connect_info(2), 4u);
    EXPECT_EQ(connect_info(6), 1u);
    EXPECT_EQ(connect_info(7), 1u);
    EXPECT_EQ(connect_info(8), 0u);
    // The call runs in a child process, because an unknown request number ends the program with
    // code 127; the text is matched against what the child wrote to stderr.
    EXPECT_EXIT(connect_info(3), ::testing::ExitedWithCode(127), "connect_info: bad request");
}

TEST_F(SchedulerTest, StopBackgroundConnectionsReportsWhatItStopped) {
    EXPECT_EQ(stop_background_connections(), 0);
    fetch(0, "http://a/", 0);
    fetch_url("http://b/", nullptr, nullptr, 5, 0, 0, 3, 0);
    step();
    EXPECT_EQ(stop_background_connections(), 1);
    EXPECT_EQ(find_connection("http://b/"), nullptr);
    EXPECT_NE(find_connection("http://a/"), nullptr);
}

// Twenty ticks of 1000 ms with 100 bytes each give position 2000 and 20000 ms, with one call to
// the watcher per tick. The window keeps ten samples, 10 x 100 = 1000 bytes, but spans nine
// intervals, hence 9000 ms.
TEST_F(SchedulerTest, ProgressTickWindowAndStallCap) {
    fetch(0, "http://a/", 0);
    net_connection *c = find_connection("http://a/");
    c->expected_length = 5000;
    post_connection_state(c, state_transferring);
    ASSERT_EQ(watchers[0].states.back(), state_transferring);
    int calls = watchers[0].calls;
    for (int second = 1; second <= 20; second++) {
        // The bytes arrive before the clock moves, so the tick that this second brings already
        // counts them.
        c->received_bytes += 100;
        advance_clock(1000);
    }
    EXPECT_EQ(watchers[0].calls, calls + 20);
    EXPECT_EQ(c->progress.position, 2000);
    EXPECT_EQ(c->progress.size, 5000);
    EXPECT_EQ(c->progress.elapsed_ms, 20000u);
    // Once the window has filled, it holds the last ten samples only.
    EXPECT_EQ(c->progress.window_bytes, 1000);
    EXPECT_EQ(c->progress.window_ms, 9000u);
    // A stall of five minutes counts 100 s, not 300 s.
    fake_now += 300000 - 1;
    c->received_bytes += 50;
    advance_clock(1);
    EXPECT_EQ(c->progress.elapsed_ms, 120000u);
    // The newest sample sits in the last slot, and it holds the 50 bytes that arrived during the
    // stall.
    EXPECT_EQ(c->progress.samples[9], 50);
}

TEST_F(SchedulerTest, NoCompressDoesNotJoinAConnectionThatMayCompress) {
    fetch(0, "http://a/x", 0);
    fetch_url("http://a/x", nullptr, &watchers[1].status, 0, 0, 1, 3, 0);
    step();
    // A running connection may already receive compressed data, which this request refuses. It
    // therefore gets its own connection, with detach_state 2, the same value a restarted detached
    // fetch ends up with.
    net_connection *own = watchers[1].status.connection;
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, watchers[0].status.connection);
    EXPECT_EQ(own->no_compress, 1);
    EXPECT_EQ(own->detach_state, 2);
    // A second plain request joins the first, not the private one.
    fetch(2, "http://a/x", 0);
    EXPECT_EQ(watchers[2].status.connection, watchers[0].status.connection);
}

// The "-source" writer releases the bytes it has written; a restartable fetch then starts again
// from there on a nameless object of its own, unless its request may not be sent twice.
TEST_F(SchedulerTest, DetachRestartsFromTheOffset) {
    const struct {
        bool post;
        int launches, start, detach_state;
    } cases[] = {{false, 2, 100, 2}, {true, 1, 0, 1}};
    for (const auto &t : cases) {
        std::string url = t.post ? std::string("http://a/f\x01") + "text/plain\n41" : "http://a/f";
        launches.clear();
        watch(&watchers[0]);
        fetch(0, url, 0);
        net_connection *c = find_connection(url);
        ASSERT_NE(c, nullptr);
        // This flag makes the second row differ: with the post already sent, the connection is
        // kept as it is, with one launch, offset 0 and detach_state 1, where the plain fetch is
        // launched again from byte 100 with detach_state 2.
        if (t.post) c->unrepeatable_sent = 1;
        ASSERT_EQ(make_cached_object(url.c_str(), &c->object), 0);
        c->object->lock_count--;
        detach_connection(&watchers[0].status, 100, 0, 0);
        step();
        EXPECT_EQ(static_cast<int>(launches.size()), t.launches) << t.post;
        // The restart reuses the same connection structure, which is why c can still be read after
        // the step.
        EXPECT_EQ(c->start_offset, t.start);
        EXPECT_EQ(c->detach_state, t.detach_state);
        EXPECT_STREQ(c->object->url, "");
        stop_all_connections();
        step();
    }
}

// Schemes are matched without regard to case. Allow value 1 admits smb and 2 admits local files;
// the smb option admits smb links even when the allow value is 0.
TEST_F(SchedulerTest, AccessClasses) {
    EXPECT_EQ(url_access_class("SMB://h/x"), 1);
    EXPECT_EQ(url_access_class("File:///x"), 2);
    EXPECT_EQ(url_access_class("http://h/"), 0);
    EXPECT_EQ(check_url_allowed("smb://h/", 1), 0);
    EXPECT_EQ(check_url_allowed("file:///x", 2), 0);
    smb_allow_hyperlinks_to_smb = 1;
    EXPECT_EQ(check_url_allowed("smb://h/", 0), 0);
    smb_allow_hyperlinks_to_smb = 0;
}

} // namespace
} // namespace norvo::test
