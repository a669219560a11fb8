// FTP fetches on the event loop against real servers: the scripted FTP server of the program tests
// (run as a child process) for a download cut short and resumed with REST, a refused REST, and the
// expected length of a "150" reply; and vsftpd, started here, for a resume against a real server
// and for the control connection kept after a listing of the root and used by the next request.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/options.h"
#include "core/memory.h"
#include "core/options.h"
#include "net/cache.h"
#include "net/keepalive.h"
#include "net/scheduler.h"
#include "net/states.h"
#include "net_fixture.h"
#include "played_server.h"

namespace norvo::test {
namespace {

// The environment variable wins. Otherwise the path of this source is cut at its last "/tests/":
// "/a/tests/net/x.cpp" gives "/a". A path without that part comes back whole.
std::string source_dir() {
    if (const char *dir = std::getenv("NORVO_SOURCE_DIR")) return dir;
    std::string file = __FILE__;
    return file.substr(0, file.rfind("/tests/"));
}

// The scripted FTP server of tests/e2e as a child: it prints its port, serves until its input
// closes, then prints every command as "connection line".
struct scripted_ftp {
    pid_t pid = -1;
    // The child serves as long as this end stays open; closing it is the signal to stop.
    int to_child = -1;
    FILE *from_child = nullptr;
    int port = 0;

