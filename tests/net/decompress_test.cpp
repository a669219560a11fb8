// Content decoding over cached objects held in memory: each encoding whole, in chunks and as it
// arrives, truncated, with trailing bytes, concatenated streams, corrupt data with its box and host
// flag, and a gzip bomb that stops at the bound with the decoded part kept.
#include <gtest/gtest.h>

#include <bzlib.h>
#include <zlib.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console/terminal.h"
#include "console/terminal_fixture.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/strings.h"
#include "core/texts.h"
#include "data/text_ids.h"
#include "dialogs/dialog.h"
#include "dialogs/dialog_layout.h"
#include "net/cache.h"
#include "net/decompress.h"
#include "net/http_request.h"
#include "net/keepalive.h"
#include "net/load_request.h"
#include "net/scheduler.h"

namespace norvo {
namespace {

// Test streams are built with zlib and bzip2, or by hand for gzip headers, and stored as the
// chunks of a cached object whose head names an encoding. The decoder then reads that object, and
// its result code, text and error flag are compared with the input. DecodeTest holds one object at
// a time: make() replaces it, store() or store_in_chunks() fills it, decode() reads it.
// DecodeBoxTest adds a terminal and passes no error flag, so failures appear as dialogs there.
// Cache size, host flags, refused allocations and the gzip switch are process-wide, so each must
// be put back after use.
std::string deflate_with(const std::string &text, int window_bits) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    // deflateBound gives the largest output a single Z_FINISH call can need, so the one deflate()
    // call below must reach Z_STREAM_END. The string is cut to total_out afterwards.
    std::string out(deflateBound(&z, text.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}
std::string gzip(const std::string &text) {
    // 31 is 15 + 16: a 32 KiB window, with the 16 asking zlib for a gzip header and trailer.
    return deflate_with(text, 31);
}
std::string zlib_stream(const std::string &text) {
    // Plain 15 gives the zlib wrapping, a two-byte header and an Adler-32 checksum at the end.
    return deflate_with(text, 15);
}
std::string raw_deflate(const std::string &text) {
    // A negative window size leaves out both header and trailer, so the output is bare deflate
    // blocks.
    return deflate_with(text, -15);
}
std::string bzip2(const std::string &text) {
    // bzip2 may enlarge data it cannot compress by one per cent plus 600 bytes, so this leaves
    // some room above that. The variable goes in as the capacity and comes back as the length
    // used.
    unsigned size = static_cast<unsigned>(text.size() + text.size() / 100 + 700);
    std::string out(size, '\0');
    if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char *>(text.data()),
                                 static_cast<unsigned>(text.size()), 9, 0, 0) != BZ_OK)
        std::abort();
    out.resize(size);
    return out;
}

// A gzip member written by hand: header with the given flags and fields, raw data, CRC and size.
std::string gzip_member(const std::string &text, unsigned char flags, unsigned char method = 8) {
    // The fixed ten bytes of a gzip header: two magic bytes, method, flags, four bytes of time,
    // the extra flags, and 3 for Unix.
    std::string m = {'\x1f', '\x8b', static_cast<char>(method), static_cast<char>(flags), 0, 0, 0, 0, 0, 3};
    // The extra field is a little-endian length, 5, and then five bytes. The literal is split
    // because "\x00" directly followed by "e" would be read as one longer hex escape, and the
    // explicit 7 keeps the zero byte in the string.
    if (flags & 4)
        m += std::string("\x05\x00"
                         "extra",
                         7);
    // The explicit length 10 counts the nine letters and the terminating zero, which is part of
    // the field in the gzip format.
    if (flags & 8) m += std::string("name.html\0", 10);
    if (flags & 0x10) m += std::string("a comment\0", 10);
    // These two letters stand where the header checksum goes but are not computed from the header,
    // so a reader has to step over them without comparing.
    if (flags & 2) m += "hc";
    m += raw_deflate(text);
    unsigned long crc =
        crc32(0, reinterpret_cast<const Bytef *>(text.data()), static_cast<uInt>(text.size()));
    // Both trailer numbers are little-endian and four bytes long. The shift binds tighter than the
    // mask, so each step takes one byte: a size of 7 is written as 07 00 00 00.
    for (int i = 0; i < 4; ++i) m += static_cast<char>(crc >> (8 * i) & 0xFF);
    for (int i = 0; i < 4; ++i) m += static_cast<char>(text.size() >> (8 * i) & 0xFF);
    return m;
}

// Text that compresses, but not to nothing.
std::string sample_text(int lines) {
    std::string s;
    // 7919 and 10007 have no common factor, so the numbers do not repeat within the first 10007
    // lines. They run 0, 7919, 5831, 3743, which keeps the lines alike but never equal.
    for (int i = 0; i < lines; ++i)
        s += "<p>Line " + std::to_string(i * 7919 % 10007) + " of the sample</p>\n";
    return s;
}

// The host part must stay the same as the name host_flags() asks about, or the flag checks would
// look at another host.
const char url[] = "http://decode.example/page";

class DecodeTest : public ::testing::Test {
  protected:
    // Owned by the fixture together with one lock, which drop() gives back before it deletes the
    // object.
    cached_object *o = nullptr;

