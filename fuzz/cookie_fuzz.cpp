// Fuzzes the cookie readers: the input is read as a cookie file, and each of its lines is also handed
// to parse_set_cookie as a Set-Cookie value from one of a few servers (the first byte chooses). Then
// the Cookie lines for two URLs must hold no control byte but their CR LF end, and the file text
// must read back into exactly the same text.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "core/options.h"
#include "core/strings.h"
#include "net/cookies.h"

using namespace norvo;

namespace {

constexpr const char *urls[] = {
    "http://www.example.org/docs/a?b", "https://shop.example.org/", "http://co.uk/",
    "http://www.bbc.co.uk/x",          "http://127.0.0.1:8080/",    "https://a.b.x.ck/p/",
};

std::int64_t still_clock() {
    return 1700000000;
}

// The Cookie lines for the server that set the cookies and for the next URL of the list (the input's
// first byte walks the pairs): two checks an input keep the run fast, and the inputs cover all pairs.
void check_cookie_lines(std::size_t server) {
    constexpr std::size_t count = sizeof urls / sizeof *urls;
    for (const char *url : {urls[server], urls[(server + 1) % count]}) {
        char *line = str_new();
        int length = 0;
        add_cookie_header(&line, &length, url);
        if (length) {
            if (length < 2 || std::memcmp(line, "Cookie: ", 8) || line[length - 2] != '\r' ||
                line[length - 1] != '\n')
                __builtin_trap();
            for (int i = 0; i < length - 2; ++i)
                if (static_cast<unsigned char>(line[i]) < 0x20 || line[i] == 0x7f) __builtin_trap();
        }
        mem_free(line);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    set_cookie_clock_hook(still_clock);
    enable_cookies = 1;
    save_cookies = 1;
    max_cookie_age = 0;
    const std::size_t server_index = size ? data[0] % (sizeof urls / sizeof *urls) : 0;
    const char *server = urls[server_index];

    char *text = mem_dupz(data, size);
    char *file = mem_strdup(text);
    read_cookie_text(file);
    mem_free(file);
    for (char *line = text; *line;) {
        std::size_t n = std::strcspn(line, "\r\n");
        char *next = line + n;
        if (*next) *next++ = 0;
        parse_set_cookie(line, server);
        line = next;
    }
    mem_free(text);
    check_cookie_lines(server_index);

    char *written = make_cookie_file_text();
    drop_all_cookies();
    char *copy = mem_strdup(written);
    read_cookie_text(copy);
    mem_free(copy);
    char *again = make_cookie_file_text();
    if (std::strcmp(written, again)) __builtin_trap();
    mem_free(written);
    mem_free(again);
    drop_all_cookies();
    return 0;
}
