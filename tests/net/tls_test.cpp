// The TLS client against an in-process server over a socket pair: the weak-cipher check on a NULL
// cipher, the cipher text, the old-block-cipher limit, a close without close-notify, peer
// verification with the chain text, the certificate answer bound to a fingerprint, and the session
// cache with its shrinker. Certificates are made with the openssl program for the test suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "app/options.h"
#include "core/memory.h"
#include "core/options.h"
#include "data/builtin_roots.h"
#include "net/keepalive.h"
#include "net/scheduler.h"
#include "net/states.h"
#include "net/tls.h"

namespace norvo::test {
namespace {

// The directory with the keys and certificates, made once for the suite. It stands outside the
// class because tls_pair reads it too.
std::string pki;

bool run(const std::string &command) {
    // The redirection binds to the last command of the string. Callers that write a file with > or
    // >> therefore put that command in parentheses; otherwise the later redirection would win and
    // the file would stay empty.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Both ends of a TLS connection: the client is the program's link, the server a plain SSL.
struct tls_pair {
    int fds[2] = {-1, -1};
    SSL_CTX *server_context = nullptr;
    SSL *server = nullptr;
    tls_link *client = nullptr;

    // ciphers: the TLS 1.2 cipher list of both ends, or empty for the defaults.
    bool open(const std::string &certificate, const std::string &ciphers = "") {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds)) return false;
        // One thread drives both ends in turn, so neither may block while it waits for the other.
        for (int fd : fds) fcntl(fd, F_SETFL, O_NONBLOCK);
        server_context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(server_context, (pki + "/" + certificate + ".crt").c_str());
        SSL_CTX_use_PrivateKey_file(server_context, (pki + "/" + certificate + ".key").c_str(),
                                    SSL_FILETYPE_PEM);
        server = SSL_new(server_context);
        SSL_set_fd(server, fds[1]);
        client = tls_new_connection();
        if (!client) return false;
        SSL_set_fd(client->handle, fds[0]);
        if (!ciphers.empty()) {
            // The list given here covers TLS 1.2 and older; TLS 1.3 has its own suites and would
            // be negotiated regardless. Capping the version on both ends makes the named cipher
            // take effect.
            for (SSL *ssl : {server, client->handle}) {
                SSL_set_max_proto_version(ssl, TLS1_2_VERSION);
                SSL_set_cipher_list(ssl, ciphers.c_str());
            }
        }
        // Each round lets both ends go as far as the bytes at hand allow. One end can finish
        // before the other, so success needs both in the same round; wanting more data is normal,
        // and only real errors end the loop early.
        for (int i = 0; i < 100; ++i) {
            tls_io step = tls_connect_step(client);
            int accepted = SSL_accept(server);
            if (step == tls_io::done && accepted == 1) return true;
            if (step == tls_io::failed || step == tls_io::system_error) return false;
        }
        return false;
    }
    // Sends bytes from the server and reads them all through the link.
    bool carry(int total) {
        // 16384 bytes is the most plain data one TLS record can hold.
        std::string block(16384, 'x');
        char buffer[65536];
        int sent = 0, received = 0;
        while (received < total) {
            if (sent < total) {
                // When the socket is full the write fails and sent stays as it is. The read below
                // drains the pair, and the next turn repeats the write with the same buffer and
                // length, as OpenSSL requires of a retry.
                int n = SSL_write(server, block.data(), std::min<int>(16384, total - sent));
                if (n > 0) sent += n;
            }
            int count = 0;
            tls_io io = tls_read(client, buffer, sizeof buffer, &count);
            if (io == tls_io::done) received += count;
            // want_read only says that no whole record has arrived yet; anything else but done
            // ends the transfer as a failure.
            if (io != tls_io::done && io != tls_io::want_read) return false;
        }
        return true;
    }
    ~tls_pair() {
        tls_free_connection(client);
        if (server) SSL_free(server);
        if (server_context) SSL_CTX_free(server_context);
        // SSL_set_fd does not hand over the descriptor, so freeing the SSL objects leaves both
        // ends open and they are closed here. -1 marks a pair that was not created.
        for (int fd : fds)
            if (fd != -1) close(fd);
        // OpenSSL's error queue belongs to the thread, not to the connection; leftovers could be
        // taken for an error of the next pair.
        ERR_clear_error();
    }
};

class TlsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A failing case writes to a closed pair, as the program does with SIGPIPE ignored.
        signal(SIGPIPE, SIG_IGN);
        char pattern[] = "/tmp/norvo-tls-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        pki = pattern;
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes ";
        const std::string in = "cd " + pki + " && openssl ";
        // The country and organisation of this authority are what the chain text shows later:
        // "Norvo Test Authority, NZ".
        ASSERT_TRUE(run(in + "req -x509" + ec +
                        "-keyout ca.key -out ca.crt -days 30 -subj '/C=NZ/O=Norvo Test Authority/CN=Root'"));
        ASSERT_TRUE(run(in + "req" + ec + "-keyout valid.key -out valid.csr -subj /CN=valid"));
        ASSERT_TRUE(run("cd " + pki + " && (printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > ext)"));
        ASSERT_TRUE(run(in + "x509 -req -in valid.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 30 "
                             "-extfile ext -out valid.crt"));
        // The server sends its certificate and the authority: a chain whose two issuer names are equal.
        ASSERT_TRUE(run("cd " + pki + " && (cat ca.crt >> valid.crt)"));
        for (const char *name : {"self1", "self2"})
            ASSERT_TRUE(run(in + "req -x509" + ec + "-keyout " + name + ".key -out " + name +
                            ".crt -days 30 " + "-subj /CN=" + name + " -addext subjectAltName=IP:127.0.0.1"));
        // Context 0 trusts the library's default file, which the environment names.
        setenv("SSL_CERT_FILE", (pki + "/ca.crt").c_str(), 1);
    }
    static void TearDownTestSuite() {
        run("rm -rf " + pki);
        tls_session_cache_upcall(shrink_everything);
        forget_accepted_certificates();
    }
    void SetUp() override {
        reset_options_for_tests();
        // With the built-in roots off, trust comes from the file named in the environment, which
        // holds the test authority.
        ssl_builtin_certificates = 0;
    }
    void TearDown() override {
        tls_session_cache_upcall(shrink_everything);
        forget_accepted_certificates();
        free_host_flags();
        reset_options_for_tests();
    }
};

