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
