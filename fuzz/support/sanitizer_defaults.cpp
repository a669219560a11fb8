// Sanitizer settings of every fuzz target, so that a plain run needs no environment.
//
// ASan keeps freed blocks in a quarantine of 256 MB by default to catch late uses; a target that frees
// a few kilobytes an input fills it within seconds and then looks as if it grew without bound. A small
// quarantine still catches a use right after a free, and lets -rss_limit_mb be tight. Allocation stacks
// of two frames are enough to find the caller in a report and cost a third of the run time with more.
extern "C" const char *__asan_default_options() {
    return "quarantine_size_mb=16:malloc_context_size=2";
}
