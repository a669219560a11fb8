// Tests of the event loop: timers (order, countdown, time-outs), deferred calls, the descriptor table
// with watch_limit, and whole passes of run_event_loop over real pipes and socket pairs.
#include "core/event_loop.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/memory.h"
#include "core/os.h"
#include "core/strings.h"
#include "support/test_support.h"

using namespace norvo;
using norvo_test::exact;

namespace {

// The log in which the callbacks leave their traces and which the tests compare. It outlives a
// single test, so the fixtures clear it in SetUp.
std::vector<std::string> events;

// Has the signature shared by timers, deferred calls and handlers. The data must point to a C
// string, because it is copied into the log without a null check.
void record(void *data) {
    events.push_back(static_cast<const char *>(data));
}

// Time in milliseconds as the timers see it. It stands still while callbacks run, so the elapsed
// time in these tests is exactly what a test adds.
std::uint64_t fake_now = 0;
std::uint64_t fake_clock() {
    return fake_now;
}

// Timers driven by a clock the test moves by hand.
class Timers : public ::testing::Test {
  protected:
    void SetUp() override {
        events.clear();
        fake_now = 100000;
        // The clock value is set before the hook is installed, so a reading through the hook
        // starts from 100000 and not from a value left by the previous test.
        set_interval_clock_hook(fake_clock);
        reset_event_loop_for_tests();
    }
    void TearDown() override {
        reset_event_loop_for_tests();
        // Gives the real clock back. The Loop tests further down wait on real descriptors and
        // would never see a timer come due on a clock that stands still.
        set_interval_clock_hook(nullptr);
    }
};

// The expected time-out is the remaining time plus 1 ms, split into seconds and microseconds, with
// the seconds capped at 2147483647. For example, 1998 becomes 1999 ms, which is 1 s and 999000 us.
// At UINT64_MAX the extra millisecond is left out, since it would wrap to 0; the last three
// digits, 615, give 615000 us.
struct timeout_case {
    const char *name;
    std::uint64_t remaining;
    long seconds;
    long microseconds;
};

TEST_F(Timers, TimeOutFollowsTheFirstTimer) {
    timeval tv{};
    EXPECT_FALSE(first_timer_timeout(&tv)) << "no timer: the wait has no time-out";

    const timeout_case cases[] = {
        {"remaining 0 gives 1 ms", 0, 0, 1000},
        {"999 ms", 999, 1, 0},
        {"1 s and a remainder", 1998, 1, 999000},
        {"exactly at the cap", 2147483647ULL * 1000 - 1, 2147483647, 0},
        {"above the cap keeps the sub-second part", 2147483648ULL * 1000 + 499, 2147483647, 500000},
        {"far above the cap", 9000000000000000000ULL + 122, 2147483647, 123000},
        {"largest remaining time does not wrap to 0", UINT64_MAX, 2147483647, 615000},
    };
    for (const auto &c : cases) {
        reset_event_loop_for_tests();
        start_timer(c.remaining, record, const_cast<char *>("t"));
        // A second timer behind the first shows that the time-out follows the head of the list.
        // UINT64_MAX + 1 would wrap to 0 and put this timer in front, so there both get the same
        // time, and either one gives the same result.
        start_timer(c.remaining == UINT64_MAX ? c.remaining : c.remaining + 1, record,
                    const_cast<char *>("later"));
        ASSERT_TRUE(first_timer_timeout(&tv)) << c.name;
        EXPECT_EQ(tv.tv_sec, c.seconds) << c.name;
        EXPECT_EQ(tv.tv_usec, c.microseconds) << c.name;
    }
}

// The starts are made in the order listed, then the clock moves by advance milliseconds. fired is
// the expected log and left the number of timers still pending. In "mixed", c comes before a
// because both have 20 ms and c was started later.
struct order_case {
    const char *name;
    std::vector<std::pair<std::uint64_t, const char *>> starts;
    std::uint64_t advance;
    std::vector<std::string> fired;
    unsigned long left;
};

TEST_F(Timers, DueTimersFireInOrderAndEqualTimesLastStartedFirst) {
    const order_case cases[] = {
        {"equal times", {{10, "a"}, {10, "b"}, {10, "c"}}, 10, {"c", "b", "a"}, 0},
        {"mixed", {{20, "a"}, {10, "b"}, {20, "c"}, {5, "d"}}, 20, {"d", "b", "c", "a"}, 0},
        {"only the due ones, in list order", {{10, "a"}, {30, "b"}, {15, "c"}}, 15, {"a", "c"}, 1},
        {"zero delay", {{0, "a"}, {0, "b"}}, 0, {"b", "a"}, 0},
        {"nothing due yet", {{10, "a"}}, 9, {}, 1},
    };
    for (const auto &c : cases) {
        // Drops what the previous case left behind, such as timer b of the third case with 15 ms
        // to go. fake_now is not set back; it just keeps growing from case to case.
        reset_event_loop_for_tests();
        events.clear();
        for (const auto &[ms, name] : c.starts) start_timer(ms, record, const_cast<char *>(name));
        fake_now += c.advance;
        run_due_timers();
        EXPECT_EQ(events, c.fired) << c.name;
        // Request 5 gives the number of pending timers.
        EXPECT_EQ(select_info_info(5), c.left) << c.name;
    }
}

TEST_F(Timers, RemainingTimeCountsDownFromThePreviousRun) {
    start_timer(100, record, const_cast<char *>("t"));
    fake_now += 60;
    // This run takes 60 ms off the timer and leaves 40. The next run must take off only the 40 ms
    // passed since this one; nothing is counted twice.
    run_due_timers();
    EXPECT_TRUE(events.empty());
    timeval tv{};
    ASSERT_TRUE(first_timer_timeout(&tv));
    EXPECT_EQ(tv.tv_sec, 0);
    EXPECT_EQ(tv.tv_usec, 41000) << "40 ms left, plus 1 ms";
    fake_now += 40;
    run_due_timers();
    EXPECT_EQ(events, std::vector<std::string>{"t"});
}

TEST_F(Timers, TimerStartedBetweenRunsMayFireOnePassEarly) {
    // Sets the point from which the next run measures. The 50 ms that pass before the start are
    // then charged to the new timer as well: 50 + 10 reaches its 60.
    run_due_timers();
    fake_now += 50;
    start_timer(60, record, const_cast<char *>("early"));
    fake_now += 10;
    run_due_timers(); // 60 ms since the previous run, although only 10 since the start
    EXPECT_EQ(events, std::vector<std::string>{"early"});
}

// Starts timers from inside a timer function. The run has already taken the elapsed time off the
// list by then, so the zero timer is due at once while the other keeps its full 5 ms.
void start_zero_and_five(void *) {
    events.push_back("outer");
    start_timer(0, record, const_cast<char *>("zero"));
    start_timer(5, record, const_cast<char *>("five"));
}

TEST_F(Timers, ZeroTimerStartedInATimerFiresInTheSameRun) {
    start_timer(10, start_zero_and_five, nullptr);
    fake_now += 10;
    run_due_timers();
    EXPECT_EQ(events, (std::vector<std::string>{"outer", "zero"}));
    EXPECT_EQ(select_info_info(5), 1UL) << "the 5 ms timer waits for the next run";
    fake_now += 5;
    run_due_timers();
    EXPECT_EQ(events.back(), "five");
}

// Records first and schedules second, so its own entry precedes "deferred" in the log. The
// deferred call waits until this function has returned.
void schedule_then_record(void *data) {
    record(data);
    schedule_deferred_call(record, const_cast<char *>("deferred"));
}

TEST_F(Timers, DeferredCallsRunAfterEachFiredTimer) {
    start_timer(10, record, const_cast<char *>("second"));
    // Started last with an equal time, so it fires first. Its deferred call must run before the
    // other due timer, not after the whole run.
    start_timer(10, schedule_then_record, const_cast<char *>("first"));
    fake_now += 10;
    run_due_timers();
    EXPECT_EQ(events, (std::vector<std::string>{"first", "deferred", "second"}));
}

TEST_F(Timers, CancelledTimerNeverFires) {
    timer_handle a = start_timer(10, record, const_cast<char *>("a"));
    start_timer(10, record, const_cast<char *>("b"));
    EXPECT_EQ(select_info_info(5), 2UL);
    cancel_timer(a);
    EXPECT_EQ(select_info_info(5), 1UL);
    fake_now += 10;
    run_due_timers();
    EXPECT_EQ(events, std::vector<std::string>{"b"});
    EXPECT_EQ(select_info_info(5), 0UL);
}

// Kept at file scope because the handle exists only once start_timer has returned, too late to be
// passed as the timer's own data.
timer_handle self_handle = nullptr;
void cancel_own_timer(void *) {
    cancel_timer(self_handle);
}

TEST_F(Timers, TimerCancellingItsOwnTimerIsAnInternalError) {
    self_handle = start_timer(0, cancel_own_timer, nullptr);
    // The zero timer is due without moving the clock. It fires in the child process, so in the
    // test process it stays pending until TearDown resets the loop.
    EXPECT_EXIT(run_due_timers(), ::testing::ExitedWithCode(127),
                "^\nINTERNAL ERROR at event_loop\\.cpp:[0-9]+: cancel_timer: a timer function cancelled its "
                "own timer\a\n\nExiting\n$");
}

// Deferred calls.
class Deferred : public Timers {};

// A pair is a function together with its data pointer. The third call repeats a pending pair and
// is dropped; the fourth has the same data but another function and is queued. The call it
// schedules while running is still served by the same run_deferred_calls, which goes on until the
// queue is empty.
TEST_F(Deferred, OldestFirstAndOnePerPair) {
    schedule_deferred_call(record, const_cast<char *>("a"));
    schedule_deferred_call(record, const_cast<char *>("b"));
    schedule_deferred_call(record, const_cast<char *>("a")); // already pending
    schedule_deferred_call(schedule_then_record, const_cast<char *>("a"));
    EXPECT_TRUE(deferred_calls_pending());
    run_deferred_calls();
    EXPECT_EQ(events, (std::vector<std::string>{"a", "b", "a", "deferred"}));
    EXPECT_FALSE(deferred_calls_pending());
}

int reschedule_count = 0;
void reschedule_self(void *data) {
    events.push_back("self");
    // Calls 1 and 2 queue the function again and call 3 does not. Without the bound,
    // run_deferred_calls would never find the queue empty.
    if (++reschedule_count < 3) schedule_deferred_call(reschedule_self, data);
}

TEST_F(Deferred, ReschedulingFromInsideItsOwnCallQueuesItAnew) {
    reschedule_count = 0;
    schedule_deferred_call(reschedule_self, nullptr);
    schedule_deferred_call(record, const_cast<char *>("other"));
    run_deferred_calls();
    // The entry is freed before its call, so the same pair is accepted again and runs after the older one.
    EXPECT_EQ(events, (std::vector<std::string>{"self", "other", "self", "self"}));
}

TEST_F(Deferred, CancelRemovesOnlyAPendingPair) {
    schedule_deferred_call(record, const_cast<char *>("a"));
    schedule_deferred_call(record, const_cast<char *>("b"));
    // Both function and data must match: this call differs in the data and the next in the
    // function, so neither touches the queue.
    cancel_deferred_call(record, const_cast<char *>("c")); // not pending: nothing happens
    cancel_deferred_call(schedule_then_record, const_cast<char *>("a"));
    cancel_deferred_call(record, const_cast<char *>("a"));
    cancel_deferred_call(record, const_cast<char *>("a")); // no longer pending
    run_deferred_calls();
    EXPECT_EQ(events, std::vector<std::string>{"b"});
}

// The descriptor table.
void read_a(void *) {}
// The three stand-alone functions are never called here, only compared as pointers. This one lets
// a step replace one read function by another on a watched descriptor.
void read_b(void *) {}
void write_a(void *) {}

class Handlers : public Timers {};

// Type 0 is the read function and type 1 the write function. Lookups outside the table, before it
// exists or after it is freed, give null and are no error.
TEST_F(Handlers, TableGrowsOnDemandWithEmptyRows) {
    int data = 0;
    EXPECT_EQ(get_handler(10, 0), nullptr);
    EXPECT_EQ(get_handler_data(10), nullptr);
    set_handlers(10, read_a, nullptr, &data);
    EXPECT_EQ(get_handler(10, 0), read_a);
    EXPECT_EQ(get_handler(10, 1), nullptr);
    EXPECT_EQ(get_handler_data(10), &data);
    EXPECT_EQ(get_handler(5, 0), nullptr) << "new rows are zero-filled";
    EXPECT_EQ(get_handler_data(5), nullptr);
    EXPECT_EQ(get_handler(11, 1), nullptr) << "beyond the table";

    // 255 is the highest descriptor accepted. The watch limit is one above the highest watched
    // descriptor, hence 256.
    set_handlers(255, nullptr, write_a, &data);
    EXPECT_EQ(get_handler(255, 1), write_a);
    EXPECT_EQ(get_handler(10, 0), read_a) << "growing keeps the old rows";
    EXPECT_EQ(watch_limit_value(), 256);

    free_handler_table();
    EXPECT_EQ(get_handler(10, 0), nullptr);
}

// The row is created for the data alone. Without a function the descriptor is not watched, so
// neither the limit nor the count moves.
TEST_F(Handlers, DataIsStoredEvenWithoutFunctions) {
    int data = 0;
    set_handlers(7, nullptr, nullptr, &data);
    EXPECT_EQ(get_handler_data(7), &data);
    EXPECT_EQ(watch_limit_value(), 0);
    EXPECT_EQ(select_info_info(2), 0UL);
}

struct handler_step {
    int fd;
    event_function read;
    event_function write;
    int watch_limit;
    unsigned long watched;
};

// The steps build on each other, with no reset between them. Clearing 9 makes the limit fall past
// the empty rows 8, 7 and 6 and stop at 6, one above 5. When 5 is cleared too, 3 is already gone,
// so the limit drops to 0. Descriptor 0 alone gives 1, which keeps it apart from an empty table.
TEST_F(Handlers, WatchLimitRisesAndFallsPastEmptyRows) {
    const handler_step steps[] = {
        {3, read_a, nullptr, 4, 1},  {9, nullptr, write_a, 10, 2},
        {5, read_a, write_a, 10, 3}, {5, read_a, write_a, 10, 3}, // the same triple again changes nothing
        {9, nullptr, nullptr, 6, 2}, // cleared the highest: down to one above descriptor 5
        {3, nullptr, nullptr, 6, 1}, // not the highest: the limit stays
        {5, read_b, nullptr, 6, 1},  // changed, still watched
        {5, nullptr, nullptr, 0, 0}, // nothing left below
        {0, read_a, nullptr, 1, 1},  {0, nullptr, nullptr, 0, 0},
    };
    int n = 0;
    for (const auto &s : steps) {
        set_handlers(s.fd, s.read, s.write, nullptr);
        EXPECT_EQ(watch_limit_value(), s.watch_limit) << "step " << n;
        EXPECT_EQ(select_info_info(2), s.watched) << "step " << n;
        EXPECT_EQ(get_handler(s.fd, 0), s.read) << "step " << n;
        EXPECT_EQ(get_handler(s.fd, 1), s.write) << "step " << n;
        ++n;
    }
}

// Four functions are set on three descriptors, and request 2 counts descriptors.
TEST_F(Handlers, DescriptorWithBothHandlersCountsOnce) {
    set_handlers(3, read_a, write_a, nullptr);
    set_handlers(4, read_a, nullptr, nullptr);
    set_handlers(8, nullptr, write_a, nullptr);
    EXPECT_EQ(select_info_info(2), 3UL);
}

TEST_F(Handlers, RecordsTheCallersPlace) {
    set_handlers(3, read_a, nullptr, nullptr);
    EXPECT_STREQ(set_handlers_file, "event_loop_test.cpp");
    // The offset leads back to the set_handlers call, so no line may be added between the two.
    EXPECT_EQ(set_handlers_line, __LINE__ - 2);
}

TEST_F(Handlers, DescriptorAbove255IsFatal) {
    EXPECT_EXIT(set_handlers(256, read_a, nullptr, nullptr), ::testing::ExitedWithCode(4),
                "^\ntoo big handle 256 at event_loop_test\\.cpp:[0-9]+\a\n$");
}

TEST_F(Handlers, NegativeDescriptorIsAnInternalError) {
    // Two places appear: the check inside the event loop and the caller that passed the bad
    // descriptor. "(nil)" is how glibc prints a null pointer.
    EXPECT_EXIT(set_handlers(-1, nullptr, nullptr, nullptr), ::testing::ExitedWithCode(127),
                "^\nINTERNAL ERROR at event_loop\\.cpp:[0-9]+: invalid set_handlers call at "
                "event_loop_test\\.cpp:[0-9]+: -1, \\(nil\\), \\(nil\\), \\(nil\\)\a\n\nExiting\n$");
}

TEST_F(Handlers, BadHandlerTypeOrDescriptorIsAnInternalError) {
    set_handlers(3, read_a, nullptr, nullptr);
    EXPECT_EXIT(get_handler(3, 2), ::testing::ExitedWithCode(127),
                ": get_handler: bad type 2\a\n\nExiting\n$");
    // get_handler_data reports a bad descriptor under the name get_handler, so the message does
    // not tell which of the two was called.
    EXPECT_EXIT(get_handler_data(-2), ::testing::ExitedWithCode(127),
                ": get_handler: handle -2\a\n\nExiting\n$");
}

TEST_F(Handlers, UnknownStatisticsRequestIsAnInternalError) {
    EXPECT_EXIT(
        select_info_info(3), ::testing::ExitedWithCode(127),
        "^\nINTERNAL ERROR at event_loop\\.cpp:[0-9]+: select_info_info: bad request\a\n\nExiting\n$");
}

TEST_F(Handlers, EventMechanismName) {
    char *text = str_new();
    int length = 0;
    str_append(&text, &length, "Event system: ");
    // Appends to what the string already holds. Text and length are passed by address so that both
    // can be updated as the string grows.
    append_event_loop_name(&text, &length, nullptr);
    EXPECT_STREQ(text, "Event system: Select syscall");
    mem_free(text);
}

// Whole loop passes over real descriptors, with the real clock.
class Loop : public ::testing::Test {
  protected:
    void SetUp() override {
        events.clear();
        reset_event_loop_for_tests();
    }
    void TearDown() override {
        for (int fd : fds)
            if (fd >= 0) close(fd);
        reset_event_loop_for_tests();
    }
    // A socket pair with a byte waiting at both ends, so that each end is readable and writable.
    void ready_pair(int sv[2]) {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        // A byte written at one end waits at the other. The handlers never read it, so both ends
        // stay readable in every pass.
        ASSERT_EQ(write(sv[0], "x", 1), 1);
        ASSERT_EQ(write(sv[1], "x", 1), 1);
        fds.push_back(sv[0]);
        fds.push_back(sv[1]);
    }
    // Descriptors that TearDown closes, also when an assertion has ended the test early.
    std::vector<int> fds;
};

struct fd_tag {
    int fd;
    const char *name;
};
// Filled by the test before run_event_loop, whose start-up function takes no arguments and so has
// to find the descriptors here. Index 0 holds the lower descriptor and index 1 the higher, which
// the handlers rely on.
fd_tag tags[2];

void tag_event(void *data, const char *what) {
    events.push_back(std::string(what) + static_cast<fd_tag *>(data)->name);
}
void read_and_defer(void *data) {
    tag_event(data, "read ");
    // Both descriptors schedule the same pair. The second request is accepted only because the
    // first call has already run, so the two "deferred" entries show that the queue is emptied
    // between handlers.
    schedule_deferred_call(record, const_cast<char *>("deferred"));
}
void write_then_maybe_stop(void *data) {
    tag_event(data, "write ");
    // The write handler of the higher descriptor is the last one due in a pass, so stopping here
    // leaves exactly one full pass in the log.
    if (data == &tags[1]) terminate_flag = 1;
}

void start_order_test() {
    for (auto &t : tags) set_handlers(t.fd, read_and_defer, write_then_maybe_stop, &t);
}

TEST_F(Loop, DispatchAscendingReadBeforeWriteWithDeferredCallsBetween) {
    int sv[2];
    ready_pair(sv);
    int low = std::min(sv[0], sv[1]), high = std::max(sv[0], sv[1]);
    tags[0] = {low, "low"};
    tags[1] = {high, "high"};
    run_event_loop(start_order_test);
    EXPECT_EQ(events, (std::vector<std::string>{"read low", "deferred", "write low", "read high", "deferred",
                                                "write high"}));
}

// Writes to the log instead of failing on the spot, so the final comparison shows which handler
// ran and for which descriptor.
void must_not_run(void *data) {
    tag_event(data, "removed handler ran: ");
}

void read_removes_later_handlers(void *data) {
    tag_event(data, "read ");
    // The write handler of this descriptor and both handlers of the later one were ready in this pass.
    set_handlers(tags[0].fd, read_removes_later_handlers, nullptr, &tags[0]);
    set_handlers(tags[1].fd, nullptr, nullptr, nullptr);
    // Registered anew, as for a descriptor number that was closed and reused: the readiness found by
    // this pass's wait belonged to the old one.
    set_handlers(tags[0].fd, read_removes_later_handlers, must_not_run, &tags[0]);
    // The table now holds functions for both descriptors again, so looking there at dispatch time
    // is not enough: the readiness noted for this pass must have been dropped when the old
    // handlers were removed.
    set_handlers(tags[1].fd, must_not_run, must_not_run, &tags[1]);
    // The waiting bytes are still unread, so another pass would find the new handlers ready and
    // call them.
    terminate_flag = 1;
}
void start_removal_test() {
    set_handlers(tags[0].fd, read_removes_later_handlers, must_not_run, &tags[0]);
    set_handlers(tags[1].fd, must_not_run, must_not_run, &tags[1]);
}

TEST_F(Loop, HandlerRemovedDuringThePassIsNotCalledLaterInIt) {
    int sv[2];
    ready_pair(sv);
    tags[0] = {std::min(sv[0], sv[1]), "low"};
    tags[1] = {std::max(sv[0], sv[1]), "high"};
    run_event_loop(start_removal_test);
    EXPECT_EQ(events, std::vector<std::string>{"read low"});
}

int handler_calls = 0;
void stop_loop(void *) {
    events.push_back("timer");
    terminate_flag = 1;
}
void read_starts_zero_timer(void *) {
    ++handler_calls;
    events.push_back("handler");
    // Only the first call starts the timer, so a second call would show up as an extra "handler"
    // and not as a second timer.
    if (handler_calls == 1) start_timer(0, stop_loop, nullptr);
}
int pipe_ends[2];
void start_zero_timer_test() {
    set_handlers(pipe_ends[0], read_starts_zero_timer, nullptr, nullptr);
}

TEST_F(Loop, ZeroTimerFromAHandlerFiresAtTheStartOfTheNextPass) {
    ASSERT_EQ(pipe(pipe_ends), 0);
    fds.push_back(pipe_ends[0]);
    fds.push_back(pipe_ends[1]);
    ASSERT_EQ(write(pipe_ends[1], "x", 1), 1); // never drained: readable in every pass
    handler_calls = 0;
    run_event_loop(start_zero_timer_test);
    // Had the timer waited for the run after the next wait, the still-readable pipe would have called
    // the handler a second time.
    EXPECT_EQ(events, (std::vector<std::string>{"handler", "timer"}));
}

// The deferred stop runs before the first pass, so the loop ends without looking at the timer,
// although that is due at once.
void start_up_with_deferred_stop() {
    events.push_back("start-up");
    start_timer(0, record, const_cast<char *>("timer must not fire"));
    schedule_deferred_call(stop_loop, nullptr);
}

TEST_F(Loop, StartUpRunsFirstWithItsDeferredCalls) {
    // Sets a known state first, so that the SIG_IGN found afterwards must come from
    // run_event_loop.
    signal(SIGPIPE, SIG_DFL);
    run_event_loop(start_up_with_deferred_stop);
    // "timer" is the text stop_loop always records; here it runs as a deferred call.
    EXPECT_EQ(events, (std::vector<std::string>{"start-up", "timer"}));
    struct sigaction sa;
    sigaction(SIGPIPE, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, SIG_IGN);
    rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Descriptors above 255 are refused, so the loop holds the process to 256 open files. A limit
    // that was already lower also passes.
    EXPECT_LE(limit.rlim_cur, 256U);
}

void start_timer_only() {
    start_timer(40, stop_loop, nullptr);
}

TEST_F(Loop, WaitEndsAtTheFirstTimer) {
    auto begin = std::chrono::steady_clock::now();
    run_event_loop(start_timer_only);
    // On a clock of whole milliseconds two readings can differ by 40 after little more than 39 ms,
    // so the bound leaves some room below 40.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(38))
        << "the clock counts whole milliseconds";
    EXPECT_EQ(events, std::vector<std::string>{"timer"});
}

void start_long_timer() {
    start_timer(150, stop_loop, nullptr);
}

TEST_F(Loop, InterruptedWaitStartsANewPass) {
    {
        norvo_test::interrupter alarm(20);
        run_event_loop(start_long_timer);
        // Proves that a signal really arrived during the wait; otherwise the test would pass on an
        // undisturbed one. The interruption itself must add nothing to the log.
        EXPECT_GT(norvo_test::interrupter::count(), 0);
    }
    EXPECT_EQ(events, std::vector<std::string>{"timer"});
}

// One-descriptor tests, sleeping and signal masks.
TEST(CanDoIo, ReportsReadinessOfOneDescriptor) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    EXPECT_EQ(check_readable(p[0]), 0);
    EXPECT_EQ(check_writable(p[1]), 1);
    ASSERT_EQ(write(p[1], "x", 1), 1);
    EXPECT_EQ(check_readable(p[0]), 1);
    // The byte must be in the pipe before this call, because without a time-out it would wait
    // forever on an empty one.
    EXPECT_EQ(can_do_io(p[0], 0, -1), 1) << "no time-out, but ready at once";
    EXPECT_EQ(can_do_io(p[1], 1, 1), 1);
    close(p[0]);
    close(p[1]);
}