    // Any failure leaves port at 0, which the tests assert on before they fetch. Reading the port
    // also waits for the server to listen, so a fetch cannot come too early.
    explicit scripted_ftp(const std::string &script_json) {
        int in[2], out[2];
        if (pipe(in) || pipe(out)) return;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // If the child kept its own copy of this write end, its read of standard input would
            // never see the end and finish would hang.
            close(in[1]);
            close(out[0]);
            // The data travels as JSON text and is turned into bytes as Latin-1, one byte for each
            // character up to 255.
            std::string code = "import json, sys\n"
                               "sys.path.insert(0, sys.argv[1])\n"
                               "from ftp_fixture import FtpFixture\n"
                               "script = json.loads(sys.argv[2])\n"
                               "if 'data' in script: script['data'] = script['data'].encode('latin-1')\n"
                               "server = FtpFixture(script)\n"
                               "print(server.port, flush=True)\n"
                               "sys.stdin.read()\n"
                               "for number, line in server.commands: print(number, line)\n"
                               "server.close()\n";
            std::string path = source_dir() + "/tests/e2e";
            execlp("python3", "python3", "-c", code.c_str(), path.c_str(), script_json.c_str(), nullptr);
            // Reached only when python3 cannot be run. _exit leaves without the exit handlers and
            // buffered output copied from the test process; the parent then reads end of file and
            // keeps port 0.
            _exit(127);
        }
        close(in[0]);
        // With this copy open the parent would never see end of file on the child's output.
        close(out[1]);
        to_child = in[1];
        from_child = fdopen(out[0], "r");
        if (std::fscanf(from_child, "%d", &port) != 1) port = 0;
    }
    // Stops the server; its commands, each "connection line".
    std::vector<std::string> finish() {
        std::vector<std::string> lines;
        // The order matters: closing the input makes the child print its commands, reading to end
        // of file keeps it from blocking on a full pipe, and only then is it waited for.
        if (to_child != -1) close(to_child);
        to_child = -1;
        char buffer[4096];
        while (from_child && std::fgets(buffer, sizeof buffer, from_child)) {
            std::string line = buffer;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            // The port was read without its newline, so the first line read here is empty and is
            // dropped.
            if (!line.empty()) lines.push_back(line);
        }
        if (from_child) std::fclose(from_child);
        from_child = nullptr;
        if (pid > 0) waitpid(pid, nullptr, 0);
        // With all three handles cleared, the destructor's call after an explicit finish does
        // nothing.
        pid = -1;
        return lines;
    }
    ~scripted_ftp() { finish(); }
};

class FtpExchangeTest : public NetTest {
  protected:
    std::vector<std::string> fetched;
    void SetUp() override {
        NetTest::SetUp();
        reset_options_for_tests();
        // Set after the reset, which would otherwise undo them.
        max_connections = 3;
        max_connections_to_host = 2;
        retries = 2;
    }
    void TearDown() override {
        run_deferred_calls();
        stop_all_connections();
        // A control connection can outlive its request. One left open would change the idle socket
        // count in a later test.
        close_all_idle_sockets();
        release_cached_objects(fetched);
        NetTest::TearDown();
    }
    // The tests pass cache mode 1 to continue from bytes already cached, and 3 to load again even
    // when the cache holds the whole file. The object comes back unlocked, or null if the cache
    // has none.
    int fetch(const std::string &url, int cache_mode, cached_object **object, int limit_ms = 10000) {
        fetched.push_back(url);
        watcher &w = watchers[0];
        watch(&w);
        fetch_url(url.c_str(), nullptr, &w.status, 0, cache_mode, 0, 0, 0);
        EXPECT_TRUE(pump_until([&] { return w.status.state < 0; }, limit_ms)) << url;
        *object = nullptr;
        if (!find_cached_object(url.c_str(), object)) (*object)->lock_count--;
        return w.status.state;
    }
};

// The letters repeat every 26 bytes, so data joined at a wrong offset shows unless the shift is a
// multiple of 26. Byte 7000 is 'g' (7000 = 269 * 26 + 6), while a transfer begun again at the
// start would put 'a' there. Letters also need no escaping inside the JSON script.
std::string pattern_bytes(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

TEST_F(FtpExchangeTest, CutDownloadResumesWithRest) {
    std::string data = pattern_bytes(20000);
    scripted_ftp server("{\"data\": \"" + data + "\", \"cut\": 7000, \"cut_first_only\": true}");
    ASSERT_GT(server.port, 0);
    std::string url = "ftp://127.0.0.1:" + std::to_string(server.port) + "/pub/f.bin";
    cached_object *o = nullptr;
    // The cut transfer ends in an error, yet its 7000 bytes stay cached and marked incomplete; the
    // second fetch starts from them.
    EXPECT_EQ(fetch(url, 1, &o), state_ftp_file_error);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->incomplete, 1);
    EXPECT_EQ(object_bytes(o), data.substr(0, 7000));
    EXPECT_EQ(fetch(url, 1, &o), state_ok);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->incomplete, 0);
    EXPECT_EQ(object_bytes(o), data);
    // The child prints its commands only once it is stopped, so this has to precede the
    // comparison.
    std::vector<std::string> commands = server.finish();
    // The number in front is the connection: the second fetch logs in afresh, and REST comes right
    // before RETR. Comparing the whole list also rules out extra commands.
    std::vector<std::string> want = {"0 USER anonymous", "0 PASS somebody@host.domain",
                                     "0 TYPE I",         "0 PASV",
                                     "0 CWD /",          "0 RETR pub/f.bin",
                                     "1 USER anonymous", "1 PASS somebody@host.domain",
                                     "1 TYPE I",         "1 PASV",
                                     "1 CWD /",          "1 REST 7000",
                                     "1 RETR pub/f.bin"};
    EXPECT_EQ(commands, want);
}

// Kept outside the test because the watcher's action captures nothing. The start value of -2
// cannot be mistaken for a reported size.
int seen_size = -2;

TEST_F(FtpExchangeTest, ByteCountOfThe150ReplyIsTheExpectedSize) {
    std::string data = pattern_bytes(50000);
    scripted_ftp server("{\"data\": \"" + data + "\"}");
    ASSERT_GT(server.port, 0);
    std::string url = "ftp://127.0.0.1:" + std::to_string(server.port) + "/f";
    // The steps of fetch are written out here because the action must be in place before the
    // request starts.
    fetched.push_back(url);
    watcher &w = watchers[0];
    watch(&w);
    seen_size = -2;
    // Progress is read only while data is being transferred, and the last size seen is the one
    // that counts.
    w.action = [](watcher *self) {
        if (self->status.state == state_transferring && self->status.progress)
            seen_size = self->status.progress->size;
    };
    fetch_url(url.c_str(), nullptr, &w.status, 0, 3, 0, 0, 0);
    ASSERT_TRUE(pump_until([&] { return w.status.state < 0; }, 10000));
    EXPECT_EQ(w.status.state, state_ok);
    EXPECT_EQ(seen_size, 50000);
    server.finish();
}