    // Starting from a known cache size matters because the decoded size limit is worked out from
    // it, and a host flag left by another test would fail the checks for 0.
    void SetUp() override {
        memory_cache_size = 4194304;
        free_host_flags();
    }
    void TearDown() override {
        drop();
        free_host_flags();
        memory_cache_size = 4194304;
    }
    // An empty encoding leaves the Content-Encoding field out altogether. The previous object is
    // dropped first, so one test can call this repeatedly with the same URL.
    void make(const std::string &encoding) {
        drop();
        ASSERT_EQ(make_cached_object(url, &o), 0);
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
        if (!encoding.empty()) head += "Content-Encoding: " + encoding + "\r\n";
        o->head = mem_strdup((head + "\r\n").c_str());
    }
    // The lock has to go before the deletion. Setting the pointer to null makes a second call
    // harmless, which TearDown() relies on when a test has already dropped the object.
    void drop() {
        if (!o) return;
        --o->lock_count;
        delete_cached_object(o);
        o = nullptr;
    }
    // Zero and positive results both count as success here; only a negative one fails the test.
    void store(int offset, const std::string &bytes) {
        ASSERT_GE(store_cache_chunk(o, offset, reinterpret_cast<const unsigned char *>(bytes.data()),
                                    static_cast<int>(bytes.size())),
                  0);
    }
    // The body in chunks of at most `piece` bytes that touch but are not merged: stored last first.
    void store_in_chunks(const std::string &body, std::size_t piece) {
        // With 23 bytes and a piece of 5 the starts are 0, 5, 10, 15 and 20. The three bytes at 20
        // are stored first and the five at 0 last, and substr() shortens the final piece by
        // itself.
        std::vector<std::size_t> starts;
        for (std::size_t at = 0; at < body.size(); at += piece) starts.push_back(at);
        for (auto it = starts.rbegin(); it != starts.rend(); ++it)
            store(static_cast<int>(*it), body.substr(*it, piece));
    }
    // The chunk list is circular: the walk starts behind the list head and stops on reaching it
    // again, so an empty list counts 0.
    int chunk_count() {
        int n = 0;
        for (cache_chunk *c = o->chunks.next; c != o->chunks.end(); c = c->next) ++n;
        return n;
    }
    // A result of 0 means bytes were returned and 1 means there are none. The two are separate
    // from the error, since a damaged stream can give text and an error together.
    struct decoded {
        int result;
        std::string text;
        int error;
    };
    // With with_flag false the decoder gets a null error pointer, so the returned error stays 0
    // whatever happened; such tests look for a dialog instead. A null byte pointer becomes an
    // empty text, without using the length.
    decoded decode(terminal *term = nullptr, bool with_flag = true) {
        const unsigned char *bytes = nullptr;
        std::size_t length = 99;
        int error = 0;
        int result = decode_content_encoding(term, o, &bytes, &length, with_flag ? &error : nullptr);
        return {result, bytes ? std::string(reinterpret_cast<const char *>(bytes), length) : std::string(),
                error};
    }
    int host_flags() { return get_host_flags("decode.example"); }
};

struct encoding_case {
    const char *name;
    std::string (*encode)(const std::string &);
};
// Other tests pick entries by index, so the order matters: 0 is gzip, 2 is deflate with zlib
// wrapping, 3 is bare deflate and 4 is bzip2. The capitals in the last name require encoding names
// to match without regard to case.
const encoding_case encodings[] = {
    {"gzip", gzip}, {"x-gzip", gzip}, {"deflate", zlib_stream}, {"deflate", raw_deflate}, {"BZIP2", bzip2},
};

TEST_F(DecodeTest, EachEncodingWholeAndInChunks) {
    const std::string text = sample_text(3000);
    for (const encoding_case &e : encodings) {
        const std::string body = e.encode(text);
        SCOPED_TRACE(std::string(e.name) + " " + std::to_string(body.size()));
        make(e.name);
        store(0, body);
        // Clearing this marks the body as fully arrived. Tests that leave it alone read the object
        // as one still loading.
        o->incomplete = 0;
        decoded d = decode();
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(d.text, text);
        EXPECT_EQ(d.error, 0);

        make(e.name);
        store_in_chunks(body, 97);
        // Guards the setup: if the store merged touching chunks, the decoder would see a single
        // block and the second half of the test would repeat the first.
        ASSERT_GT(chunk_count(), 10);
        o->incomplete = 0;
        d = decode();
        EXPECT_EQ(d.text, text);
        EXPECT_EQ(d.error, 0);
        EXPECT_EQ(host_flags(), 0);
    }
}

// Two reads without a change between them must return the same pointer, which shows that the
// decoded copy belongs to the object and is reused rather than made again.
TEST_F(DecodeTest, CopyIsKeptUntilTheBytesChange) {
    const std::string text = sample_text(200);
    make("gzip");
    const std::string body = gzip(text);
    store(0, body);
    const unsigned char *first = nullptr, *again = nullptr;
    std::size_t n1 = 0, n2 = 0;
    ASSERT_EQ(decode_content_encoding(nullptr, o, &first, &n1, nullptr), 0);
    EXPECT_EQ(first, o->decompressed);
    // Statistic 1 is the number of decoded bytes held and statistic 2 falls back to 0 once the
    // copy is freed, so both follow the life of this one copy.
    EXPECT_EQ(compress_info(1), text.size());
    EXPECT_EQ(compress_info(2), 1u);
    EXPECT_EQ(compress_info(3), 1u);
    ASSERT_EQ(decode_content_encoding(nullptr, o, &again, &n2, nullptr), 0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(n2, text.size());

    // New bytes drop the copy; the next reader decodes again.
    store(static_cast<int>(body.size()), "x");
    // From here on the pointers in first and again must not be read, because the copy they pointed
    // to has been dropped.
    EXPECT_EQ(o->decompressed, nullptr);
    EXPECT_EQ(compress_info(1), 0u);
    // The added "x" lies behind the end of the gzip member and does not start another, so the
    // fresh decode yields the same text.
    EXPECT_EQ(decode().text, text);
    free_decompressed_data(o);
    EXPECT_EQ(compress_info(2), 0u);
}

TEST_F(DecodeTest, ArrivingBodyDecodesAsFarAsItGoes) {
    const std::string text = sample_text(4000);
    // bzip2 is not in this list. It releases text a block at a time, and a text of this size fits
    // into one 900 kB block, so partial input would show no progress.
    for (const encoding_case &e : {encodings[0], encodings[2], encodings[3]}) {
        const std::string body = e.encode(text);
        SCOPED_TRACE(e.name);
        make(e.name);
        // The longest text seen so far. Later pieces may only extend it, and a result of 1 is
        // accepted only while it is still 0.
        std::size_t last = 0;
        for (std::size_t at = 0; at < body.size(); at += 1000) {
            store(static_cast<int>(at), body.substr(at, 1000));
            decoded d = decode();
            EXPECT_EQ(d.error, 0);
            if (d.result == 1) {
                // Nothing decoded yet: not the compressed bytes either.
                EXPECT_EQ(last, 0u);
                continue;
            }
            EXPECT_EQ(d.text, text.substr(0, d.text.size()));
            EXPECT_GE(d.text.size(), last);
            last = d.text.size();
        }
        // The whole text must be out after the last piece even though the object is still marked
        // as loading.
        EXPECT_EQ(last, text.size());
        EXPECT_EQ(host_flags(), 0);
    }
}

TEST_F(DecodeTest, TruncatedStreamIsNotAnError) {
    const std::string text = sample_text(3000);
    for (const encoding_case &e : {encodings[0], encodings[2], encodings[4]}) {
        SCOPED_TRACE(e.name);
        const std::string body = e.encode(text);
        make(e.name);
        // Three quarters of the gzip and deflate streams give a prefix of the text. The 3000
        // lines, about 93 kB, form a single bzip2 block, so for that stream the comparison is with
        // an empty prefix.
        store(0, body.substr(0, body.size() * 3 / 4));
        decoded d = decode();
        EXPECT_EQ(d.error, 0);
        EXPECT_EQ(d.text, text.substr(0, d.text.size()));
        EXPECT_EQ(host_flags(), 0);
    }
    // Only the start of the gzip header has come: nothing to show yet.
    make("gzip");
    // Six bytes do not even fill the fixed ten-byte header, and the compressed bytes must not be
    // shown in place of text.
    store(0, gzip(text).substr(0, 6));
    decoded d = decode();
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.text, "");
    EXPECT_EQ(d.error, 0);
}

TEST_F(DecodeTest, TrailingBytesEndDecoding) {
    const std::string text = sample_text(500);
    // Whether a tail is an error depends on whether it passes for another stream. "trailing" has
    // no zlib header, since the low four bits of "t" are 4 and not 8. The bytes 78 9c are a valid
    // one, but the "n" after them (0x6e) selects the reserved block type 3. The 14-byte gzip tail
    // has a complete ten-byte header, and its first data byte, ff, selects block type 3 too.
    const struct {
        const char *encoding;
        std::string body;
        std::string want;
        int error;
    } cases[] = {
        {"gzip", gzip(text) + "garbage\n", text, 0},
        {"gzip", gzip(text) + std::string(100, '\0'), text, 0},
        {"gzip", gzip(text) + "\x1f", text, 0},
        // Bytes that look like another member but are not one are an error after the text.
        {"gzip", gzip(text) + std::string("\x1f\x8b\x08\x00\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 14),
         text, 1},
        {"deflate", zlib_stream(text) + "trailing", text, 0},
        // Raw deflate with bytes after it: the raw restart happens once, not again for the tail.
        {"deflate", raw_deflate(text) + "trailing bytes", text, 0},
        {"deflate", raw_deflate(text) + "\x78\x9c" + "not a stream", text, 1},
        {"bzip2", bzip2(text) + "tail", text, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.encoding + std::string(" ") + std::to_string(c.body.size()));
        make(c.encoding);
        store(0, c.body);
        o->incomplete = 0;
        decoded d = decode();
        EXPECT_EQ(d.result, 0);
        // The text in front of the tail is returned in full in every row, including the two whose
        // error is 1.
        EXPECT_EQ(d.text, c.want);
        EXPECT_EQ(d.error, c.error);
    }
}

TEST_F(DecodeTest, ConcatenatedStreams) {
    const std::string a = sample_text(300), b = "second member\n", c = sample_text(50);
    const struct {
        const char *encoding;
        std::string body;
    } cases[] = {
        {"gzip", gzip(a) + gzip(b) + gzip(c)},
        {"deflate", zlib_stream(a) + zlib_stream(b) + zlib_stream(c)},
        {"bzip2", bzip2(a) + bzip2(b) + bzip2(c)},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.encoding);
        make(k.encoding);
        // Pieces of 61 bytes pay no attention to where a stream ends, so a chunk can hold the end
        // of one stream and the start of the next. The decoder has to restart in the middle of its
        // input.
        store_in_chunks(k.body, 61);
        o->incomplete = 0;
        decoded d = decode();
        EXPECT_EQ(d.text, a + b + c);
        EXPECT_EQ(d.error, 0);
    }
}

TEST_F(DecodeTest, EmptyAndUnencodedBodies) {
    // An encoded empty document is empty, not its compressed bytes.
    make("gzip");
    // The stored stream is not empty: it has a header, an empty block and a trailer. Result 1
    // therefore comes from the decoded length, not from missing input.
    store(0, gzip(""));
    o->incomplete = 0;
    decoded d = decode();
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.text, "");

