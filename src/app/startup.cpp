// The program's start-up and shut-down: main's platform set-up, the start-up function that the event
// loop runs before its first wait (subsystems, command line, configuration files, then a dump, the
// graphics refusal or the first terminal), the dump's output, and the fixed shut-down order.
#include "app/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/command_line.h"
#include "app/config.h"
#include "app/options.h"
#include "app/runtime_hooks.h"
#include "console/dos_console.h"
#include "console/input_side.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "core/codepages.h"
#include "core/errors.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/os.h"
#include "core/strings.h"
#include "core/texts.h"
#include "dialogs/message_box.h"
#include "html/document.h"
#include "menus/bookmarks.h"
#include "menus/option_dialogs.h"
#include "net/auth.h"
#include "net/block_list.h"
#include "net/cache.h"
#include "net/connect.h"
#include "net/cookies.h"
#include "net/decompress.h"
#include "net/dns.h"
#include "net/keepalive.h"
#include "net/load_request.h"
#include "net/programs.h"
#include "net/scheduler.h"
#include "net/states.h"
#include "net/tls.h"
#include "net/url.h"
#include "platform/tty.h"
#include "view/document_view.h"
#include "view/downloads.h"
#include "view/dump.h"
#include "view/help_dialogs.h"
#include "view/search.h"
#include "view/window_request.h"

