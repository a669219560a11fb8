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