TEST_F(FtpExchangeTest, RefusedRestFetchesFromTheStart) {
    std::string data = pattern_bytes(3000);
    scripted_ftp server("{\"data\": \"" + data + "\", \"REST\": \"502 no restart\"}");
    ASSERT_GT(server.port, 0);
    std::string url = "ftp://127.0.0.1:" + std::to_string(server.port) + "/f";
    fetched.push_back(url);
    cached_object *held = nullptr;
    ASSERT_EQ(make_cached_object(url.c_str(), &held), 0);
    held->lock_count--;
    // The cache is seeded with four bytes that differ from the file's "abcd", so keeping them
    // after the refusal would show in the final comparison.
    store_cache_chunk(held, 0, reinterpret_cast<const unsigned char *>("XXXX"), 4);
    cached_object *o = nullptr;
    EXPECT_EQ(fetch(url, 1, &o), state_ok);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(object_bytes(o), data);
    std::vector<std::string> commands = server.finish();
    // With fewer than two commands the index below would wrap around, so the test stops here.
    ASSERT_GE(commands.size(), 2u);
    // Both commands carry connection 0: after the 502 the file is requested from its start over
    // the same control connection.
    EXPECT_EQ(commands[commands.size() - 2], "0 REST 4");
    EXPECT_EQ(commands.back(), "0 RETR f");
}

// vsftpd on loopback with its configuration and tree in a temporary directory.
struct vsftpd_server {
    std::string work;
    // Stays -1 when vsftpd is missing or never came up; the test skips on that.
    pid_t pid = -1;
    int port = 0;
    std::string file_bytes;

