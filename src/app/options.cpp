// The option tables: every row of the main table ("norvo.cfg") and of the HTML table ("html.cfg"),
// and the variables they set with their values at program start.
#include "app/options.h"

#include <cstdlib>
#include <cstring>

#include "app/command_line.h"
#include "app/config.h"
#include "console/terminal.h"
#include "core/memory.h"
#include "core/texts.h"
#include "net/block_list.h"
#include "net/programs.h"

namespace norvo {

// Ties each option to its handler, reader, writer, bounds, names and variable, so that the command
// line and the configuration files work from the same rows. Code that walks the tables relies on
// two end marks: a row with present 0 closes a table, and a null pointer closes option_tables.
// While the program loads, saved_start_values copies the plain variables in table order, and
// reset_options_for_tests writes them back by the same walk. reset_network_options is separate and
// assigns a chosen set of values by hand. A new option needs its variable, its row and, for a new
// kind of value, a branch in variable_size.
int no_connect = 0;
// Once -anonymous has set this, no option clears it again. The row has no configuration name, so a
// file cannot name it.
int anonymous_mode = 0;
// Set by -g and cleared by -no-g, but not final until resolve_graphics_flag has looked at the
// driver, the mode and dump_mode.
int graphics_flag = 0;
// An empty text means that no driver was given. resolve_graphics_flag tests just the first byte,
// and treats graphics_mode in the same way.
char graphics_driver[option_text_size] = "";
// Filled by -target alone. The row has no configuration name, reader or writer.
char first_window_target[option_text_size] = "";
char graphics_mode[option_text_size] = "";
char display_name[option_text_size] = "";
int base_session = 0;
int force_html = 0;
// 0 for normal use, 1 after -dump and 2 after -source. The numbers come from the min field of the
// two rows.
int dump_mode = 0;
// Has a configuration name and a reader but no writer, so a file can set it while the row offers
// no way to write it. The row's bounds are 10 and 512 columns.
int dump_width = 80;
// -1 stands for no choice made. The help text gives the terminal's character set as the default.
int dump_codepage = -1;
char download_dir[option_text_size] = "";
int max_connections = 3;
int max_connections_to_host = 2;
int retries = 3;
int receive_timeout = 120;
int unrestartable_receive_timeout = 600;
int timeout_when_trying_multiple_addresses = 3;
// The row takes its max from the same size constant as this array. The two must stay equal,
// because variable_size copies max bytes. The same goes for the IPv6 text below.
char bind_address[ipv4_text_size] = "";
char bind_address_ipv6[ipv6_text_size] = "";
int no_libevent = 0;
int no_openmp = 0;
int async_dns = 1;
int download_utime = 0;
int format_cache_size = 5;
// Cache sizes are in bytes. 4194304 is 4 * 1024 * 1024, the 4M of the help text; the image and
// font caches below start at 1M and 2M.
int memory_cache_size = 4194304;
int image_cache_size = 1048576;
int font_cache_size = 2097152;
int http_bugs_aggressive_cache = 1;
// 0 leaves the choice to the system, 1 and 2 prefer IPv4 or IPv6, and 3 and 4 use only the one or
// the other.
int ipv6_address_preference = 0;
char http_proxy[option_text_size] = "";
char ftp_proxy[option_text_size] = "";
char https_proxy[option_text_size] = "";
char socks_proxy[option_text_size] = "";
// Two rows lead to this text. The one whose configuration name starts with a dash only reads; the
// other reads, writes and serves the command line.
char append_text_to_dns_lookups[option_text_size] = "";
char no_proxy_domains[option_text_size] = "";
// Besides being an option itself, it decides which referer setting reset_network_options chooses.
int only_proxies = 0;
int ssl_certificates = 1;
int ssl_builtin_certificates = 1;
// Can also be set under the names client_cert_key and http.client_cert_key, through a second row
// without a writer. The certificate file below has the same pair of rows.
char ssl_client_cert_key[option_text_size] = "";
char ssl_client_cert_crt[option_text_size] = "";
// The row has neither a configuration name nor a writer, so the password is taken from the command
// line and the table gives no way to store it in a file.
char ssl_client_cert_password[option_text_size] = "";
int http_bugs_http10 = 0;
int http_bugs_allow_blacklist = 1;
int http_bugs_no_accept_charset = 0;
int http_bugs_no_compression = 0;
int http_bugs_retry_internal_errors = 0;
int fake_firefox = 0;
int http_do_not_track = 0;
// Ranges from 0, no referer, to 4, the real referer sent only to the same server.
int http_referer = 4;
char fake_referer[option_text_size] = "";
char fake_useragent[option_text_size] = "";
char http_extra_header[option_text_size] = "";
char ftp_anonymous_password[option_text_size] = "somebody@host.domain";
int ftp_use_passive = 1;
int ftp_use_eprt_epsv = 0;
int ftp_set_iptos = 1;
int smb_allow_hyperlinks_to_smb = 0;
int menu_font_size = 16;
// Colors are 0xRRGGBB written in decimal: 14737632 is 0xe0e0e0, and the 12632256 of the scroll bar
// area is 0xc0c0c0. The upper bound in the rows, 16777215, is 0xffffff.
int menu_background_color = 14737632;
int menu_foreground_color = 0;
int scroll_bar_area_color = 12632256;
int scroll_bar_bar_color = 0;
int scroll_bar_frame_color = 0;
char bookmarks_file[option_text_size] = "";
// -1 stands for the default, which the help text gives as utf-8.
int bookmarks_codepage = -1;
int save_url_history = 1;
int enable_cookies = 1;
int save_cookies = 1;
// Counted in days, with 0 for no limit. As a double it has bounds in hundredths, so the row's
// 1000000000 allows up to 10000000 days.
double max_cookie_age = 0.0;
// The gamma rows have the bounds 1 and 10000, which in hundredths means 0.01 to 100.
double display_red_gamma = 2.2;
double display_green_gamma = 2.2;
double display_blue_gamma = 2.2;
double user_gamma = 1.0;
// The bounds 25 and 400 mean a ratio between 0.25 and 4.
double bfu_aspect = 1.0;
int display_optimize = 0;
int dither_letters = 1;
int dither_images = 1;
int gamma_correction = 2;
int overwrite_instead_of_scroll = 1;
char font_name[option_text_size] = "";
char font_bold[option_text_size] = "";
char font_monospaced[option_text_size] = "";
char font_monospaced_bold[option_text_size] = "";
char font_italic[option_text_size] = "";
char font_italic_bold[option_text_size] = "";
char font_monospaced_italic[option_text_size] = "";
char font_monospaced_italic_bold[option_text_size] = "";
// This variable and the seven after it have rows with a reader but no handler and no writer. A
// configuration line can set them, while the command line cannot.
int enable_javascript = 1;
int verbose_javascript_errors = 0;
int verbose_javascript_warnings = 0;
int enable_all_conversions = 1;
int enable_global_resolution = 1;
int javascript_manual_confirmation = 1;
int js_recursion_depth = 100;
int js_memory_limit = 5120;

// The initializers are named, but C++ still wants them in the order in which the members are
// declared. The html_g_ colors are 0xRRGGBB in decimal: 255 is 0x0000ff, blue, and 12632256 is
// 0xc0c0c0, a light grey. The text mode colors above them are small palette numbers instead, up to
// 15, or 7 for the background.
html_option_values html_options = {
    .html_assume_codepage = -1,
    .html_hard_assume = 0,
    .html_tables = 1,
    .html_frames = 1,
    .html_break_long_lines = 0,
    .html_images = 0,
    .html_image_names = 0,
    .html_margin = 3,
    .html_numbered_links = 0,
    .html_table_order = 0,
    .html_auto_refresh = 0,
    .html_font_size = 20,
    .html_display_images = 1,
    .html_image_scale = 100,
    .html_bare_image_autoscale = 0,
    .html_target_in_new_window = 0,
    .html_text_color = 7,
    .html_link_color = 3,
    .html_background_color = 0,
    .html_ignore_document_color = 0,
    .html_g_text_color = 0,
    .html_g_link_color = 255,
    .html_g_background_color = 12632256,
    .html_g_ignore_document_color = 0,
};

// The three common kinds of row: a written value that the command line sets too. Bounds of a double
// are in hundredths; a text's bound is its buffer size.
constexpr option_entry int_option(int *variable, const char *config_name, const char *command_name, int min,
                                  int max) {
    // The variable must be an int, because variable_size counts such a row as sizeof(int). A value
    // with another type, or one without a writer or a command-line name, needs a row written out
    // in full.
    return {.present = 1, .command = feed_argument_to_reader, .reader = read_int_option,
            .writer = write_int_option, .min = min, .max = max, .variable = variable,
            .config_name = config_name, .command_name = command_name};
}

// The size must be that of the whole array. It goes into max, and variable_size later uses it as
// the number of bytes to save and restore, so a larger number would reach past the end of the
// text.
constexpr option_entry string_option(char *variable, const char *config_name, const char *command_name,
                                     int size) {
    return {.present = 1, .command = feed_argument_to_reader, .reader = read_string_option,
            .writer = write_string_option, .min = 0, .max = size, .variable = variable,
            .config_name = config_name, .command_name = command_name};
}

// min and max stay ints although the value is a double, which is why they are scaled: a lower
// bound of 0.25 is passed as 25.
constexpr option_entry double_option(double *variable, const char *config_name, const char *command_name,
                                     int min, int max) {
    // The double reader marks the row's type. variable_size recognizes it by this function
    // pointer, so a double with another reader would be counted as an int.
    return {.present = 1, .command = feed_argument_to_reader, .reader = read_double_option,
            .writer = write_double_option, .min = min, .max = max, .variable = variable,
            .config_name = config_name, .command_name = command_name};
}

// clang-format off
// Other rows: present, command-line handler, reader, writer, min, max, variable, configuration name,
// command-line name.
const option_entry main_options[] = {
    {1, print_help_and_exit, nullptr, nullptr, 0, 0, nullptr, nullptr, "?"},
    {1, print_help_and_exit, nullptr, nullptr, 0, 0, nullptr, nullptr, "h"},
    {1, print_help_and_exit, nullptr, nullptr, 0, 0, nullptr, nullptr, "help"},
    {1, print_help_and_exit, nullptr, nullptr, 0, 0, nullptr, nullptr, "-help"},
    {1, print_version_and_exit, nullptr, nullptr, 0, 0, nullptr, nullptr, "version"},
    {1, lookup_host_option, nullptr, nullptr, 0, 0, nullptr, nullptr, "lookup"},
    {1, set_flag_option, nullptr, nullptr, 0, 0, &no_connect, nullptr, "no-connect"},
    {1, set_flag_option, nullptr, nullptr, 0, 0, &anonymous_mode, nullptr, "anonymous"},
    {1, set_flag_option, nullptr, nullptr, 0, 0, &graphics_flag, nullptr, "g"},
    {1, clear_flag_option, nullptr, nullptr, 0, 0, &graphics_flag, nullptr, "no-g"},
    {1, string_arg_option, nullptr, nullptr, 0, option_text_size, graphics_driver, nullptr, "driver"},
    {1, string_arg_option, nullptr, nullptr, 0, option_text_size, first_window_target, nullptr, "target"},
    {1, string_arg_option, nullptr, nullptr, 0, option_text_size, graphics_mode, nullptr, "mode"},
    {1, string_arg_option, nullptr, nullptr, 0, option_text_size, display_name, nullptr, "display"},
    {1, feed_argument_to_reader, read_int_option, nullptr, 0, 2147483647, &base_session, nullptr, "base-session"},
    {1, set_flag_option, nullptr, nullptr, 0, 0, &force_html, nullptr, "force-html"},
    {1, select_dump_mode, nullptr, nullptr, 2, 0, &dump_mode, nullptr, "source"},
    {1, select_dump_mode, nullptr, nullptr, 1, 0, &dump_mode, nullptr, "dump"},
    {1, feed_argument_to_reader, read_int_option, nullptr, 10, 512, &dump_width, "dump_width", "width"},
    {1, feed_argument_to_reader, read_codepage_option, nullptr, 1, 0, &dump_codepage, "dump_codepage", "codepage"},
    string_option(download_dir, "download_dir", "download-dir", option_text_size),
    {1, feed_argument_to_reader, read_language_option, write_language_option, 0, 0, &language_option, "language", "language"},
    int_option(&max_connections, "max_connections", "max-connections", 1, 99),
    int_option(&max_connections_to_host, "max_connections_to_host", "max-connections-to-host", 1, 99),
    int_option(&retries, "retries", "retries", 0, 16),
    int_option(&receive_timeout, "receive_timeout", "receive-timeout", 1, 9999),
    int_option(&unrestartable_receive_timeout, "unrestartable_receive_timeout", "unrestartable-receive-timeout", 1, 9999),
    int_option(&timeout_when_trying_multiple_addresses, "timeout_when_trying_multiple_addresses", "timeout-when-trying-multiple-addresses", 1, 999),
    {1, feed_argument_to_reader, read_ipv4_option, write_string_option, 0, ipv4_text_size, bind_address, "bind_address", "bind-address"},
    {1, feed_argument_to_reader, read_ipv6_option, write_string_option, 0, ipv6_text_size, bind_address_ipv6, "bind_address_ipv6", "bind-address-ipv6"},
    {1, set_flag_option, nullptr, nullptr, 0, 0, &no_libevent, nullptr, "no-libevent"},
    {1, set_flag_option, nullptr, nullptr, 0, 0, &no_openmp, nullptr, "no-openmp"},
    int_option(&async_dns, "async_dns", "async-dns", 0, 1),
    int_option(&download_utime, "download_utime", "download-utime", 0, 1),
    int_option(&format_cache_size, "format_cache_size", "format-cache-size", 0, 999),
    int_option(&memory_cache_size, "memory_cache_size", "memory-cache-size", 0, 2147483647),
    int_option(&image_cache_size, "image_cache_size", "image-cache-size", 0, 2147483647),
    int_option(&font_cache_size, "font_cache_size", "font-cache-size", 0, 2147483647),
    int_option(&http_bugs_aggressive_cache, "http_bugs.aggressive_cache", "aggressive-cache", 0, 1),
    int_option(&ipv6_address_preference, "ipv6.address_preference", "address-preference", 0, 4),
    {1, proxy_option, read_string_option, write_string_option, 0, option_text_size, http_proxy, "http_proxy", "http-proxy"},
    {1, proxy_option, read_string_option, write_string_option, 0, option_text_size, ftp_proxy, "ftp_proxy", "ftp-proxy"},
    {1, proxy_option, read_string_option, write_string_option, 0, option_text_size, https_proxy, "https_proxy", "https-proxy"},
    {1, proxy_option, read_string_option, write_string_option, 0, option_text_size, socks_proxy, "socks_proxy", "socks-proxy"},
    {1, nullptr, read_string_option, nullptr, 0, option_text_size, append_text_to_dns_lookups, "-append_text_to_dns_lookups", nullptr},
    {1, no_proxy_domains_option, read_string_option, write_string_option, 0, option_text_size, no_proxy_domains, "no_proxy_domains", "no-proxy-domains"},
    string_option(append_text_to_dns_lookups, "append_text_to_dns_lookups", "append-text-to-dns-lookups", option_text_size),
    int_option(&only_proxies, "only_proxies", "only-proxies", 0, 1),
    int_option(&ssl_certificates, "ssl.certificates", "ssl.certificates", 0, 2),
    int_option(&ssl_builtin_certificates, "ssl.builtin_certificates", "ssl.builtin-certificates", 0, 1),
    string_option(ssl_client_cert_key, "ssl.client_cert_key", "ssl.client-cert-key", option_text_size),
    string_option(ssl_client_cert_crt, "ssl.client_cert_crt", "ssl.client-cert-crt", option_text_size),
    {1, feed_argument_to_reader, read_string_option, nullptr, 0, option_text_size, ssl_client_cert_password, nullptr, "ssl.client-cert-password"},
    {1, feed_argument_to_reader, read_string_option, nullptr, 0, option_text_size, ssl_client_cert_key, "client_cert_key", "http.client_cert_key"},
    {1, feed_argument_to_reader, read_string_option, nullptr, 0, option_text_size, ssl_client_cert_crt, "client_cert_crt", "http.client_cert_crt"},
    int_option(&http_bugs_http10, "http_bugs.http10", "http-bugs.http10", 0, 1),
    int_option(&http_bugs_allow_blacklist, "http_bugs.allow_blacklist", "http-bugs.allow-blacklist", 0, 1),
    {1, nullptr, nullptr, nullptr, 0, 0, nullptr, "http_bugs.bug_302_redirect", nullptr},
    {1, nullptr, nullptr, nullptr, 0, 0, nullptr, "http_bugs.bug_post_no_keepalive", nullptr},
    int_option(&http_bugs_no_accept_charset, "http_bugs.no_accept_charset", "http-bugs.bug-no-accept-charset", 0, 1),
    int_option(&http_bugs_no_compression, "http_bugs.no_compression", "http-bugs.no-compression", 0, 1),
    int_option(&http_bugs_retry_internal_errors, "http_bugs.retry_internal_errors", "http-bugs.retry-internal-errors", 0, 1),
    int_option(&fake_firefox, "fake_firefox", "http.fake-firefox", 0, 1),
    int_option(&http_do_not_track, "http_do_not_track", "http.do-not-track", 0, 1),
    int_option(&http_referer, "http_referer", "http.referer", 0, 4),
    string_option(fake_referer, "fake_referer", "http.fake-referer", option_text_size),
    string_option(fake_useragent, "fake_useragent", "http.fake-user-agent", option_text_size),
    string_option(http_extra_header, "http.extra_header", "http.extra-header", option_text_size),
    string_option(ftp_anonymous_password, "ftp.anonymous_password", "ftp.anonymous-password", option_text_size),
    int_option(&ftp_use_passive, "ftp.use_passive", "ftp.use-passive", 0, 1),
    int_option(&ftp_use_eprt_epsv, "ftp.use_eprt_epsv", "ftp.use-eprt-epsv", 0, 1),
    {1, nullptr, nullptr, nullptr, 0, 0, nullptr, "ftp.fast", nullptr},
    int_option(&ftp_set_iptos, "ftp.set_iptos", "ftp.set-iptos", 0, 1),
    int_option(&smb_allow_hyperlinks_to_smb, "smb.allow_hyperlinks_to_smb", "smb.allow-hyperlinks-to-smb", 0, 1),
    int_option(&menu_font_size, "menu_font_size", "menu-font-size", 1, 500),
    int_option(&menu_background_color, "background_color", "menu-background-color", 0, 16777215),
    int_option(&menu_foreground_color, "foreground_color", "menu-foreground-color", 0, 16777215),
    int_option(&scroll_bar_area_color, "scroll_bar_area_color", "scroll-bar-area-color", 0, 16777215),
    int_option(&scroll_bar_bar_color, "scroll_bar_bar_color", "scroll-bar-bar-color", 0, 16777215),
    int_option(&scroll_bar_frame_color, "scroll_bar_frame_color", "scroll-bar-frame-color", 0, 16777215),
    string_option(bookmarks_file, "bookmarks_file", "bookmarks-file", option_text_size),
    {1, feed_argument_to_reader, read_codepage_option, write_codepage_option, 0, 0, &bookmarks_codepage, "bookmarks_codepage", "bookmarks-codepage"},
    int_option(&save_url_history, "save_url_history", "save-url-history", 0, 1),
    int_option(&enable_cookies, "enable_cookies", "enable-cookies", 0, 1),
    int_option(&save_cookies, "save_cookies", "save-cookies", 0, 1),
    double_option(&max_cookie_age, "max_cookie_age", "max-cookie-age", 0, 1000000000),
    double_option(&display_red_gamma, "display_red_gamma", "display-red-gamma", 1, 10000),
    double_option(&display_green_gamma, "display_green_gamma", "display-green-gamma", 1, 10000),
    double_option(&display_blue_gamma, "display_blue_gamma", "display-blue-gamma", 1, 10000),
    double_option(&user_gamma, "user_gamma", "user-gamma", 1, 10000),
    double_option(&bfu_aspect, "bfu_aspect", "bfu-aspect", 25, 400),
    {1, nullptr, nullptr, nullptr, 0, 0, nullptr, "aspect_on", nullptr},
    int_option(&display_optimize, "display_optimize", "display-optimize", 0, 2),
    int_option(&dither_letters, "dither_letters", "dither-letters", 0, 1),
    int_option(&dither_images, "dither_images", "dither-images", 0, 1),
    int_option(&gamma_correction, "gamma_correction", "gamma-correction", 0, 2),
    int_option(&overwrite_instead_of_scroll, "overwrite_instead_of_scroll", "overwrite-instead-of-scroll", 0, 1),
    string_option(font_name, "font", "font", option_text_size),
    string_option(font_bold, "font_bold", "font-bold", option_text_size),
    string_option(font_monospaced, "font_monospaced", "font-monospaced", option_text_size),
    string_option(font_monospaced_bold, "font_monospaced_bold", "font-monospaced-bold", option_text_size),
    string_option(font_italic, "font_italic", "font-italic", option_text_size),
    string_option(font_italic_bold, "font_italic_bold", "font-italic-bold", option_text_size),
    string_option(font_monospaced_italic, "font_monospaced_italic", "font-monospaced-italic", option_text_size),
    string_option(font_monospaced_italic_bold, "font_monospaced_italic_bold", "font-monospaced-italic-bold", option_text_size),
    {1, nullptr, read_int_option, nullptr, 0, 1, &enable_javascript, "enable_javascript", nullptr},
    {1, nullptr, read_int_option, nullptr, 0, 1, &verbose_javascript_errors, "verbose_javascript_errors", nullptr},
    {1, nullptr, read_int_option, nullptr, 0, 1, &verbose_javascript_warnings, "verbose_javascript_warnings", nullptr},
    {1, nullptr, read_int_option, nullptr, 0, 1, &enable_all_conversions, "enable_all_conversions", nullptr},
    {1, nullptr, read_int_option, nullptr, 0, 1, &enable_global_resolution, "enable_global_resolution", nullptr},
    {1, nullptr, read_int_option, nullptr, 0, 1, &javascript_manual_confirmation, "javascript_manual_confirmation", nullptr},
    {1, nullptr, read_int_option, nullptr, 0, 999999, &js_recursion_depth, "js_recursion_depth", nullptr},
    {1, nullptr, read_int_option, nullptr, 1024, 30720, &js_memory_limit, "js_memory_limit", nullptr},
    {1, nullptr, read_codepage_option, nullptr, 0, 0, &html_options.html_assume_codepage, "assume_codepage", nullptr},
    {1, nullptr, read_terminal_option, write_terminal_lines, 0, 0, &terminal_profiles, "terminal", nullptr},
    {1, nullptr, read_terminal2_option, nullptr, 0, 0, &terminal_profiles, "terminal2", nullptr},
    {1, nullptr, read_association_option, write_association_lines, 0, 0, &association_list, "association", nullptr},
    {1, nullptr, read_extension_option, write_extension_lines, 0, 0, &extension_list, "extension", nullptr},
    {1, nullptr, read_program_option, write_program_lines, 0, 0, &mailto_programs, "mailto", nullptr},
    {1, nullptr, read_program_option, write_program_lines, 0, 0, &telnet_programs, "telnet", nullptr},
    {1, nullptr, read_program_option, write_program_lines, 0, 0, &tn3270_programs, "tn3270", nullptr},
    {1, nullptr, read_program_option, write_program_lines, 0, 0, &mms_programs, "mms", nullptr},
    {1, nullptr, read_program_option, write_program_lines, 0, 0, &magnet_programs, "magnet", nullptr},
    {1, nullptr, read_imageblock_option, write_imageblock_lines, 0, 0, &block_list, "imageblock", nullptr},
    {1, nullptr, read_driver_option, write_driver_lines, 0, 0, &driver_list, "video_driver", nullptr},
    {0, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr},
};

// These rows point into html_options rather than at separate variables. The assumed code page also
// has a row in the main table, under assume_codepage, but that one only reads; the row here has
// the writer. The command-line name of the font size contains "user", unlike its configuration
// name. As in the main table, the closing row with present 0 must stay last.
const option_entry html_options_table[] = {
    {1, feed_argument_to_reader, read_codepage_option, write_codepage_option, 0, 0, &html_options.html_assume_codepage, "html_assume_codepage", "html-assume-codepage"},
    int_option(&html_options.html_hard_assume, "html_hard_assume", "html-hard-assume", 0, 1),
    int_option(&html_options.html_tables, "html_tables", "html-tables", 0, 1),
    int_option(&html_options.html_frames, "html_frames", "html-frames", 0, 1),
    int_option(&html_options.html_break_long_lines, "html_break_long_lines", "html-break-long-lines", 0, 1),
    int_option(&html_options.html_images, "html_images", "html-images", 0, 1),
    int_option(&html_options.html_image_names, "html_image_names", "html-image-names", 0, 1),
    int_option(&html_options.html_margin, "html_margin", "html-margin", 0, 9),
    int_option(&html_options.html_numbered_links, "html_numbered_links", "html-numbered-links", 0, 1),
    int_option(&html_options.html_table_order, "html_table_order", "html-table-order", 0, 1),
    int_option(&html_options.html_auto_refresh, "html_auto_refresh", "html-auto-refresh", 0, 1),
    int_option(&html_options.html_font_size, "html_font_size", "html-user-font-size", 1, 500),
    int_option(&html_options.html_display_images, "html_display_images", "html-display-images", 0, 1),
    int_option(&html_options.html_image_scale, "html_image_scale", "html-image-scale", 1, 999),
    int_option(&html_options.html_bare_image_autoscale, "html_bare_image_autoscale", "html-bare-image-autoscale", 0, 1),
    int_option(&html_options.html_target_in_new_window, "html_target_in_new_window", "html-target-in-new-window", 0, 1),
    int_option(&html_options.html_text_color, "html_text_color", "html-text-color", 0, 15),
    int_option(&html_options.html_link_color, "html_link_color", "html-link-color", 0, 15),
    int_option(&html_options.html_background_color, "html_background_color", "html-background-color", 0, 7),
    int_option(&html_options.html_ignore_document_color, "html_ignore_document_color", "html-ignore-document-color", 0, 1),
    int_option(&html_options.html_g_text_color, "html_g_text_color", "html-g-text-color", 0, 16777215),
    int_option(&html_options.html_g_link_color, "html_g_link_color", "html-g-link-color", 0, 16777215),
    int_option(&html_options.html_g_background_color, "html_g_background_color", "html-g-background-color", 0, 16777215),
    int_option(&html_options.html_g_ignore_document_color, "html_g_ignore_document_color", "html-g-ignore-document-color", 0, 1),
    {0, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr},
};
// clang-format on

const option_entry *const option_tables[] = {main_options, html_options_table, nullptr};

// Puts a chosen set of options back to working defaults. Despite the name, the set includes the
// caches, dithering and some HTML settings, while the proxies, SSL settings and bind addresses are
// left as they are. The numbers repeat the initial values at the top and have to be changed along
// with them. Nothing is saved here; only the variables change.
void reset_network_options() {
    max_connections = 3;
    max_connections_to_host = 2;
    retries = 3;
    receive_timeout = 120;
    unrestartable_receive_timeout = 600;
    max_cookie_age = 0;
    format_cache_size = 5;
    memory_cache_size = 4194304;
    image_cache_size = 1048576;
    font_cache_size = 2097152;
    http_bugs_aggressive_cache = 1;
    http_bugs_http10 = 0;
    http_bugs_allow_blacklist = 1;
    http_bugs_no_accept_charset = 0;
    http_bugs_no_compression = 0;
    http_bugs_retry_internal_errors = 0;
    http_do_not_track = 0;
    // The one value that depends on another option. With only_proxies on, no referer is sent;
    // otherwise the initial 4 comes back. only_proxies itself is not reset, so the user's choice
    // decides.
    http_referer = only_proxies ? 0 : 4;
    // Ending the text at its first byte is enough to make it empty; the bytes behind it stay.
    http_extra_header[0] = 0;
    ftp_use_eprt_epsv = 0;
    dither_letters = 1;
    dither_images = 1;
    // These four belong to the HTML table, so after a reset the settings of both tables can differ
    // from their files.
    html_options.html_tables = 1;
    html_options.html_frames = 1;
    html_options.html_auto_refresh = 0;
    html_options.html_display_images = 1;
}

namespace {

// The bytes a row's variable occupies; 0 for list rows and rows without a variable.
std::size_t variable_size(const option_entry &row) {
    // Rows for help, version and lookup, and those that only name a configuration entry, have no
    // variable and take no room in the saved block.
    if (!row.variable) return 0;
    // Text rows occupy their whole buffer, given by max. The last test is needed because the rows
    // for -driver, -target, -mode and -display have no reader to recognize them by.
    if (row.reader == read_string_option || row.reader == read_ipv4_option ||
        row.reader == read_ipv6_option || row.command == string_arg_option)
        return static_cast<std::size_t>(row.max);
    if (row.reader == read_double_option) return sizeof(double);
    // These rows point at list heads. Copying a head back byte by byte would restore old links to
    // entries that may have been freed since, so lists are left out. The terminal2 row has no
    // writer and is recognized by its reader instead.
    if (row.writer == write_terminal_lines || row.reader == read_terminal2_option ||
        row.writer == write_association_lines || row.writer == write_extension_lines ||
        row.writer == write_program_lines || row.writer == write_imageblock_lines ||
        row.writer == write_driver_lines)
        return 0;
    // Whatever is left counts as an int: numbers, flags, code pages and the language. A row with a
    // variable of another type needs its own test above, or too few or too many bytes would be
    // copied.
    return sizeof(int);
}

// The start values of every variable, taken while the program is being loaded, before the checked
// allocator is in use (hence malloc); the block stays for the whole run.
struct start_values {
    // Stays null when the allocation fails, which reset_options_for_tests takes as nothing to
    // restore.
    unsigned char *bytes = nullptr;
    // Runs before main, and so before any argument or configuration file is read. The object is
    // defined below the tables and the variables of this file, which therefore have their values
    // when it copies them. The first walk adds up the sizes, and the second fills the block.
    start_values() {
        std::size_t total = 0;
        for (const option_entry *const *table = option_tables; *table; ++table)
            for (const option_entry *row = *table; row->present; ++row) total += variable_size(*row);
        // malloc may answer null for a size of zero, which would look like a failure, so at least
        // one byte is requested.
        bytes = static_cast<unsigned char *>(std::malloc(total ? total : 1));
        // The offset is not stored anywhere. It follows from the order of the rows and their
        // sizes, so saving and restoring must walk the tables in the same way.
        std::size_t at = 0;
        for (const option_entry *const *table = option_tables; *table; ++table)
            for (const option_entry *row = *table; row->present; ++row) {
                std::size_t n = variable_size(*row);
                // A size of zero also covers rows without a variable, so a null pointer does not
                // reach memcpy.
                if (bytes && n) std::memcpy(bytes + at, row->variable, n);
                // With 4-byte ints, the six rows for help, version and lookup add nothing,
                // no_connect lies at 0, anonymous_mode at 4 and graphics_flag at 8. The -no-g row
                // stores graphics_flag again at 12, and the driver text starts at 16.
                at += n;
            }
    }
} saved_start_values;

} // namespace

// Brings the plain variables of both tables back to their values at program start. Lists such as
// associations or terminal profiles keep their entries, so a test that changes them has to clean
// up itself.
void reset_options_for_tests() {
    // Without a saved block the variables simply keep their present values, and the caller is not
    // told.
    if (!saved_start_values.bytes) return;
    std::size_t at = 0;
    for (const option_entry *const *table = option_tables; *table; ++table)
        for (const option_entry *row = *table; row->present; ++row) {
            // Asks variable_size again instead of keeping a record of the sizes. This works
            // because the rows are constant, so each gives the same size as when it was saved.
            std::size_t n = variable_size(*row);
            // A variable with two rows is written twice. Both copies were taken in the same walk
            // at load time and hold the same value, so the order does not matter.
            if (n) std::memcpy(row->variable, saved_start_values.bytes + at, n);
            at += n;
        }
}

} // namespace norvo
