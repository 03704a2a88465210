#pragma once

#include "ArrivingRows.h"
#include "DataPacket.h"
#include "Exception.h"
#include "PacketCodec.h"
#include "ServerTransport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

// The connection to an application server's remote module (JSON-RPC 2.0 over HTTP, see
// docs/protocol.md). Calls are late-bound by method name and blocking in shape: Call returns
// when the answer is in. The HTTP exchange runs on a worker thread while the UI thread waits in
// a local event loop that excludes user input (see RunBlocking): windows repaint, the activity
// indicator moves, input made meanwhile is dropped. One deadline, ReadTimeoutMs from the start,
// bounds a whole exchange (connect, send, the full answer); an answer larger than
// MaxAnswerBytes is refused while it streams.
//
// Each call goes through three steps kept apart: the request is built (requestBody, through
// JsonRpcRequest), sent and its answer received (exchange, through ServerTransport), and the
// answer judged (judge: HTTP status, JSON-RPC version and id, the result envelope). The concerns
// live in their own files: the HTTP exchange in ServerTransport, the calls in TNetConnection.cpp,
// the choice of server and the move to another in TNetConnectionServers.cpp, the session in
// TNetConnectionSession.cpp.
//
// A server with users asks for a login (HTTP 401 with "login": true): the connection then shows
// the login dialog of the dialog service, logs in with Login and keeps the session in
// HostSession, whose token every call of the host carries from then on (else Token, the service
// token). A call that meets an expired session asks again and, after a successful login, is
// sent again: the server refused it before doing anything.
//
// Connect() runs OnBeforeConnect (where the owner sets host and port) and asks the server's
// /health. A server that cannot be reached is not raised: the failure goes to
// ReportConnectionError and Connected() stays false. Calls made while not connected, and calls
// that fail on the way (server down, timeout, refused token), raise Exception with a message
// for the user.
// A call that failed on the way: no connection, or no complete and valid answer. The server may
// or may not have carried it out; what the caller had in hand stays worth keeping.
class ServerCallFailed : public Exception {
public:
    using Exception::Exception;
};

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
    // Servers that share one database, "HOST:PORT" each, in order; default ServerAddresses().
    // When Host:Port is one of them, Connect takes the first that answers /health starting
    // there, and a call that fails on the way moves the connection on to the next that answers.
    QStringList Servers;
    int ConnectTimeoutMs = 5000;
    int ReadTimeoutMs = 60000;
    // The largest answer body taken; default ServerAnswerLimit().
    long long MaxAnswerBytes;

    // Called on the worker thread with each piece of an answer's body as it arrives, before the
    // whole answer is judged; returning false ends the call (it then raises). Not called for
    // the connection check.
    std::function<bool(std::string_view piece)> OnAnswerPiece;
    // Where the rows of a call's answer are published while it arrives (a view shows them
    // during the call); none when empty. The answer of a call is decoded as it arrives in any
    // case (PacketCodec::AnswerDecoder), never held whole; a failed call leaves no rows here.
    std::shared_ptr<ArrivingRows> AnswerRows;

    Event OnBeforeConnect;

    void Connect();
    void Disconnect();
    bool Connected() const { return connected_; }

    // The remote module's object; raises when the connection is not open.
    TNetConnection& AppServer();
    // Calls a method of the remote module with positional arguments. Returns the server's
    // result envelope (ok, data, message); by-reference strings hold the values the server
    // answered. Raises ServerCallFailed when the call does not reach the server or gets no
    // valid answer.
    // A call that fails on the way moves the connection to another server (see Servers);
    // OnAnotherServer repeats it there at once, which only a call that changes nothing may do.
    // WithRequestKey sends a write with a new request key (Idempotency-Key) and, when its
    // answer is lost, repeats it once with the same key, on the next server that is ready or on
    // this one: the server applies it once and answers the repeat with the first outcome.
    enum class Retry { Never, OnAnotherServer, WithRequestKey };
    PacketCodec::ServerResult Call(const QString& method, std::vector<Arg> args,
                                   Retry retry = Retry::Never);

    // Asks the server's /health and, when it asks for a login and the host has no session yet,
    // for a login (before any screen opens). False when the server cannot be used: not reached,
    // or the login cancelled. Reports nothing itself.
    bool EnsureSession(QString* failure = nullptr);
    // The login dialog until the server accepts a user or the user cancels; reason is shown
    // above the boxes. True once HostSession holds the new session.
    bool LogIn(const QString& reason);
    // Ends the host's session at a server (Logout: the one that opened it, else the next of
    // Servers that answers), then here.
    void LogOut();

    // Where connection failures go. Default: an error box of the dialog service.
    static std::function<void(const QString& message)> ReportConnectionError;
    // Told the "HOST:PORT" a connection works with and the version that server's /health
    // names (empty when it names none), when it connects and when it moves to another server
    // after a failure (the host shows them in its status bar and its "Sobre").
    static std::function<void(const QString& address, const QString& version)> OnServerInUse;

private:
    using Answer = ServerTransport::Answer;
    QString address() const;
    void openClient();
    std::string requestBody(const QString& method, const std::vector<Arg>& args,
                            long long id) const;
    // bearer: the token sent as "Authorization: Bearer" (none when empty).
    Answer exchange(const char* verb, const std::string& path, std::string body,
                    bool streamToCaller, int deadlineMs, const QByteArray& bearer,
                    std::string requestKey = {});
    // The session's token, else the service token.
    QByteArray bearer() const;
    // A 401 whose body says the server takes a login (and where: loginPath_).
    bool asksLogin(const Answer& answer);
    PacketCodec::ServerResult judge(const QString& method, long long id, Answer& answer);
    QStringList candidates() const;  // this server first, then the others of Servers
    void useAddress(const QString& address);
    QString healthFailure();  // empty when the server answers /health
    // The first server of order that answers /health, the connection set to it; the others
    // tried go to refused with the reason. Empty when none answers.
    QString firstServing(
        const QStringList& order,
        const std::function<void(const QString& candidate, const QString& why)>& refused);
    bool moveToAnotherServer();

    ServerTransport transport_;
    QString host_;
    int port_ = 0;
    QString serverName_;
    QString serverVersion_;  // as the server's /health named it
    bool connected_ = false;
    QString loginPath_ = QStringLiteral("/");
    long long nextId_ = 1;
    // What the call being judged sent: its body's size, and its records (the rows of a packet
    // or delta, else the lines of its longest text), for a refusal of its size.
    struct Sent {
        size_t bytes = 0;
        qsizetype records = 0;
        bool lines = false;
    } sent_;
    static Sent recordsOf(const std::vector<Arg>& args);
    // The largest body the server takes, as its /health says (0: not said).
    size_t serverBodyLimit_ = 0;
    // The clerk's message for a call of sent_ over limit bytes: the limit and how many of its
    // records fit in one call.
    QString tooLarge(size_t limit) const;
};

// The limit a server's answer names ("maxBodyBytes" of /health and of a 413), 0 when none.
size_t bodyLimitOf(const std::string& body);
