// Fuzzes the FTP reply reader, the PASV and EPSV port search and the listing converter in-process.
// The first byte picks how the rest is cut into listing pieces, whether the listing is of the root,
// and which of the reader's modes runs.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "net/cache.h"
#include "net/connect.h"
#include "net/ftp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1 || size > 100000) return 0;
    int control = data[0];
    const unsigned char *bytes = data + 1;
    int count = static_cast<int>(size - 1);

    int length = 0;
    int code = norvo::parse_ftp_reply(bytes, count, &length);
    if (code > 0 && (length <= 0 || length > count)) __builtin_trap();
    norvo::ftp_passive_port(bytes, count, 0);
    norvo::ftp_passive_port(bytes, count, 1);

    norvo::socket_inbuf *inbuf = norvo::new_socket_inbuf();
    if (count > inbuf->capacity) {
        inbuf->data =
            static_cast<unsigned char *>(norvo::mem_realloc(inbuf->data, static_cast<std::size_t>(count)));
        inbuf->capacity = count;
    }
    if (count) std::memcpy(inbuf->data, bytes, static_cast<std::size_t>(count));
    inbuf->length = count;
    while (norvo::read_ftp_reply(nullptr, inbuf, control % 3) > 0 && control % 3 != 2) {
    }
    norvo::free_socket_inbuf(inbuf);

    norvo::cached_object *o = nullptr;
    if (norvo::make_cached_object("", &o)) return 0;
    std::int64_t offset = 0;
    int column = 0, retries = 0, parent = 0;
    int piece = 1 + (control >> 3) * 97;
    int held = 0;
    unsigned char buffer[16384];
    for (int at = 0; at < count;) {
        int n = piece;
        if (n > count - at) n = count - at;
        if (n > 16384 - held) n = 16384 - held;
        std::memcpy(buffer + held, bytes + at, static_cast<std::size_t>(n));
        held += n;
        at += n;
        int used = norvo::ftp_list_to_html(o, &offset, &column, buffer, held, at == count, control & 4,
                                           &retries, &parent);
        if (used < 0) break;
        if (used > held) __builtin_trap();
        std::memmove(buffer, buffer + used, static_cast<std::size_t>(held - used));
        held -= used;
    }
    o->lock_count--;
    norvo::delete_cached_object(o);
    return 0;
}
