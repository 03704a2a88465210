#pragma once

#include <QString>

// A self-signed certificate for 127.0.0.1 and its key, written as PEM files.
void writeCertificate(const QString& certFile, const QString& keyFile);
