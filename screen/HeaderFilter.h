#pragma once

#include <QString>
#include <QStringList>

// The header's filter as the screen held it when a window of its own opened: the codes the
// server is called with and the names the clerk reads beside them.
struct HeaderFilter {
    QString company, companyName;
    QString registration;  // empty: every registration of the company
    QString direction;     // "E" or "S"
    QString directionText;
    QString operationType, operationName;

    QString companyText() const;       // "01 - Comercial Alfa Ltda"
    QString operationText() const;     // "01 - Compra para comercialização"
    QString registrationText() const;  // the registration, or "Todas"

    // "Empresa: 01 - Comercial Alfa Ltda", ... one line per value, for a window's heading and an
    // export's first lines.
    QStringList lines() const;
};
