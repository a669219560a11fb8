// SOCKS 4a against real proxies started by the tests on loopback with their configuration in a
// temporary directory: OpenSSH's dynamic forwarding (ssh -N -D to a local sshd with its own host key
// and an authorized key), which speaks 4a, and Dante, which refuses 4a requests. Each is skipped when
// its package is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/options.h"
#include "core/strings.h"
#include "net/connect.h"
#include "net/scheduler.h"
#include "net_fixture.h"

namespace norvo::test {
namespace {

int listen_loopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) || listen(fd, 8)) {
        close(fd);
        return -1;
    }
    return fd;
}

int port_of(int fd) {
    sockaddr_in sa{};
    socklen_t n = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &n);
    return ntohs(sa.sin_port);
}

int free_port() {
    int fd = listen_loopback(0);
    int port = port_of(fd);
    close(fd);
    return port;
}

bool accepts_connections(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    close(fd);
    return ok;
}

bool wait_for_port(int port, pid_t child) {
    for (int i = 0; i < 200; i++) {
        if (waitpid(child, nullptr, WNOHANG) == child) return false;
        if (accepts_connections(port)) {
            // Another test may have taken the port between free_port and the child's bind, and then
            // answers in its place: the child is ours only if it is still running a moment later.
            usleep(100000);
            return waitpid(child, nullptr, WNOHANG) == 0;
        }
        usleep(50000);
    }
    return false;
}

pid_t spawn(const std::vector<std::string> &argv, const std::string &log) {
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0); // a group of its own, so that its helpers stop with it
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        signal(SIGPIPE, SIG_DFL);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Starts a server on a free port, trying again with another port when the one chosen was taken
// meanwhile (tests run side by side). start(port) spawns the child; its pid, or -1 after five tries.
template <typename Start>
pid_t start_on_free_port(int *port, Start start) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        *port = free_port();
        pid_t child = start(*port);
        if (wait_for_port(*port, child)) return child;
        stop(child);
    }
    return -1;
}

std::string target_text;
void ping_written(net_connection *c) {
    post_connection_state(c, state_ok);
    end_connection(c);
}
void tunnel_connected(net_connection *c) {
    queue_socket_write(c, c->socket, "ping\n", 5, ping_written);
}
void tunnel_handler(net_connection *c) {
    start_connecting(c, url_port_number(c->key), &c->socket, tunnel_connected);
}

class SshSocksTest : public NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        if (access("/usr/sbin/sshd", X_OK) || access("/usr/bin/ssh", X_OK) ||
            access("/usr/bin/ssh-keygen", X_OK))
            GTEST_SKIP() << "OpenSSH is not installed";
        char pattern[] = "/tmp/norvo-sshd-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        for (const char *key : {"host_key", "user_key"}) {
            std::string cmd =
                "/usr/bin/ssh-keygen -q -t ed25519 -N '' -f " + dir + "/" + key + " >/dev/null 2>&1";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
        }
        ASSERT_EQ(std::system(("cp " + dir + "/user_key.pub " + dir + "/authorized_keys").c_str()), 0);
        mkdir("/run/sshd", 0755); // privilege separation directory
        sshd = start_on_free_port(&sshd_port, [&](int port) {
            std::ofstream config(dir + "/sshd_config");
            config
                << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << dir << "/host_key\n"
                << "AuthorizedKeysFile " << dir << "/authorized_keys\nPidFile " << dir << "/sshd.pid\n"
                << "StrictModes no\nUsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                << "PermitRootLogin prohibit-password\nAllowTcpForwarding yes\n";
            config.close();
            return spawn({"/usr/sbin/sshd", "-D", "-e", "-f", dir + "/sshd_config"}, dir + "/sshd.log");
        });
        ASSERT_NE(sshd, -1) << "sshd did not start; see " << dir << "/sshd.log";
        const char *user = std::getenv("USER");
        std::string login = std::string(user && *user ? user : "root") + "@127.0.0.1";
        ssh = start_on_free_port(&socks_port, [&](int port) {
            return spawn({"/usr/bin/ssh", "-F", "/dev/null", "-N", "-D", "127.0.0.1:" + std::to_string(port),
                          "-i", dir + "/user_key", "-o", "StrictHostKeyChecking=no", "-o",
                          "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-o",
                          "ExitOnForwardFailure=yes", "-p", std::to_string(sshd_port), login},
                         dir + "/ssh.log");
        });
        ASSERT_NE(ssh, -1) << "ssh -D did not start; see " << dir << "/ssh.log";
        set_connect_handler_override("http", tunnel_handler);
    }
    void TearDown() override {
        NetTest::TearDown();
        stop(ssh);
        stop(sshd);
        if (!dir.empty() && !HasFailure()) std::system(("rm -rf " + dir).c_str());
    }
    std::string dir;
    pid_t sshd = -1, ssh = -1;
    int sshd_port = 0, socks_port = 0;
};

