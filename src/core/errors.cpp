// The three error printers. Fatal and internal errors give the console back first so that the message
// is readable, and end the process at once: no shut-down sequence, no files saved.
#include "core/errors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/event_loop.h"
#include "core/os.h"

namespace norvo {

const char *internal_error_file = "";
int internal_error_line = 0;

namespace {
void (*registered_console_restorer)() = nullptr;
void (*registered_pause_notice)() = nullptr;
} // namespace

void set_console_restorer(void (*restore)()) {
    registered_console_restorer = restore;
}

void set_message_pause_notice(void (*notice)()) {
    registered_pause_notice = notice;
}

void restore_console_before_exit() {
    if (registered_console_restorer) registered_console_restorer();
}

// Room for the built format of an internal error; a longer caller format is cut.
static char error_text_buffer[4096];

const char *source_file_name(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void error_layer_start() {}
void error_layer_finish() {}

static void print_message_pause_v(bool beep, const char *format, va_list args) {
    std::vfprintf(stderr, format, args);
    if (beep) std::fputc(7, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    sleep_ms(1000);
    // The message went to the tty behind the console renderer's back and stayed readable during
    // the pause; the next wait paints the screen over it.
    if (registered_pause_notice) registered_pause_notice();
}

void print_message_pause(bool beep, const char *format, ...) {
    va_list args;
    va_start(args, format);
    print_message_pause_v(beep, format, args);
    va_end(args);
}

void report_error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    notify_system_message("Error", format, copy);
    va_end(copy);
    std::fputc('\n', stderr);
    print_message_pause_v(true, format, args);
    va_end(args);
}

void report_fatal_error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    notify_system_message("Fatal error", format, copy);
    va_end(copy);
    restore_console_before_exit();
    std::fputc('\n', stderr);
    print_message_pause_v(true, format, args);
    va_end(args);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(4);
}

void report_internal_error_v(const char *format, va_list args) {
    std::snprintf(error_text_buffer, sizeof error_text_buffer, "Internal error at %s:%d\r\n%s",
                  internal_error_file, internal_error_line, format);
    va_list copy;
    va_copy(copy, args);
    notify_system_message("Internal error", error_text_buffer, copy);
    va_end(copy);
    restore_console_before_exit();
    // The built text is a new format in which the caller's placeholders are still open.
    std::snprintf(error_text_buffer, sizeof error_text_buffer, "\nINTERNAL ERROR at %s:%d: %s",
                  internal_error_file, internal_error_line, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    print_message_pause_v(true, error_text_buffer, args);
#pragma GCC diagnostic pop
    std::fputs("\nExiting\n", stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(127);
}

void report_internal_error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    report_internal_error_v(format, args);
}

void fatal_block_too_large(source_place where) {
    report_fatal_error("ERROR: attempting to allocate too large block at %s:%d", source_file_name(where.file),
                       where.line);
}

void fatal_arithmetic_overflow(int a, int b, source_place where) {
    report_fatal_error("ERROR: arithmetic overflow at %s:%d: %d + %d", source_file_name(where.file),
                       where.line, a, b);
}

} // namespace norvo