    // No encoding, or one this program does not decode: the raw bytes, joined into one chunk.
    for (const char *encoding : {"", "br", "compress"}) {
        make(encoding);
        store_in_chunks("plain bytes of the page", 5);
        d = decode();
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(d.text, "plain bytes of the page");
        // The five stored chunks have become one. Reading an undecoded body changes the object
        // itself, and the returned bytes lie in the cache rather than in a decoded copy.
        EXPECT_EQ(chunk_count(), 1);
        EXPECT_EQ(o->decompressed, nullptr);
    }
    // Nothing at offset 0.
    make("");
    // A returned body has to begin at offset 0, so data that starts at 10 counts as nothing.
    store(10, "later");
    EXPECT_EQ(decode().result, 1);
    // Both outputs start with junk values, so the checks below prove that the call overwrites them
    // even when there is no object.
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(1);
    std::size_t length = 5;
    EXPECT_EQ(decode_content_encoding(nullptr, nullptr, &bytes, &length, nullptr), 1);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(get_decoded_bytes(nullptr, &bytes, &length), 1);
}

TEST_F(DecodeTest, CorruptStreamKeepsTextAndFlagsTheHost) {
    const std::string text = sample_text(3000);
    std::string body = gzip(text);
    // XOR with a value other than zero changes each of the 40 bytes, so the damage is certain
    // whatever the stream contains.
    for (std::size_t i = body.size() / 2; i < body.size() / 2 + 40; ++i)
        body[i] = static_cast<char>(body[i] ^ 0x55);
    make("gzip");
    store(0, body);
    o->incomplete = 0;
    decoded d = decode();
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.error, 1);
    EXPECT_GT(d.text.size(), 0u);
    EXPECT_LT(d.text.size(), text.size());
    // What came before the damage is the text; what came after it is not to be trusted.
    ASSERT_GT(d.text.size(), 1000u);
    EXPECT_TRUE(d.text.compare(0, 1000, text, 0, 1000) == 0);
    EXPECT_EQ(host_flags(), host_flag_no_accept_encoding);

    // A compressed type without a Content-Encoding field says nothing about the server.
    free_host_flags();
    // The object is built by hand here because make() always writes the type text/html, and this
    // case needs a compressed type with no encoding field.
    drop();
    ASSERT_EQ(make_cached_object(url, &o), 0);
    o->head = mem_strdup("HTTP/1.1 200 OK\r\nContent-Type: application/x-gzip\r\n\r\n");
    // The four bytes and the first six of ff complete a ten-byte gzip header. The next ff selects
    // the reserved block type 3, so inflate fails before it gives out a byte, and all 4 + 40 = 44
    // raw bytes are returned.
    store(0, std::string("\x1f\x8b\x08\x00", 4) + std::string(40, '\xff'));
    o->incomplete = 0;
    d = decode();
    EXPECT_EQ(d.error, 1);
    EXPECT_EQ(host_flags(), 0);
    // Nothing could be decoded: the raw bytes stand.
    EXPECT_EQ(d.text.size(), 44u);
}

