// Virtual pipes and the descriptor wait.
#include "console/vpipe.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "console/dos_console.h"
#include "core/errors.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "platform/pc_console.h"

namespace norvo {

// Keeps pipes in memory under real descriptor numbers and lets one wait cover them together with
// ordinary descriptors, the keyboard and the mouse. Creating a pipe registers one shared buffer
// under two numbers; reads, writes and closes look the number up in that table and pass
// unregistered ones to the console or the system call. The wait answers ready pipes first, then
// the keyboard, then mouse events, and blocks only when none of them has anything. Descriptors
// made here must be closed through vpipe_close, which keeps the table and the end counts in step.
unsigned long wait_block_count = 0;

namespace {

// Indexed by descriptor number. Both ends of a pipe point to the same buffer, and null marks a
// number that is not a virtual pipe.
vpipe_buffer *vpipe_table[descriptor_limit];
int vpipe_flags[descriptor_limit];

int open_null(int flags) {
    int fd;
    do fd = open("/dev/null", flags | O_CLOEXEC);
    while (fd == -1 && errno == EINTR);
    return fd;
}

// Keeps errno across the close, so a caller that is cleaning up still reports the failure that
// made it give up.
void close_quietly(int fd) {
    int saved = errno;
    int r;
    do r = close(fd);
    while (r == -1 && errno == EINTR);
    errno = saved;
}

// The range test comes first because descriptors outside the table are legal and simply count as
// real.
bool virtual_end(int fd) {
    return fd >= 0 && fd < descriptor_limit && vpipe_table[fd];
}

bool in_set(const descriptor_set *s, int fd) {
    return s && descriptor_set_has(*s, fd);
}

void remove_from(descriptor_set *s, int fd) {
    if (s) descriptor_set_remove(*s, fd);
}

void clear_set(descriptor_set *s) {
    if (s) descriptor_set_clear(*s);
}

// The first pass over virtual pipes: the number of ready ones, with the sets cut down to them when any
// is ready (real descriptors then wait for the next pass of the loop).
int answer_virtual_pipes(int n, descriptor_set *r, descriptor_set *w, descriptor_set *e) {
    // Until the first ready pipe turns up, real descriptors stay in the sets for the later poll,
    // while pipes that are not ready are taken out, since their /dev/null placeholders would poll
    // as ready.
    bool found = false;
    int count = 0;
    for (int d = 0; d < n; ++d) {
        bool ready_read = false, ready_write = false;
        if (in_set(r, d)) {
            if (virtual_end(d)) {
                if (vpipe_flags[d] & vpipe_write_end)
                    internal_error("vpipe_may_read: selecting write descriptor %d for read", d);
                vpipe_buffer *p = vpipe_table[d];
                // With no writers left a read returns at once with end of file, so an empty pipe
                // counts as readable too.
                if (p->count || !p->writers) {
                    ready_read = true;
                    if (!found) {
                        // Drops the real descriptors already passed. With real 5 and a filled pipe
                        // at 7 in the read set, 5 is kept at first, then cleared here, and the
                        // result is 1 with only 7 set.
                        clear_fd_bits(r, d);
                        clear_fd_bits(w, d);
                        clear_fd_bits(e, d);
                        found = true;
                    }
                } else {
                    remove_from(r, d);
                }
            } else if (found) {
                remove_from(r, d);
            }
        }
        if (in_set(w, d)) {
            if (virtual_end(d)) {
                if (!(vpipe_flags[d] & vpipe_write_end))
                    internal_error("vpipe_may_write: selecting read descriptor %d for write", d);
                vpipe_buffer *p = vpipe_table[d];
                // With no readers a write fails at once instead of waiting, so that also counts as
                // ready.
                if (p->count != vpipe_capacity || !p->readers) {
                    ready_write = true;
                    if (!found) {
                        // One further than for the other sets: the read bit of d was already
                        // handled in this round and nothing later would clear it.
                        clear_fd_bits(r, d + 1);
                        clear_fd_bits(w, d);
                        clear_fd_bits(e, d);
                        found = true;
                    }
                } else {
                    remove_from(w, d);
                }
            } else if (found) {
                remove_from(w, d);
            }
        }
        if (in_set(e, d) && (virtual_end(d) || found)) remove_from(e, d);
        if (ready_read || ready_write) ++count;
    }
    return found ? count : 0;
}

int timeout_to_ms(const timeval *timeout) {
    // No timeout gives -1, which the wait takes as no deadline; a negative one becomes 0.
    if (!timeout) return -1;
    long long us = static_cast<long long>(timeout->tv_sec) * 1000000 + timeout->tv_usec;
    if (us < 0) us = 0;
    // Rounded up: a wait of less than a millisecond still blocks instead of spinning.
    long long ms = (us + 999) / 1000;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

} // namespace

bool is_vpipe(int fd) {
    return virtual_end(fd);
}

void clear_fd_bits(descriptor_set *set, int n) {
    if (!set) return;
    for (int d = 0; d < n && d < descriptor_limit; ++d) descriptor_set_remove(*set, d);
}

// Each end opens /dev/null to hold a real descriptor number, so the system cannot give that number
// to anything else while the pipe lives. On failure both numbers are released, errno is set and
// fds is left untouched.
int c_pipe(int fds[2]) {
    int rd = open_null(O_RDONLY);
    if (rd == -1) return -1;
    int wr = open_null(O_WRONLY);
    if (wr == -1) {
        close_quietly(rd);
        return -1;
    }
    if (rd >= descriptor_limit || wr >= descriptor_limit) {
        close_quietly(rd);
        close_quietly(wr);
        errno = EMFILE;
        return -1;
    }
    auto *p = static_cast<vpipe_buffer *>(mem_alloc(sizeof(vpipe_buffer), true));
    if (!p) {
        close_quietly(rd);
        close_quietly(wr);
        errno = ENOMEM;
        return -1;
    }
    p->count = 0;
    p->readers = 1;
    p->writers = 1;
    if (vpipe_table[rd] || vpipe_table[wr] || vpipe_flags[rd])
        internal_error("c_pipe: pipe handles %d, %d already used: %p, %d, %p, %d", rd, wr,
                       static_cast<void *>(vpipe_table[rd]), vpipe_flags[rd],
                       static_cast<void *>(vpipe_table[wr]), vpipe_flags[wr]);
    vpipe_table[rd] = p;
    vpipe_table[wr] = p;
    vpipe_flags[wr] = vpipe_write_end;
    vpipe_flags[rd] |= vpipe_nonblocking;
    vpipe_flags[wr] |= vpipe_nonblocking;
    fds[0] = rd;
    fds[1] = wr;
    return 0;
}

// Never blocks on a virtual pipe: it gives what is buffered, 0 once the pipe is empty and has no
// writers, else -1 with EAGAIN. Descriptor 0 reads the keyboard unless it is itself a virtual
// pipe.
ssize_t vpipe_read(int fd, void *buffer, std::size_t length) {
    poll_mouse();
    if (fd >= descriptor_limit || fd < 0) return read(fd, buffer, length);
    if (vpipe_table[fd]) {
        if (vpipe_flags[fd] & vpipe_write_end)
            internal_error("vpipe_read: reading from write pipe descriptor");
        vpipe_buffer *p = vpipe_table[fd];
        if (p->count) {
            std::size_t n =
                length < static_cast<std::size_t>(p->count) ? length : static_cast<std::size_t>(p->count);
            std::memcpy(buffer, p->data, n);
            // Reduced before the move, which needs the number of bytes left: reading 4 of 10
            // shifts the remaining 6 to the front, so data always starts at offset 0.
            p->count -= static_cast<int>(n);
            std::memmove(p->data, p->data + n, static_cast<std::size_t>(p->count));
            return static_cast<ssize_t>(n);
        }
        if (!p->writers) return 0;
        errno = EAGAIN;
        return -1;
    }
    if (fd == 0) return read_console_keys(buffer, length);
    return read(fd, buffer, length);
}

ssize_t vpipe_write(int fd, const void *buffer, std::size_t length) {
    poll_mouse();
    if (fd >= descriptor_limit || fd < 0) return write(fd, buffer, length);
    if (vpipe_table[fd]) {
        if (!(vpipe_flags[fd] & vpipe_write_end))
            internal_error("vpipe_write: writing to read pipe descriptor");
        vpipe_buffer *p = vpipe_table[fd];
        if (!p->readers) {
            errno = EPIPE;
            return -1;
        }
        if (p->count == vpipe_capacity) {
            errno = EAGAIN;
            return -1;
        }
        // Writes may be partial: with 5 bytes of room, a request for 8 stores 5 and returns 5, and
        // the caller must send the rest.
        std::size_t room = static_cast<std::size_t>(vpipe_capacity - p->count);
        std::size_t n = length < room ? length : room;
        std::memcpy(p->data + p->count, buffer, n);
        p->count += static_cast<int>(n);
        return static_cast<ssize_t>(n);
    }
    if (fd == 1) return paint_console_write(buffer, length);
    return write(fd, buffer, length);
}

int vpipe_close(int fd) {
    if (fd >= 0 && fd < descriptor_limit && vpipe_table[fd]) {
        vpipe_buffer *p = vpipe_table[fd];
        if (vpipe_flags[fd] & vpipe_write_end) {
            if (!p->writers) internal_error("vpipe_close: write counter underflow");
            --p->writers;
        } else {
            if (!p->readers) internal_error("vpipe_close: read counter underflow");
            --p->readers;
        }
        // The entry is cleared before the number is closed, because the system may hand out the
        // same number again. The buffer goes only with the last end, so data still unread survives
        // the writer's close.
        vpipe_table[fd] = nullptr;
        vpipe_flags[fd] = 0;
        if (!p->readers && !p->writers) mem_free(p);
    }
    return close(fd);
}

int wait_for_descriptors(int n, descriptor_set *read_set, descriptor_set *write_set,
                         descriptor_set *except_set, const timeval *timeout, int poll_flag) {
    if (n > descriptor_limit) n = descriptor_limit;
    if (n < 0) n = 0;
    poll_mouse();
    // The sets as asked: every cycle starts from them, because a virtual pipe can be filled during
    // the wait (mouse events, a resize reported from the signal pipe).
    descriptor_set asked_read{}, asked_write{}, asked_except{};
    if (read_set) asked_read = *read_set;
    if (write_set) asked_write = *write_set;
    if (except_set) asked_except = *except_set;
    int wait_ms = timeout_to_ms(timeout);
    // An absolute deadline, so that repeated cycles share one timeout instead of each starting it
    // afresh.
    std::int64_t deadline = wait_ms >= 0 ? monotonic_ms() + wait_ms : 0;
    // The keyboard is descriptor 0 when it is not a virtual pipe; the poll below never sees it.
    bool keyboard = n > 0 && in_set(read_set, 0) && !virtual_end(0);

    for (;;) {
        if (int ready = answer_virtual_pipes(n, read_set, write_set, except_set)) return ready;
        if (keyboard) {
            if (console_key_ready()) {
                // A waiting key is reported alone; other descriptors are left for the caller's
                // next wait.
                clear_set(read_set);
                clear_set(write_set);
                clear_set(except_set);
                descriptor_set_add(*read_set, 0);
                if (poll_flag && deliver_mouse_events()) run_deferred_calls();
                return 1;
            }
            descriptor_set_remove(*read_set, 0);
        }
        // Delivered mouse events end the wait early with 0 and empty sets, just like a timeout, so
        // a caller cannot take 0 as proof that the time has passed.
        if (poll_flag && deliver_mouse_events()) {
            run_deferred_calls();
            clear_set(read_set);
            clear_set(write_set);
            clear_set(except_set);
            return 0;
        }
        int slice = -1;
        if (wait_ms >= 0) {
            std::int64_t left = deadline - monotonic_ms();
            slice = left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
        }
        ++wait_block_count;
        int ready = console_block(n, read_set, write_set, except_set, slice, keyboard);
        // An interrupted block counts as nothing ready: the sets are restored below and the cycle
        // runs again until the deadline.
        if (ready < 0 && errno != EINTR) return -1;
        if (ready > 0) {
            if (keyboard && console_key_ready()) {
                descriptor_set_add(*read_set, 0);
                ++ready;
            }
            return ready;
        }
        if (read_set) *read_set = asked_read;
        if (write_set) *write_set = asked_write;
        if (except_set) *except_set = asked_except;
        poll_mouse();
        // Tested after blocking, so a zero timeout still gets one look at the real descriptors,
        // with a slice of 0.
        if (wait_ms >= 0 && monotonic_ms() >= deadline) {
            // What this last poll brought (keys, a filled pipe) is still answered.
            if (int ready = answer_virtual_pipes(n, read_set, write_set, except_set)) return ready;
            bool key = keyboard && console_key_ready();
            clear_set(read_set);
            clear_set(write_set);
            clear_set(except_set);
            if (!key) return 0;
            descriptor_set_add(*read_set, 0);
            return 1;
        }
    }
}

} // namespace norvo
