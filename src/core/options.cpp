// Stand-in until the option tables exist.
#include "core/options.h"

namespace norvo {

int anonymous_mode = 0;

} // namespace norvo

// ---- Stand-in: the options of URLs, the DNS cache and the memory cache, at their built-in values.
namespace norvo {
int memory_cache_size = 4194304;
int ipv6_address_preference = 0;
char http_proxy[1024] = "";
char ftp_proxy[1024] = "";
char https_proxy[1024] = "";
char no_proxy_domains[1024] = "";
int only_proxies = 0;
} // namespace norvo
namespace norvo {
int smb_allow_hyperlinks_to_smb = 0;
} // namespace norvo

// ---- Connection settings with their built-in values, until the option tables hold their rows.
namespace norvo {

int max_connections = 3;
int max_connections_to_host = 2;
int retries = 3;
int receive_timeout = 120;
int unrestartable_receive_timeout = 600;
int timeout_when_trying_multiple_addresses = 3;
char bind_address[16] = "";
int http_bugs_aggressive_cache = 1;
int http_bugs_no_compression = 0;
char socks_proxy[1024] = "";
char append_text_to_dns_lookups[1024] = "";
int dump_mode = 0;

} // namespace norvo
