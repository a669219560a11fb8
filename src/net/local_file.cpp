// file:// URLs: reads a regular file into the memory cache block by block from the event loop, as
// network data arrives (so a consumer that writes and drops the bytes keeps memory bounded), lists a
// directory as an HTML page
// (directories first, then by name; type, size and date columns), or redirects a directory URL that
// lacks its final "/". Anything that is neither (devices, FIFOs) is refused without reading it.
#include "net/local_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "core/strings.h"
#include "net/cache.h"
#include "net/scheduler.h"
#include "net/states.h"
#include "net/url.h"

namespace norvo {

namespace {

// Writable for the rest of the run: a strftime without %e gets %d instead (see format_entry_date).
char recent_date_format[] = "%b %e %H:%M";
char old_date_format[] = "%b %e  %Y";

constexpr long long half_year_seconds = 15552000;

int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_percent_decoded(char **text, int *length, const char *bytes, int count) {
    for (int i = 0; i < count; ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '%' && i + 2 < count && hex_digit(static_cast<unsigned char>(bytes[i + 1])) >= 0 &&
            hex_digit(static_cast<unsigned char>(bytes[i + 2])) >= 0) {
            c = static_cast<unsigned char>(hex_digit(static_cast<unsigned char>(bytes[i + 1])) * 16 +
                                           hex_digit(static_cast<unsigned char>(bytes[i + 2])));
            i += 2;
        }
        if (c) str_append_char(text, length, c);
    }
}

int ends_in_separator(const char *path) {
    std::size_t n = std::strlen(path);
    return n && path[n - 1] == '/';
}

// A directory is a root when what follows its drive ("X:") is only separators.
int is_root_directory(const char *path) {
    const char *p = path;
    if (((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':') p += 2;
    for (; *p; ++p)
        if (*p != '/') return 0;
    return 1;
}

// The path as page text: percent escapes decoded once more, then written as HTML text.
void append_page_text(char **page, int *length, const char *path) {
    add_escaped_to_str(page, length, path, static_cast<int>(std::strlen(path)), escape_decode_html_text);
}

void append_right_aligned(char **text, int *length, long long value, int width) {
    char digits[32];
    format_signed(digits, sizeof digits, value);
    for (auto i = static_cast<int>(std::strlen(digits)); i < width; ++i) str_append_char(text, length, ' ');
    str_append(text, length, digits);
}

// Twelve columns of month, day and time or year; blanks when nothing fits.
void append_entry_date(char **text, int *length, std::time_t t, long long now) {
    char *format = now - half_year_seconds <= t && t <= now + 3600 ? recent_date_format : old_date_format;
    char buffer[13];
    std::size_t n = 0;
    std::tm broken{};
    if (localtime_r(&t, &broken)) {
        n = std::strftime(buffer, sizeof buffer, format, &broken);
        if (n && std::strstr(buffer, " e ")) {
            if (char *e = std::strchr(format, 'e')) *e = 'd';
            n = std::strftime(buffer, sizeof buffer, format, &broken);
        }
    }
    if (n > 12) n = 0;
    str_append_bytes(text, length, buffer, static_cast<int>(n));
    for (std::size_t i = n; i < 12; ++i) str_append_char(text, length, ' ');
}

void free_entries(dir_entry_pair *entries, int count) {
    for (int i = 0; i < count; ++i) {
        mem_free(entries[i].line_prefix);
        mem_free(entries[i].name);
    }
    if (entries) mem_free(entries);
}

// The directory page of an open directory; the handle is closed here.
char *list_directory(DIR *directory, const char *path, int *page_length) {
    char *page = str_new();
    int length = 0;
    str_append(&page, &length, "<html><head><title>");
    append_page_text(&page, &length, path);
    str_append(&page, &length, "</title></head><body><h2>Directory ");
    append_page_text(&page, &length, path);
    str_append(&page, &length, "</h2>\n<pre>");

    int root = is_root_directory(path);
    long long now = static_cast<long long>(current_time_seconds());
    dir_entry_pair *entries = nullptr;
    int count = 0;
    for (;;) {
        errno = 0;
        dirent *entry = readdir(directory);
        if (!entry) {
            if (errno == EINTR) continue;
            break;
        }
        if (!std::strcmp(entry->d_name, ".")) continue;
        if (root && !std::strcmp(entry->d_name, "..")) continue;
        char *full = str_new();
        int full_length = 0;
        str_append(&full, &full_length, path);
        str_append(&full, &full_length, entry->d_name);
        struct stat info;
        int r;
        do r = stat(full, &info);
        while (r == -1 && errno == EINTR);
        mem_free(full);
        entries = mem_realloc_array(entries ? entries : static_cast<dir_entry_pair *>(zero_size_block),
                                    static_cast<std::size_t>(count) + 1);
        entries[count].line_prefix = dir_entry_line_prefix(r ? nullptr : &info, now);
        entries[count].name = mem_strdup(entry->d_name);
        ++count;
    }
    int r;
    do r = closedir(directory);
    while (r == -1 && errno == EINTR);

    if (count)
        std::qsort(entries, static_cast<std::size_t>(count), sizeof(dir_entry_pair), compare_dir_entries);
    for (int i = 0; i < count; ++i) {
        const char *name = entries[i].name;
        int name_length = static_cast<int>(std::strlen(name));
        str_append(&page, &length, entries[i].line_prefix);
        str_append(&page, &length, "<a href=\"./");
        add_escaped_to_str(&page, &length, name, name_length, escape_url_in_html);
        if (entries[i].line_prefix[0] == 'd') str_append_char(&page, &length, '/');
        str_append(&page, &length, "\">");
        add_escaped_to_str(&page, &length, name, name_length, escape_html_text);
        str_append(&page, &length, "</a>\n");
    }
    str_append(&page, &length, "</pre></body></html>\n");
    free_entries(entries, count);
    *page_length = length;
    return page;
}

void finish(net_connection *c, int state) {
    post_connection_state(c, state);
    end_connection(c);
}

void close_descriptor(int fd) {
    int r;
    do r = close(fd);
    while (r == -1 && errno == EINTR);
}

int is_listable_type(mode_t mode) {
    return S_ISDIR(mode) || S_ISREG(mode);
}

// Bytes read at a time: the object grows by this much between turns of the event loop.
constexpr int file_read_block = 1 << 16;

void read_file_block(void *data);

// Reading was paused for a consumer that fell behind (read_allowance); it has made room.
void resume_file_reading(net_connection *c, int) {
    set_handlers(c->socket, read_file_block, nullptr, c);
}

// The read handler of a regular file's descriptor, which poll() always finds ready: one block per
// call, stored at the end of what was read, then the transferring state, whose watchers may end
// the connection. At the end of the file the object is complete; a file that had shrunk since its
// size was taken is "Error opening file".
void read_file_block(void *data) {
    auto *c = static_cast<net_connection *>(data);
    // A local file never times out: the time-out armed when a paused read resumes is disarmed.
    kill_timeout_timer(c);
    unsigned char buffer[file_read_block];
    int want = read_allowance(c);
    if (want > file_read_block || want <= 0) want = file_read_block;
    ssize_t r;
    do r = read(c->socket, buffer, static_cast<std::size_t>(want));
    while (r == -1 && errno == EINTR);
    if (r < 0) {
        finish(c, state_from_errno(errno));
        return;
    }
    cached_object *o = c->object;
    if (r == 0) {
        if (c->start_offset < c->expected_length) {
            finish(c, state_file_open_error);
            return;
        }
        truncate_object(o, c->start_offset, 0);
        o->incomplete = 0;
        finish(c, state_ok);
        return;
    }
    if (c->start_offset > INT64_MAX / 2 - r) {
        finish(c, state_too_large_file);
        return;
    }
    // The file's bytes are kept in one chunk that grows (a chunk for each block would be joined into
    // a copy of the whole file when the document is formatted).
    grow_last_chunk(o, c->start_offset, static_cast<int>(r), c->expected_length - c->start_offset);
    int stored = store_cache_chunk(o, c->start_offset, buffer, static_cast<int>(r));
    if (stored < 0) {
        finish(c, stored);
        return;
    }
    c->start_offset += r;
    c->received_bytes += r;
    if (read_allowance(c) <= 0) {
        pause_connection_reading(c);
        set_handlers(c->socket, nullptr, nullptr, nullptr);
        c->resume_reading = resume_file_reading;
    }
    post_connection_state(c, state_transferring);
}

} // namespace

char *local_file_path(const char *url) {
    const char *start = url + 7; // "file://"
    std::size_t n = std::strcspn(start, "\001");
    // Only a drive letter right after the first "/" is a DOS drive: file:///c:/dos/ names c:/dos/,
    // file:///srv/a:b.txt names /srv/a:b.txt.
    if (n >= 3 && start[0] == '/' && ((start[1] | 0x20) >= 'a' && (start[1] | 0x20) <= 'z') &&
        start[2] == ':') {
        ++start;
        --n;
    }
    char *path = str_new();
    int length = 0;
    append_percent_decoded(&path, &length, start, static_cast<int>(n));
    return path;
}

char *dir_entry_line_prefix(const struct stat *info, long long now) {
    char *text = str_new();
    int length = 0;
    char type = '?';
    if (info) {
        mode_t m = info->st_mode;
        type = S_ISREG(m)    ? '-'
               : S_ISDIR(m)  ? 'd'
               : S_ISCHR(m)  ? 'c'
               : S_ISBLK(m)  ? 'b'
               : S_ISFIFO(m) ? 'p'
               : S_ISLNK(m)  ? 'l'
                             : '?';
    }
    str_append_char(&text, &length, static_cast<unsigned char>(type));
    str_append_char(&text, &length, ' ');
    if (info)
        append_right_aligned(&text, &length, static_cast<long long>(info->st_size), 8);
    else
        str_append(&text, &length, "        ");
    str_append_char(&text, &length, ' ');
    if (info)
        append_entry_date(&text, &length, info->st_mtime, now);
    else
        str_append(&text, &length, "            ");
    str_append_char(&text, &length, ' ');
    return text;
}

int compare_dir_entries(const void *a, const void *b) {
    const auto *x = static_cast<const dir_entry_pair *>(a);
    const auto *y = static_cast<const dir_entry_pair *>(b);
    int x_up = !std::strcmp(x->name, "..");
    int y_up = !std::strcmp(y->name, "..");
    if (x_up != y_up) return y_up - x_up;
    int x_dir = x->line_prefix[0] == 'd';
    int y_dir = y->line_prefix[0] == 'd';
    if (x_dir != y_dir) return y_dir - x_dir;
    return std::strcmp(x->name, y->name);
}

namespace {

// A regular file is read from the event loop: the descriptor becomes the connection's socket, which
// ending the connection closes.
void start_reading_file(net_connection *c, int fd, long long size) {
    // Objects take 64-bit offsets and are read block by block: only a size the file system could
    // not give (negative) is too large.
    if (size < 0) {
        close_descriptor(fd);
        finish(c, state_too_large_file);
        return;
    }
    if (!c->object) {
        if (attach_connection_object(c)) {
            close_descriptor(fd);
            finish(c, state_out_of_memory);
            return;
        }
        c->object->lock_count--;
    }
    cached_object *o = c->object;
    if (o->head) mem_free(o->head);
    o->head = mem_strdup("");
    if (o->redirect_url) {
        mem_free(o->redirect_url);
        o->redirect_url = nullptr;
    }
    c->socket = fd;
    c->start_offset = 0;
    c->expected_length = size;
    set_handlers(fd, read_file_block, nullptr, c);
}

} // namespace

void file_protocol_handler(net_connection *c) {
    if (anonymous_mode) {
        finish(c, state_bad_url);
        return;
    }
    char *path = local_file_path(c->key);
    struct stat info;
    int r;
    do r = stat(path, &info);
    while (r == -1 && errno == EINTR);
    if (r) {
        int error = errno;
        mem_free(path);
        finish(c, state_from_errno(error));
        return;
    }
    if (!is_listable_type(info.st_mode)) {
        mem_free(path);
        finish(c, state_unknown_file_type);
        return;
    }
    // O_NONBLOCK: should the path have become a FIFO or a device since the stat, opening it must not
    // wait for a writer; the descriptor's own fstat then decides what is read.
    DIR *directory = nullptr;
    unsigned char *bytes = nullptr;
    int byte_count = 0;
    const char *head = "";
    int fd = open_file(path, O_RDONLY | O_NONBLOCK);
    if (fd == -1) {
        int error = errno;
        directory = open_directory(path);
        if (!directory) {
            mem_free(path);
            finish(c, state_from_errno(error));
            return;
        }
    } else {
        do r = fstat(fd, &info);
        while (r == -1 && errno == EINTR);
        if (r || !is_listable_type(info.st_mode)) {
            int state = r ? state_from_errno(errno) : state_unknown_file_type;
            close_descriptor(fd);
            mem_free(path);
            finish(c, state);
            return;
        }
        if (S_ISDIR(info.st_mode)) {
            directory = fdopendir(fd);
            if (!directory) {
                int error = errno;
                close_descriptor(fd);
                mem_free(path);
                finish(c, state_from_errno(error));
                return;
            }
        } else {
            mem_free(path);
            start_reading_file(c, fd, static_cast<long long>(info.st_size));
            return;
        }
    }

    bool redirect = false;
    if (directory) {
        if (*path && !ends_in_separator(path)) {
            do r = closedir(directory);
            while (r == -1 && errno == EINTR);
            redirect = true;
        } else {
            bytes = reinterpret_cast<unsigned char *>(list_directory(directory, path, &byte_count));
            head = "\r\nContent-Type: text/html\r\n";
        }
    }
    mem_free(path);

    if (!c->object) {
        if (attach_connection_object(c)) {
            if (bytes) mem_free(bytes);
            finish(c, state_out_of_memory);
            return;
        }
        c->object->lock_count--;
    }
    cached_object *o = c->object;
    if (redirect) {
        std::size_t n = std::strcspn(c->key, "\001");
        char *target = static_cast<char *>(mem_alloc(checked_sum_size(n, 2)));
        std::memcpy(target, c->key, n);
        target[n] = '/';
        target[n + 1] = 0;
        if (o->redirect_url) mem_free(o->redirect_url);
        o->redirect_url = target;
    } else {
        if (o->head) mem_free(o->head);
        o->head = mem_strdup(head);
        int stored = store_cache_chunk(o, 0, bytes, byte_count);
        mem_free(bytes);
        if (stored < 0) {
            finish(c, stored);
            return;
        }
        truncate_object(o, byte_count, 0);
    }
    o->incomplete = 0;
    finish(c, state_ok);
}

} // namespace norvo
