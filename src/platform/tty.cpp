// Raw mode, screen-mode sequences and their restore, and the signal self-pipe.
#include "platform/tty.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace norvo {

namespace {

constexpr char enter_sequences[] = "\033[?1049h\033[?7l\033[?1000h\033[?1002h\033[?1006h\033[?2004h";
constexpr char leave_sequences[] = "\033[0m\033[?2004l\033[?1006l\033[?1002l\033[?1000l\033[?7h\033[?1049l";

bool layer_started = false;
bool closed_standard[3] = {};
int self_pipe[2] = {-1, -1};
// The settings the terminal had at start-up: put back at every return to the normal screen and at
// exit, whatever a program run in between left behind.
termios saved_settings;
bool settings_saved = false;
// Read by signal handlers: whether the terminal is to be put back.
volatile sig_atomic_t screen_mode_on = 0;

void signal_wakeup_handler(int signal) {
    int saved_errno = errno;
    wake_from_signal(signal == SIGWINCH ? signal_code_resize : signal_code_interrupt);
    errno = saved_errno;
}

// Gives the terminal back, then lets the signal do what it would have done. SA_RESETHAND has put the
// default action back already, and SA_NODEFER lets the raise below arrive at once.
void fatal_signal_handler(int signal) {
    tty_restore();
    raise(signal);
}

void install(int signal, void (*handler)(int), int flags) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    int r;
    do r = sigaction(signal, &sa, nullptr);
    while (r == -1 && errno == EINTR);
}

void restore_at_exit() {
    tty_restore();
}

// A descriptor above 2 and at most 255, so that the program's descriptor sets never need it.
int move_high(int fd) {
    if (fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

} // namespace

bool closed_at_start(int fd) {
    return fd >= 0 && fd <= 2 && closed_standard[fd];
}

void tty_layer_start() {
    if (layer_started) return;
    layer_started = true;
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            closed_standard[fd] = true;
            int null_fd = open("/dev/null", O_RDWR);
            if (null_fd != fd && null_fd >= 0) {
                dup2(null_fd, fd);
                close(null_fd);
            }
        }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        self_pipe[0] = move_high(fds[0]);
        self_pipe[1] = move_high(fds[1]);
        if (self_pipe[0] >= 0) fcntl(self_pipe[0], F_SETFL, O_NONBLOCK);
        if (self_pipe[1] >= 0) fcntl(self_pipe[1], F_SETFL, O_NONBLOCK);
    }
    install(SIGWINCH, signal_wakeup_handler, SA_RESTART);
    for (int s : {SIGTERM, SIGHUP, SIGSEGV, SIGABRT, SIGQUIT})
        install(s, fatal_signal_handler, SA_RESETHAND | SA_NODEFER);
    // The other signals that end a program by default, unless the program was started with them
    // ignored or something (a profiler) handles them already.
    for (int s : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU}) {
        struct sigaction current;
        if (!sigaction(s, nullptr, &current) && current.sa_handler == SIG_DFL &&
            !(current.sa_flags & SA_SIGINFO))
            install(s, fatal_signal_handler, SA_RESETHAND | SA_NODEFER);
    }
    std::atexit(restore_at_exit);
}

int tty_enter_screen_mode() {
    if (screen_mode_on) return 0;
    if (!isatty(0)) return -1;
    if (!settings_saved) {
        if (tcgetattr(0, &saved_settings) != 0) return -1;
        settings_saved = true;
    }
    termios raw = saved_settings;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    int r;
    do r = tcsetattr(0, TCSADRAIN, &raw);
    while (r == -1 && errno == EINTR);
    if (r != 0) return -1;
    screen_mode_on = 1;
    tty_write_all(1, enter_sequences, sizeof enter_sequences - 1);
    return 0;
}

void tty_restore() {
    if (!screen_mode_on) return;
    screen_mode_on = 0;
    tty_write_all(1, leave_sequences, sizeof leave_sequences - 1);
    int r;
    do r = tcsetattr(0, TCSADRAIN, &saved_settings);
    while (r == -1 && errno == EINTR);
}

bool tty_in_screen_mode() {
    return screen_mode_on;
}

int signal_pipe_fd() {
    return self_pipe[0];
}

void wake_from_signal(char code) {
    if (self_pipe[1] < 0) return;
    // A full pipe already holds a wake-up; losing this byte loses nothing.
    ssize_t r;
    do r = write(self_pipe[1], &code, 1);
    while (r == -1 && errno == EINTR);
}

int drain_signal_pipe() {
    if (self_pipe[0] < 0) return 0;
    int seen = 0;
    char codes[64];
    for (;;) {
        ssize_t n = read(self_pipe[0], codes, sizeof codes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) seen |= codes[i] == signal_code_resize ? 2 : 1;
    }
    return seen;
}

bool tty_window_size(int *columns, int *rows) {
    winsize ws;
    for (int fd : {1, 0, 2})
        if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
            *columns = ws.ws_col;
            *rows = ws.ws_row;
            return true;
        }
    return false;
}

void tty_write_all(int fd, const char *bytes, long length) {
    // A terminal that takes nothing for ten seconds is given up, so that no exit path hangs on it.
    int stalls = 0;
    while (length > 0) {
        ssize_t n = write(fd, bytes, static_cast<std::size_t>(length));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && stalls++ < 100) {
            pollfd p = {.fd = fd, .events = POLLOUT, .revents = 0};
            poll(&p, 1, 100);
            continue;
        }
        if (n <= 0) return;
        bytes += n;
        length -= n;
    }
}

} // namespace norvo