// The request the next fetch of a URL would send.
std::string next_request(const char *key) {
    // Only the fields set here differ from zero, and nothing is sent: the request is composed as
    // text from the key and the state kept for the host.
    net_connection c{};
    http_exchange x{};
    c.socket = -1;
    c.protocol_state = &x;
    c.key = mem_strdup(key);
    int length = 0;
    char *text = compose_http_request(&c, &length, nullptr);
    // A null result is turned into a readable text, so a failed search in a test prints something
    // useful.
    std::string s = text ? text : "(null)";
    if (text) mem_free(text);
    mem_free(c.key);
    return s;
}

TEST_F(DecodeTest, NextRequestToTheHostAsksForNoEncoding) {
    // Asked before any failure, this shows that the field is normally sent; otherwise its absence
    // further down would prove nothing.
    ASSERT_NE(next_request("http://decode.example/again").find("Accept-Encoding: "), std::string::npos);
    make("gzip");
    store(0, std::string("\x1f\x8b\x08\x00", 4) + std::string(40, '\xff'));
    o->incomplete = 0;
    EXPECT_EQ(decode().error, 1);
    EXPECT_EQ(next_request("http://decode.example/again").find("Accept-Encoding"), std::string::npos);
    // The flag belongs to one host, so requests to another host still offer encodings.
    EXPECT_NE(next_request("http://other.example/").find("Accept-Encoding: "), std::string::npos);
}

