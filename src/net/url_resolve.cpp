// Resolving relative URLs against a base (RFC 3986-style, with the shortcuts of "?", "&", "#" and
// "//" references) and normalising URLs: dot segments, hash-bang fragments, the built-in rewrite rules
// of two online document services, and the rendered-formula image form.
#include <bit>
#include <cstring>
#include <string_view>

#include "core/errors.h"
#include "core/memory.h"
#include "core/strings.h"
#include "net/url.h"

namespace norvo {

namespace {

struct rewrite_rule {
    const char *prefix;
    const char *replacement;
    const char *suffix;
};

// The two services' host names are placeholders of this build; the paths and suffixes are the ones
// the services use.
constexpr rewrite_rule rewrite_rules[] = {
    {"https://docs.example.com/document/d/", "https://docs.example.com/document/d/", "/export?format=pdf"},
    {"https://docs.example.com/document/u/", "https://docs.example.com/document/u/", "/export?format=pdf"},
    {"https://docs.example.com/spreadsheets/d/", "https://docs.example.com/spreadsheets/d/",
     "/export?format=pdf"},
    {"https://docs.example.com/spreadsheets/u/", "https://docs.example.com/spreadsheets/u/",
     "/export?format=pdf"},
    {"https://docs.example.com/presentation/d/", "https://docs.example.com/presentation/d/", "/export/pdf"},
    {"https://docs.example.com/presentation/u/", "https://docs.example.com/presentation/u/", "/export/pdf"},
    {"https://drive.example.com/file/d/", "https://drive.example.com/uc?export=download&id=", ""},
    {"https://drive.example.com/file/u/", "https://drive.example.com/uc?export=download&id=", ""},
};

char *concat(const char *a, std::size_t a_length, const char *b) {
    char *text = str_new();
    int length = 0;
    str_append_bytes(&text, &length, a, static_cast<int>(a_length));
    str_append(&text, &length, b);
    return text;
}

// '/' before the last '#' when no '/' follows it, else at the end.
char *insert_slash(const char *text) {
    const char *hash = std::strrchr(text, '#');
    std::size_t at =
        hash && !std::strchr(hash, '/') ? static_cast<std::size_t>(hash - text) : std::strlen(text);
    char *out = str_new();
    int length = 0;
    str_append_bytes(&out, &length, text, static_cast<int>(at));
    str_append_char(&out, &length, '/');
    str_append(&out, &length, text + at);
    return out;
}

bool splits(const char *url) {
    return !split_url(url, nullptr);
}

char *finish_resolved(char *url) {
    if (has_high_bytes(url)) {
        if (char *ascii = url_host_to_ascii(url, 0)) {
            mem_free(url);
            url = ascii;
        }
    }
    return normalize_url(url);
}

char *resolve_relative_path(const char *base, const char *relative) {
    url_parts p;
    // A base without a data part ("mailto:x", "telnet:h") can come from a BASE element of a page; the
    // reference then stays as it is and fails to fetch as bad URL syntax instead of stopping the program.
    if (split_url(base, &p) || !p.data) return mem_strdup(relative);
    bool file_base = !url_prefix_differs(base, "file://");
    bool data_base = !url_prefix_differs(base, "data:");
    auto is_sep = [&](unsigned char c) { return file_base ? is_path_separator(c) : c == '/'; };
    const char *data = p.data;
    const char *data_end = data + p.data_length;
    // The cut point starts at the separator in front of the data part; a data part that follows the
    // host directly ("http://h?q") has none, and the cut stays at its start.
    const char *cut = data;
    if (!is_sep(static_cast<unsigned char>(*data)) && data > base &&
        is_sep(static_cast<unsigned char>(data[-1])))
        cut = data - 1;
    bool add_separator = false;
    if (!data_base) {
        if (ends_url_path(base, static_cast<unsigned char>(relative[0]))) {
            cut = data;
            while (cut < data_end && !ends_url_path(base, static_cast<unsigned char>(*cut))) ++cut;
        } else if (!is_sep(static_cast<unsigned char>(relative[0]))) {
            const char *last = nullptr;
            for (const char *q = cut; q < data_end && !ends_url_path(base, static_cast<unsigned char>(*q));
                 ++q)
                if (is_sep(static_cast<unsigned char>(*q))) last = q;
            if (last) {
                cut = last + 1;
            } else {
                cut = data;
                add_separator = true;
            }
        }
    }
    // Most URLs of a page are resolved here: the growable string is made in one block (its capacity
    // the next power of two above its length, as the appends would leave it).
    const std::size_t kept = static_cast<std::size_t>(cut - base);
    const std::size_t tail = std::strlen(relative);
    const std::size_t length = kept + (add_separator ? 1 : 0) + tail;
    if (length > static_cast<std::size_t>(growable_str_limit)) fatal_block_too_large();
    char *out = static_cast<char *>(mem_alloc(std::bit_ceil(length + 1)));
    std::memcpy(out, base, kept);
    char *at = out + kept;
    if (add_separator) *at++ = '/';
    std::memcpy(at, relative, tail + 1);
    return out;
}

} // namespace

char *resolve_url(const char *base, const char *relative) {
    // An empty reference or a fragment: the base without its fragment.
    if (!relative[0] || relative[0] == '#')
        return finish_resolved(concat(base, std::strcspn(base, "#\001"), relative));

    if (relative[0] == '&' || relative[0] == '?') {
        url_parts p;
        if (split_url(base, &p) || !p.data) return finish_resolved(mem_strdup(relative));
        // The base's fragment goes too: "?q" against "/p#f" is "/p?q".
        char stops[] = {relative[0], '#', 1, 0};
        std::size_t n = std::strcspn(p.data, stops);
        if (n > static_cast<std::size_t>(p.data_length)) n = static_cast<std::size_t>(p.data_length);
        return finish_resolved(concat(base, static_cast<std::size_t>(p.data - base) + n, relative));
    }

    if (relative[0] == '/' && relative[1] == '/' && url_prefix_differs(base, "data:")) {
        const char *slashes = std::strstr(base, "//");
        std::size_t keep;
        if (slashes) {
            keep = static_cast<std::size_t>(slashes - base);
        } else {
            const char *colon = std::strchr(base, ':');
            keep = colon ? static_cast<std::size_t>(colon + 1 - base) : 0;
        }
        char *candidate = concat(base, keep, relative);
        if (splits(candidate)) return finish_resolved(candidate);
        char *with_slash = concat(candidate, std::strlen(candidate), "/");
        mem_free(candidate);
        if (splits(with_slash)) return finish_resolved(with_slash);
        mem_free(with_slash);
    }

    // A reference without a colon names no scheme, nor does it with a slash inserted: both splits
    // would fail, and most references on a page are such paths.
    if (std::strchr(relative, ':') && !is_proxy_key(relative)) {
        if (splits(relative)) return finish_resolved(mem_strdup(relative));
        char *copy = mem_strdup(relative);
        std::size_t n = std::strlen(copy);
        while (n && static_cast<unsigned char>(copy[n - 1]) <= 0x20) copy[--n] = 0;
        char *fixed = insert_slash(copy);
        mem_free(copy);
        if (splits(fixed)) return finish_resolved(fixed);
        mem_free(fixed);
    }
    return finish_resolved(resolve_relative_path(base, relative));
}

namespace {

void remove_dot_segments(char *url, char *start, bool file_url) {
    auto is_sep = [&](char c) { return c == '/' || (file_url && c == '\\'); };
    auto is_end = [&](char c) { return !c || ends_url_path(url, static_cast<unsigned char>(c)); };
    char *in = start;
    char *out = start;
    while (!is_end(*in)) {
        if (is_sep(in[0]) && in[1] == '.' && is_sep(in[2])) {
            in += 2;
        } else if (is_sep(in[0]) && in[1] == '.' && is_end(in[2])) {
            *out++ = in[0];
            in += 2;
        } else if (is_sep(in[0]) && in[1] == '.' && in[2] == '.' && (is_sep(in[3]) || is_end(in[3]))) {
            char separator = in[0];
            while (out > start) {
                --out;
                if (is_sep(*out)) break;
            }
            if (!is_sep(in[3])) *out++ = separator;
            in += 3;
        } else {
            *out++ = *in++;
        }
    }
    if (out != in) std::memmove(out, in, std::strlen(in) + 1);
}

char *normalize_dot_segments(char *url) {
    if (!url_prefix_differs(url, "javascript:") || !url_prefix_differs(url, "magnet:")) return url;
    url_parts p;
    if (split_url(url, &p) || !p.data || p.data == url) return url;
    bool file_url = !url_prefix_differs(url, "file://");
    auto is_sep = [&](char c) { return c == '/' || (file_url && c == '\\'); };
    std::size_t at = static_cast<std::size_t>(p.data - url);
    if (!is_sep(url[at])) {
        if (!is_sep(url[at - 1])) {
            std::size_t total = std::strlen(url);
            url = static_cast<char *>(mem_realloc(url, total + 2));
            std::memmove(url + at + 1, url + at, total - at + 1);
            url[at] = '/';
        } else {
            --at;
        }
    }
    remove_dot_segments(url, url + at, file_url);
    return url;
}

void append_escaped_fragment(char **out, int *length, const char *text) {
    static const char hex[] = "0123456789ABCDEF";
    for (; *text; ++text) {
        auto c = static_cast<unsigned char>(*text);
        if (c == '#' || c == '+' || c == '%' || c == '&' || c < 0x21 || c > 0x7E) {
            str_append_char(out, length, '%');
            str_append_char(out, length, static_cast<unsigned char>(hex[c >> 4]));
            str_append_char(out, length, static_cast<unsigned char>(hex[c & 15]));
        } else {
            str_append_char(out, length, c);
        }
    }
}

char *rewrite_hash_bang(char *url) {
    std::size_t proper = std::strcspn(url, "\001");
    // Both forms begin with '#': an address without one is passed at once.
    if (!std::memchr(url, '#', proper)) return url;
    char saved = url[proper];
    url[proper] = 0;
    bool has = std::strstr(url, "#!") || std::strstr(url, "#%21");
    url[proper] = saved;
    if (!has) return url;
    char *copy = mem_strdup(url);
    char *fragment = url_fragment_part(copy);
    std::size_t skip = 0;
    if (fragment && fragment[0] == '!')
        skip = 1;
    else if (fragment && !differs_nocase_n(fragment, "%21", 3))
        skip = 3;
    if (!skip) {
        if (fragment) mem_free(fragment);
        mem_free(copy);
        return url;
    }
    url_parts p;
    const char *data = nullptr;
    int data_length = 0;
    if (!split_url(copy, &p) && p.data) {
        data = p.data;
        data_length = static_cast<int>(std::strcspn(p.data, "\001"));
    }
    const char *post = std::strchr(copy, 1);
    char *out = str_new();
    int length = 0;
    str_append_bytes(&out, &length, copy,
                     static_cast<int>(post ? post - copy : static_cast<long>(std::strlen(copy))));
    bool has_query = data && std::memchr(data, '?', static_cast<std::size_t>(data_length));
    bool ends_open = data_length && (data[data_length - 1] == '&' || data[data_length - 1] == '?');
    if (!ends_open) str_append_char(&out, &length, has_query ? '&' : '?');
    str_append(&out, &length, "_escaped_fragment_=");
    append_escaped_fragment(&out, &length, fragment + skip);
    if (post) str_append(&out, &length, post);
    mem_free(fragment);
    mem_free(copy);
    mem_free(url);
    return out;
}

char *apply_rewrite_rules(char *url) {
    // Every rule is for an https address.
    if (url_prefix_differs(url, "https://")) return url;
    for (const rewrite_rule &rule : rewrite_rules) {
        if (url_prefix_differs(url, rule.prefix)) continue;
        const char *tail = url + std::strlen(rule.prefix);
        std::size_t tail_length = std::strcspn(tail, "#\001");
        const char *last = static_cast<const char *>(memrchr(tail, '/', tail_length));
        if (!last || !std::strncmp(last, "/export", 7)) return url;
        std::size_t suffix_length = std::strlen(rule.suffix);
        // An address already in its export form ("…/export/pdf") is left alone, so that normalising
        // twice gives the same URL.
        if (suffix_length && tail_length >= suffix_length &&
            !std::memcmp(tail + tail_length - suffix_length, rule.suffix, suffix_length))
            return url;
        const char *id = tail;
        std::size_t id_length = static_cast<std::size_t>(last - tail);
        if (!suffix_length) {
            const char *previous = static_cast<const char *>(memrchr(tail, '/', id_length));
            if (previous) {
                id = previous + 1;
                id_length = static_cast<std::size_t>(last - id);
            }
        }
        char *out = str_new();
        int length = 0;
        str_append(&out, &length, rule.replacement);
        str_append_bytes(&out, &length, id, static_cast<int>(id_length));
        str_append(&out, &length, rule.suffix);
        mem_free(url);
        return out;
    }
    return url;
}

void render_formulas_as_png(char *url) {
    static constexpr char svg[] = "/media/math/render/svg/";
    // Most addresses hold no such path at all: one search rules them out before the split.
    if (std::string_view(url).find(svg) == std::string_view::npos) return;
    url_parts p;
    if (split_url(url, &p) || !p.data) return;
    constexpr std::size_t n = sizeof svg - 1;
    for (const char *q = p.data; q + n <= p.data + p.data_length; ++q)
        if (!std::memcmp(q, svg, n)) {
            std::memcpy(const_cast<char *>(q), "/media/math/render/png/", n);
            return;
        }
}

} // namespace

char *normalize_url(char *url) {
    url = normalize_dot_segments(url);
    url = rewrite_hash_bang(url);
    url = apply_rewrite_rules(url);
    render_formulas_as_png(url);
    return url;
}

} // namespace norvo
