// Option tables. Stand-in until the option tables exist: the one option the glue asks about.
#pragma once

namespace norvo {

// -anonymous: no programs, no new windows, no files outside the configuration.
extern int anonymous_mode;

} // namespace norvo

// ---- Stand-in for the option tables: the options that URLs, the DNS cache and the memory cache read,
// with their built-in values.
namespace norvo {
extern int memory_cache_size;       // memory-cache-size, bytes
extern int ipv6_address_preference; // ipv6.address_preference (address-preference)
extern char http_proxy[1024];       // http-proxy, host:port
extern char ftp_proxy[1024];        // ftp-proxy
extern char https_proxy[1024];      // https-proxy
extern char no_proxy_domains[1024]; // no-proxy-domains, comma-separated
extern int only_proxies;            // only-proxies
} // namespace norvo
namespace norvo {
extern int smb_allow_hyperlinks_to_smb; // smb.allow_hyperlinks_to_smb
} // namespace norvo

// ---- Connection settings used by the scheduler and connecting, with their built-in values. Plain
// ---- variables until the option tables hold their rows.
namespace norvo {

extern int max_connections;                        // 1..99, 3
extern int max_connections_to_host;                // 1..99, 2
extern int retries;                                // 0..16, 3 (0: practically unlimited)
extern int receive_timeout;                        // seconds, 1..9999, 120
extern int unrestartable_receive_timeout;          // seconds, 1..9999, 600
extern int timeout_when_trying_multiple_addresses; // seconds, 1..999, 3
extern char bind_address[16];                      // dotted IPv4 text or empty
extern int http_bugs_aggressive_cache;             // 0..1, 1
extern int http_bugs_no_compression;               // 0..1, 0
extern char socks_proxy[1024];                     // [user@]host[:port] or empty
extern char append_text_to_dns_lookups[1024];      // appended to host names sent to a SOCKS proxy
extern int dump_mode;                              // 0 none, 1 -dump, 2 -source

} // namespace norvo