TEST(CanDoIo, BadDescriptors) {
    // As in set_handlers, a descriptor that is too big ends with code 4 and a negative one with
    // code 127.
    EXPECT_EXIT(can_do_io(256, 0, 0), ::testing::ExitedWithCode(4), exact("\ntoo big handle 256\a\n"));
    EXPECT_EXIT(can_do_io(-1, 1, 0), ::testing::ExitedWithCode(127),
                "^\nINTERNAL ERROR at event_loop\\.cpp:[0-9]+: can_do_io: handle -1\a\n\nExiting\n$");
}

sigset_t current_mask() {
    sigset_t s;
    // With a null new set sigprocmask only reads the mask, and its first argument has no effect.
    sigprocmask(SIG_BLOCK, nullptr, &s);
    return s;
}

TEST(SignalMask, BlocksAllButTheNamedAndTheFaultSignals) {
    sigset_t none;
    sigemptyset(&none);
    // Starts from an empty mask, so the blocked signals found below are the work of mask_signals.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    mask_signals(SIGINT, SIGTERM);
    sigset_t m = current_mask();
    for (int s : {SIGHUP, SIGUSR1, SIGALRM, SIGCHLD, SIGPIPE}) EXPECT_TRUE(sigismember(&m, s)) << s;
    for (int s : {SIGINT, SIGTERM, SIGILL, SIGABRT, SIGFPE, SIGSEGV}) EXPECT_FALSE(sigismember(&m, s)) << s;
    restore_signal_mask();
    m = current_mask();
    EXPECT_FALSE(sigismember(&m, SIGHUP));

    // Nothing saved: restoring changes nothing.
    sigset_t usr2;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    // SIGUSR2 serves as a marker: if the second restore applied the empty mask saved earlier once
    // more, the signal would be unblocked.
    sigprocmask(SIG_BLOCK, &usr2, nullptr);
    restore_signal_mask();
    m = current_mask();
    EXPECT_TRUE(sigismember(&m, SIGUSR2));
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

TEST(SleepMs, WaitsAndRestoresTheMask) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    auto begin = std::chrono::steady_clock::now();
    {
        // Blocked during the sleep, so the alarm does not cut it short.
        norvo_test::interrupter alarm(10, false);
        sleep_ms(60);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(60));
    // The mask was empty before the sleep, so a signal still blocked now would have been left
    // behind by sleep_ms.
    sigset_t m = current_mask();
    EXPECT_FALSE(sigismember(&m, SIGALRM));
    EXPECT_FALSE(sigismember(&m, SIGHUP));
}

} // namespace
