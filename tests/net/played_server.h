// A loopback HTTP server played by a test: every complete request head (and its body) is recorded
// and answered with the next scripted reply; step() serves it from the test's loop.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "net/cache.h"

namespace norvo::test {

// Serves one connection at a time without a thread: each step() accepts if needed, reads once, and
// answers the complete requests gathered in pending. Request number n gets reply number n, counted
// over all connections, so a reply has to be in place before its request is served. The close flag
// ends the connection once the reply is written.
struct reply {
    std::string bytes;
    bool close;
};

// One listening socket; every complete request head is recorded and answered with the next reply.
struct played_server {
    int listener = -1;
    int port = 0;
    int connection = -1;
    // Connections taken so far. Stored with each request, it shows reuse: 1, 1, 2 means the first
    // two requests shared a connection.
    int accepted = 0;
    std::string pending;
    std::vector<reply> replies;
    std::vector<std::string> requests;
    std::vector<int> request_connections;

    played_server() {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 here, so the kernel picks a free one; getsockname() reads it back.
        bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        listen(listener, 4);
        socklen_t n = sizeof sa;
        getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &n);
        port = ntohs(sa.sin_port);
    }
    ~played_server() {
        if (connection != -1) close(connection);
        close(listener);
    }
    std::string url(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    void step() {
        if (connection == -1) {
            connection = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (connection == -1) return;
            ++accepted;
            // Half a request left by the previous connection must not be joined to this one's
            // bytes.
            pending.clear();
        }
        char buffer[65536];
        ssize_t r = read(connection, buffer, sizeof buffer);
        if (r == 0) {
            close(connection);
            connection = -1;
            return;
        }
        if (r > 0) pending.append(buffer, static_cast<std::size_t>(r));
        std::size_t end;
        while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
            std::size_t body = 0;
            std::size_t field = pending.find("\r\nContent-Length: ");
            // 18 is the length of the searched text, line break and blank included. A match after
            // the head belongs to a body or to the next request and is ignored.
            if (field != std::string::npos && field < end) body = std::stoul(pending.substr(field + 18));
            // With the head ending at 100 and a body of 5, 109 bytes are needed. Until then
            // everything stays in pending and is parsed again on the next step.
            if (pending.size() < end + 4 + body) return;
            requests.push_back(pending.substr(0, end + 4 + body));
            request_connections.push_back(accepted);
            pending.erase(0, end + 4 + body);
            std::size_t k = requests.size() - 1;
            // Without a scripted reply the request is recorded but left unanswered, and the
            // connection stays open.
            if (k >= replies.size()) continue;
            const std::string &bytes = replies[k].bytes;
            for (std::size_t sent = 0; sent < bytes.size();) {
                ssize_t w = write(connection, bytes.data() + sent, bytes.size() - sent);
                if (w > 0) sent += static_cast<std::size_t>(w);
            }
            if (replies[k].close) {
                close(connection);
                connection = -1;
                return;
            }
        }
    }
};

inline std::string object_bytes(const cached_object *o) {
    std::string s;
    // The chunks form a ring closed by the object's own end marker, and only the used part of each
    // holds data.
    for (cache_chunk *c = o->chunks.next; c != const_cast<cached_object *>(o)->chunks.end(); c = c->next)
        s.append(reinterpret_cast<const char *>(c->bytes()), static_cast<std::size_t>(c->used));
    return s;
}

} // namespace norvo::test
