#pragma once

#include <QByteArray>
#include <QString>

// Where the application server is and how to reach it, as the host configures it.
//
// Host and port: SetServerAddress (the host's --server option) wins; without it the
// environment variable CSOSN_SERVER ("HOST:PORT") is used; without both, 127.0.0.1:8211.
// Access token: SetServerToken, else CSOSN_SERVER_TOKEN, else none. TLS: SetServerTls, else
// CSOSN_SERVER_TLS=1 (with CSOSN_SERVER_CA naming the CA certificate file), else plain HTTP.

// Host of the application server.
QString WebURL();
// Port of the application server.
int WebPort();

void SetServerAddress(const QString& host, int port);
// Reads "HOST:PORT" (port 1..65535); false and nothing written when the text is not that.
bool ParseServerAddress(const QString& text, QString* host, int* port);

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