TEST_F(DecodeTest, DeflateThatIsNeitherZlibNorRawFailsOnce) {
    make("deflate");
    // Both readings of deflate fail on these bytes. As a zlib header, the low four bits of ff are
    // 15 instead of method 8, and as bare deflate the first bits select the reserved block type 3.
    // With no output, the raw bytes are returned.
    store(0, std::string(3000, '\xff'));
    o->incomplete = 0;
    decoded d = decode();
    EXPECT_EQ(d.error, 1);
    EXPECT_EQ(d.text, std::string(3000, '\xff'));
    EXPECT_EQ(host_flags(), host_flag_no_accept_encoding);
}

TEST_F(DecodeTest, BombStopsAtTheBoundKeepingWhatWasDecoded) {
    // At 1 MiB the limit is 8 MiB, eight times the cache size and also the lowest value it takes.
    memory_cache_size = 1 << 20;
    const std::size_t limit = decoded_size_limit();
    ASSERT_EQ(limit, std::size_t{8} << 20);
    // 64 members of 16 MiB of zeros each: 1 GiB of text in about a megabyte.
    const std::string member = gzip(std::string(16 << 20, '\0'));
    std::string body;
    for (int i = 0; i < 64; ++i) body += member;
    ASSERT_LT(body.size(), std::size_t{2} << 20);
    make("gzip");
    store(0, body);
    o->incomplete = 0;
    decoded d = decode();
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.error, 1);
    // The kept part ends exactly at the limit, not at the last buffer step below it, and it is
    // returned with result 0 although the error is set.
    EXPECT_EQ(d.text.size(), limit);
    EXPECT_EQ(d.text.find_first_not_of('\0'), std::string::npos);
    EXPECT_EQ(compress_info(1), limit);
    EXPECT_EQ(host_flags(), host_flag_no_accept_encoding);
}

