// Content-Encoding decompression. Stand-in until it exists; the statistics of the decompressed
// copies (compress_info) live with the memory cache that holds them.
#pragma once

#include "net/cache.h"