TEST_F(SshSocksTest, RequestReachesTheTargetThroughTheTunnel) {
    int target = listen_loopback(0);
    ASSERT_GE(target, 0);
    copy_bounded(socks_proxy, ("norvo@127.0.0.1:" + std::to_string(socks_port)).c_str(), sizeof socks_proxy);
    load_status &s = watchers[0].status;
    fetch_url(("http://127.0.0.1:" + std::to_string(port_of(target)) + "/").c_str(), nullptr, &s, 0, 0, 0, 3,
              0);
    ASSERT_TRUE(pump_until([&] { return s.state < 0; }, 10000));
    EXPECT_EQ(s.state, state_ok);
    EXPECT_NE(std::find(watchers[0].states.begin(), watchers[0].states.end(), state_socks_connecting),
              watchers[0].states.end());
    pollfd p{target, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    int peer = accept4(target, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
    std::string got;
    char buffer[16];
    ssize_t r;
    while (got.size() < 5 && (r = read(peer, buffer, sizeof buffer)) > 0)
        got.append(buffer, static_cast<std::size_t>(r));
    EXPECT_EQ(got, "ping\n");
    close(peer);
    close(target);
}

// OpenSSH answers a target that refuses by closing the proxy connection without a reply.
TEST_F(SshSocksTest, TargetThatRefusesEndsWithAReadError) {
    int closed_port = free_port();
    retries = 1;
    copy_bounded(socks_proxy, ("127.0.0.1:" + std::to_string(socks_port)).c_str(), sizeof socks_proxy);
    load_status &s = watchers[0].status;
    fetch_url(("http://127.0.0.1:" + std::to_string(closed_port) + "/").c_str(), nullptr, &s, 0, 0, 0, 3, 0);
    ASSERT_TRUE(pump_until([&] { return s.state < 0; }, 10000));
    EXPECT_EQ(s.state, state_socket_read_error);
}

class DanteTest : public NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        if (access("/usr/sbin/danted", X_OK)) GTEST_SKIP() << "Dante is not installed";
        char pattern[] = "/tmp/norvo-danted-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        danted = start_on_free_port(&port, [&](int listen_port) {
            std::ofstream config(dir + "/danted.conf");
            config << "logoutput: " << dir << "/danted.log\ninternal: 127.0.0.1 port = " << listen_port
                   << "\nexternal: 127.0.0.1\nsocksmethod: none\nclientmethod: none\nuser.privileged: root\n"
                   << "user.unprivileged: nobody\nclient pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                   << "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n";
            config.close();
            return spawn({"/usr/sbin/danted", "-f", dir + "/danted.conf", "-p", dir + "/danted.pid"},
                         dir + "/out.log");
        });
        ASSERT_NE(danted, -1) << "danted did not start; see " << dir;
        set_connect_handler_override("http", tunnel_handler);
    }
    void TearDown() override {
        NetTest::TearDown();
        stop(danted);
        if (!dir.empty() && !HasFailure()) std::system(("rm -rf " + dir).c_str());
    }
    std::string dir;
    pid_t danted = -1;
    int port = 0;
};

// Dante answers a 4a request with code 91, which is retried and then reported.
TEST_F(DanteTest, RefusesSocks4aAsRejected) {
    retries = 2;
    copy_bounded(socks_proxy, ("127.0.0.1:" + std::to_string(port)).c_str(), sizeof socks_proxy);
    load_status &s = watchers[0].status;
    fetch_url("http://127.0.0.1:9/", nullptr, &s, 0, 0, 0, 3, 0);
    ASSERT_TRUE(pump_until([&] { return s.state < 0; }, 10000));
    EXPECT_EQ(s.state, state_socks_rejected);
    EXPECT_EQ(s.previous_error, state_socks_rejected);
}

} // namespace
} // namespace norvo::test
