// The upcalls of the lower layers, each bound to the module above that answers it.
#include "app/runtime_hooks.h"

#include <cstdio>

#include "app/config.h"
#include "app/startup.h"
#include "console/dos_console.h"
#include "console/input_side.h"
#include "console/terminal.h"
#include "console/vpipe.h"
#include "core/errors.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/os.h"
#include "core/texts.h"
#include "dialogs/message_box.h"
#include "html/document.h"
#include "menus/bookmarks.h"
#include "menus/main_menu.h"
#include "menus/option_dialogs.h"
#include "net/cache.h"
#include "net/connect.h"
#include "net/cookies.h"
#include "net/decompress.h"
#include "net/dns.h"
#include "net/external_handlers.h"
#include "net/scheduler.h"
#include "net/tls.h"
#include "platform/pc_console.h"
#include "platform/system_info.h"
#include "view/document_keys.h"
#include "view/document_view.h"
#include "view/forms.h"
#include "view/help_dialogs.h"
#include "view/session.h"
#include "view/window_request.h"

namespace norvo {

namespace {

// This constant table has static storage, so the pointer that install_runtime_hooks hands out
// stays valid for the whole run. It holds the address of config_directory and not its value,
// because the hooks are installed before perform_start_up calls setup_config_directory.
constexpr cookie_file_access cookie_file_services = {
    .directory = &config_directory,
    .read_whole_file = read_whole_file,
    .write_file_safely = write_file_safely,
    .remove_file = remove_file_retry,
    .read_token = read_config_token,
    .append_quoted = append_quoted_value,
};

// The same file helpers as in the cookie table, without the token reader and the quoting writer.
constexpr bookmark_file_services bookmark_file_access = {
    .directory = &config_directory,
    .read_whole_file = read_whole_file,
    .write_file_safely = write_file_safely,
};

} // namespace

// The argument of the info calls picks the figure: 1 is bytes, 2 the number of entries, 3 the
// locked ones and 4 those still loading. Each label must stay in step with its number, as the
// compiler can't check that pairing.
void print_cache_statistics() {
    std::fprintf(stderr, "\nFile cache: %lu bytes, %lu files, %lu locked, %lu loading\n", cache_info(1),
                 cache_info(2), cache_info(3), cache_info(4));
    std::fprintf(stderr, "Decompressed cache: %lu bytes, %lu files, %lu locked\n", compress_info(1),
                 compress_info(2), compress_info(3));
    std::fprintf(stderr, "Formatted document cache: %lu documents, %lu locked\n", formatted_info(2),
                 formatted_info(3));
    // The DNS and TLS counts share one line, which the fputc below ends.
    std::fprintf(stderr, "DNS cache: %lu servers", dns_info(2));
    std::fprintf(stderr, ", TLS session cache: %lu servers", session_info(2));
    std::fputc('\n', stderr);
}

// program_main calls this before error_layer_start and platform_startup, so the hooks are already
// in place when those run.
void install_runtime_hooks() {
    // Plain stores, no allocation: test programs run this before main.
    set_descriptor_wait(wait_for_descriptors);
    set_loop_redraw(flush_all_terminals);
    set_console_restorer(restore_console_for_exit);
    set_message_pause_notice(console_output_disturbed);
    set_break_check(poll_break_flag);
    set_memory_statistics_printer(print_cache_statistics);
    set_terminal_codepage_query(terminal_code_page);
    set_system_locale_queries(dos_country_code, dos_active_codepage_name);
    set_standard_output_codepage_query(dos_standard_output_codepage_name);
    set_pipe_opener(c_pipe);
    // The same function also serves as the background stopper below, so a change to it affects
    // both uses.
    set_descriptor_reclaimer(stop_background_connections);
    set_terminal_program_starter(start_program_on_terminal);
    set_background_stopper(stop_background_connections);
    // The signal callbacks carry the terminal's pointer as their data. Unwatching clears the
    // callbacks for signals 1 and 2 and cancels a pending resume_retry_timer, so a later hangup
    // can't reach a closed terminal through exit_request.
    set_terminal_signal_unwatcher(unwatch_terminal_signals);
    set_ip_field_checks(parse_ipv4_text, make_bound_socket);
    set_cookie_file_access(&cookie_file_services);
    set_format_cache_functions(format_cache_shrink, format_cache_statistics);
    register_select_menu_hooks();
    set_configuration_directory_source(&config_directory);
    // The session is dereferenced unchecked, so callers must pass a real one.
    session_terminal_hook = [](session *ses) { return ses->term; };
    set_bookmark_file_services(&bookmark_file_access);
    open_bookmarks_hook = [](session *ses) { open_bookmark_manager(ses->term, nullptr, ses); };
    set_main_menu_hooks(&main_menu_services);
    set_config_savers(save_main_config, save_html_config);
    // Passed by address, so a value set later during start-up is still seen.
    set_first_run_flag(&config_dir_is_new);
}

} // namespace norvo
