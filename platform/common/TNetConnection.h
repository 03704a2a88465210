#pragma once

#include "DataPacket.h"
#include "PacketCodec.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

// The connection to an application server's remote module (JSON-RPC 2.0 over HTTP, see
// docs/protocol.md). Calls are late-bound by method name and blocking: the caller waits for
// the answer, no event loop runs meanwhile, and connect and read timeouts bound the wait.
//
// Connect() runs OnBeforeConnect (where the owner sets host and port) and asks the server's
// /health. A server that cannot be reached is not raised: the failure goes to
// ReportConnectionError and Connected() stays false. Calls made while not connected, and calls
// that fail on the way (server down, timeout, refused token), raise Exception with a message
// for the user.
class TNetConnection {
public:
    // A call argument: a string by value, a string by reference (updated from the answer's
    // "byref"), a data packet or a change delta.
    using Arg = std::variant<QString, QString*, DataPacket, DeltaPacket>;
    using Event = std::function<void(TNetConnection& sender)>;

    TNetConnection();
    ~TNetConnection();
    TNetConnection(const TNetConnection&) = delete;
    TNetConnection& operator=(const TNetConnection&) = delete;

    const QString& Host() const { return host_; }
    void SetHost(const QString& host) { host_ = host; }
    int Port() const { return port_; }
    void SetPort(int port) { port_ = port; }
    // The remote module, e.g. "FIS41730.rdmCSOSN"; calls go to POST /<ServerName>.
    const QString& ServerName() const { return serverName_; }
    void SetServerName(const QString& name) { serverName_ = name; }

    // Access token sent as "Authorization: Bearer ..."; defaults to ServerToken().
    QByteArray Token;
    // HTTPS, verifying the server's certificate against CaFile (empty: the system's store).
    // Default from ServerUsesTls() / ServerCaFile().
    bool UseTls = false;
    QString CaFile;
    int ConnectTimeoutMs = 5000;
    int ReadTimeoutMs = 60000;

    Event OnBeforeConnect;

    void Connect();
    void Disconnect();
    bool Connected() const { return connected_; }

    // The remote module's object; raises when the connection is not open.
    TNetConnection& AppServer();
    // Calls a method of the remote module with positional arguments. Returns the server's
    // result envelope (ok, data, message); by-reference strings hold the values the server
    // answered. Raises Exception when the call does not reach the server or gets no answer.
    PacketCodec::ServerResult Call(const QString& method, std::vector<Arg> args);

    // Where connection failures go. Default: an error box of the dialog service.
    static std::function<void(const QString& message)> ReportConnectionError;

private:
    QString address() const;
    void openClient();

    struct Client;
    std::unique_ptr<Client> client_;
    QString host_;
    int port_ = 0;
    QString serverName_;
    bool connected_ = false;
    long long nextId_ = 1;
};
