// The blocking wait of the Linux layer: 256-bit descriptor sets, as the program's loop keeps them,
// waited on with one poll() and a time-out measured on CLOCK_MONOTONIC. It never spins.
#pragma once

#include <cstdint>
#include <poll.h>
#include <sys/time.h>

#include "core/descriptor_set.h"

namespace norvo {

// Milliseconds of CLOCK_MONOTONIC: setting the wall clock never moves a deadline.
std::int64_t monotonic_ms();

// Waits until one of the first count descriptors of the given sets is ready, or until the time-out
// (none: for ever). The sets are replaced by the ready descriptors. Returns the number of ready
// descriptors, 0 on time-out, -1 with errno on failure (EINTR when a signal came).
// A descriptor that poll() reports as closed or in error counts as ready for the ways it was asked for,
// so that its handler sees the failure.
int poll_descriptors(int count, descriptor_set *read_set, descriptor_set *write_set,
                     descriptor_set *except_set, const timeval *timeout);

// One poll() over the sets and extra descriptors that the layer watches itself (the tty, the signal
// pipe); timeout_ms -1 waits for ever. The sets are replaced by their ready descriptors and the extra
// entries get their revents. Returns the number of ready descriptors of the sets (extra ones not
// counted), 0 when none, -1 with errno (EINTR included: the caller's cycle runs again).
int poll_descriptor_sets(int count, descriptor_set *read_set, descriptor_set *write_set,
                         descriptor_set *except_set, int timeout_ms, pollfd *extra, int extra_count);

} // namespace norvo
