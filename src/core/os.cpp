// System-call wrappers and the hooks of this platform. Every call here that can be interrupted is
// repeated; every call that creates a descriptor gives up background connections and idle kept-alive
// sockets when descriptors run out, and tries again while that freed something.
#include "core/os.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "core/codepages.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/strings.h"
#include "core/texts.h"

namespace norvo {

int io_chunk_size = 4096;
char *clipboard_text = nullptr;
char *program_path = nullptr;
char system_name_text[1024] = "";
char compiler_text[256] = "";

namespace {

std::uint64_t (*interval_clock_hook)() = nullptr;
int simulated_shortages = 0;

int (*registered_pipe_opener)(int fds[2]) = nullptr;
int (*registered_reclaimer)() = nullptr;
int (*registered_program_starter)(terminal *, const char *, const char *, int) = nullptr;

int open_registered_pipe(int fds[2]) {
    return registered_pipe_opener ? registered_pipe_opener(fds) : pipe(fds);
}

int run_descriptor_reclaimer() {
    return registered_reclaimer ? registered_reclaimer() : 0;
}

int start_registered_program(terminal *term, const char *command, const char *file_to_delete, int mode) {
    return registered_program_starter ? registered_program_starter(term, command, file_to_delete, mode) : -1;
}

bool out_of_descriptors(int err) {
    return err == EMFILE || err == ENFILE;
}

// Runs an opener: repeated while interrupted, and while reclaiming descriptors freed some.
template <typename Opener>
auto open_with_retry(Opener opener) {
    for (;;) {
        if (simulated_shortages > 0) {
            --simulated_shortages;
            errno = EMFILE;
            if (reclaim_descriptors()) continue;
            return decltype(opener())(-1);
        }
        auto r = opener();
        if (r != -1) return r;
        if (errno == EINTR) continue;
        if (out_of_descriptors(errno) && reclaim_descriptors()) continue;
        return r;
    }
}

} // namespace

void set_pipe_opener(int (*open_pair)(int fds[2])) {
    registered_pipe_opener = open_pair;
}

void set_descriptor_reclaimer(int (*reclaim)()) {
    registered_reclaimer = reclaim;
}

void set_terminal_program_starter(int (*start)(terminal *term, const char *command,
                                               const char *file_to_delete, int mode)) {
    registered_program_starter = start;
}

void simulate_descriptor_shortage(int n) {
    simulated_shortages = n;
}

void set_close_on_exec(int fd) {
    int r;
    do r = fcntl(fd, F_SETFD, FD_CLOEXEC);
    while (r == -1 && errno == EINTR);
}

// Linux has no text mode: binary mode needs nothing.
void prepare_new_descriptor(int fd) {
    set_close_on_exec(fd);
}

void set_nonblocking(int fd) {
    int r;
    do r = fcntl(fd, F_SETFL, O_NONBLOCK);
    while (r == -1 && errno == EINTR);
}

int reclaim_descriptors() {
    if (!out_of_descriptors(errno)) return 0;
    return run_descriptor_reclaimer();
}

int open_pipe_pair(int fds[2]) {
    int r = open_with_retry([&] { return open_registered_pipe(fds); });
    if (r == -1) return -1;
    prepare_new_descriptor(fds[0]);
    prepare_new_descriptor(fds[1]);
    return 0;
}

int open_socket(int domain, int type, int protocol) {
    return open_with_retry([&] { return socket(domain, type | SOCK_CLOEXEC, protocol); });
}

int accept_connection(int socket, sockaddr *address, socklen_t *length) {
    return open_with_retry([&] { return accept4(socket, address, length, SOCK_CLOEXEC); });
}

int open_file(const char *path, int flags) {
    return open_with_retry([&] { return open(path, flags | O_CLOEXEC); });
}

int open_file_mode(const char *path, int flags, int mode) {
    return open_with_retry([&] { return open(path, flags | O_CLOEXEC, static_cast<mode_t>(mode)); });
}

DIR *open_directory(const char *path) {
    for (;;) {
        errno = 0;
        if (simulated_shortages > 0) {
            --simulated_shortages;
            errno = EMFILE;
            if (reclaim_descriptors()) continue;
            return nullptr;
        }
        DIR *d = opendir(path);
        if (d) return d;
        if (errno == EINTR) continue;
        if (out_of_descriptors(errno) && reclaim_descriptors()) continue;
        return nullptr;
    }
}

std::time_t current_time_seconds() {
    return std::time(nullptr);
}

std::uint64_t absolute_time_ms() {
    timeval tv;
    int r;
    do r = gettimeofday(&tv, nullptr);
    while (r == -1 && errno == EINTR);
    if (r == -1) report_fatal_error("gettimeofday failed: %d", errno);
    return static_cast<std::uint64_t>(tv.tv_sec) * 1000 + static_cast<std::uint64_t>(tv.tv_usec) / 1000;
}

std::uint64_t interval_time_ms() {
    if (interval_clock_hook) return interval_clock_hook();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
}

void set_interval_clock_hook(std::uint64_t (*hook)()) {
    interval_clock_hook = hook;
}

void set_signal_disposition(int signal, void (*disposition)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = disposition;
    sigemptyset(&sa.sa_mask);
    int r;
    do r = sigaction(signal, &sa, nullptr);
    while (r == -1 && errno == EINTR);
}

void ignore_broken_pipe() {
    set_signal_disposition(SIGPIPE, SIG_IGN);
    // A file that grows past its size limit then fails with EFBIG instead of ending the program.
    set_signal_disposition(SIGXFSZ, SIG_IGN);
}

int shell_safe_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' ||
           c == '_' || c == '+' || c == ',' || c == '-' || c == '.' || c == '=';
}

