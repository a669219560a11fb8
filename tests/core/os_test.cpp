// Tests of the operating-system glue: character classes and sanitisers, shell quoting against a real
// shell, programs (run_shell_command, run_into_pipe, new windows), descriptor openers with their
// interruption and shortage retries, clocks, the clipboard and the platform hooks.
#include "core/os.h"
#include "core/texts.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/event_loop.h"
#include "core/memory.h"
#include "core/options.h"
#include "support/test_support.h"

using namespace norvo;

namespace {

// A fresh directory for one test, removed with its files at the end.
class TempDir {
  public:
    // mkdtemp writes the chosen name over the X characters, so it needs a writable array rather
    // than a string literal.
    TempDir() {
        char name[] = "/tmp/norvo-os-XXXXXX";
        path_ = mkdtemp(name);
    }
    // Being a destructor, this also runs when a failed ASSERT leaves the test early.
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// The text for a missing file does not end in a newline, so take_line_when_written treats it as
// not ready yet and goes on waiting.
std::string slurp(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return "<missing>";
    std::string s = norvo_test::read_to_end(fd);
    close(fd);
    return s;
}

// A program started in the background writes its line some time later: wait for the whole line (at
// most ten seconds), then take the file away for the next program.
std::string take_line_when_written(const std::string &path) {
    std::string s;
    for (int i = 0; i < 1000; ++i) {
        s = slurp(path);
        // The shell creates the file empty before echo writes to it, so its mere existence proves
        // nothing. The final newline is the sign that the line is complete. If it never comes, the
        // last text read is returned and the caller's comparison fails.
        if (!s.empty() && s.back() == '\n') break;
        usleep(10000);
    }
    unlink(path.c_str());
    return s;
}

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Runs a script with /bin/sh and gives its standard output.
std::string shell_output(const std::string &script) {
    int p[2];
    if (pipe(p) != 0) return "<pipe failed>";
    pid_t pid = fork();
    if (pid == 0) {
        // Standard output becomes the write end first; then both original descriptors are closed,
        // so that the script holds no spare copy of the pipe.
        dup2(p[1], 1);
        close(p[0]);
        close(p[1]);
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char *>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and output buffers copied
        // from the test program, which would otherwise run and print twice.
        _exit(127);
    }
    // The reader sees end of file only when every write end is closed, this process's copy
    // included; without this line the read below would never finish.
    close(p[1]);
    std::string out = norvo_test::read_to_end(p[0]);
    close(p[0]);
    int status;
    // Waiting comes after reading, because a script with much output would block on a full pipe
    // and never end. Collecting the child also matters later: a RunIntoPipe test expects this
    // process to have no children left.
    waitpid(pid, &status, 0);
    return out;
}

// Takes over a block from the allocator: copies it, frees it, and turns null into a visible text
// so that a comparison can report it.
std::string owned(char *text) {
    std::string s = text ? text : "<null>";
    if (text) mem_free(text);
    return s;
}

// Character classes and sanitisers.
TEST(Characters, ShellAndUrlSafeClasses) {
    const std::string shell_safe = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@_+,-.=";
    // All 256 byte values are tried. The URL class is the shell class plus ':', '/' and every byte
    // from 128 up. The shell test must answer exactly 1, while the URL test may give any nonzero
    // value.
    for (int c = 0; c < 256; ++c) {
        bool in_shell = c != 0 && shell_safe.find(static_cast<char>(c)) != std::string::npos;
        EXPECT_EQ(shell_safe_char(static_cast<unsigned char>(c)), in_shell ? 1 : 0) << "byte " << c;
        bool in_url = in_shell || c == ':' || c == '/' || c >= 128;
        EXPECT_EQ(url_safe_char(static_cast<unsigned char>(c)) != 0, in_url) << "byte " << c;
    }
}

struct text_case {
    const char *input;
    const char *expected;
};

// The text is changed in place and keeps its length, one underscore per replaced byte, so the
// two-byte é becomes two underscores. Spaces and '?' stay as they are.
TEST(Characters, SanitizeFileName) {
    const text_case cases[] = {
        {"a:b?c", "a_b?c"},
        {"x\"*/:<>\\|y", "x________y"},
        {"\x01tab\tend\x1f", "_tab_end_"},
        {"caf\xc3\xa9", "caf__"},
        {"normal name-1.txt", "normal name-1.txt"},
        {"what?", "what?"},
        {"", ""},
    };
    for (const auto &c : cases) {
        std::string s = c.input;
        sanitize_file_name(s.data());
        EXPECT_EQ(s, c.expected) << c.input;
    }
}

// Stricter than the file name form: spaces, slashes and colons go too. In "$(id)`id`" the five
// special characters each become an underscore, giving "__id__id_".
TEST(Characters, SanitizeForShell) {
    const text_case cases[] = {
        {"a b;c$d", "a_b_c_d"}, {"user@host.example-1,2+3=4", "user@host.example-1,2+3=4"},
        {"x/y:z", "x_y_z"},     {"$(id)`id`", "__id__id_"},
        {"\xc3\xa9", "__"},
    };
    for (const auto &c : cases) {
        std::string s = c.input;
        sanitize_for_shell(s.data());
        EXPECT_EQ(s, c.expected) << c.input;
    }
}

// Zero means that every character is acceptable, which holds for the empty text as well. '?' and
// '%' are refused, so a URL with a query or an escape gives -1, while bytes above 127 pass.
TEST(Characters, VerifyUrlChars) {
    const std::pair<const char *, int> cases[] = {
        {"http://example.com/a-b_c.d", 0},
        {"", 0},
        {"\xc3\xa9t\xc3\xa9", 0},
        {"http://a b", -1},
        {"a?b", -1},
        {"a\"b", -1},
        {"a%20b", -1},
        {"a\nb", -1},
    };
    for (const auto &[text, result] : cases) EXPECT_EQ(verify_url_chars(text), result) << text;
}

TEST(Characters, NativeForms) {
    EXPECT_EQ(owned(to_native_path("dir/sub/file.txt")), "dir/sub/file.txt");
    EXPECT_EQ(owned(to_native_command("prog 'a b'")), "prog 'a b'");
}

// Shell quoting: whatever the text holds, the shell must give it back as it is (with each double-quote
// character written as %22) and never run any part of it.
TEST(QuoteForShell, ExactForms) {
    EXPECT_EQ(owned(quote_for_shell("http://a.b/c-d_e")), "http://a.b/c-d_e") << "nothing to quote";
    EXPECT_EQ(owned(quote_for_shell("a b")), "'a b'");
    // A single quote cannot appear inside single quotes, so the quoting is closed, an escaped
    // quote is added, and the quoting is opened again.
    EXPECT_EQ(owned(quote_for_shell("it's")), "'it'\\''s'");
    EXPECT_EQ(owned(quote_for_shell("say \"hi\"")), "'say %22hi%22'");
    // Without the quotes an empty text would vanish from the command line instead of being an
    // empty argument.
    EXPECT_EQ(owned(quote_for_shell("")), "''");
}

TEST(QuoteForShell, HostileTextsComeBackUnchangedFromTheShell) {
    TempDir dir;
    // Several inputs try to create this file. Its absence at the end shows that none of them was
    // executed.
    const std::string marker = dir.file("ran");
    const std::vector<std::string> inputs = {
        "",
        "plain",
        "a b",
        "  leading and trailing  ",
        "$(id)",
        "$(touch " + marker + ")",
        "`id`",
        "`touch " + marker + "`",
        "$HOME ${HOME} $0 $$ $1",
        "back\\slash \\\\ \\n \\",
        "it's",
        "'",
        "''",
        "'\\''",
        "a\nb\n",
        "\ttab",
        "\"double\" \"",
        "%22",
        "; touch " + marker + " #",
        "a && touch " + marker,
        "| & < > * ? [a] ~ # ! { } ( )",
        "-n",
        "--",
        "a=b",
        "caf\xc3\xa9 \xff\x80",
        "http://example.com/?q=1&r=2",
    };
    for (const auto &input : inputs) {
        std::string expected;
        for (char c : input) expected += c == '"' ? std::string("%22") : std::string(1, c);
        char *quoted = quote_for_shell(input.c_str());
        EXPECT_EQ(std::strchr(quoted, '"'), nullptr) << input;
        // The quoted text is the operand after the format, so "-n", "--" and backslashes are plain
        // data to printf. The output is read straight from a pipe, which keeps trailing newlines
        // that a shell substitution would drop.
        EXPECT_EQ(shell_output(std::string("printf %s ") + quoted), expected)
            << "input: " << input << "\nquoted: " << quoted;
        mem_free(quoted);
    }
    EXPECT_FALSE(exists(marker)) << "a quoted text ran a command";
}

// New windows.
TEST(NewWindows, MethodsWhoseMaskIsContainedInTheBits) {
    // A method is listed when all bits of its mask are set, so 4 | 8 selects none. The last row
    // shows that env_any empties the list even when the bits of all three methods are present.
    const std::pair<int, std::vector<std::string>> cases[] = {
        {0, {}},
        {env_xterm, {"Xterm"}},
        {env_screen, {"Screen"}},
        {env_xterm | env_screen, {"Xterm", "Screen"}},
        {env_twterm, {"Twterm"}},
        {env_xterm | env_twterm | env_screen, {"Xterm", "Twterm", "Screen"}},
        {4 | 8, {}},
        {env_any, {}}, // bit 15 alone: no row's mask is contained in it
        {env_any | env_xterm | env_screen | env_twterm, {}},
    };
    for (const auto &[bits, names] : cases) {
        new_window_choice *rows = list_new_window_methods(bits);
        if (names.empty()) {
            // No matching method gives null, not a table holding only its end row, so there is
            // nothing to free.
            EXPECT_EQ(rows, nullptr) << "bits " << bits;
            continue;
        }
        ASSERT_NE(rows, nullptr) << "bits " << bits;
        std::vector<std::string> got;
        // The table has no count; a row whose text is null ends it. The whole table is one block,
        // released by a single mem_free.
        for (new_window_choice *r = rows; r->text; ++r) got.push_back(english_text(r->text));
        EXPECT_EQ(got, names) << "bits " << bits;
        mem_free(rows);
    }

    // The order of the rows is that of the table, Xterm, Twterm, Screen, and not that of the bits
    // passed in.
    new_window_choice *rows = list_new_window_methods(env_xterm | env_twterm | env_screen);
    ASSERT_NE(rows, nullptr);
    EXPECT_STREQ(english_text(rows[0].hotkey), "X");
    EXPECT_EQ(rows[0].method, spawn_in_xterm);
    EXPECT_STREQ(english_text(rows[1].hotkey), "T");
    EXPECT_EQ(rows[1].method, spawn_in_twterm);
    EXPECT_STREQ(english_text(rows[2].hotkey), "S");
    EXPECT_EQ(rows[2].method, spawn_in_screen);
    EXPECT_EQ(rows[3].text, nullptr);
    EXPECT_EQ(rows[3].hotkey, nullptr);
    EXPECT_EQ(rows[3].method, nullptr);
    mem_free(rows);

    anonymous_mode = 1;
    EXPECT_EQ(list_new_window_methods(env_xterm), nullptr) << "none under -anonymous";
    // The setting is global, so it is put back for the tests that follow.
    anonymous_mode = 0;
}

TEST(NewWindows, SpawnBuildsTheCommandLine) {
    TempDir dir;
    const std::string out = dir.file("out");
    // The single quotes keep the outer shell from expanding $NORVO_MARK. The inner sh expands it,
    // so the line written shows which prefix was placed before the command.
    const std::string params = "-c 'echo ran:$NORVO_MARK > " + out + "'";

    spawn_in_new_window(nullptr, "", "sh", params.c_str());
    EXPECT_EQ(take_line_when_written(out), "ran:\n") << "an empty prefix runs path and parameters alone";

    spawn_in_new_window(nullptr, "env NORVO_MARK=prefix", "sh", params.c_str());
    EXPECT_EQ(take_line_when_written(out), "ran:prefix\n");

    // The variable replaces the terminal program, so the test needs no xterm: env simply sets the
    // mark and runs the command. It is unset afterwards to keep it out of other tests.
    setenv("NORVO_XTERM", "env NORVO_MARK=xterm", 1);
    spawn_in_xterm(nullptr, "sh", params.c_str());
    EXPECT_EQ(take_line_when_written(out), "ran:xterm\n");
    unsetenv("NORVO_XTERM");

    setenv("NORVO_TWTERM", "env NORVO_MARK=twterm", 1);
    spawn_in_twterm(nullptr, "sh", params.c_str());
    EXPECT_EQ(take_line_when_written(out), "ran:twterm\n");
    unsetenv("NORVO_TWTERM");
}

// Programs.
TEST(RunShellCommand, GivesTheStatus) {
    // The result is the raw wait status, not the exit code, and has to be taken apart with the W
    // macros. Only a plain success can be compared with 0 directly.
    int status = run_shell_command("exit 3");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(run_shell_command("true"), 0);
}

TEST(RunShellCommand, SigpipeIsResetInTheChildOnly) {
    // An ignored signal stays ignored across exec, unlike a handler. If the child did not restore
    // the default, the kill would have no effect and the shell would go on to "exit 0".
    signal(SIGPIPE, SIG_IGN);
    int status = run_shell_command("kill -PIPE $$; exit 0");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE)
        << "the command runs with the default action of SIGPIPE; status " << status;
    struct sigaction sa;
    sigaction(SIGPIPE, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, SIG_IGN) << "the browser itself keeps ignoring SIGPIPE";
}

volatile std::sig_atomic_t interrupts_seen = 0;

// Ctrl+C and Ctrl+\ at the terminal reach its whole foreground group: while a program runs they are
// its alone (it gets their default action), and the browser's own handlers are back once it has ended.
TEST(RunShellCommand, InterruptKeysBelongToTheProgramWhileItRuns) {
    // Handlers that only count replace the defaults, so a signal that gets through shows up as a
    // number instead of ending the test program.
    struct sigaction counting, saved_interrupt, saved_quit;
    std::memset(&counting, 0, sizeof counting);
    counting.sa_handler = [](int) { interrupts_seen = interrupts_seen + 1; };
    sigemptyset(&counting.sa_mask);
    sigaction(SIGINT, &counting, &saved_interrupt);
    sigaction(SIGQUIT, &counting, &saved_quit);
    interrupts_seen = 0;
    // $PPID is this process and $$ the shell. The first two signals arrive here while the command
    // runs and must be ignored; the third must end the shell before it reaches "exit 0".
    int status = run_shell_command("kill -INT $PPID; kill -QUIT $PPID; kill -INT $$; exit 0");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    // Zero also shows that the signals were dropped and not merely held back, since blocked ones
    // would have been delivered by now.
    EXPECT_EQ(interrupts_seen, 0) << "the browser ignored the keys while the program ran";
    raise(SIGQUIT);
    EXPECT_EQ(interrupts_seen, 1) << "its own handlers are back";
    sigaction(SIGINT, &saved_interrupt, nullptr);
    sigaction(SIGQUIT, &saved_quit, nullptr);
}

TEST(RunShellCommand, WaitSurvivesInterruptions) {
    // The alarm goes off while the parent waits for the child, so the wait can be cut short and
    // has to be resumed. The count checked below proves that interruptions really took place.
    norvo_test::interrupter alarm(10);
    EXPECT_EQ(run_shell_command("sleep 0.2"), 0);
    EXPECT_GT(norvo_test::interrupter::count(), 0);
}

// Global because the function that runs on the other side receives only a pointer and a
// descriptor. Its address doubles as the data argument, which shows that the pointer is passed on
// unchanged.
int control_pipe[2];
constexpr std::size_t big_output = 200000;

// Waits for the test's go-ahead, then writes more than a pipe holds. Run inline in the caller, it
// would write "timeout" instead.
void write_after_go_ahead(void *data, int fd) {
    pollfd p = {.fd = control_pipe[0], .events = POLLIN, .revents = 0};
    // The pointer is checked first, so bad data answers at once without the five-second wait.
    if (data != &control_pipe || poll(&p, 1, 5000) != 1) {
        if (write(fd, "timeout or bad data", 19) < 0) return;
        return;
    }
    std::string text(big_output, 0);
    // The pattern repeats every 23 bytes, which does not divide the usual block sizes. A lost
    // block of 4096 bytes would shift the letters by 2, because 4096 = 178 * 23 + 2, and the
    // comparison would notice.
    for (std::size_t i = 0; i < big_output; ++i) text[i] = static_cast<char>('a' + i % 23);
    std::size_t done = 0;
    // A write to a pipe may take only part of the data, so the rest is offered again until all of
    // it is gone.
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

TEST(RunIntoPipe, ReaderGetsTheWholeOutputThenEndOfFileWithoutBlockingTheCaller) {
    ASSERT_EQ(pipe(control_pipe), 0);
    int rd = run_into_pipe(write_after_go_ahead, &control_pipe);
    ASSERT_GE(rd, 0);
    // Nothing can have been written yet, because the go-ahead byte is sent only further down. A
    // call that ran the function itself would have returned after the timeout with text to read.
    EXPECT_EQ(check_readable(rd), 0) << "the function is still waiting: the call returned before it ended";
    EXPECT_TRUE(fcntl(rd, F_GETFD) & FD_CLOEXEC);
    ASSERT_EQ(write(control_pipe[1], "g", 1), 1);
    std::string out = norvo_test::read_to_end(rd);
    ASSERT_EQ(out.size(), big_output) << out.substr(0, 20);
    for (std::size_t i = 0; i < big_output; ++i) ASSERT_EQ(out[i], static_cast<char>('a' + i % 23)) << i;
    close(rd);
    close(control_pipe[0]);
    close(control_pipe[1]);
    // With -1 and WNOHANG, waitpid asks about any child at all. ECHILD means there is none,
    // running or finished, so this also relies on earlier tests having collected theirs.
    int status;
    errno = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "a finished run must not stay behind as our child";
    EXPECT_EQ(errno, ECHILD);
}

void write_nothing(void *, int) {}

TEST(RunIntoPipe, FailsWhenNoPipeCanBeMade) {
    // The argument is the number of descriptor requests that fail, so the first run gets -1 and
    // the second works again.
    simulate_descriptor_shortage(1);
    EXPECT_EQ(run_into_pipe(write_nothing, nullptr), -1);
    int rd = run_into_pipe(write_nothing, nullptr);
    ASSERT_GE(rd, 0);
    EXPECT_EQ(norvo_test::read_to_end(rd), "");
    close(rd);
}

// Descriptors.
bool close_on_exec(int fd) {
    return fcntl(fd, F_GETFD) & FD_CLOEXEC;
}

TEST(Descriptors, OpenersMarkCloseOnExec) {
    TempDir dir;
    int f = open_file("/dev/null", O_RDONLY);
    ASSERT_GE(f, 0);
    EXPECT_TRUE(close_on_exec(f));
    close(f);

    // With this mask a file mode of 0600 passes through unchanged, so the check below does not
    // depend on the mask the tests were started with. O_EXCL makes sure the file is new, as the
    // mode applies only on creation.
    umask(022);
    int m = open_file_mode(dir.file("new").c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
    ASSERT_GE(m, 0);
    EXPECT_TRUE(close_on_exec(m));
    struct stat st;
    ASSERT_EQ(fstat(m, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
    close(m);

    int p[2];
    ASSERT_EQ(open_pipe_pair(p), 0);
    EXPECT_TRUE(close_on_exec(p[0]));
    EXPECT_TRUE(close_on_exec(p[1]));
    close(p[0]);
    close(p[1]);

    int listener = open_socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    EXPECT_TRUE(close_on_exec(listener));
    // The port stays 0, so the system picks a free one at bind, and getsockname then reads it back
    // for the client.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len), 0);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    // The connection completes through the listen queue before anyone accepts it, so one thread
    // can play both sides without blocking.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    int accepted = accept_connection(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    EXPECT_TRUE(close_on_exec(accepted));
    close(accepted);
    close(client);
    close(listener);

    DIR *d = open_directory(dir.path().c_str());
    ASSERT_NE(d, nullptr);
    closedir(d);
    // Cleared so that the ENOENT below must come from this call.
    errno = 0;
    EXPECT_EQ(open_directory(dir.file("missing").c_str()), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(Descriptors, SetNonblockingAndCloseOnExec) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // A plain pipe starts with neither flag, which makes it certain that the setters are what
    // turns them on.
    EXPECT_FALSE(fcntl(p[0], F_GETFL) & O_NONBLOCK);
    set_nonblocking(p[0]);
    EXPECT_TRUE(fcntl(p[0], F_GETFL) & O_NONBLOCK);
    EXPECT_FALSE(close_on_exec(p[1]));
    set_close_on_exec(p[1]);
    EXPECT_TRUE(close_on_exec(p[1]));
    prepare_new_descriptor(p[0]);
    EXPECT_TRUE(close_on_exec(p[0]));
    close(p[0]);
    close(p[1]);
}

TEST(Descriptors, ShortageWithNothingToReclaimFailsAtOnce) {
    TempDir dir;
    simulate_descriptor_shortage(1);
    // Cleared so that EMFILE has to come from the simulated shortage. With no cache or connection
    // to give up a descriptor, the call fails at once instead of retrying.
    errno = 0;
    EXPECT_EQ(open_socket(AF_INET, SOCK_STREAM, 0), -1);
    EXPECT_EQ(errno, EMFILE);
    int s = open_socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_GE(s, 0) << "the shortage is over";
    close(s);

    simulate_descriptor_shortage(1);
    EXPECT_EQ(open_file("/dev/null", O_RDONLY), -1);
    simulate_descriptor_shortage(1);
    EXPECT_EQ(open_file_mode(dir.file("f").c_str(), O_CREAT | O_WRONLY, 0600), -1);
    // The shortage strikes before the file is created, so a failed open leaves nothing behind.
    EXPECT_FALSE(exists(dir.file("f")));
    int p[2];
    simulate_descriptor_shortage(1);
    EXPECT_EQ(open_pipe_pair(p), -1);
    simulate_descriptor_shortage(1);
    EXPECT_EQ(open_directory("/"), nullptr);
    EXPECT_EQ(errno, EMFILE);
    simulate_descriptor_shortage(1);
    // Descriptor 0 is no listening socket here, so a real accept would fail with a different
    // error; EMFILE shows that the simulated shortage came first.
    EXPECT_EQ(accept_connection(0, nullptr, nullptr), -1);
    EXPECT_EQ(errno, EMFILE);

    // reclaim_descriptors decides by the current errno, so errno must be set immediately before
    // each call. A return of 0 means there is no point in trying again.
    errno = ENOENT;
    EXPECT_EQ(reclaim_descriptors(), 0) << "not a shortage";
    errno = EMFILE;
    EXPECT_EQ(reclaim_descriptors(), 0) << "no background connection to stop";
}

// The real limit: with every descriptor of the process in use, open_socket reports EMFILE.
TEST(Descriptors, RealDescriptorLimit) {
    // This runs in a child process, because the lowered limit and the used-up descriptors would
    // break the tests that follow. The loop opens files until the limit of 64 is reached, and the
    // exit code carries the verdict back.
    EXPECT_EXIT(
        {
            rlimit limit;
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = 64;
            setrlimit(RLIMIT_NOFILE, &limit);
            while (open("/dev/null", O_RDONLY) >= 0) {
            }
            errno = 0;
            int s = open_socket(AF_INET, SOCK_STREAM, 0);
            _exit(s == -1 && errno == EMFILE ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Descriptors, InterruptedOpenIsRepeated) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t writer = fork();
    if (writer == 0) {
        // The delay keeps the reader blocked in its open long enough for the alarm to go off
        // meanwhile.
        usleep(300000);
        int w = open(fifo.c_str(), O_WRONLY);
        if (write(w, "hi", 2) != 2) _exit(1);
        _exit(0);
    }
    int fd;
    {
        // Opening a FIFO for reading blocks until the writer comes; the alarm interrupts it many times.
        norvo_test::interrupter alarm(20);
        fd = open_file(fifo.c_str(), O_RDONLY);
        EXPECT_GT(norvo_test::interrupter::count(), 0);
    }
    // The block above has ended the life of the alarm, so the read and the wait below run
    // undisturbed.
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(norvo_test::read_to_end(fd), "hi");
    close(fd);
    int status;
    waitpid(writer, &status, 0);
}

// Clocks, signals, start-up values.
std::uint64_t fixed_clock() {
    return 123456789;
}

TEST(Clocks, IntervalClockHookAndRealClocks) {
    // While a hook is set, it supplies the time. Setting null brings the real clock back, and must
    // happen before the comparison with the system's monotonic clock.
    set_interval_clock_hook(fixed_clock);
    EXPECT_EQ(interval_time_ms(), 123456789U);
    set_interval_clock_hook(nullptr);
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    std::uint64_t mono =
        static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
    std::uint64_t now = interval_time_ms();
    // The reference was read first and both values are cut to whole milliseconds, so the clock can
    // only be equal or later.
    EXPECT_GE(now, mono);
    EXPECT_LT(now - mono, 1000U);

    std::uint64_t abs = absolute_time_ms();
    std::uint64_t wall = static_cast<std::uint64_t>(std::time(nullptr)) * 1000;
    // The wall time is in whole seconds and may trail by up to 999 ms. The smaller value is
    // subtracted from the larger, as an unsigned difference below zero would wrap to a huge
    // number.
    EXPECT_LT(abs > wall ? abs - wall : wall - abs, 2000U);
    // The second may change between the two calls, so a difference of one is accepted.
    EXPECT_LE(std::abs(current_time_seconds() - std::time(nullptr)), 1);
}

TEST(Signals, BrokenPipeAndFileSizeAreIgnored) {
    // Both signals start from their default action, since an earlier test leaves SIGPIPE ignored
    // and would make this one pass without the call.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    ignore_broken_pipe();
    struct sigaction sa;
    sigaction(SIGPIPE, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, SIG_IGN);
    sigaction(SIGXFSZ, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, SIG_IGN);
    set_signal_disposition(SIGPIPE, SIG_DFL);
    sigaction(SIGPIPE, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, SIG_DFL);
}

TEST(StartUp, ProgramPathComesFromTheKernel) {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    ASSERT_GT(n, 0);
    // readlink adds no terminator, so one byte of the buffer was held back for it.
    buffer[n] = 0;
    remember_program_path("test_core"); // a bare name, as a shell passes it after a PATH search
    ASSERT_NE(program_path, nullptr);
    EXPECT_STREQ(program_path, buffer);
    EXPECT_EQ(program_path[0], '/');
    mem_free(program_path);
    // The path is a block of the allocator held in a global. After it is freed the pointer is
    // cleared, so that nothing later reads or frees it again.
    program_path = nullptr;
}

TEST(StartUp, PageSize) {
    detect_page_size();
    EXPECT_EQ(io_chunk_size, sysconf(_SC_PAGESIZE));
}

TEST(Clipboard, StoreFetchFree) {
    EXPECT_EQ(fetch_clipboard_text(nullptr), nullptr);
    // The store keeps its own single text, so a second store replaces the first one, and freeing a
    // fetched copy does not touch it.
    store_clipboard_text(nullptr, "first");
    store_clipboard_text(nullptr, "the second"); // replaces the first
    char *a = fetch_clipboard_text(nullptr);
    char *b = fetch_clipboard_text(nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a, "the second");
    EXPECT_NE(a, b) << "every fetch is a new copy";
    mem_free(a);
    mem_free(b);
    free_clipboard_text();
    EXPECT_EQ(fetch_clipboard_text(nullptr), nullptr);
    // The answer is 0 although storing and fetching have just worked inside this process.
    EXPECT_EQ(clipboard_supported(nullptr), 0);
}

TEST(Hooks, EnvironmentComesFromTheVariablesOfXScreenAndTwin) {
    struct row {
        // Null means the variable is unset, an empty text that it is set to nothing. The third row
        // shows that an empty DISPLAY does not count as running under X.
        const char *display, *sty, *twdisplay;
        int bits;
    };
    const row rows[] = {
        {nullptr, nullptr, nullptr, 0},
        {":0", nullptr, nullptr, env_xterm},
        {"", "123.pts-1.host", nullptr, env_screen},
        {nullptr, nullptr, "inet/host:0", env_twterm},
        {":1", "1.x", "t", env_xterm | env_screen | env_twterm},
    };
    // The order must match the order in which the values of a row are listed below.
    const char *names[] = {"DISPLAY", "STY", "TWDISPLAY"};
    // The old values are copied, as the pointers from getenv may stop being valid once setenv
    // runs. The flags next to them tell an unset variable from an empty one, so both can be
    // restored exactly.
    std::string saved[3];
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char *v = std::getenv(names[i]);
        had[i] = v != nullptr;
        if (v) saved[i] = v;
    }
    for (const row &r : rows) {
        const char *values[] = {r.display, r.sty, r.twdisplay};
        for (int i = 0; i < 3; ++i)
            if (values[i])
                setenv(names[i], values[i], 1);
            else
                unsetenv(names[i]);
        EXPECT_EQ(detect_system_environment(), r.bits);
        EXPECT_EQ(running_under_xterm(), (r.bits & env_xterm) ? 1 : 0);
    }
    for (int i = 0; i < 3; ++i)
        if (had[i])
            setenv(names[i], saved[i].c_str(), 1);
        else
            unsetenv(names[i]);
}

TEST(Hooks, AnswersOfThisPlatform) {
    // Input and control share descriptor 0. The hooks that have nothing to offer on this platform
    // answer null, 0 or -1, and callers can rely on those values as "not available".
    EXPECT_EQ(console_output_fd(), 1);
    EXPECT_EQ(console_input_fd(), 0);
    EXPECT_EQ(console_control_fd(), 0);
    EXPECT_EQ(query_window_caption(nullptr), nullptr);
    EXPECT_EQ(request_window_resize(80, 25), -1);
    EXPECT_EQ(window_resize_supported(nullptr), 0);
    EXPECT_EQ(os_shell_supported(0), 1);
    EXPECT_EQ(connect_to_running_instance(), -1);
    EXPECT_EQ(is_displayable_image_type("image/png"), 0);
    EXPECT_EQ(frame_format_hook(), 0);
}

} // namespace