namespace norvo {

int saved_argc = 0;
char **saved_argv = nullptr;
int exit_code = 0;
int full_start_done = 0;
load_request *dump_request = nullptr;
long long dump_position = 0;
timer_handle resume_retry_timer = nullptr;

namespace {

int internal_pipe[2] = {-1, -1};
bool cookies_were_read = false;

void close_internal_pipe() {
    close_handle(&internal_pipe[0]);
    close_handle(&internal_pipe[1]);
}

// Every outcome that ends start-up without a dump or a terminal.
void stop_start_up() {
    init_dialog_toolkit();
    register_format_cache();
    terminate_flag = 1;
}

bool dump_decode_error_shown = false;

// The dump has no box for a decompression problem: it is one line on standard error, the first
// problem only, and the run ends with exit code 1; what was decoded is still written.
void report_dump_decode_error(const char *title, const char *text) {
    exit_code = 1;
    if (dump_decode_error_shown) return;
    dump_decode_error_shown = true;
    char *shown = mem_strdup(text);
    // The text holds the URL and the library's message: no control byte of them reaches the terminal.
    for (char *p = shown; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) *p = '?';
    std::fprintf(stderr, "%s: %s\n", title, shown);
    std::fflush(stderr);
    mem_free(shown);
}

void start_dump(const char *url) {
    if (dump_mode == 1) set_decode_error_reporter(report_dump_decode_error);
    init_dialog_toolkit();
    register_format_cache();
    close_internal_pipe();
    if (!*url) {
        std::fprintf(stderr, "URL expected after %s\n", dump_mode == 1 ? "-dump" : "-source");
        std::fflush(stderr);
        exit_code = 3;
        terminate_flag = 1;
        return;
    }
    char *converted = convert_between_codepages(command_line_charset(), utf8_codepage, url, nullptr);
    char *directory = query_working_directory();
    char *full = url_from_user_text(converted, directory ? directory : "");
    if (directory) mem_free(directory);
    if (full)
        mem_free(converted);
    else
        full = converted;
    start_load_request(nullptr, full, nullptr, 0, 3, 3, write_dump_output, nullptr, &dump_request);
    // The source is written as it is stored, not only when the throttled upcall comes round: what
    // waits for the writer is then one read's worth, whatever the link's speed.
    if (dump_mode == 2 && dump_request) dump_request->stream_upcall = write_dump_output;
    mem_free(full);
}

void start_interactive(const char *url) {
    full_start_done = 1;
    bookmarks_startup();
    add_builtin_extensions();
    read_history_file();
    init_dialog_toolkit();
    register_format_cache();
    int length = 0;
    unsigned char *packet = pack_window_request(base_session, url, first_window_target, &length);
    if (open_first_terminal(console_input_fd(), console_output_fd(), console_control_fd(), packet, length) <
        0)
        report_fatal_error("Could not open initial session");
}

void perform_start_up() {
    init_utf8_codepage_index();
    init_translations();
    setup_config_directory();
    register_dns_cache();
    register_tls_session_cache();
    register_file_cache();
    init_block_list();
    if (open_pipe_pair(internal_pipe))
        report_fatal_error("ERROR: can't create pipe for internal communication");

    const char *url = parse_command_line(saved_argc - 1, saved_argv + 1);
    if (!url) {
        exit_code = 3;
        stop_start_up();
        return;
    }
    resolve_graphics_flag();
    if (!dump_mode && !graphics_flag) prepare_interactive_console();
    if (!graphics_flag && !no_connect) connect_to_running_instance();
    int latin1 = find_codepage_by_name("ISO-8859-1");
    html_options.html_assume_codepage = latin1 < 0 ? 0 : latin1;
    load_all_config_files();
    if (only_proxies == 1) reset_network_options();
    // The second parse lets the command line override the configuration files. Its errors are the same
    // usage errors as in the first parse, so they end with the same exit code.
    url = parse_command_line(saved_argc - 1, saved_argv + 1);
    resolve_graphics_flag();
    if (!url) {
        exit_code = 3;
        stop_start_up();
        return;
    }
    if (only_proxies) proxy_only_history = 1;
    read_cookie_file();
    cookies_were_read = true;

    if (dump_mode) {
        start_dump(url);
    } else if (graphics_flag) {
        close_internal_pipe();
        std::fputs("Graphics not enabled when compiling\n", stderr);
        std::fflush(stderr);
        exit_code = 3;
        stop_start_up();
    } else {
        start_interactive(url);
    }
}

void shut_down() {
    run_deferred_calls();
    cancel_all_downloads();
    run_deferred_calls();
    close_all_terminals();
    run_deferred_calls();

    done_dialog_toolkit();
    free_input_side();
    drop_load_request(&dump_request);
    stop_all_connections();
    release_all_caches();
    tls_library_shutdown();

    if (full_start_done) write_history_file();

    free_input_histories();
    free_search_history();
    release_terminal_profiles();
    free_type_lists();
    free_block_list();
    bookmarks_shutdown();
    free_charset_maps();
    free_host_flags();

    if (cookies_were_read) write_cookie_file();
    drop_all_cookies();
    forget_all_credentials();

    run_deferred_calls();
    free_option_data();
    free_error_texts();
    free_translations();
    close_instance_link();
    free_clipboard_text();

    if (resume_retry_timer) {
        cancel_timer(resume_retry_timer);
        resume_retry_timer = nullptr;
    }
    close_internal_pipe();
    free_handler_table();
    platform_shutdown();
    error_layer_finish();
}

void write_dump_error(int state) {
    std::fprintf(stderr, "%s\n", english_text(state_text(state, nullptr)));
    std::fflush(stderr);
    exit_code = 1;
}

} // namespace

// Reports a failed or short write of the dump and ends the run with exit code 1.
static void report_stdout_failure(ssize_t written, int error) {
    if (written < 0) {
        char *text = system_error_text(error);
        std::fprintf(stderr, "Error writing to stdout: %s.\n", text);
        mem_free(text);
    } else {
        std::fputs("Can't write to stdout.\n", stderr);
    }
    std::fflush(stderr);
    exit_code = 1;
    terminate_flag = 1;
}

// Writes what the object holds from dump_position on, chunk by chunk, as long as the bytes at the
// position are there. Answers false after a failed or short write (already reported).
static bool write_source_bytes(load_request *request, int fd) {
    cached_object *object = request->data_object;
    if (!object) return true;
    for (bool wrote = true; wrote;) {
        wrote = false;
        for (cache_chunk *chunk = object->chunks.next; chunk != object->chunks.end(); chunk = chunk->next) {
            long long end = static_cast<long long>(chunk->offset) + chunk->used;
            if (chunk->offset > dump_position || dump_position >= end) continue;
            auto n = static_cast<std::size_t>(end - dump_position);
            errno = 0;
            ssize_t written =
                write_fully(fd, chunk->bytes() + (dump_position - chunk->offset), static_cast<int>(n));
            int error = errno;
            if (written > 0) dump_position += written;
            // Reporting the position may free the chunk (its bytes are no longer needed): the
            // walk starts again from the first chunk.
            detach_object_connection(request, dump_position);
            if (written < 0 || static_cast<std::size_t>(written) != n) {
                report_stdout_failure(written, error);
                return false;
            }
            wrote = true;
            break;
        }
    }
    return true;
}

int write_dump_output(load_request *request, void *) {
    // The run is ending (the outcome has been reported): later calls of the same pass write nothing.
    if (terminate_flag || request->state == 0) return 0;
    if (request->state == 1 && dump_mode != 2) return 0;
    int fd = console_output_fd();
    if (fd == -1) return 0;
    if (request->data_object && closed_at_start(fd)) {
        // Standard output was closed at start and has been reopened on /dev/null, where the bytes
        // would vanish without an error: it fails as the closed descriptor would have.
        report_stdout_failure(-1, EBADF);
        return 0;
    }
    if (dump_mode == 2) {
        if (!write_source_bytes(request, fd)) return 0;
        if (request->state >= 0) return 0;
    }
    if (dump_mode == 1) {
        const int written = dump_loaded_object(request, fd);
        if (written < 0) {
            std::fprintf(stderr, "Error writing to stdout: %s.\n",
                         english_text(state_text(written, nullptr)));
            std::fflush(stderr);
            exit_code = 1;
        }
    }
    if (request->state != -3) write_dump_error(request->status.state);
    terminate_flag = 1;
    return 0;
}

int open_first_terminal(int input_fd, int output_fd, int control_fd, unsigned char *packet, int length) {
    set_nonblocking(internal_pipe[0]);
    set_nonblocking(internal_pipe[1]);
    open_input_side(input_fd, output_fd, control_fd, internal_pipe[1], 0, packet, length);
    mem_free(packet);
    terminal *term = open_terminal(internal_pipe[0], output_fd, session_window_handler);
    if (!term) {
        close_internal_pipe();
        return -1;
    }
    // The terminal owns the read end now and closes it with itself; closing it again at shut-down
    // would close whatever descriptor has been given that number meanwhile.
    internal_pipe[0] = -1;
    watch_terminal_signals(term);
    return internal_pipe[1];
}

void watch_terminal_signals(terminal *term) {
    install_signal_callback(1, hangup_signal_action, term, 0);
    install_signal_callback(2, interrupt_signal_action, term, 0);
}

void unwatch_terminal_signals(terminal *) {
    install_signal_callback(1, nullptr, nullptr, 0);
    install_signal_callback(2, nullptr, nullptr, 0);
    if (resume_retry_timer) {
        cancel_timer(resume_retry_timer);
        resume_retry_timer = nullptr;
    }
}

void interrupt_signal_action(void *) {
    if (!input_side_suspended()) send_interrupt_key();
}

void hangup_signal_action(void *data) {
    auto *term = static_cast<terminal *>(data);
    unwatch_terminal_signals(term);
    if (term)
        exit_request(term, 1, nullptr);
    else
        terminate_flag = 1;
}

void retry_terminal_resume(void *) {
    resume_retry_timer = nullptr;
    if (resume_input_side(1) == -1) resume_retry_timer = start_timer(500, retry_terminal_resume, nullptr);
}

int program_main(int argc, char **argv) {
    install_runtime_hooks();
    saved_argc = argc;
    saved_argv = argv;
    detect_page_size();
    error_layer_start();
    platform_startup();
    remember_program_path(argv[0]);
    run_event_loop(perform_start_up);
    shut_down();
    return exit_code;
}

} // namespace norvo
