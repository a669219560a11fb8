// Content-Encoding decompression of cached objects: gzip and deflate (RFC 1952, RFC 1950, and raw
// RFC 1951 from servers that send it as "deflate") through zlib, bzip2 through libbz2. The input is
// the contiguous prefix of the object's chunks, so an object still loading decodes as far as it
// has arrived; the result is the object's decompressed copy, which the cache frees at every change
// of the raw bytes. Decoding never fails the fetch: problems become a box and a host flag.
#include "net/decompress.h"

#include <bzlib.h>
#include <zlib.h>

#include <climits>
#include <cstring>

#include "console/terminal.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/strings.h"
#include "core/texts.h"
#include "data/text_ids.h"
#include "dialogs/message_box.h"
#include "net/content_type.h"
#include "net/http_response.h"
#include "net/keepalive.h"
#include "net/load_request.h"
#include "net/states.h"
#include "net/url.h"

namespace norvo {

namespace {

constexpr std::size_t largest_decoded = 0x7FFFFFFE;
constexpr std::size_t smallest_output = 4096;
constexpr int most_reported = 4;

enum class decoder_kind { zlib, bzip2 };
enum class zlib_stream { zlib, gzip, raw };

struct output_buffer {
    unsigned char *bytes = nullptr;
    std::size_t used = 0;
    std::size_t capacity = 0;
    std::size_t limit = 0;
};

// What one pass over the input found. With a sink the output is handed on whenever the buffer is
// full, and has no bound.
struct decode_run {
    cached_object *object = nullptr;
    output_buffer out;
    decoded_sink sink = nullptr;
    void *sink_data = nullptr;
    std::size_t flushed = 0; // bytes already given to the sink
    int sink_result = 0;     // the sink's refusal, which stops decoding
    bool out_of_memory = false;
    bool finished = false;    // the last stream ended and nothing that starts another follows
    bool wants_input = false; // the input ended inside a stream
    int reported = 0;
    const char *messages[most_reported] = {};
};

void note_error(decode_run *run, const char *message) {
    if (run->reported < most_reported) run->messages[run->reported++] = message;
}

cache_chunk *first_input(cached_object *o) {
    cache_chunk *c = o->chunks.next;
    if (c == o->chunks.end() || c->offset || !c->used) return nullptr;
    return c;
}

// The chunk that continues c without a gap, or null.
cache_chunk *next_input(cached_object *o, cache_chunk *c) {
    cache_chunk *n = c->next;
    if (n == o->chunks.end() ||
        static_cast<long long>(n->offset) != static_cast<long long>(c->offset) + c->used)
        return nullptr;
    return n;
}

// Copies up to n input bytes from position pos of chunk c on; the count copied.
int peek_input(cached_object *o, cache_chunk *c, int pos, unsigned char *into, int n) {
    int got = 0;
    while (c && got < n) {
        while (pos < c->used && got < n) into[got++] = c->bytes()[pos++];
        c = next_input(o, c);
        pos = 0;
    }
    return got;
}

// Whether the bytes after a finished stream begin another one; anything else is trailing data that
// decoding stops at (a server's padding, or garbage), not a new stream to fail on.
bool another_stream_follows(cached_object *o, cache_chunk *c, int pos, zlib_stream next) {
    unsigned char b[2];
    if (peek_input(o, c, pos, b, 2) < 2) return false;
    if (next == zlib_stream::gzip) return b[0] == 0x1F && b[1] == 0x8B;
    return (b[0] & 0x0F) == 8 && (b[0] >> 4) <= 7 && (b[0] * 256 + b[1]) % 31 == 0;
}

constexpr std::size_t sink_block = 65536;

bool start_output(decode_run *run) {
    output_buffer &out = run->out;
    if (run->sink) {
        out.limit = out.capacity = sink_block;
        out.bytes = static_cast<unsigned char *>(mem_alloc(sink_block));
        out.used = 0;
        return true;
    }
    out.limit = decoded_size_limit();
    std::int64_t length = run->object->length;
    std::size_t size =
        length >= 1 && length <= 0x7FFFFFFE ? static_cast<std::size_t>(length) : smallest_output;
    if (size > out.limit) size = out.limit;
    if (size < smallest_output) size = smallest_output;
    for (;;) {
        bool last = size <= smallest_output;
        out.bytes = static_cast<unsigned char *>(mem_alloc(size, !last));
        if (out.bytes) break;
        size /= 2;
        if (size < smallest_output) size = smallest_output;
    }
    out.capacity = size;
    out.used = 0;
    return true;
}

enum class room { ok, limit, no_memory, sink_refused };

// Hands the buffered output to the sink; false when the sink refused it.
bool flush_to_sink(decode_run *run) {
    if (!run->out.used) return true;
    run->sink_result = run->sink(run->sink_data, run->out.bytes, run->out.used);
    if (run->sink_result) return false;
    run->flushed += run->out.used;
    run->out.used = 0;
    return true;
}

// Room for at least one more byte: grows by a quarter plus one, halving the step while the
// allocation fails, never past the limit; with a sink, the full buffer is handed on instead.
room make_room(decode_run *run) {
    output_buffer *out = &run->out;
    if (out->used < out->capacity) return room::ok;
    if (run->sink) return flush_to_sink(run) ? room::ok : room::sink_refused;
    if (out->capacity >= out->limit) return room::limit;
    std::size_t step = out->capacity / 4 + 1;
    while (step) {
        std::size_t size = out->capacity + step;
        if (size > out->limit || size < out->capacity) size = out->limit;
        if (auto *grown = static_cast<unsigned char *>(mem_realloc(out->bytes, size, true))) {
            out->bytes = grown;
            out->capacity = size;
            return room::ok;
        }
        step /= 2;
    }
    return room::no_memory;
}

// Marks the run for a stop: true when decoding cannot go on.
bool out_of_room(decode_run *run, room r) {
    if (r == room::ok || r == room::sink_refused) return r != room::ok;
    if (r == room::limit)
        note_error(run, text_too_large_file);
    else
        run->out_of_memory = true;
    return true;
}

int window_bits(zlib_stream kind) {
    switch (kind) {
    case zlib_stream::zlib:
        return 15;
    case zlib_stream::gzip:
        return 31;
    case zlib_stream::raw:
        return -15;
    }
    return 15;
}

void (*no_terminal_reporter)(const char *title, const char *text) = nullptr;

// The decoder of an encoding the program can decode; false for none or another one.
bool known_decoder(cached_object *o, decoder_kind *kind, bool *deflate) {
    char *encoding = content_encoding_of(o->head, o->url, 0);
    if (!encoding) return false;
    bool known = true;
    *deflate = false;
    if (!compare_nocase(encoding, "gzip") || !compare_nocase(encoding, "x-gzip")) {
        *kind = decoder_kind::zlib;
    } else if (!compare_nocase(encoding, "deflate")) {
        *kind = decoder_kind::zlib;
        *deflate = true;
    } else if (!compare_nocase(encoding, "bzip2")) {
        *kind = decoder_kind::bzip2;
    } else {
        known = false;
    }
    mem_free(encoding);
    return known;
}

// Test seam: behave as a zlib built without gzip support.
bool gzip_support_refused = false;
std::size_t decoded_limit_for_tests = 0;
void *(*bzip2_allocate_for_tests)(void *, int, int) = nullptr;
void (*bzip2_release_for_tests)(void *, void *) = nullptr;

int start_inflate(z_stream *z, zlib_stream kind) {
    std::memset(z, 0, sizeof *z);
    if (kind == zlib_stream::gzip && gzip_support_refused) return Z_STREAM_ERROR;
    return inflateInit2(z, window_bits(kind));
}

void note_init_failure(decode_run *run, int r) {
    if (r == Z_MEM_ERROR)
        run->out_of_memory = true;
    else
        note_error(run, r == Z_VERSION_ERROR  ? "Bad zlib version"
                        : r == Z_STREAM_ERROR ? "Invalid parameter"
                                              : "Unknown return value on inflateInit2");
}

bool init_inflate(decode_run *run, z_stream *z, zlib_stream kind) {
    int r = start_inflate(z, kind);
    if (r == Z_OK) return true;
    note_init_failure(run, r);
    return false;
}

void end_inflate(decode_run *run, z_stream *z) {
    int r = inflateEnd(z);
    if (r == Z_OK) return;
    note_error(run,
               r == Z_STREAM_ERROR ? "Internal error on inflateEnd" : "Unknown return value on inflateEnd");
}

unsigned clamp_uint(std::size_t n) {
    return n > UINT_MAX ? UINT_MAX : static_cast<unsigned>(n);
}

// Outcome of one inflate call on the input the stream holds.
enum class step { more, input_used, stream_end, retry_raw, stop };

// One call of inflate with room made first. Data errors while retry_raw_allowed come back as
// retry_raw unreported; every other failure is noted and stops.
step inflate_step(decode_run *run, z_stream *z, int flush, bool retry_raw_allowed) {
    if (out_of_room(run, make_room(run))) return step::stop;
    z->next_out = run->out.bytes + run->out.used;
    z->avail_out = clamp_uint(run->out.capacity - run->out.used);
    unsigned in_before = z->avail_in, out_before = z->avail_out;
    int r = inflate(z, flush);
    run->out.used += out_before - z->avail_out;
    bool progress = z->avail_in != in_before || z->avail_out != out_before;
    switch (r) {
    case Z_STREAM_END:
        return step::stream_end;
    case Z_NEED_DICT:
    case Z_DATA_ERROR:
        if (retry_raw_allowed) return step::retry_raw;
        note_error(run, z->msg ? z->msg : text_error_in_compressed_data);
        return step::stop;
    case Z_MEM_ERROR:
        run->out_of_memory = true;
        return step::stop;
    case Z_STREAM_ERROR:
        note_error(run, z->msg ? z->msg : "Internal error on inflate");
        return step::stop;
    case Z_OK:
    case Z_BUF_ERROR:
        break;
    default:
        note_error(run, z->msg ? z->msg : "Unknown return value on inflate");
        break;
    }
    // Z_BUF_ERROR with the input used up is only "needs more input".
    if (!z->avail_in && z->avail_out) return step::input_used;
    return progress ? step::more : step::input_used;
}

void run_gzip_by_hand(decode_run *run);

// One pass of zlib over the input. A "deflate" body that fails as a zlib stream before giving any
// output is tried once more from the start as raw deflate; every later failure is an error.
void run_zlib(decode_run *run, bool deflate) {
    zlib_stream kind = deflate ? zlib_stream::zlib : zlib_stream::gzip;
    const zlib_stream following = kind;
    bool raw_tried = false;
    z_stream z;
    if (int r = start_inflate(&z, kind); r != Z_OK) {
        if (kind == zlib_stream::gzip && r == Z_STREAM_ERROR)
            run_gzip_by_hand(run);
        else
            note_init_failure(run, r);
        return;
    }
restart:
    bool first_stream = true;
    for (cache_chunk *c = first_input(run->object); c;) {
        cache_chunk *next = next_input(run->object, c);
        z.next_in = c->bytes();
        z.avail_in = static_cast<unsigned>(c->used);
        int flush = next ? Z_NO_FLUSH : Z_SYNC_FLUSH;
        for (;;) {
            bool may_retry = deflate && kind == zlib_stream::zlib && first_stream && !run->out.used &&
                             !run->flushed && !raw_tried;
            step s = inflate_step(run, &z, flush, may_retry);
            if (s == step::more) continue;
            if (s == step::input_used) break;
            if (s == step::stop) goto stop;
            if (s == step::retry_raw) {
                end_inflate(run, &z);
                raw_tried = true;
                kind = zlib_stream::raw;
                if (!init_inflate(run, &z, kind)) return;
                goto restart;
            }
            int pos = c->used - static_cast<int>(z.avail_in);
            end_inflate(run, &z);
            if (!another_stream_follows(run->object, c, pos, following)) {
                run->finished = true;
                return;
            }
            if (!init_inflate(run, &z, following)) return;
            first_stream = false;
            z.next_in = c->bytes() + pos;
            z.avail_in = static_cast<unsigned>(c->used - pos);
            if (!z.avail_in) break;
        }
        c = next;
    }
    run->wants_input = true;
stop:
    end_inflate(run, &z);
}

// Without gzip support in zlib: the leading chunks are joined, each member's header is read here
// (RFC 1952) and its data inflated raw; the 8-byte trailer before each further member is skipped.
void run_gzip_by_hand(decode_run *run) {
    if (defragment_object(run->object)) return;
    cache_chunk *c = first_input(run->object);
    if (!c) return;
    const unsigned char *p = c->bytes();
    const std::size_t n = static_cast<std::size_t>(c->used);
    std::size_t pos = 0;
    for (bool first = true;; first = false) {
        if (!first) {
            pos += 8;
            if (pos >= n) {
                if (pos > n)
                    run->wants_input = true;
                else
                    run->finished = true;
                return;
            }
        }
        bool magic = n - pos >= 2 && p[pos] == 0x1F && p[pos + 1] == 0x8B;
        if (!first && !magic) {
            run->finished = true;
            return;
        }
        if (n - pos < 12) {
            run->wants_input = true;
            return;
        }
        if (!magic) {
            note_error(run, text_error_in_compressed_data);
            return;
        }
        unsigned flags = p[pos + 3];
        if (p[pos + 2] != 8 || (flags & 0xE0)) {
            note_error(run, text_unknown_compression_method);
            return;
        }
        std::size_t at = pos + (flags & 4 ? 12 + (p[pos + 10] | p[pos + 11] << 8) : 10);
        for (unsigned text_flag : {8u, 0x10u})
            if (flags & text_flag) {
                while (at < n && p[at]) ++at;
                ++at;
            }
        if (flags & 2) at += 2;
        if (at >= n) {
            run->wants_input = true;
            return;
        }
        z_stream z;
        if (!init_inflate(run, &z, zlib_stream::raw)) return;
        z.next_in = const_cast<unsigned char *>(p + at);
        z.avail_in = static_cast<unsigned>(n - at);
        step s;
        do s = inflate_step(run, &z, Z_SYNC_FLUSH, false);
        while (s == step::more);
        pos = n - z.avail_in;
        end_inflate(run, &z);
        if (s == step::input_used) run->wants_input = true;
        if (s != step::stream_end) return;
    }
}

bool init_bzip2(decode_run *run, bz_stream *s) {
    std::memset(s, 0, sizeof *s);
    s->bzalloc = bzip2_allocate_for_tests;
    s->bzfree = bzip2_release_for_tests;
    int r = BZ2_bzDecompressInit(s, 0, 0);
    if (r == BZ_OK) return true;
    if (r == BZ_MEM_ERROR)
        run->out_of_memory = true;
    else
        note_error(run, r == BZ_CONFIG_ERROR  ? "Bzlib is miscompiled"
                        : r == BZ_PARAM_ERROR ? "Invalid parameter"
                                              : "Unknown return value on BZ2_bzDecompressInit");
    return false;
}

void end_bzip2(decode_run *run, bz_stream *s) {
    int r = BZ2_bzDecompressEnd(s);
    if (r == BZ_OK) return;
    if (r == BZ_MEM_ERROR)
        run->out_of_memory = true;
    else
        note_error(run, r == BZ_PARAM_ERROR ? "Internal error on BZ2_bzDecompressEnd"
                                            : "Unknown return value on BZ2_bzDecompressEnd");
}

bool bzip2_stream_follows(cached_object *o, cache_chunk *c, int pos) {
    unsigned char b[3];
    return peek_input(o, c, pos, b, 3) == 3 && b[0] == 'B' && b[1] == 'Z' && b[2] == 'h';
}

void run_bzip2(decode_run *run) {
    bz_stream s;
    if (!init_bzip2(run, &s)) return;
    for (cache_chunk *c = first_input(run->object); c;) {
        cache_chunk *next = next_input(run->object, c);
        s.next_in = reinterpret_cast<char *>(c->bytes());
        s.avail_in = static_cast<unsigned>(c->used);
        for (;;) {
            if (out_of_room(run, make_room(run))) goto stop;
            s.next_out = reinterpret_cast<char *>(run->out.bytes + run->out.used);
            s.avail_out = clamp_uint(run->out.capacity - run->out.used);
            unsigned in_before = s.avail_in, out_before = s.avail_out;
            int r = BZ2_bzDecompress(&s);
            run->out.used += out_before - s.avail_out;
            bool progress = s.avail_in != in_before || s.avail_out != out_before;
            if (r == BZ_STREAM_END) {
                int pos = c->used - static_cast<int>(s.avail_in);
                end_bzip2(run, &s);
                if (!bzip2_stream_follows(run->object, c, pos)) {
                    run->finished = true;
                    return;
                }
                if (!init_bzip2(run, &s)) return;
                s.next_in = reinterpret_cast<char *>(c->bytes() + pos);
                s.avail_in = static_cast<unsigned>(c->used - pos);
                if (!s.avail_in) break;
                continue;
            }
            if (r == BZ_DATA_ERROR || r == BZ_DATA_ERROR_MAGIC) {
                note_error(run, text_error_in_compressed_data);
                goto stop;
            }
            if (r == BZ_PARAM_ERROR) {
                note_error(run, "Internal error on BZ2_bzDecompress");
                goto stop;
            }
            if (r == BZ_MEM_ERROR) {
                run->out_of_memory = true;
                goto stop;
            }
            if (r != BZ_OK) note_error(run, "Unknown return value on BZ2_bzDecompress");
            if (!s.avail_in && s.avail_out) break;
            if (!progress) break;
        }
        c = next;
    }
    run->wants_input = true;
stop:
    end_bzip2(run, &s);
}

bool box_allowed(terminal *term, text_id title, int *error_flag) {
    if (error_flag) *error_flag = 1;
    if (!term) return false;
    return error_flag || !message_box_open(term, title, nullptr, nullptr);
}

// The object's leading contiguous bytes as they are.
int raw_bytes(terminal *term, cached_object *o, const unsigned char **bytes, std::size_t *length,
              int *error_flag) {
    int failure = defragment_object(o);
    if (failure && box_allowed(term, text_error, error_flag)) {
        char *where = host_for_display(term, o->url, 1);
        message_box(term, collect_pointer_list(where), text_error, 1, text_error_loading, " ", where, ":\n\n",
                    state_text(failure, term), nullptr, nullptr, 1, text_cancel, nullptr,
                    button_on_enter | button_on_escape);
    }
    cache_chunk *first = first_input(o);
    if (!first) return 1;
    *bytes = first->bytes();
    *length = static_cast<std::size_t>(first->used);
    return 0;
}

int decode_locked(terminal *term, cached_object *o, const unsigned char **bytes, std::size_t *length,
                  int *error_flag) {
    decoder_kind kind = decoder_kind::zlib;
    bool deflate = false;
    if (!known_decoder(o, &kind, &deflate)) return raw_bytes(term, o, bytes, length, error_flag);
    const char *decoder = kind == decoder_kind::zlib ? "zlib" : "bzip2";

    decode_run run;
    for (;;) {
        run = decode_run{};
        run.object = o;
        start_output(&run);
        if (kind == decoder_kind::zlib)
            run_zlib(&run, deflate);
        else
            run_bzip2(&run);
        if (!run.out_of_memory) break;
        mem_free(run.out.bytes);
        run.out = {};
        if (!reclaim_memory(0, nullptr, 0, __FILE__, __LINE__)) break;
    }
    if (run.out_of_memory) note_error(&run, text_out_of_memory);

    if (run.out.used) {
        if (run.out.used < run.out.capacity)
            if (auto *fitted = static_cast<unsigned char *>(mem_realloc(run.out.bytes, run.out.used, true)))
                run.out.bytes = fitted;
        store_decompressed_copy(o, run.out.bytes, run.out.used);
    } else if (run.out.bytes) {
        mem_free(run.out.bytes);
    }
    // The object stays locked while the boxes are built: an allocation there may run the shrinkers.
    for (int i = 0; i < run.reported; ++i) report_decode_error(term, o, decoder, run.messages[i], error_flag);

    if (o->decompressed) {
        *bytes = o->decompressed;
        *length = o->decompressed_length;
        return 0;
    }
    // An encoded stream that has given nothing yet has nothing to show; its raw bytes are not the
    // document.
    if (!run.reported && (run.finished || (run.wants_input && o->incomplete))) return 1;
    return raw_bytes(term, o, bytes, length, error_flag);
}

int decode_to_sink_locked(terminal *term, cached_object *o, decoded_sink sink, void *data, int *error_flag) {
    decoder_kind kind = decoder_kind::zlib;
    bool deflate = false;
    if (!known_decoder(o, &kind, &deflate)) return 1;
    decode_run run;
    run.object = o;
    run.sink = sink;
    run.sink_data = data;
    start_output(&run);
    // Bytes given to the sink cannot be taken back: running out of memory is not retried here.
    if (kind == decoder_kind::zlib)
        run_zlib(&run, deflate);
    else
        run_bzip2(&run);
    if (!run.sink_result) flush_to_sink(&run);
    mem_free(run.out.bytes);
    if (run.sink_result) return run.sink_result;
    if (run.out_of_memory) note_error(&run, text_out_of_memory);
    const char *decoder = kind == decoder_kind::zlib ? "zlib" : "bzip2";
    for (int i = 0; i < run.reported; ++i) report_decode_error(term, o, decoder, run.messages[i], error_flag);
    return 0;
}

} // namespace

int decode_content_to_sink(terminal *term, cached_object *o, decoded_sink sink, void *data, int *error_flag) {
    if (!o) return 1;
    // The sink (a file write) may show a box, whose allocations may run the cache's shrinker.
    ++o->lock_count;
    int result = decode_to_sink_locked(term, o, sink, data, error_flag);
    --o->lock_count;
    return result;
}

void refuse_gzip_support_for_tests(int refuse) {
    gzip_support_refused = refuse != 0;
}

void set_decoded_size_limit_for_tests(std::size_t limit) {
    decoded_limit_for_tests = limit;
}

void set_bzip2_allocator_for_tests(void *(*allocate)(void *, int, int), void (*release)(void *, void *)) {
    bzip2_allocate_for_tests = allocate;
    bzip2_release_for_tests = release;
}

std::size_t decoded_size_limit() {
    if (decoded_limit_for_tests) return decoded_limit_for_tests;
    std::size_t base = memory_cache_size > (1 << 20) ? static_cast<std::size_t>(memory_cache_size) : 1 << 20;
    std::size_t limit = base * decoded_size_factor;
    return limit > largest_decoded ? largest_decoded : limit;
}

int decode_content_encoding(terminal *term, cached_object *o, const unsigned char **bytes,
                            std::size_t *length, int *error_flag) {
    *bytes = nullptr;
    *length = 0;
    if (!o) return 1;
    if (o->decompressed) {
        *bytes = o->decompressed;
        *length = o->decompressed_length;
        return 0;
    }
    // Reclaiming memory and the boxes may run the cache's shrinker: the lock keeps this object and
    // its new copy alive until the caller has them.
    ++o->lock_count;
    int result = decode_locked(term, o, bytes, length, error_flag);
    --o->lock_count;
    return result;
}

int get_decoded_bytes(load_request *request, const unsigned char **bytes, std::size_t *length) {
    *bytes = nullptr;
    *length = 0;
    if (!request) return 1;
    terminal *term = request->terminal_id ? terminal_by_id(request->terminal_id) : nullptr;
    return decode_content_encoding(term, request->data_object, bytes, length, nullptr);
}

void free_decompressed_data(cached_object *object) {
    free_decompressed_copy(object);
}

void report_decode_error(terminal *term, cached_object *o, const char *decoder, const char *message,
                         int *error_flag) {
    if (o->head && head_has_field(o->head, "Content-Encoding"))
        if (char *host = url_host_copy(o->url)) {
            set_host_flags(host, host_flag_no_accept_encoding);
            mem_free(host);
        }
    if (!term && no_terminal_reporter) {
        if (error_flag) *error_flag = 1;
        char *text = str_new();
        int length = 0;
        for (const char *piece : {english_text(text_error_decompressing), static_cast<const char *>(o->url),
                                  english_text(text_with_decoder), decoder, ": ", english_text(message)})
            str_append(&text, &length, piece);
        no_terminal_reporter(english_text(text_decompression_error), text);
        mem_free(text);
        return;
    }
    if (!box_allowed(term, text_decompression_error, error_flag)) return;
    char *where = host_for_display(term, o->url, 1);
    char *name = mem_strdup(decoder);
    message_box(term, collect_pointer_list(where, name), text_decompression_error, 1,
                text_error_decompressing, where, text_with_decoder, name, ": ", message, nullptr, nullptr, 1,
                text_cancel, nullptr, button_on_enter | button_on_escape);
}

void set_decode_error_reporter(void (*reporter)(const char *title, const char *text)) {
    no_terminal_reporter = reporter;
}

void append_decoder_versions(char **text, int *length) {
    str_append(text, length, "ZLIB");
    str_append(text, length, " (");
    str_append(text, length, zlibVersion());
    str_append_char(text, length, ')');
    str_append(text, length, ", ");
    str_append(text, length, "BZIP2");
    str_append(text, length, " (");
    const char *version = BZ2_bzlibVersion();
    str_append_bytes(text, length, version, static_cast<int>(std::strcspn(version, ",")));
    str_append_char(text, length, ')');
}

} // namespace norvo
