// TLS client and its session cache. Stand-in until it exists: the statistics the out-of-memory report prints.
#pragma once

namespace norvo {

unsigned long session_info(int type);

} // namespace norvo

// ---- Stand-ins until the TLS client exists. ----
namespace norvo {

void register_tls_session_cache();
void tls_library_shutdown();

} // namespace norvo
