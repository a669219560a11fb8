// poll() over the program's descriptor sets.
#include "platform/poll_wait.h"

#include <cerrno>
#include <climits>
#include <time.h>

namespace norvo {

// Waits with poll() on descriptor bit sets and hands the ready ones back in the same sets.
// poll_descriptor_sets makes a single call and can watch extra entries beside the sets.
// poll_descriptors wraps it with a deadline taken from monotonic_ms, and puts the sets back from
// copies before waiting again, because a call that finds nothing ready has emptied them.
std::int64_t monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int poll_descriptor_sets(int count, descriptor_set *read_set, descriptor_set *write_set,
                         descriptor_set *except_set, int timeout_ms, pollfd *extra, int extra_count) {
    pollfd fds[descriptor_limit + 8];
    int n = 0;
    if (count > descriptor_limit) count = descriptor_limit;
    for (int fd = 0; fd < count; ++fd) {
        short events = 0;
        if (read_set && descriptor_set_has(*read_set, fd)) events |= POLLIN;
        if (write_set && descriptor_set_has(*write_set, fd)) events |= POLLOUT;
        if (except_set && descriptor_set_has(*except_set, fd)) events |= POLLPRI;
        // One entry per descriptor, however many sets name it; descriptors in no set take no room
        // in the array.
        if (events) fds[n++] = {.fd = fd, .events = events, .revents = 0};
    }
    // Entries below own come from the sets and those from own on are the extras, so the results
    // can be split by index alone.
    int own = n;
    for (int i = 0; i < extra_count && n < descriptor_limit + 8; ++i) {
        extra[i].revents = 0;
        fds[n++] = extra[i];
    }
    int ready = poll(fds, static_cast<nfds_t>(n), timeout_ms);
    // Returns before the sets are cleared, so after EINTR the caller still has what it asked for.
    if (ready < 0) return -1;
    for (int i = own; i < n; ++i) extra[i - own].revents = fds[i].revents;
    if (read_set) descriptor_set_clear(*read_set);
    if (write_set) descriptor_set_clear(*write_set);
    if (except_set) descriptor_set_clear(*except_set);
    int result = 0;
    for (int i = 0; i < own; ++i) {
        short r = fds[i].revents;
        if (!r) continue;
        bool failed = r & (POLLERR | POLLHUP | POLLNVAL);
        bool counted = false;
        // A hang-up without POLLIN still marks a reader as ready, but only if reading was asked
        // for.
        if (read_set && (fds[i].events & POLLIN) && ((r & POLLIN) || failed)) {
            descriptor_set_add(*read_set, fds[i].fd);
            counted = true;
        }
        if (write_set && (fds[i].events & POLLOUT) && ((r & POLLOUT) || failed)) {
            descriptor_set_add(*write_set, fds[i].fd);
            counted = true;
        }
        if (except_set && (fds[i].events & POLLPRI) && (r & POLLPRI)) {
            descriptor_set_add(*except_set, fds[i].fd);
            counted = true;
        }
        // Adds one per descriptor: one that is ready to read and to write counts once, where
        // select() would count two.
        result += counted;
    }
    return result;
}

int poll_descriptors(int count, descriptor_set *read_set, descriptor_set *write_set,
                     descriptor_set *except_set, const timeval *timeout) {
    // Round the time-out up to whole milliseconds, so that a short wait is never a busy loop.
    std::int64_t wait_ms = -1;
    if (timeout) {
        std::int64_t total_us = static_cast<std::int64_t>(timeout->tv_sec) * 1000000 + timeout->tv_usec;
        // 1500 microseconds become (1500 + 999) / 1000 = 2 ms, and 0 stays 0.
        wait_ms = (total_us + 999) / 1000;
    }
    // Fixed once, so that repeated waits do not stretch the total.
    std::int64_t deadline = wait_ms >= 0 ? monotonic_ms() + wait_ms : 0;
    descriptor_set keep_read{}, keep_write{}, keep_except{};
    if (read_set) keep_read = *read_set;
    if (write_set) keep_write = *write_set;
    if (except_set) keep_except = *except_set;
    for (;;) {
        int slice = -1;
        if (wait_ms >= 0) {
            std::int64_t left = deadline - monotonic_ms();
            // A negative time-out would make poll() wait for ever.
            if (left < 0) left = 0;
            slice = left > INT_MAX ? INT_MAX : static_cast<int>(left);
        }
        int ready = poll_descriptor_sets(count, read_set, write_set, except_set, slice, nullptr, 0);
        // poll() may return early on a huge time-out cut to INT_MAX; wait again for the rest.
        if (ready == 0 && wait_ms >= 0 && monotonic_ms() < deadline) {
            if (read_set) *read_set = keep_read;
            if (write_set) *write_set = keep_write;
            if (except_set) *except_set = keep_except;
            continue;
        }
        return ready;
    }
}

} // namespace norvo
