// Virtual pipes and the descriptor wait that every read, write, close and wait of the program goes
// through. A virtual pipe is a 512-byte buffer in memory whose two ends are real descriptor numbers
// (opened on /dev/null, so no file can take them); descriptor 0 and 1, when not virtual pipes, are
// the console's keyboard and screen.
#pragma once

#include <cstddef>
#include <sys/time.h>
#include <sys/types.h>

#include "platform/poll_wait.h"

namespace norvo {

constexpr int vpipe_capacity = 512;

struct vpipe_buffer {
    unsigned char data[vpipe_capacity];
    int count;
    int readers;
    int writers;
};

constexpr int vpipe_write_end = 1;
constexpr int vpipe_nonblocking = 2;

int c_pipe(int fds[2]);
ssize_t vpipe_read(int fd, void *buffer, std::size_t length);
ssize_t vpipe_write(int fd, const void *buffer, std::size_t length);
int vpipe_close(int fd);
// Whether the descriptor is an end of a virtual pipe.
bool is_vpipe(int fd);
// select's replacement: ready virtual pipes are answered at once, without a system call; otherwise
// the keyboard, the mouse and the real descriptors are served by one blocking poll() per cycle.
int wait_for_descriptors(int n, descriptor_set *read_set, descriptor_set *write_set,
                         descriptor_set *except_set, const timeval *timeout, int poll_flag);
void clear_fd_bits(descriptor_set *set, int n);

// Counts the times the wait blocked in the system, for tests.
extern unsigned long wait_block_count;

} // namespace norvo
