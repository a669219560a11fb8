// Content-Encoding decompression: the decoded bytes of a cached object for the readers that want the
// document itself (formatter, document information, programs), kept with the object as its
// decompressed copy until the raw bytes change. The statistics of the copies (compress_info) live
// with the memory cache that holds them.
#pragma once

#include <cstddef>

#include "net/cache.h"

namespace norvo {

struct terminal;
struct load_request;

// The decoded bytes of the request's data object; both outputs empty first. Message boxes go to
// the request's terminal when it still exists. 0 with bytes, 1 when there is nothing to show.
int get_decoded_bytes(load_request *request, const unsigned char **bytes, std::size_t *length);

// 0 with bytes, 1 when there is nothing to return (no object, no bytes at offset 0, or an encoded
// stream that has produced nothing yet). The bytes are the object's (its decompressed copy or its
// first chunk): the caller must not free them and may use them only until the object changes. A
// problem is reported with report_decode_error; error_flag, when given, is set to 1 then. Decoding
// stops at decoded_size_limit(), keeping what was decoded and reporting "Too large file".
int decode_content_encoding(terminal *term, cached_object *object, const unsigned char **bytes,
                            std::size_t *length, int *error_flag);

// Decodes the whole object in blocks handed to the sink, with no bound on the decoded size (a
// download decodes to disk, not into memory). The sink answers 0 to go on. The result: 0 when the
// object was decoded (problems reported as by decode_content_encoding, error_flag set), 1 when the
// object has no encoding this program decodes (the caller takes the raw bytes), or the sink's
// refusal, which stops decoding.
using decoded_sink = int (*)(void *data, const unsigned char *bytes, std::size_t length);
int decode_content_to_sink(terminal *term, cached_object *object, decoded_sink sink, void *data,
                           int *error_flag);

void free_decompressed_data(cached_object *object);

// Sets the host's "no Accept-Encoding" flag when the object was sent with a Content-Encoding, and
// shows the "Decompression error" box on the terminal: always when the caller passes an error flag
// (set to 1), otherwise only when no such box is open there already.
void report_decode_error(terminal *term, cached_object *object, const char *decoder, const char *message,
                         int *error_flag);

// Without a terminal there is no box to show: a run that has another place for the problem (the
// dump, on standard error) registers a function that is given the box's title and text instead.
void set_decode_error_reporter(void (*reporter)(const char *title, const char *text));

// "ZLIB (version), BZIP2 (version)" for the version box.
void append_decoder_versions(char **text, int *length);

// The most bytes one object decodes to: decoded_size_factor times memory_cache_size (at least
// 1 MiB of it), never past the largest chunk the cache can hold.
constexpr std::size_t decoded_size_factor = 8;
std::size_t decoded_size_limit();

// Test seam: decode gzip as with a zlib that lacks gzip support (headers read by hand).
void refuse_gzip_support_for_tests(int refuse);

// Test seam: a decoded-size bound of `limit` bytes instead of the rule above (0 restores the rule),
// so that a decompression bomb reaches the bound in a few steps.
void set_decoded_size_limit_for_tests(std::size_t limit);

// Test seam: the functions libbz2 allocates its decoder state with (null for libbz2's own), so that
// a fuzz run can keep the few megabytes of one decoder for the next instead of mapping them anew.
void set_bzip2_allocator_for_tests(void *(*allocate)(void *opaque, int count, int size),
                                   void (*release)(void *opaque, void *block));

} // namespace norvo