int url_safe_char(unsigned char c) {
    return shell_safe_char(c) || c == ':' || c == '/' || c >= 128;
}

void sanitize_for_shell(char *text) {
    for (; *text; ++text)
        if (!shell_safe_char(static_cast<unsigned char>(*text))) *text = '_';
}

void sanitize_file_name(char *text) {
    for (; *text; ++text) {
        unsigned char c = static_cast<unsigned char>(*text);
        if (c < 32 || c >= 128 || std::strchr("\"*/:<>\\|", c)) *text = '_';
    }
}

int verify_url_chars(const char *text) {
    for (; *text; ++text)
        if (!url_safe_char(static_cast<unsigned char>(*text))) return -1;
    return 0;
}

// Double-quote characters become %22, so the copy never holds one. A text that is then all
// url_safe_char goes into a command line as it is; anything else is wrapped in single quotes, inside
// which the shell expands nothing, with a single quote itself written as '\''. (Double quotes would
// still let the shell run $(...), backquotes and backslash escapes.)
char *quote_for_shell(const char *text) {
    char *out = str_new();
    int length = 0;
    bool plain = *text != 0;
    for (const char *p = text; *p; ++p)
        if (*p == '"' || !url_safe_char(static_cast<unsigned char>(*p))) plain = false;
    if (plain) {
        str_append(&out, &length, text);
        return out;
    }
    str_append_char(&out, &length, '\'');
    for (const char *p = text; *p; ++p) {
        if (*p == '\'')
            str_append(&out, &length, "'\\''");
        else if (*p == '"')
            str_append(&out, &length, "%22");
        else
            str_append_char(&out, &length, static_cast<unsigned char>(*p));
    }
    str_append_char(&out, &length, '\'');
    return out;
}

// Only "/" separates on this system.
char *to_native_path(const char *text) {
    return mem_strdup(text);
}
char *to_native_command(const char *text) {
    return mem_strdup(text);
}

int run_shell_command(const char *command) {
    // While the program runs, the terminal's interrupt keys are for it alone: the browser, in the same
    // foreground group, ignores them until the program has ended.
    struct sigaction ignore, saved_interrupt, saved_quit;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &saved_interrupt);
    sigaction(SIGQUIT, &ignore, &saved_quit);
    pid_t pid = fork();
    if (pid == 0) {
        // SIGPIPE goes back to its default in the child only: the browser itself must keep ignoring
        // it, or its next write to a closed socket would end it.
        for (int s : {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT}) signal(s, SIG_DFL);
        execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    pid_t r = -1;
    if (pid != -1) {
        do r = waitpid(pid, &status, 0);
        while (r == -1 && errno == EINTR);
    }
    sigaction(SIGINT, &saved_interrupt, nullptr);
    sigaction(SIGQUIT, &saved_quit, nullptr);
    return r == -1 ? -1 : status;
}

int run_into_pipe(void (*function)(void *data, int fd), void *data) {
    // A real pipe, not a virtual one: the function runs in another process, whose writes an in-memory
    // pipe would never carry across. The reader sees its whole output and then end of file.
    int fds[2];
    if (open_with_retry([&] { return pipe2(fds, O_CLOEXEC); }) == -1) return -1;
    if (fds[0] >= 256 || fds[1] >= 256) {
        close(fds[0]);
        close(fds[1]);
        errno = EMFILE;
        return -1;
    }
    // The function runs in a grandchild, so that the loop never waits for it and nobody has to collect
    // it: the child only forks and ends at once, and the grandchild is given to init.
    pid_t pid = fork();
    if (pid == 0) {
        if (fork() == 0) {
            close(fds[0]);
            signal(SIGPIPE, SIG_DFL);
            function(data, fds[1]);
            close(fds[1]);
            _exit(0);
        }
        _exit(0);
    }
    close(fds[1]);
    if (pid == -1) {
        close(fds[0]);
        return -1;
    }
    int status;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    return fds[0];
}

int spawn_in_new_window(terminal *term, const char *prefix, const char *path, const char *parameters) {
    char *command = str_new();
    int length = 0;
    if (*prefix) {
        str_append(&command, &length, prefix);
        str_append_char(&command, &length, ' ');
    }
    str_append(&command, &length, path);
    str_append_char(&command, &length, ' ');
    str_append(&command, &length, parameters);
    const int result = start_registered_program(term, command, nullptr, 2);
    mem_free(command);
    return result;
}

