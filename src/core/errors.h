// Error reporting in three strengths: report_error goes on, report_fatal_error ends the program with
// exit code 4, report_internal_error (a fault of the program itself) with exit code 127. Each message
// starts a new line of standard error, ends with a bell and a newline, and pauses a second.
#pragma once

#include <cstdarg>

namespace norvo {

// The place that detected an internal error; stored just before report_internal_error is called.
extern const char *internal_error_file;
extern int internal_error_line;

// A place in the source, taken at the call site through a default argument:
// void f(source_place where = source_place::here()) records the caller of f.
struct source_place {
    const char *file;
    int line;
    static constexpr source_place here(const char *file = __builtin_FILE(), int line = __builtin_LINE()) {
        return {file, line};
    }
};

// A printf format together with the source place of the call, so that callers of the located
// reporters below need not pass __FILE__ and __LINE__ by hand.
struct located_format {
    const char *text;
    source_place where;
    located_format(const char *t, source_place w = source_place::here()) : text(t), where(w) {}
};

// The file part of a compiler path ("src/core/memory.cpp" -> "memory.cpp"), as the messages show it.
const char *source_file_name(const char *path);

// What the console registers at start-up: the clean-up that gives the terminal back before a fatal
// message (also run by the out-of-memory end), and the notice that a message went to the tty behind
// the screen's back. Unset, they are skipped.
void set_console_restorer(void (*restore)());
void set_message_pause_notice(void (*notice)());
// Runs the registered console clean-up, if any.
void restore_console_before_exit();

void error_layer_start();
void error_layer_finish();

void print_message_pause(bool beep, const char *format, ...) __attribute__((format(printf, 2, 3)));
void report_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void report_fatal_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Uses internal_error_file and internal_error_line as the caller stored them. The format is not
// checked by the compiler here because it is built into a longer format before printing.
[[noreturn]] void report_internal_error(const char *format, ...);
[[noreturn]] void report_internal_error_v(const char *format, va_list args);

// Records the caller's place, then raises the internal error.
template <typename... Args>
[[noreturn]] void internal_error(located_format format, Args... args) {
    internal_error_file = source_file_name(format.where.file);
    internal_error_line = format.where.line;
    report_internal_error(format.text, args...);
}

// "ERROR: attempting to allocate too large block at %s:%d" with the caller's place.
[[noreturn]] void fatal_block_too_large(source_place where = source_place::here());
// "ERROR: arithmetic overflow at %s:%d: %d + %d" with the caller's place.
[[noreturn]] void fatal_arithmetic_overflow(int a, int b, source_place where = source_place::here());

} // namespace norvo