// The names come in peer first and the text runs from the root down. Each name is shown by its
// organisation, else its common name, with the country after it, and as a whole if it has neither.
// In the second row A and B share the organisation "Same", which appears once.
TEST_F(TlsTest, ChainTextNamesEachIssuerOnceFromTheRoot) {
    struct row {
        std::vector<const char *> names; // peer first, as the library lists them
        const char *text;
    };
    const row rows[] = {
        {{"/C=US/O=Leaf Issuer/CN=Intermediate", "/C=US/O=Root Org/CN=Root"},
         "Root Org, US -> Leaf Issuer, US"},
        {{"/O=Same/CN=A", "/O=Same/CN=B", "/C=NZ/CN=Top"}, "Top, NZ -> Same"},
        {{"/OU=Unit/L=Town"}, "/OU=Unit/L=Town"},
        {{"/CN=Only Name/C=DE"}, "Only Name, DE"},
    };
    for (const row &r : rows) {
        char *text = chain_text_of_names(r.names.data(), static_cast<int>(r.names.size()));
        EXPECT_STREQ(text, r.text);
        mem_free(text);
    }
}

TEST_F(TlsTest, BuiltInRootsAllLoadIntoTheirContext) {
    ssl_builtin_certificates = 1;
    tls_link *link = tls_new_connection();
    ASSERT_NE(link, nullptr);
    X509_STORE *store = SSL_CTX_get_cert_store(link->context);
    // Compares the store with the table: a root that failed to load would leave the store with
    // fewer entries.
    EXPECT_EQ(static_cast<unsigned>(sk_X509_OBJECT_num(X509_STORE_get0_objects(store))), builtin_root_count);
    EXPECT_GT(builtin_root_count, 100u);
    tls_free_connection(link);
    // The test authority is not among them.
    tls_pair pair;
    ssl_builtin_certificates = 1;
    ASSERT_TRUE(pair.open("valid"));
    EXPECT_EQ(tls_verify_peer(pair.client, "127.0.0.1"), state_invalid_certificate);
}

TEST_F(TlsTest, NullCipherIsInsecureAndNamedInTheCipherText) {
    tls_pair pair;
    // OpenSSL offers ciphers without encryption only at security level 0, so the list lowers the
    // level as well.
    ASSERT_TRUE(pair.open("valid", "ECDHE-ECDSA-NULL-SHA:@SECLEVEL=0"));
    EXPECT_EQ(tls_check_weak_cipher(pair.client), state_insecure_cipher);
    char *text = tls_cipher_text(pair.client);
    EXPECT_STREQ(text, "0-bit TLSv1.2 ECDHE-ECDSA-NULL-SHA");
    mem_free(text);
}

