/*
 * Answers each remote call by passing it to a collaborator over one shared store and putting the
 * answer in a ServerResult. The reading calls set ok to true themselves, so their failures leave
 * as exceptions; saving and importing return the ok that the writer or the import decided. The
 * short forms of those two take the name for the history from a default Principal and go through
 * the As forms, which hold the checks and the copying back. The eachHistCSOSN forms build no
 * result and pass rows straight to the caller's handler.
 */
#include "CsosnModule.h"

#include "AuditTrail.h"
#include "CoverageReport.h"
#include "Exception.h"
#include "Principal.h"

PacketCodec::ServerResult CsosnModule::GetCSOSN(const QString& company, const QString& registration,
                                                const QString& direction,
                                                const QString& operationType) {
    PacketCodec::ServerResult result;
    result.ok = true;
    // An exception from the reader, such as its packet size limit, leaves before the return, so ok
    // true never comes with half an answer.
    result.data = reader_.read(company, registration, direction, operationType);
    return result;
}

PacketCodec::ServerResult CsosnModule::SetCSOSN(const DeltaPacket& delta, QString& fiscalGroup,
                                                QString& product) {
    return SetCSOSNAs(Principal{}.auditName(), delta, fiscalGroup, product);
}

PacketCodec::ServerResult CsosnModule::SetCSOSNAs(const QString& who, const DeltaPacket& delta,
                                                  QString& fiscalGroup, QString& product,
                                                  const QString& requestKey) {
    PacketCodec::ServerResult result = writer_.apply(delta, fiscalGroup, product, who, requestKey);
    // The by-reference strings go back to the caller as the writer answered them.
    if (result.byref.size() == 2) {
        // The places are fixed: group first, product second. With any other count both strings
        // stay as this method's caller has them. The copy does not look at ok, so it also happens
        // for a refused save.
        fiscalGroup = result.byref[0];
        product = result.byref[1];
    }
    return result;
}

PacketCodec::ServerResult CsosnModule::ImportCSOSN(const QString& text, const QString& company,
                                                   const QString& registration,
                                                   const QString& direction,
                                                   const QString& operationType,
                                                   const QString& apply) {
    // The import decodes bytes, so text that is already decoded is turned back into UTF-8 for it.
    return ImportCSOSNAs(Principal{}.auditName(), text.toUtf8(), company, registration, direction,
                         operationType, apply);
}

PacketCodec::ServerResult CsosnModule::ImportCSOSNAs(
    const QString& who, const QByteArray& text, const QString& company, const QString& registration,
    const QString& direction, const QString& operationType, const QString& apply) {
    // Checked before anything runs, so an unknown value can never be taken for a dry run or a
    // store. The message quotes at most 10 characters of it.
    if (apply != RdmCSOSN::kDryRun && apply != RdmCSOSN::kStore)
        throw Exception(QStringLiteral("Valor \"%1\" inválido para gravar: use %2 (simular) ou %3 "
                                       "(gravar).")
                            .arg(apply.left(10), RdmCSOSN::kDryRun, RdmCSOSN::kStore));
    CsosnImport import(store_, writer_);
    // The filter is filled by position and its four members are all strings, so a swapped pair
    // would still compile.
    return import.run(text, {company, registration, direction, operationType},
                      apply == RdmCSOSN::kStore, who);
}

namespace {

// The assignment number of GetHistCSOSN; raises the clerk's message for anything else.
qint64 assignmentNumber(const QString& number) {
    // 18 digits at most: 999999999999999999 fits a qint64, while 19 digits may not. Empty text is
    // refused here, since the loop below would let it pass.
    bool numeric = !number.isEmpty() && number.size() <= 18;
    // Only ASCII digits count, so a sign, a space or another script's digit is refused; "007"
    // passes and becomes 7.
    for (QChar c : number) numeric = numeric && c >= u'0' && c <= u'9';
    if (!numeric)
        throw Exception(QStringLiteral("Número da CSOSN \"%1\" inválido.").arg(number.left(20)));
    return number.toLongLong();
}

}  // namespace

PacketCodec::ServerResult CsosnModule::GetHistCSOSN(const QString& number) {
    const qint64 assignment = assignmentNumber(number);
    PacketCodec::ServerResult result;
    result.ok = true;
    result.data = AuditTrail::ofAssignment(store_, assignment);
    return result;
}

void CsosnModule::eachHistCSOSN(const QString& number, const SqlRowHandler& onRow) {
    // The number is checked while the arguments are evaluated, so a bad one raises before onRow
    // gets its first row.
    AuditTrail::eachOfAssignment(store_, assignmentNumber(number), onRow);
}

void CsosnModule::eachHistCSOSN(const QString& company, const QString& registration,
                                const QString& direction, const QString& operationType,
                                const SqlRowHandler& onRow) {
    AuditTrail::eachOfFilter(store_, company, registration, direction, operationType, onRow);
}

PacketCodec::ServerResult CsosnModule::GetHistCSOSN(const QString& company,
                                                    const QString& registration,
                                                    const QString& direction,
                                                    const QString& operationType) {
    PacketCodec::ServerResult result;
    result.ok = true;
    result.data = AuditTrail::ofFilter(store_, company, registration, direction, operationType);
    return result;
}

PacketCodec::ServerResult CsosnModule::ResolveCSOSN(const DataPacket& items) {
    PacketCodec::ServerResult result;
    result.ok = true;
    // An invalid item gets a row of its own in the answer and ok stays true; a missing field or
    // too many items raises for the whole call.
    result.data = resolver_.resolve(items);
    return result;
}

PacketCodec::ServerResult CsosnModule::GetCoberturaCSOSN(const QString& company,
                                                         const QString& registration,
                                                         const QString& direction,
                                                         const QString& operationType,
                                                         const QString& date) {
    PacketCodec::ServerResult result;
    result.ok = true;
    // The report object lives only for this statement; its packet is held by the result.
    result.data =
        CoverageReport(store_).read(company, registration, direction, operationType, date);
    return result;
}
