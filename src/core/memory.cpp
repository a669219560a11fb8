// The checked allocator and the cache-shrinker registry. Blocks carry no header of their own; a refused
// request asks the shrinkers for memory and is retried, and a caller that cannot do without the memory
// never sees a null pointer: the program ends with the cache statistics instead.
#include "core/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/strings.h"

namespace norvo {

namespace {

// Allocated with the name's length on top of sizeof; the one char in the array leaves room for the
// NUL.
struct shrinker_node {
    shrinker_node *next;
    shrinker_node *prev;
    shrinker_callback callback;
    unsigned char class_flags;
    char name[1]; // the name is stored inline, NUL-terminated
};

// The registry's sentinel head; newest node first.
struct shrinker_head {
    // Same order as the first two fields of shrinker_node, because the head is used as a node
    // through a cast.
    shrinker_node *next;
    shrinker_node *prev;
};
shrinker_head shrinkers = {reinterpret_cast<shrinker_node *>(&shrinkers),
                           reinterpret_cast<shrinker_node *>(&shrinkers)};

shrinker_node *registry_end() {
    return reinterpret_cast<shrinker_node *>(&shrinkers);
}

// Set once and kept for the rest of the run: a single failed request gets one more try although no
// cache freed anything.
bool extra_retry_used = false;

void (*registered_break_check)() = nullptr;
void (*registered_statistics_printer)() = nullptr;

void check_break() {
    if (registered_break_check) registered_break_check();
}

// With 2, the first may-fail request passes and the second is refused; 0 turns the countdown off.
int fail_countdown = 0;    // the may-fail request that is refused, counted down
int refused_remaining = 0; // system requests still to refuse

// One request to the system; the test seams sit here.
void *system_request(void *old, std::size_t size, bool zero, bool refused_by_seam) {
    if (refused_by_seam) return nullptr;
    if (refused_remaining > 0) {
        // Each try uses up one refusal, so a request that is retried can still succeed, unlike one
        // refused by the countdown.
        --refused_remaining;
        return nullptr;
    }
    if (old) return std::realloc(old, size);
    return zero ? std::calloc(1, size) : std::malloc(size);
}

bool seam_refuses_this(bool may_fail) {
    if (!may_fail || fail_countdown <= 0) return false;
    return --fail_countdown == 0;
}

void *allocate(void *old, std::size_t size, bool zero, bool may_fail, const char *label) {
    // Decided once per request, so a refused one stays refused through its retries and ends in
    // null when reclaim_memory gives up.
    bool refused = seam_refuses_this(may_fail);
    for (;;) {
        void *block = system_request(old, size, zero, refused);
        if (block) return block;
        // The null label tells reclaim_memory to return 0 when nothing helps; with a label it ends
        // the program instead, so null reaches just the callers that allowed it.
        if (!reclaim_memory(0, may_fail ? nullptr : label, size, nullptr, 0)) return nullptr;
    }
}

} // namespace

void *mem_alloc(std::size_t size, bool may_fail) {
    check_break();
    // The marker is not heap memory: it must not be read or written, and mem_free and mem_realloc
    // recognise it.
    if (size == 0) return zero_size_block;
    return allocate(nullptr, size, false, may_fail, "malloc");
}

void *mem_calloc(std::size_t size, bool may_fail) {
    check_break();
    if (size == 0) return zero_size_block;
    return allocate(nullptr, size, true, may_fail, "calloc");
}

void mem_free(void *block) {
    check_break();
    if (block == zero_size_block) return;
    if (!block) internal_error("mem_free(NULL)");
    std::free(block);
}

void *mem_realloc(void *block, std::size_t size, bool may_fail) {
    // The marker must not reach realloc, so this becomes a new allocation; it comes before
    // check_break because mem_alloc runs that itself.
    if (block == zero_size_block) return mem_alloc(size, may_fail);
    check_break();
    if (!block) internal_error("mem_realloc(NULL, %lu)", static_cast<unsigned long>(size));
    if (size == 0) {
        mem_free(block);
        return zero_size_block;
    }
    // A refused resize leaves the old block valid.
    return allocate(block, size, false, may_fail, "realloc");
}

char *mem_dupz(const void *bytes, std::size_t n) {
    // Refusing n equal to largest_block leaves room for the added NUL.
    if (n >= largest_block) fatal_block_too_large();
    char *copy = static_cast<char *>(mem_alloc(n + 1));
    // With n 0 the source may be null, which memcpy does not permit.
    if (n) std::memcpy(copy, bytes, n);
    copy[n] = 0;
    return copy;
}

char *mem_strdup(const char *text) {
    if (!text) return nullptr;
    // The marker holds no readable text, so it is copied as an empty string with its own NUL.
    if (text == zero_size_block) return mem_dupz("", 0);
    return mem_dupz(text, std::strlen(text));
}

std::size_t checked_array_size(std::size_t count, std::size_t element_size, source_place where) {
    // Dividing avoids the overflow a product could hide. If the limit were 100, elements of 8
    // bytes would allow 12 (96 bytes) and refuse 13.
    if (element_size && count > largest_block / element_size) fatal_block_too_large(where);
    return count * element_size;
}

std::size_t checked_sum_size(std::size_t fixed, std::size_t length, source_place where) {
    // fixed is tested first, so that the subtraction cannot wrap below zero.
    if (fixed > largest_block || length > largest_block - fixed) fatal_block_too_large(where);
    return fixed + length;
}

// The name is copied into the node, so the caller's string need not outlive the call.
void register_cache_shrinker(shrinker_callback callback, unsigned char class_flags, const char *name) {
    std::size_t length = std::strlen(name);
    auto *node = static_cast<shrinker_node *>(mem_alloc(checked_sum_size(sizeof(shrinker_node), length)));
    node->callback = callback;
    node->class_flags = class_flags;
    std::memcpy(node->name, name, length + 1);
    node->next = shrinkers.next;
    node->prev = registry_end();
    shrinkers.next->prev = node;
    shrinkers.next = node;
}

// A mask of 0 selects all shrinkers. The answers are or-ed, so one cache that freed something is
// enough to show in the result.
int shrink_caches(int request, unsigned class_mask) {
    int answer = 0;
    for (shrinker_node *n = shrinkers.next; n != registry_end(); n = n->next)
        if (!class_mask || (n->class_flags & class_mask)) answer |= n->callback(request);
    return answer;
}

int reclaim_memory(unsigned class_mask, const char *label, std::size_t size, const char *, int) {
    // Tries the wanted classes, then all caches, then the one extra retry. A result of 1 means
    // that the request is worth repeating, not that it will succeed.
    if (shrink_caches(shrink_pressure, class_mask) & shrink_freed_something) return 1;
    if (class_mask && (shrink_caches(shrink_pressure, 0) & shrink_freed_something)) return 1;
    if (!extra_retry_used) {
        extra_retry_used = true;
        return 1;
    }
    if (!label) return 0;
    // The terminal is given back first, so that the statistics are not printed into the console's
    // screen.
    restore_console_before_exit();
    if (registered_statistics_printer) registered_statistics_printer();
    report_fatal_error("ERROR: out of memory (%s(%lu) returned NULL)", label,
                       static_cast<unsigned long>(size));
}

void release_all_caches() {
    // A shrinker that keeps answering "freed something" would hold the passes for ever; after this many
    // passes the caches that are still not empty are named as if the passes had ended.
    constexpr int most_passes = 64;
    int all_answers = 0;
    for (int pass = 0; pass < most_passes; ++pass) {
        int any = 0;
        // Starts with all bits set and is and-ed, so the empty bit survives when each cache
        // reports it in this pass. An empty registry counts as released at once.
        all_answers = ~0;
        for (shrinker_node *n = shrinkers.next; n != registry_end(); n = n->next) {
            int a = n->callback(shrink_everything);
            any |= a;
            all_answers &= a;
        }
        // Another pass is made while something was freed, since one cache may hold entries of
        // another that has already been asked.
        if (!(any & shrink_freed_something)) break;
    }
    if (all_answers & shrink_now_empty) {
        while (shrinkers.next != registry_end()) {
            shrinker_node *n = shrinkers.next;
            shrinkers.next = n->next;
            n->next->prev = registry_end();
            mem_free(n);
        }
        return;
    }
    // One zero byte makes an empty string for str_append to extend.
    char *names = static_cast<char *>(mem_calloc(1));
    int length = 0;
    for (shrinker_node *n = shrinkers.next; n != registry_end(); n = n->next) {
        if (n->callback(shrink_everything) & shrink_now_empty) continue;
        if (length) str_append(&names, &length, ", ");
        str_append(&names, &length, n->name);
    }
    internal_error("could not release entries from caches: %s", names);
}

void release_heap_hook() {}

void set_break_check(void (*check)()) {
    registered_break_check = check;
}

void set_memory_statistics_printer(void (*print)()) {
    registered_statistics_printer = print;
}

// Counts requests that allow failure; the others neither advance the countdown nor are refused by
// it.
void fail_nth_may_fail_allocation(int n) {
    fail_countdown = n;
}
void refuse_system_allocations(int n) {
    refused_remaining = n;
}

void reset_allocator_for_tests() {
    while (shrinkers.next != registry_end()) {
        shrinker_node *n = shrinkers.next;
        shrinkers.next = n->next;
        mem_free(n);
    }
    // The loop above moved next alone, so both links are set back here. The nodes are freed
    // without calling their shrinkers, and the registered hooks stay.
    shrinkers.next = shrinkers.prev = registry_end();
    extra_retry_used = false;
    fail_countdown = 0;
    refused_remaining = 0;
}

} // namespace norvo