TEST_F(TlsTest, DefaultCipherPassesAndOldBlockCipherLimitIgnoresIt) {
    tls_pair pair;
    ASSERT_TRUE(pair.open("valid"));
    EXPECT_EQ(tls_check_weak_cipher(pair.client), 0);
    char *text = tls_cipher_text(pair.client);
    // Only the start is compared, as the suite that TLS 1.3 settles on depends on the library.
    EXPECT_EQ(std::string(text).rfind("256-bit TLSv1.3 TLS_", 0), 0u) << text;
    mem_free(text);
    ASSERT_TRUE(pair.carry(1500000));
    EXPECT_EQ(pair.client->bytes_read, 1500000u);
    EXPECT_EQ(tls_block_cipher_limit(pair.client), 0);
    // The counters are rounded up to whole 4096-byte pages first.
    EXPECT_EQ(pair.client->bytes_read, 1503232u);
}

TEST_F(TlsTest, CloseWithoutCloseNotifyReadsAsEndOfStream) {
    tls_pair pair;
    ASSERT_TRUE(pair.open("valid"));
    ASSERT_TRUE(pair.carry(10));
    // Cuts the socket without the TLS closing message. OpenSSL can report this as an error, but
    // the link has to pass it on as an ordinary end of the stream.
    shutdown(pair.fds[1], SHUT_RDWR);
    char buffer[100];
    int count = 0;
    EXPECT_EQ(tls_read(pair.client, buffer, sizeof buffer, &count), tls_io::closed);
}

TEST_F(TlsTest, VerifyChecksNameAndAddressAndBuildsTheChainText) {
    tls_pair pair;
    ASSERT_TRUE(pair.open("valid"));
    EXPECT_EQ(SSL_get_verify_result(pair.client->handle), X509_V_OK);
    EXPECT_EQ(tls_verify_peer(pair.client, "127.0.0.1"), 0);
    // The peer's certificate and the authority's own both name the same issuer, so the text has
    // one entry, not two.
    EXPECT_STREQ(pair.client->chain_text, "Norvo Test Authority, NZ");
    EXPECT_EQ(tls_verify_peer(pair.client, "localhost"), 0);
    // The chain is as valid as before; the address alone does not match the certificate, and that
    // is enough to refuse it.
    EXPECT_EQ(tls_verify_peer(pair.client, "127.0.0.2"), state_invalid_certificate);
    EXPECT_EQ(tls_verify_peer(pair.client, "other.invalid"), state_invalid_certificate);
    EXPECT_EQ(pair.client->chain_text, nullptr) << "a failed check drops the chain text";
}

// The checks after the handshake on a connection to https://127.0.0.1/.
int check(tls_link *link, int downgrade = 0) {
    // A zeroed connection with just the fields set that these checks use. The URL names no port,
    // so it counts as 443, the port under which the tests look up the fingerprint.
    net_connection c{};
    c.key = const_cast<char *>("https://127.0.0.1/");
    c.tls = link;
    c.tls_downgrade = downgrade;
    return tls_check_connection(&c);
}

TEST_F(TlsTest, AcceptedCertificateIsBoundToItsFingerprint) {
    tls_pair first;
    ASSERT_TRUE(first.open("self1"));
    EXPECT_EQ(check(first.client), state_invalid_certificate);
    unsigned char shown[32];
    // The failed check has recorded which certificate it saw for this host and port. Port 444 was
    // not checked, so nothing is found for it.
    ASSERT_TRUE(tls_shown_fingerprint("127.0.0.1", 443, shown));
    unsigned char none[32];
    EXPECT_FALSE(tls_shown_fingerprint("127.0.0.1", 444, none));
    // The host's answer alone is not enough: the answer names the certificate shown.
    set_host_flags("127.0.0.1", host_flag_accept_invalid_certificate);
    EXPECT_EQ(check(first.client), state_invalid_certificate);
    // Now both parts are there, the host's flag and the accepted fingerprint for this host and
    // port, and the same connection passes.
    tls_accept_certificate("127.0.0.1", 443, shown);
    EXPECT_EQ(check(first.client), 0);
    ssl_certificates = 2;
    EXPECT_EQ(check(first.client), state_invalid_certificate) << "2 rejects whatever the answers";
    ssl_certificates = 1;

    tls_pair second;
    ASSERT_TRUE(second.open("self2"));
    // The host's flag is still set and self1 is still accepted, yet neither covers the fingerprint
    // of self2. The failed check also replaces the fingerprint recorded as shown, which is read
    // next.
    EXPECT_EQ(check(second.client), state_invalid_certificate) << "another certificate asks again";
    unsigned char other[32];
    ASSERT_TRUE(tls_shown_fingerprint("127.0.0.1", 443, other));
    EXPECT_NE(std::memcmp(shown, other, 32), 0);
    EXPECT_FALSE(tls_certificate_accepted("127.0.0.1", 8443, shown)) << "the port is part of the answer";
}

