#pragma once

#include "DataPacket.h"
#include "PacketCodec.h"

#include <QString>
#include <QStringList>

// The application server's remote data module for CSOSN assignments. Both sides hold to
// RdmCSOSN::Module: the screen calls it through its server connection, the server answers it
// from its store; a change of a method's parameters therefore fails to build on both sides.
namespace RdmCSOSN {

inline const QString kServerName = QStringLiteral("FIS41730.rdmCSOSN");

// A remote method: its name and what each positional parameter is, in call order (the labels
// name the parameters in messages; their count is the method's arity).
struct Method {
    QString name;
    QStringList parameters;

    qsizetype arity() const { return parameters.size(); }
};

inline const Method kGetCSOSN = {
    QStringLiteral("GetCSOSN"),
    {QStringLiteral("empresa"), QStringLiteral("inscrição estadual"),
     QStringLiteral("entrada/saída"), QStringLiteral("tipo de operação")}};
inline const Method kSetCSOSN = {
    QStringLiteral("SetCSOSN"),
    {QStringLiteral("alterações"), QStringLiteral("grupo fiscal"), QStringLiteral("produto")}};

// The recorded changes of one assignment (by its number), or of the assignments of a header
// filter when called with the four values of GetCSOSN.
inline const Method kGetHistCSOSN = {QStringLiteral("GetHistCSOSN"),
                                     {QStringLiteral("número da CSOSN")}};
// Login answers {"ok", "token", "expires", "user", "role"} instead of a packet; Logout ends the
// session of the call's bearer token.
inline const Method kLogin = {QStringLiteral("Login"),
                              {QStringLiteral("usuário"), QStringLiteral("senha")}};
inline const Method kLogout = {QStringLiteral("Logout"), {}};
// Which assignment applies to each item of a packet (ResolveFields).
inline const Method kResolveCSOSN = {QStringLiteral("ResolveCSOSN"), {QStringLiteral("itens")}};
// The coverage report of a header filter on a date (CoverageFields).
inline const Method kGetCoberturaCSOSN = {
    QStringLiteral("GetCoberturaCSOSN"),
    {QStringLiteral("empresa"), QStringLiteral("inscrição estadual"),
     QStringLiteral("entrada/saída"), QStringLiteral("tipo de operação"), QStringLiteral("data")}};
// Reads a CSV file of assignments (the screen's own export, or the same file edited in a
// spreadsheet) into the header filter given, as a dry run (apply "N") or stored (apply "S").
inline const Method kImportCSOSN = {
    QStringLiteral("ImportCSOSN"),
    {QStringLiteral("texto do arquivo"), QStringLiteral("empresa"),
     QStringLiteral("inscrição estadual"), QStringLiteral("entrada/saída"),
     QStringLiteral("tipo de operação"), QStringLiteral("gravar")}};

// Every registration of the company.
inline const QString kAllRegistrations = QStringLiteral("T");

// The answer rows of SetCSOSN.
inline const QString kErrorField = QStringLiteral("CDERRO");
inline const QString kDuplicateInsert = QStringLiteral("CSOSN_cad");
inline const QString kDuplicateAlteration = QStringLiteral("CSOSN_cadA");

// The apply parameter of ImportCSOSN.
inline const QString kDryRun = QStringLiteral("N");
inline const QString kStore = QStringLiteral("S");

// By-reference values of SetCSOSN.
inline const QString kNoCode = QStringLiteral("");
inline const QString kRemovedCode = QStringLiteral(" ");

// The module's methods. Each answers the server's result envelope: ok with a packet, or a
// failure with the server's message.
class Module {
public:
    virtual ~Module() = default;

    // The assignments of one company, registration (kAllRegistrations: every one), direction
    // ("E" or "S") and operation type, as a packet with the fields of CsosnFields.
    virtual PacketCodec::ServerResult GetCSOSN(const QString& company, const QString& registration,
                                               const QString& direction,
                                               const QString& operationType) = 0;

    // Applies a delta of assignments; answers a packet of error rows (field kErrorField).
    // fiscalGroup and product say what to store for an inserted or modified row: kNoCode when
    // the record had and still has none, kRemovedCode when the user removed it, else the code;
    // they hold the server's values after the call. After a deletion both are kNoCode.
    virtual PacketCodec::ServerResult SetCSOSN(const DeltaPacket& delta, QString& fiscalGroup,
                                               QString& product) = 0;

    // The history of the assignment numbered number, oldest first: when (UTC), who, operation
    // (I insert, A modify, E delete), the key and the values before and after (DSANTIGO,
    // DSNOVO).
    virtual PacketCodec::ServerResult GetHistCSOSN(const QString& number) = 0;

    // For each item of items (the fields of ResolveFields::itemFields), the assignment that
    // applies on the item's date and every other candidate with why it lost, or a row saying
    // that no rule applies or why the item is invalid: a packet of ResolveFields::answerFields,
    // ordered by item, then the rule that applies, then the others from the most specific level.
    virtual PacketCodec::ServerResult ResolveCSOSN(const DataPacket& items) = 0;

    // What the assignments of a header filter leave uncovered or at risk on date (YYYY-MM-DD):
    // a packet with the fields of CoverageFields, one row per finding. An unknown company,
    // registration or operation type, or a date that is no date, is a failure with its reason.
    virtual PacketCodec::ServerResult GetCoberturaCSOSN(const QString& company,
                                                        const QString& registration,
                                                        const QString& direction,
                                                        const QString& operationType,
                                                        const QString& date) = 0;
    // Imports text, a CSV file of assignments, into the filter company, registration
    // (kAllRegistrations: each row names its own), direction and operation type. Rows are
    // matched to the stored assignments by their key (registration, product tree code, group,
    // interstate flag, validity window); nothing is ever deleted. Answers a report packet (one
    // row per data line of the file, ImportReport.h); with apply "S" and no line in error,
    // everything is stored in one transaction with its history rows. With apply "S" and any
    // line in error nothing is stored and the answer is a failure naming the first bad line and
    // the count of errors; a file that cannot be read at all is a failure with the reason.
    virtual PacketCodec::ServerResult ImportCSOSN(const QString& text, const QString& company,
                                                  const QString& registration,
                                                  const QString& direction,
                                                  const QString& operationType,
                                                  const QString& apply) = 0;
};

}  // namespace RdmCSOSN
