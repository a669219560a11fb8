// Memory cache of objects. Stand-in until it exists: the statistics the out-of-memory report prints.
#pragma once

namespace norvo {

unsigned long cache_info(int type);

} // namespace norvo

// ---- Stand-ins until the memory cache exists. ----
namespace norvo {

void register_file_cache();

} // namespace norvo
