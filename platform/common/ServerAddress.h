#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Where the application server is and how to reach it, as the host configures it.
//
// Servers: SetServerAddresses (the host's --server option) wins; without it the environment
// variable CSOSN_SERVER ("HOST:PORT", or a list "HOST:PORT,HOST:PORT" of servers that share one
// database) is used; without both, 127.0.0.1:8211. WebURL and WebPort name the first server;
// the connection moves on to the others when it cannot reach it.
// Access token: SetServerToken, else CSOSN_SERVER_TOKEN, else none. TLS: SetServerTls, else
// CSOSN_SERVER_TLS=1 (with CSOSN_SERVER_CA naming the CA certificate file), else plain HTTP.

// Host of the application server.
QString WebURL();
// Port of the application server.
int WebPort();

// One server: the same as SetServerAddresses with that one.
void SetServerAddress(const QString& host, int port);
// Reads "HOST:PORT" (port 1..65535); false and nothing written when the text is not that.
bool ParseServerAddress(const QString& text, QString* host, int* port);

// The servers, "HOST:PORT" each, in order of preference; never empty.
QStringList ServerAddresses();
void SetServerAddresses(const QStringList& addresses);  // empty: back to the environment
// Reads "HOST:PORT,HOST:PORT,..." (repeats dropped); false and nothing written when one entry
// is not HOST:PORT.
bool ParseServerAddressList(const QString& text, QStringList* addresses);

QByteArray ServerToken();
void SetServerToken(const QByteArray& token);

bool ServerUsesTls();
QString ServerCaFile();  // empty: the system's certificate store
void SetServerTls(bool on, const QString& caFile = {});

// The largest answer body a call takes, in bytes: SetServerAnswerLimit, else
// CSOSN_MAX_ANSWER_MB (mebibytes), else 256 MiB.
long long ServerAnswerLimit();
void SetServerAnswerLimit(long long bytes);

// Forgets what was set, so that the environment and the defaults apply again.
void ResetServerAddress();