TEST_F(DecodeTest, SizeLimitFollowsTheCacheSize) {
    // The limit is eight times the cache size between two bounds: 4 MiB gives 32 MiB, a cache size
    // of 0 still gives 8 MiB, and the largest int is held to one below itself, where a 32-bit
    // product would overflow.
    const struct {
        int cache_size;
        std::size_t want;
    } cases[] = {
        {0, std::size_t{8} << 20},
        {4194304, std::size_t{32} << 20},
        {2147483647, 0x7FFFFFFE},
    };
    for (const auto &c : cases) {
        memory_cache_size = c.cache_size;
        EXPECT_EQ(decoded_size_limit(), c.want) << c.cache_size;
    }
}

TEST_F(DecodeTest, FailedGrowthRetriesWithSmallerSteps) {
    const std::string text = sample_text(5000);
    make("gzip");
    store(0, gzip(text));
    o->incomplete = 0;
    // The first growth of the output buffer is refused.
    fail_nth_may_fail_allocation(2);
    decoded d = decode();
    // Zero switches the refusal off again. It is a process-wide counter, so a test that sets it
    // has to clear it.
    fail_nth_may_fail_allocation(0);
    EXPECT_EQ(d.text, text);
    EXPECT_EQ(d.error, 0);
}

// A zlib without gzip support: the members' headers are read by hand.
TEST_F(DecodeTest, GzipHeadersReadByHand) {
    const std::string a = sample_text(400), b = "second\n";
    // The flag bits add optional fields after the ten fixed bytes: 7 for the extra field, 10 each
    // for name and comment, 2 for the checksum, 39 bytes in all. The three error rows each break
    // one header rule: the second magic byte, a method other than 8, and a reserved flag bit. The
    // "want" of the arriving row is not compared, as its text only has to be a prefix.
    const struct {
        const char *name;
        std::string body;
        bool loading;
        std::string want;
        int error;
    } cases[] = {
        {"plain", gzip_member(a, 0), false, a, 0},
        {"every header field", gzip_member(a, 2 | 4 | 8 | 0x10), false, a, 0},
        {"library's own member", gzip(a), false, a, 0},
        {"two members", gzip_member(a, 8) + gzip_member(b, 4), false, a + b, 0},
        {"trailing bytes", gzip_member(a, 0) + "trailing", false, a, 0},
        {"arriving", gzip_member(a, 0).substr(0, 400), true, "", 0},
        {"bad magic", "\x1f\x8c" + gzip_member(a, 0).substr(2), false, "", 1},
        {"other method", gzip_member(a, 0, 7), false, "", 1},
        {"reserved flag", gzip_member(a, 0x20), false, "", 1},
    };
    // The switch holds for the whole process and has to be turned back at the end, or later gzip
    // tests would silently run through the hand-written header reader.
    refuse_gzip_support_for_tests(1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        make("gzip");
        store_in_chunks(c.body, 50);
        o->incomplete = c.loading;
        // Each row decodes once; what is expected of the text then depends on whether the body is
        // still loading, is broken or is whole.
        decoded d = decode();
        EXPECT_EQ(d.error, c.error);
        if (c.loading) {
            EXPECT_EQ(d.text, a.substr(0, d.text.size()));
            EXPECT_GT(d.text.size(), 0u);
        } else if (c.error) {
            // Nothing decoded: the raw bytes stand.
            EXPECT_EQ(d.text, c.body);
        } else {
            EXPECT_EQ(d.text, c.want);
        }
    }
    refuse_gzip_support_for_tests(0);
}

