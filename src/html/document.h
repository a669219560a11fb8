// Formatted documents and their cache. Stand-in until it exists: the statistics the out-of-memory report
// prints.
#pragma once

namespace norvo {

unsigned long formatted_info(int type);

} // namespace norvo

// ---- Stand-ins until the formatted-document cache exists. ----
namespace norvo {

void register_format_cache();

} // namespace norvo
