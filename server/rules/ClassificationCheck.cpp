/*
 * Decides whether a CST and a classification may go together and whether a code is in force on a
 * day. The pairing test compares the two strings alone and returns its message for the caller to
 * act on; the validity test reads the code's row from the store and throws. Neither calls the
 * other, so a caller that needs both rules applies both.
 */
#include "ClassificationCheck.h"

#include "Exception.h"
#include "Store.h"

namespace ClassificationCheck {

namespace {

QString shown(const QString& iso) {
    return QDate::fromString(iso, Qt::ISODate).toString(QStringLiteral("dd/MM/yyyy"));
}

QString fromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

}  // namespace

std::optional<QString> pairingRefusal(const std::optional<QString>& cst,
                                      const std::optional<QString>& classification) {
    // An absent CST is replaced by "-", which no digit code starts with, so a classification on
    // its own goes on to a refusal. "200001" passes with "200" and not with "000".
    if (!classification || classification->startsWith(cst.value_or(QStringLiteral("-"))))
        return std::nullopt;
    if (!cst)
        return QStringLiteral(
                   "A classificação tributária %1 foi informada sem CST IBS/CBS: "
                   "informe o CST %2, os três primeiros dígitos da classificação "
                   "(a NF-e seria rejeitada: rejeição 1024).")
            .arg(*classification, classification->left(3));
    return QStringLiteral(
               "A classificação tributária %1 não é do CST IBS/CBS %2: os três "
               "primeiros dígitos da classificação devem ser o CST (a NF-e seria "
               "rejeitada: rejeição 1024).")
        .arg(*classification, *cst);
}

void requireValid(Store& store, const ReferenceTable::Table& table, const QString& code,
                  const QDate& day) {
    // Tables are told apart by address, so pass the object cstIbsCbs() returns, never a copy of
    // it.
    const bool cst = &table == &ReferenceTable::cstIbsCbs();
    const QString what = cst ? QStringLiteral("CST IBS/CBS %1").arg(code)
                             : QStringLiteral("Classificação tributária %1").arg(code);
    std::optional<std::pair<QString, QString>> validity;
    const std::string key = code.toStdString();
    store.select(QStringLiteral("SELECT DTINIVIG, DTFIMVIG FROM %1 WHERE %2 = ?")
                     .arg(table.name, table.code().name),
                 {key}, [&](const SqlRow& row) {
                     // A null end arrives here as an empty string, which the test below takes as
                     // still open.
                     validity.emplace(fromUtf8(row.value(0).value_or(std::string_view())),
                                      fromUtf8(row.value(1).value_or(std::string_view())));
                 });
    if (!validity)
        throw Exception(
            what + (cst ? QStringLiteral(" não cadastrado.") : QStringLiteral(" não cadastrada.")));
    const QString today = day.toString(Qt::ISODate);
    const auto& [from, to] = *validity;
    // Both ends count as valid: a code ending 2026-12-31 passes on that day and fails on
    // 2027-01-01.
    if (today < from || (!to.isEmpty() && today > to))
        throw Exception(QStringLiteral("%1 não está em vigência em %2 (vigência de %3%4).")
                            .arg(what, day.toString(QStringLiteral("dd/MM/yyyy")), shown(from),
                                 to.isEmpty() ? QString() : QStringLiteral(" a ") + shown(to)));
}

}  // namespace ClassificationCheck
