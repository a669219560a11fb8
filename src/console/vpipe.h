// Virtual pipes and the descriptor wait that every read, write, close and wait of the program goes
// through. For now the pipes are the system's and the wait is the Linux layer's poll(); the console
// layer fills these in with in-memory pipes and the keyboard and mouse polling.
#pragma once

#include <cstddef>
#include <sys/time.h>
#include <sys/types.h>

#include "platform/poll_wait.h"

namespace norvo {

int c_pipe(int fds[2]);
ssize_t vpipe_read(int fd, void *buffer, std::size_t length);
ssize_t vpipe_write(int fd, const void *buffer, std::size_t length);
int vpipe_close(int fd);
int wait_for_descriptors(int n, descriptor_set *read_set, descriptor_set *write_set,
                         descriptor_set *except_set, const timeval *timeout, int poll_flag);

} // namespace norvo
