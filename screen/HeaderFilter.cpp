/*
 * Builds the display texts of a filter; lines() reuses the three single-value methods and takes
 * the direction's text as stored.
 */
#include "HeaderFilter.h"

namespace {

QString codeAndName(const QString& code, const QString& name) {
    // Without a name the separator is dropped too: "01" stays "01", not "01 - ".
    return name.isEmpty() ? code : code + QStringLiteral(" - ") + name;
}

}  // namespace

QString HeaderFilter::companyText() const {
    return codeAndName(company, companyName);
}

QString HeaderFilter::operationText() const {
    return codeAndName(operationType, operationName);
}

QString HeaderFilter::registrationText() const {
    return registration.isEmpty() ? QStringLiteral("Todas") : registration;
}

QStringList HeaderFilter::lines() const {
    return {QStringLiteral("Empresa: ") + companyText(),
            QStringLiteral("Inscrição Estadual: ") + registrationText(),
            QStringLiteral("Entrada/Saída: ") + directionText,
            QStringLiteral("Tipo de Operação: ") + operationText()};
}