static const char *environment_or(const char *name, const char *fallback) {
    const char *v = std::getenv(name);
    return v ? v : fallback;
}

int spawn_in_xterm(terminal *term, const char *path, const char *parameters) {
    return spawn_in_new_window(term, environment_or("NORVO_XTERM", "xterm -e"), path, parameters);
}
int spawn_in_twterm(terminal *term, const char *path, const char *parameters) {
    return spawn_in_new_window(term, environment_or("NORVO_TWTERM", "twterm -e"), path, parameters);
}
int spawn_in_screen(terminal *term, const char *path, const char *parameters) {
    return spawn_in_new_window(term, "screen", path, parameters);
}

namespace {
struct new_window_method {
    int environment_mask;
    int (*spawn)(terminal *, const char *, const char *);
    const char *text;
    const char *hotkey;
};
constexpr new_window_method new_window_methods[] = {
    {.environment_mask = env_xterm, .spawn = spawn_in_xterm, .text = text_xterm, .hotkey = text_hotkey_xterm},
    {.environment_mask = env_twterm,
     .spawn = spawn_in_twterm,
     .text = text_twterm,
     .hotkey = text_hotkey_twterm},
    {.environment_mask = env_screen,
     .spawn = spawn_in_screen,
     .text = text_screen,
     .hotkey = text_hotkey_screen},
};
} // namespace

new_window_choice *list_new_window_methods(int environment) {
    if (anonymous_mode) return nullptr;
    if (environment & env_any) environment = env_any;
    int count = 0;
    for (const auto &m : new_window_methods)
        if ((m.environment_mask & environment) == m.environment_mask) ++count;
    if (!count) return nullptr;
    auto *rows = mem_calloc_array<new_window_choice>(static_cast<std::size_t>(count) + 1);
    int i = 0;
    for (const auto &m : new_window_methods)
        if ((m.environment_mask & environment) == m.environment_mask)
            rows[i++] = {.text = m.text, .hotkey = m.hotkey, .method = m.spawn};
    return rows;
}

void store_clipboard_text(terminal *term, const char *text) {
    char *converted = convert_between_codepages(terminal_codepage_of(term), utf8_codepage, text, nullptr);
    if (clipboard_text) mem_free(clipboard_text);
    clipboard_text = converted;
}

char *fetch_clipboard_text(terminal *term) {
    if (!clipboard_text) return nullptr;
    return convert_between_codepages(utf8_codepage, terminal_codepage_of(term), clipboard_text, nullptr);
}

void free_clipboard_text() {
    if (clipboard_text) mem_free(clipboard_text);
    clipboard_text = nullptr;
}

int clipboard_supported(terminal *) {
    return 0;
}

void detect_page_size() {
    long size = sysconf(_SC_PAGESIZE);
    if (size > 0 && (size & (size - 1)) == 0 && size <= 1048576) io_chunk_size = static_cast<int>(size);
}

// argv[0] may be a bare name found on PATH, which would make files "beside the program" resolve in the
// current directory; the kernel knows the real path.
void remember_program_path(const char *argv0) {
    if (program_path) mem_free(program_path);
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) {
        program_path = mem_dupz(buffer, static_cast<std::size_t>(n));
        return;
    }
    program_path = mem_strdup(argv0 ? argv0 : "");
}

// What the program runs under, from the variables each of them sets for its programs: an X display
// (a new xterm can be opened there), a screen session, a twin display.
static int environment_set(const char *name) {
    const char *v = std::getenv(name);
    return v && *v ? 1 : 0;
}
int running_under_xterm() {
    return environment_set("DISPLAY");
}
int running_under_screen() {
    return environment_set("STY");
}
int running_under_twterm() {
    return environment_set("TWDISPLAY");
}
int detect_system_environment() {
    return (running_under_xterm() ? env_xterm : 0) | (running_under_screen() ? env_screen : 0) |
           (running_under_twterm() ? env_twterm : 0);
}
void prepare_interactive_console() {}
int console_output_fd() {
    return 1;
}
int console_input_fd() {
    return 0;
}
int console_control_fd() {
    return 0;
}
void update_window_caption(terminal *, const char *) {}
char *query_window_caption(terminal *) {
    return nullptr;
}
int request_window_resize(int, int) {
    return -1;
}
void on_console_suspend() {}
void on_console_resume() {}
int window_resize_supported(terminal *) {
    return 0;
}
int os_shell_supported(int) {
    return 1;
}
void on_master_terminal_closed() {}
void notify_system_message(const char *, const char *, va_list) {}
int connect_to_running_instance() {
    return -1;
}
void close_instance_link() {}
int is_displayable_image_type(const char *) {
    return 0;
}
void link_follow_hook() {}
void frame_release_hook() {}
int frame_format_hook() {
    return 0;
}

} // namespace norvo