TEST_F(DecodeTest, DecoderVersions) {
    char *text = str_new();
    int length = 0;
    append_decoder_versions(&text, &length);
    // The library's version string carries more after a comma, and only the part before it is
    // expected. Without a comma, find() returns npos and the whole string is used.
    std::string bz = BZ2_bzlibVersion();
    EXPECT_EQ(std::string(text),
              std::string("ZLIB (") + zlibVersion() + "), BZIP2 (" + bz.substr(0, bz.find(',')) + ")");
    mem_free(text);
}

// The box on a terminal: shown once while it is open, with the URL, the decoder and the message.
class DecodeBoxTest : public DecodeTest {
  protected:
    // Optional so that the terminal can be created after the base set-up and destroyed before the
    // cached object, instead of living as long as the test object.
    std::optional<norvo::testing::terminal_fixture> t;
    void SetUp() override {
        DecodeTest::SetUp();
        t.emplace();
        t->start(80, 25);
    }
    // The reverse order of SetUp(): the terminal and its windows go first, while the cached object
    // still exists.
    void TearDown() override {
        t.reset();
        DecodeTest::TearDown();
    }
    // Collects the text of each open dialog with the given title, topmost first. The size of the
    // result is the number of such boxes, so tests can tell one box from two.
    std::vector<std::string> box_texts(text_id title = text_decompression_error) {
        std::vector<std::string> texts;
        for (ui_window *w = top_window(t->term); !is_window_stack_end(t->term, w); w = w->next) {
            // The handler is checked before the cast because only a dialog window keeps a
            // dialog_state in its data.
            if (w->handler != dialog_window_handler || !w->data) continue;
            auto *dialog = static_cast<dialog_state *>(w->data);
            if (dialog->spec->title != title) continue;
            std::string s;
            // The message is a list of pieces ended by a null pointer. Each piece is translated
            // for this terminal before they are joined.
            for (auto **p = static_cast<const char **>(dialog->spec->udata); *p; ++p)
                s += translate_text(*p, t->term);
            texts.push_back(s);
        }
        return texts;
    }
};

