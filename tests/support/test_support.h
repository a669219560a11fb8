// Small helpers shared by the unit tests: exact matching of a death test's standard error, a source of
// interrupted system calls, and reading a descriptor to its end.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace norvo_test {

// A death-test matcher that wants the child's whole standard error to be exactly this text
// (a plain string given to EXPECT_EXIT would be taken as a regular expression to search for).
inline ::testing::Matcher<const std::string &> exact(const std::string &text) {
    return ::testing::Matcher<const std::string &>(text);
}

// While it lives, SIGALRM arrives every period_ms milliseconds with a handler installed without
// SA_RESTART, so that blocking system calls return EINTR.
class interrupter {
  public:
    explicit interrupter(int period_ms, bool repeat = true) {
        count() = 0;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = [](int) { count() = count() + 1; };
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(SIGALRM, &sa, &old_action_);
        itimerval timer{};
        timer.it_value.tv_sec = period_ms / 1000;
        timer.it_value.tv_usec = period_ms % 1000 * 1000;
        if (repeat) timer.it_interval = timer.it_value;
        setitimer(ITIMER_REAL, &timer, nullptr);
    }
    ~interrupter() {
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &old_action_, nullptr);
    }
    interrupter(const interrupter &) = delete;
    interrupter &operator=(const interrupter &) = delete;

    static volatile sig_atomic_t &count() {
        static volatile sig_atomic_t n = 0;
        return n;
    }

  private:
    struct sigaction old_action_;
};

// Everything the descriptor yields until end of file (or an error).
inline std::string read_to_end(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

} // namespace norvo_test