    vsftpd_server() {
        const char *binary = "/usr/sbin/vsftpd";
        if (access(binary, X_OK)) return;
        char pattern[] = "/tmp/norvo-vsftpd-XXXXXX";
        if (!mkdtemp(pattern)) return;
        work = pattern;
        // mkdtemp creates the directory with mode 0700. Anonymous sessions may run as another
        // user, who must be able to enter it.
        chmod(work.c_str(), 0755);
        mkdir((work + "/empty").c_str(), 0755);
        mkdir((work + "/root").c_str(), 0755);
        mkdir((work + "/root/pub").c_str(), 0755);
        file_bytes = pattern_bytes(250000);
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the server starts.
        std::ofstream(work + "/root/pub/file.bin", std::ios::binary) << file_bytes;
        chmod((work + "/root/pub/file.bin").c_str(), 0644);
        // The port is found by binding a probe socket and closing it again. Another process may
        // take it before vsftpd does, so a failed start is tried again with a new port, five times
        // at most.
        for (int attempt = 0; attempt < 5 && pid < 0; ++attempt) {
            int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(probe, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
            socklen_t n = sizeof sa;
            getsockname(probe, reinterpret_cast<sockaddr *>(&sa), &n);
            port = ntohs(sa.sin_port);
            close(probe);
            // Written anew on each attempt because the port changes. Staying in the foreground
            // keeps vsftpd the direct child that is waited for and killed here, and the protocol
            // log supplies the commands that the test counts.
            std::ofstream(work + "/vsftpd.conf")
                << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << port
                << "\nbackground=NO\nanonymous_enable=YES\nanon_root=" << work
                << "/root\nwrite_enable=NO\nlocal_enable=NO\npasv_enable=YES\npasv_address=127.0.0.1\n"
                   "port_enable=YES\nconnect_from_port_20=NO\nseccomp_sandbox=NO\nsyslog_enable=NO\n"
                   "xferlog_enable=NO\nlog_ftp_protocol=YES\nvsftpd_log_file="
                << work << "/vsftpd.log\ndual_log_enable=YES\nsecure_chroot_dir=" << work << "/empty\n";
            pid_t child = fork();
            if (child == 0) {
                int null = open("/dev/null", O_RDWR);
                dup2(null, 1);
                dup2(null, 2);
                std::string config = work + "/vsftpd.conf";
                execl(binary, binary, config.c_str(), nullptr);
                _exit(127);
            }
            // Up to 100 tries with 50 ms between them, so about five seconds. A child that has
            // exited is reaped by the waitpid and ends the loop early.
            for (int i = 0; i < 100; ++i) {
                if (waitpid(child, nullptr, WNOHANG) == child) break;
                int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sa.sin_port = htons(static_cast<std::uint16_t>(port));
                bool up = connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
                close(fd);
                if (up) {
                    // A connection proves only that something listens on the port. After this
                    // pause a vsftpd that could not bind should have exited, and only a child
                    // still running is accepted.
                    usleep(100000);
                    if (waitpid(child, nullptr, WNOHANG) == 0) pid = child;
                    break;
                }
                usleep(50000);
            }
            // A child that runs but was never reachable is stopped and reaped before the next
            // attempt. One reaped above makes waitpid return -1 and is passed over.
            if (pid < 0 && waitpid(child, nullptr, WNOHANG) == 0) {
                kill(child, SIGTERM);
                waitpid(child, nullptr, 0);
            }
        }
    }
    ~vsftpd_server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        // Empty when no directory was made, and then there is nothing to remove.
        if (!work.empty()) {
            std::string command = "rm -rf '" + work + "'";
            if (std::system(command.c_str())) {
            }
        }
    }
    // Reads the whole file on each call, so a test can take what was added between two calls.
    std::string log() const {
        std::ifstream f(work + "/vsftpd.log");
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::string url(const std::string &path) const {
        return "ftp://127.0.0.1:" + std::to_string(port) + "/" + path;
    }
};

// The search moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
std::size_t count_of(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(FtpExchangeTest, VsftpdResumeAndKeptControlConnection) {
    vsftpd_server server;
    if (server.pid < 0) GTEST_SKIP() << "vsftpd is not installed or did not start";
    // What a cut download left: the first 100000 bytes.
    std::string url = server.url("pub/file.bin");
    fetched.push_back(url);
    cached_object *held = nullptr;
    ASSERT_EQ(make_cached_object(url.c_str(), &held), 0);
    held->lock_count--;
    // Puts the cache in the state of an interrupted download without having to interrupt one; the
    // fetch must then ask for the remaining 150000 bytes.
    store_cache_chunk(held, 0, reinterpret_cast<const unsigned char *>(server.file_bytes.data()), 100000);
    cached_object *o = nullptr;
    ASSERT_EQ(fetch(url, 1, &o), state_ok);
    EXPECT_EQ(object_bytes(o), server.file_bytes);
    EXPECT_EQ(o->incomplete, 0);
    EXPECT_EQ(count_of(server.log(), "\"REST 100000\""), 1u);

    // The listing of the root leaves the control connection at the root; the next request goes
    // over it without logging in or changing directory again.
    EXPECT_EQ(idle_socket_count(), 1);
    ASSERT_EQ(fetch(server.url(""), 3, &o), state_ok);
    EXPECT_NE(object_bytes(o).find("<a href=\"./pub/\">pub</a>"), std::string::npos);
    // The log only grows, so cutting this length from a later copy leaves the commands of the last
    // fetch.
    std::string before = server.log();
    // Mode 3 is needed here: the file is already complete in the cache, and the test wants a real
    // RETR.
    ASSERT_EQ(fetch(server.url("pub/file.bin"), 3, &o), state_ok);
    EXPECT_EQ(object_bytes(o), server.file_bytes);
    std::string after = server.log().substr(before.size());
    // Counted over the whole log: three fetches share a single login.
    EXPECT_EQ(count_of(server.log(), "\"USER anonymous\""), 1u) << server.log();
    EXPECT_EQ(count_of(after, "\"USER "), 0u);
    EXPECT_EQ(count_of(after, "\"CWD "), 0u);
    EXPECT_EQ(count_of(after, "\"RETR pub/file.bin\""), 1u);
    EXPECT_EQ(idle_socket_count(), 1);
}

} // namespace
} // namespace norvo::test