TEST_F(DecodeBoxTest, CorruptStreamShowsOneBox) {
    make("bzip2");
    // The start is a proper bzip2 stream and block mark, so the decoder accepts it and fails only
    // in the data that follows.
    store(0, std::string("BZh91AY&SY") + std::string(200, 'q'));
    o->incomplete = 0;
    decoded d = decode(t->term, false);
    EXPECT_EQ(d.error, 0);
    ASSERT_EQ(box_texts().size(), 1u);
    EXPECT_EQ(box_texts()[0],
              "Error decompressing http://decode.example/page with bzip2: Error in compressed data");
    // Decoding again while the box is open adds none.
    decode(t->term, false);
    EXPECT_EQ(box_texts().size(), 1u);
    // Reporting through a box does not replace the host flag; both happen.
    EXPECT_EQ(host_flags(), host_flag_no_accept_encoding);
}

TEST_F(DecodeBoxTest, RequestFindsItsTerminal) {
    make("gzip");
    store(0, std::string("\x1f\x8b\x08\x00", 4) + std::string(40, '\xff'));
    o->incomplete = 0;
    load_request r{};
    r.data_object = o;
    // The request names its terminal by number, so one that has been closed is simply not found
    // rather than reached through an old pointer.
    r.terminal_id = t->term->id;
    const unsigned char *bytes = nullptr;
    std::size_t length = 0;
    EXPECT_EQ(get_decoded_bytes(&r, &bytes, &length), 0);
    EXPECT_EQ(length, 44u);
    EXPECT_EQ(box_texts().size(), 1u);
    // A terminal that has gone takes no box; the bytes still come.
    free_decompressed_data(o);
    r.terminal_id = t->term->id + 1000;
    EXPECT_EQ(get_decoded_bytes(&r, &bytes, &length), 0);
    EXPECT_EQ(length, 44u);
}

TEST_F(DecodeBoxTest, RawBytesThatCannotBeJoinedShowErrorLoading) {
    make("");
    // The 25 characters give chunks of 6, 6, 6, 6 and 1 bytes, the first being "first " with its
    // space.
    store_in_chunks("first piece, second piece", 6);
    // Joining the chunks needs one block, which is refused.
    fail_nth_may_fail_allocation(1);
    decoded d = decode(t->term, false);
    // Cleared before the checks, so that a failing assertion cannot leave the refusal active for
    // the next test.
    fail_nth_may_fail_allocation(0);
    ASSERT_EQ(box_texts(text_error).size(), 1u);
    EXPECT_EQ(box_texts(text_error)[0], "Error loading http://decode.example/page:\n\nOut of memory");
    // What the first chunk holds is still returned.
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.text, "first ");
}

TEST_F(DecodeBoxTest, TruncatedStreamShowsNoBox) {
    const std::string body = gzip(sample_text(1000));
    make("gzip");
    store(0, body.substr(0, body.size() / 2));
    decode(t->term, false);
    o->incomplete = 0;
    // Dropping the copy makes the second call decode again, now with the body marked complete. A
    // stream that ends early must stay silent in both states.
    free_decompressed_data(o);
    decode(t->term, false);
    EXPECT_TRUE(box_texts().empty());
}

TEST_F(DecodeBoxTest, BoundReportsTooLargeFile) {
    memory_cache_size = 1 << 20;
    make("deflate");
    // 12 MiB of text against the 8 MiB limit. The stream itself is sound, so the box has to give
    // the size as the reason and not damaged data.
    store(0, zlib_stream(std::string(12 << 20, 'a')));
    o->incomplete = 0;
    decoded d = decode(t->term, false);
    EXPECT_EQ(d.text, std::string(8 << 20, 'a'));
    ASSERT_EQ(box_texts().size(), 1u);
    EXPECT_EQ(box_texts()[0], "Error decompressing http://decode.example/page with zlib: Too large file");
}

} // namespace
} // namespace norvo
