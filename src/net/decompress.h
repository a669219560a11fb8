// Content-Encoding decompression. Stand-in until it exists: the statistics the out-of-memory report prints.
#pragma once

namespace norvo {

unsigned long compress_info(int type);

} // namespace norvo
