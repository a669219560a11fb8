// The checked allocator that all heap memory goes through, the registry of cache shrinkers that it
// asks for memory when the system refuses, and an allocator adaptor for standard containers.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/errors.h"

namespace norvo {

// What a 0-byte request returns: all bits set, never null, never dereferenced. mem_free ignores it and
// mem_realloc treats it as "no block yet".
inline void *const zero_size_block = reinterpret_cast<void *>(UINTPTR_MAX);

// The largest block any caller may compute a size for.
constexpr std::size_t largest_block = 2147483647;

void *mem_alloc(std::size_t size, bool may_fail = false);
void *mem_calloc(std::size_t size, bool may_fail = false);
void *mem_realloc(void *block, std::size_t size, bool may_fail = false);
void mem_free(void *block);
char *mem_dupz(const void *bytes, std::size_t n);
char *mem_strdup(const char *text);

// Size guards: a count times an element size, or a fixed part plus a length, checked against
// largest_block before the arithmetic; exceeding it is the fatal "too large block" error at the
// caller's place.
std::size_t checked_array_size(std::size_t count, std::size_t element_size,
                               source_place where = source_place::here());
std::size_t checked_sum_size(std::size_t fixed, std::size_t length,
                             source_place where = source_place::here());

// Typed array allocation through the guards.
template <typename T>
T *mem_alloc_array(std::size_t count, source_place where = source_place::here()) {
    return static_cast<T *>(mem_alloc(checked_array_size(count, sizeof(T), where)));
}
template <typename T>
T *mem_calloc_array(std::size_t count, source_place where = source_place::here()) {
    return static_cast<T *>(mem_calloc(checked_array_size(count, sizeof(T), where)));
}
template <typename T>
T *mem_realloc_array(T *block, std::size_t count, source_place where = source_place::here()) {
    return static_cast<T *>(mem_realloc(block, checked_array_size(count, sizeof(T), where)));
}

// Cache shrinkers.
enum shrink_request : int { shrink_trim = 0, shrink_pressure = 1, shrink_everything = 2 };
constexpr int shrink_freed_something = 1;
constexpr int shrink_now_empty = 2;

using shrinker_callback = int (*)(int request);

void register_cache_shrinker(shrinker_callback callback, unsigned char class_flags, const char *name);
int shrink_caches(int request, unsigned class_mask);
// Returns 1 when the caller should try its allocation again, 0 when it should give up; with a label it
// never gives up but ends the program with the out-of-memory message.
int reclaim_memory(unsigned class_mask, const char *label, std::size_t size, const char *file, int line);
void release_all_caches();
void release_heap_hook();

// Registered at start-up by the modules above: the Ctrl+Break check that every allocation and release
// runs (it may end the program), and the printer of the cache figures that the out-of-memory end
// shows. Unset, they are skipped.
void set_break_check(void (*check)());
void set_memory_statistics_printer(void (*print)());

// Test seams. fail_nth_may_fail_allocation(n): the nth allocation from now that allows failure (1 the
// next one) gets no memory from the system, whatever the shrinkers do. refuse_system_allocations(n):
// the next n requests to the system, of any caller, are refused. Both 0 to switch off.
void fail_nth_may_fail_allocation(int n);
void refuse_system_allocations(int n);
// Frees the registered shrinkers and forgets the used extra retry, for tests only.
void reset_allocator_for_tests();

// Allocator adaptor: lets standard containers take their memory from the checked allocator.
template <typename T>
struct mem_allocator {
    using value_type = T;
    mem_allocator() noexcept = default;
    template <typename U>
    mem_allocator(const mem_allocator<U> &) noexcept {}
    T *allocate(std::size_t n) { return mem_alloc_array<T>(n); }
    void deallocate(T *p, std::size_t) noexcept { mem_free(p); }
    template <typename U>
    bool operator==(const mem_allocator<U> &) const noexcept {
        return true;
    }
};

} // namespace norvo
