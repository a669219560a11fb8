// The option variables: every setting of the program that the modules read. The table that names
// them, with the functions that parse and write their values, is the program's (app/options.h); the
// variables are defined there, beside their rows.
#pragma once

namespace norvo {

// Sizes of the text variables, including their NUL.
constexpr int option_text_size = 1024;
constexpr int ipv4_text_size = 16;
constexpr int ipv6_text_size = 46;

// Command-line only.
extern int no_connect;
extern int anonymous_mode;
extern int graphics_flag; // -g
extern char graphics_driver[option_text_size];
extern char first_window_target[option_text_size];
extern char graphics_mode[option_text_size];
extern char display_name[option_text_size];
extern int base_session;
extern int force_html;
extern int dump_mode; // 0 none, 1 -dump, 2 -source
extern int no_libevent;
extern int no_openmp;
extern char ssl_client_cert_password[option_text_size];

// Main table.
extern int dump_width;
extern int dump_codepage;
extern char download_dir[option_text_size];
extern int max_connections;
extern int max_connections_to_host;
extern int retries;
extern int receive_timeout;
extern int unrestartable_receive_timeout;
extern int timeout_when_trying_multiple_addresses;
extern char bind_address[ipv4_text_size];
extern char bind_address_ipv6[ipv6_text_size];
extern int async_dns;
extern int download_utime;
extern int format_cache_size;
extern int memory_cache_size;
extern int image_cache_size;
extern int font_cache_size;
extern int http_bugs_aggressive_cache;
extern int ipv6_address_preference;
extern char http_proxy[option_text_size];
extern char ftp_proxy[option_text_size];
extern char https_proxy[option_text_size];
extern char socks_proxy[option_text_size];
extern char no_proxy_domains[option_text_size];
extern char append_text_to_dns_lookups[option_text_size];
extern int only_proxies;
extern int ssl_certificates;
extern int ssl_builtin_certificates;
extern char ssl_client_cert_key[option_text_size];
extern char ssl_client_cert_crt[option_text_size];
extern int http_bugs_http10;
extern int http_bugs_allow_blacklist;
extern int http_bugs_no_accept_charset;
extern int http_bugs_no_compression;
extern int http_bugs_retry_internal_errors;
extern int fake_firefox;
extern int http_do_not_track;
extern int http_referer;
extern char fake_referer[option_text_size];
extern char fake_useragent[option_text_size];
extern char http_extra_header[option_text_size];
extern char ftp_anonymous_password[option_text_size];
extern int ftp_use_passive;
extern int ftp_use_eprt_epsv;
extern int ftp_set_iptos;
extern int smb_allow_hyperlinks_to_smb;
extern int menu_font_size;
extern int menu_background_color;
extern int menu_foreground_color;
extern int scroll_bar_area_color;
extern int scroll_bar_bar_color;
extern int scroll_bar_frame_color;
extern char bookmarks_file[option_text_size];
extern int bookmarks_codepage;
extern int save_url_history;
extern int enable_cookies;
extern int save_cookies;
extern double max_cookie_age;
extern double display_red_gamma;
extern double display_green_gamma;
extern double display_blue_gamma;
extern double user_gamma;
extern double bfu_aspect;
extern int display_optimize;
extern int dither_letters;
extern int dither_images;
extern int gamma_correction;
extern int overwrite_instead_of_scroll;
extern char font_name[option_text_size];
extern char font_bold[option_text_size];
extern char font_monospaced[option_text_size];
extern char font_monospaced_bold[option_text_size];
extern char font_italic[option_text_size];
extern char font_italic_bold[option_text_size];
extern char font_monospaced_italic[option_text_size];
extern char font_monospaced_italic_bold[option_text_size];
extern int enable_javascript;
extern int verbose_javascript_errors;
extern int verbose_javascript_warnings;
extern int enable_all_conversions;
extern int enable_global_resolution;
extern int javascript_manual_confirmation;
extern int js_recursion_depth;
extern int js_memory_limit;

// The HTML table: consecutive ints, the document defaults that sessions copy as one block.
struct html_option_values {
    int html_assume_codepage;
    int html_hard_assume;
    int html_tables;
    int html_frames;
    int html_break_long_lines;
    int html_images;
    int html_image_names;
    int html_margin;
    int html_numbered_links;
    int html_table_order;
    int html_auto_refresh;
    int html_font_size;
    int html_display_images;
    int html_image_scale;
    int html_bare_image_autoscale;
    int html_target_in_new_window;
    int html_text_color;
    int html_link_color;
    int html_background_color;
    int html_ignore_document_color;
    int html_g_text_color;
    int html_g_link_color;
    int html_g_background_color;
    int html_g_ignore_document_color;
};
extern html_option_values html_options;

// Puts the connection, cache, HTTP and FTP settings back to their built-in values (used when only
// proxies may be used).
void reset_network_options();

} // namespace norvo