// The downgrade is judged before the cipher, so each answer brings up the next problem. The flags
// add up: the last check passes only because the second answer left the first in place.
TEST_F(TlsTest, DowngradeAndCipherAnswersAndSettingZero) {
    tls_pair pair;
    ASSERT_TRUE(pair.open("valid", "ECDHE-ECDSA-NULL-SHA:@SECLEVEL=0"));
    EXPECT_EQ(check(pair.client, 1), state_downgraded_tls);
    set_host_flags("127.0.0.1", host_flag_accept_downgraded_method);
    EXPECT_EQ(check(pair.client, 1), state_insecure_cipher);
    set_host_flags("127.0.0.1", host_flag_accept_insecure_cipher);
    EXPECT_EQ(check(pair.client, 1), 0);
    // Takes the answers away again, so that the pass below is due to the setting alone.
    free_host_flags();
    ssl_certificates = 0;
    EXPECT_EQ(check(pair.client, 1), 0) << "nothing is checked";
}

// Stores the link's session for a host, as a finished handshake does.
void store(tls_link *link, const char *host, int downgrade = 0) {
    // The connection borrows the string's buffer as its key, so the string has to outlive the
    // call.
    std::string key = std::string("https://") + host + "/";
    net_connection c{};
    c.key = key.data();
    c.tls = link;
    c.tls_downgrade = downgrade;
    tls_session_store(&c);
}

TEST_F(TlsTest, SessionCacheKeyedByContextAndHostWithItsShrinker) {
    tls_pair a, b;
    // Naming a TLS 1.2 cipher caps the version, and with TLS 1.2 the session is complete when the
    // handshake ends; TLS 1.3 sends its sessions afterwards.
    ASSERT_TRUE(a.open("valid", "ECDHE-ECDSA-AES128-GCM-SHA256"));
    ASSERT_TRUE(b.open("valid", "ECDHE-ECDSA-AES128-GCM-SHA256"));
    store(a.client, "one.test");
    EXPECT_EQ(a.client->session_stored, 1);
    store(a.client, "one.test");
    EXPECT_EQ(session_info(2), 1u) << "offered once per link";
    store(b.client, "two.test.");
    EXPECT_EQ(session_info(2), 2u);
    EXPECT_NE(tls_session_find(a.client->context, "one.test"), nullptr);
    // Found through a's context although b's link stored it: links of the same kind share a
    // context, and the key is that context plus the host.
    EXPECT_NE(tls_session_find(a.client->context, "two.test"), nullptr) << "one trailing dot is dropped";
    EXPECT_EQ(tls_session_find(a.client->context, "three.test"), nullptr);
    EXPECT_EQ(tls_session_find(nullptr, "one.test"), nullptr) << "another context";

    // A downgraded handshake removes the host's session.
    tls_pair c;
    ASSERT_TRUE(c.open("valid", "ECDHE-ECDSA-AES128-GCM-SHA256"));
    // The last argument marks a downgraded handshake; such a call stores nothing and takes out
    // what the host had.
    store(c.client, "two.test", 1);
    EXPECT_EQ(tls_session_find(a.client->context, "two.test"), nullptr);
    EXPECT_EQ(session_info(2), 1u);

    // The mark on the link stays set although its session has been removed, so the second offer
    // changes nothing; a new link, d, is needed to add another entry.
    store(b.client, "two.test"); // already offered: no change
    EXPECT_EQ(session_info(2), 1u);
    tls_pair d;
    ASSERT_TRUE(d.open("valid", "ECDHE-ECDSA-AES128-GCM-SHA256"));
    store(d.client, "four.test");
    // Pressure frees the oldest slot; everything frees the rest and reports the cache empty.
    EXPECT_EQ(tls_session_cache_upcall(shrink_pressure), shrink_freed_something);
    EXPECT_EQ(tls_session_find(a.client->context, "one.test"), nullptr);
    EXPECT_NE(tls_session_find(a.client->context, "four.test"), nullptr);
    EXPECT_EQ(tls_session_cache_upcall(shrink_trim), 0) << "nothing is older than four hours";
    EXPECT_EQ(tls_session_cache_upcall(shrink_everything), shrink_freed_something | shrink_now_empty);
    EXPECT_EQ(session_info(2), 0u);
}

} // namespace
} // namespace norvo::test
