// The functions that the lower layers call upwards at run time, registered in one place: the event
// loop's wait and redraw, the console clean-up of the error paths, the Ctrl+Break check and the cache
// figures of the allocator, the descriptor reclaimer, pipes, programs and code pages of the OS glue
// and texts, and what the console and the dialogs ask of the network layer.
#pragma once

namespace norvo {

// Registers every upcall; the program (and every test program) runs it before anything else.
void install_runtime_hooks();

// The cache figures that the out-of-memory end prints before its message.
void print_cache_statistics();

} // namespace norvo
