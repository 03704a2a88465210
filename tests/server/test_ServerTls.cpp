// What csosn-server's TLS port accepts, asked of it the way a client would: each TLS 1.2 suite
// the client library knows offered alone, each protocol version, and a renegotiation.
#include "ServerProcess.h"
#include "TestCertificate.h"
#include "TestStore.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QTemporaryDir>
#include <memory>
#include <set>
#include <string>

namespace {

using Kind = TestStore::Kind;

// Starts a real server process on a throwaway SQLite store and certificate, then handshakes with
// it through OpenSSL and checks which handshakes complete. Each test builds its own TlsServer, a
// ClientContext that pins the protocol version, and a TlsClient for each connection. TlsClient
// connects and handshakes in its constructor and reports failure only through connected(), so a
// test has to look at that before it uses ssl() or healthy(). In TlsServer the certificate files
// are written before the process that is given their paths starts.
struct TlsServer {
    TlsServer() {
        writeCertificate(dir.filePath(QStringLiteral("server.pem")),
                         dir.filePath(QStringLiteral("server.key")));
        server = std::make_unique<ServerProcess>(
            QStringList{QStringLiteral("--db"), db.url(), QStringLiteral("--cert"),
                        dir.filePath(QStringLiteral("server.pem")), QStringLiteral("--key"),
                        dir.filePath(QStringLiteral("server.key")), QStringLiteral("--quiet")});
    }
    // Members are destroyed in reverse order, so the process object goes first, while its store
    // and certificate folder still exist.
    TestStore db{Kind::Sqlite};
    QTemporaryDir dir;
    std::unique_ptr<ServerProcess> server;
};

// A client context that knows every suite and version of the library, weak ones included.
struct ClientContext {
    ClientContext(int minVersion, int maxVersion) : ctx(SSL_CTX_new(TLS_client_method())) {
        // Level 0 lifts OpenSSL's own strength limits; at a higher level the client would drop
        // weak suites and old versions before the server was asked.
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_min_proto_version(ctx, minVersion);
        SSL_CTX_set_max_proto_version(ctx, maxVersion);
        // ALL leaves out the suites without encryption; COMPLEMENTOFALL adds them back.
        SSL_CTX_set_cipher_list(ctx, "ALL:COMPLEMENTOFALL:@SECLEVEL=0");
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    }
    ~ClientContext() { SSL_CTX_free(ctx); }
    SSL_CTX* ctx;
};

// One blocking TLS connection to the server.
class TlsClient {
public:
    TlsClient(SSL_CTX* ctx, int port, const char* suite = nullptr) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed connect leaves ssl_ null and connected_ false, which the destructor allows for.
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return;
        ssl_ = SSL_new(ctx);
        // This list governs TLS 1.2 and older, so a suite given here matters only under a context
        // pinned there.
        if (suite)
            SSL_set_cipher_list(ssl_, suite);
        SSL_set_fd(ssl_, fd_);
        connected_ = SSL_connect(ssl_) == 1;
    }
    ~TlsClient() {
        // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it.
        if (ssl_)
            SSL_free(ssl_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool connected() const { return connected_; }
    SSL* ssl() const { return ssl_; }

    // A whole GET /health answered with 200 on this connection.
    bool healthy() {
        const std::string request = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (SSL_write(ssl_, request.data(), int(request.size())) != int(request.size()))
            return false;
        char buffer[4096];
        // One read will do, since only the start of the status line is compared; rfind from
        // position 0 is a prefix test.
        const int n = SSL_read(ssl_, buffer, sizeof buffer);
        return n > 0 && std::string(buffer, size_t(n)).rfind("HTTP/1.1 200", 0) == 0;
    }

private:
    int fd_ = -1;
    SSL* ssl_ = nullptr;
    bool connected_ = false;
};

TEST(ServerTls, Tls12OffersOnlyForwardSecretAeadSuites) {
    TlsServer tls;
    ClientContext client(TLS1_2_VERSION, TLS1_2_VERSION);
    std::set<std::string> accepted;
    // The list belongs to the context and must not be freed here.
    STACK_OF(SSL_CIPHER)* suites = SSL_CTX_get_ciphers(client.ctx);
    ASSERT_GT(sk_SSL_CIPHER_num(suites), 40) << "the client should know the weak suites too";
    for (int i = 0; i < sk_SSL_CIPHER_num(suites); ++i) {
        const SSL_CIPHER* suite = sk_SSL_CIPHER_value(suites, i);
        const std::string name = SSL_CIPHER_get_name(suite);
        TlsClient c(client.ctx, tls.server->port(), name.c_str());
        if (!c.connected())
            continue;
        accepted.insert(name);
        SCOPED_TRACE(name);
        // DHE-RSA-AES128-GCM-SHA256 would fail here although it is forward secret;
        // ECDHE-RSA-AES128-SHA256 would pass here and fail the AEAD check, being CBC.
        EXPECT_EQ(SSL_CIPHER_get_kx_nid(suite), NID_kx_ecdhe);
        EXPECT_EQ(SSL_CIPHER_is_aead(suite), 1);
        EXPECT_TRUE(c.healthy());
    }
    // The server's certificate is RSA: its ECDSA twins are configured but cannot be chosen.
    EXPECT_EQ(accepted,
              (std::set<std::string>{"ECDHE-RSA-AES128-GCM-SHA256", "ECDHE-RSA-AES256-GCM-SHA384",
                                     "ECDHE-RSA-CHACHA20-POLY1305"}));
}

TEST(ServerTls, OnlyTls12And13AreSpoken) {
    TlsServer tls;
    struct Case {
        const char* name;
        int version;
        bool accepted;
    };
    const Case cases[] = {{"TLS 1.0", TLS1_VERSION, false},
                          {"TLS 1.1", TLS1_1_VERSION, false},
                          {"TLS 1.2", TLS1_2_VERSION, true},
                          {"TLS 1.3", TLS1_3_VERSION, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientContext client(c.version, c.version);
        TlsClient connection(client.ctx, tls.server->port());
        EXPECT_EQ(connection.connected(), c.accepted);
        if (connection.connected()) {
            EXPECT_EQ(SSL_version(connection.ssl()), c.version);
        }
    }
}

TEST(ServerTls, ClientRenegotiationIsRefused) {
    TlsServer tls;
    // Pinned to TLS 1.2 because TLS 1.3 has no renegotiation.
    ClientContext client(TLS1_2_VERSION, TLS1_2_VERSION);
    TlsClient c(client.ctx, tls.server->port());
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.healthy());
    // SSL_renegotiate only marks the connection; the handshake runs in SSL_do_handshake, so a
    // refusal shows there.
    ASSERT_EQ(SSL_renegotiate(c.ssl()), 1);
    EXPECT_NE(SSL_do_handshake(c.ssl()), 1);
    // The server itself goes on serving.
    TlsClient next(client.ctx, tls.server->port());
    ASSERT_TRUE(next.connected());
    EXPECT_TRUE(next.healthy());
}

}  // namespace
