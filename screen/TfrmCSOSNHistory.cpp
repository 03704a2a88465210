// The history of the current assignment: who changed it, when and how, as the server recorded
// it, in the history dialog.
#include "TfrmCSOSN.h"

#include "CommonLibrary.h"
#include "CsosnDefinition.h"
#include "DialogService.h"
#include "RdmCSOSNClient.h"
#include "ScreenComponents.h"
#include "ValidityDate.h"

#include <QDateTime>

namespace {

// The history's columns as the dialog shows them; the rest stays hidden.
struct Column {
    const char* field;
    const char* label;
};
constexpr Column kColumns[] = {
    {"DTALTERACAO", "Data e hora"},  {"NMUSUARIO", "Usuário"},        {"IDOPERACAO", "Operação"},
    {"CDINSCESTA", "Inscrição"},     {"DTINIVIG", "Início Vigência"}, {"DTFIMVIG", "Fim Vigência"},
    {"DSANTIGO", "Valores antigos"}, {"DSNOVO", "Valores novos"},
};

// A history value as the server keeps it, "CDEMPRESA=01; CDINSCESTA=IE01; ...", with each field
// under the record set's title for it ("Insc. Estadual: IE01"); a field the record set gives no
// title keeps its name, and a part that is not "name=value" stays as it is.
QString readableValues(const QString& stored) {
    QStringList parts;
    for (const QString& part : stored.split(QStringLiteral("; "), Qt::SkipEmptyParts)) {
        const qsizetype equals = part.indexOf(u'=');
        if (equals <= 0) {
            parts << part;
            continue;
        }
        const QString name = part.left(equals);
        QString title = name;
        for (const CsosnDefinition::FieldDef& f : CsosnDefinition::csosnFields())
            if (f.name == name && !f.label.isEmpty())
                title = f.label;
        parts << title + QStringLiteral(": ") + part.mid(equals + 1);
    }
    return parts.join(QStringLiteral("; "));
}

}  // namespace

void TfrmCSOSN::mnuHistoricoClick(QObject* /*sender*/) {
    if (cdsCSOSN->State() != TDataSetState::dsBrowse || cdsCSOSN->IsEmpty())
        return;
    const QString number = cdsCSOSN->FieldByName(QStringLiteral("NRINCIDCSOSN")).AsString();
    const QString code = cdsCSOSN->FieldByName(QStringLiteral("CDFISCOPERSN")).AsString();
    DataPacket packet = CheckResultServ(RdmCSOSNClient(*netCSOSN).GetHistCSOSN(number), true, 0);

    TClientDataSet history(QStringLiteral("cdsHistorico"));
    history.SetData(std::move(packet));
    for (int i = 0; i < history.FieldCount(); ++i) history.Fields(i).SetVisible(false);
    for (const Column& c : kColumns) {
        TField& field = history.FieldByName(QString::fromLatin1(c.field));
        field.SetVisible(true);
        field.SetDisplayLabel(QString::fromUtf8(c.label));
    }
    // The server keeps UTC; the clerk reads local time.
    history.FieldByName(QStringLiteral("DTALTERACAO")).OnGetText = [](TField& field, QString& text,
                                                                      bool) {
        const QDateTime when = QDateTime::fromString(field.AsString(), Qt::ISODateWithMs);
        text = when.isValid() ? when.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                              : field.AsString();
    };
    history.FieldByName(QStringLiteral("IDOPERACAO")).OnGetText = [](TField& field, QString& text,
                                                                     bool) {
        const QString op = field.AsString();
        text = op == u"I"   ? QStringLiteral("Inclusão")
               : op == u"A" ? QStringLiteral("Alteração")
               : op == u"E" ? QStringLiteral("Exclusão")
                            : op;
    };
    for (const char* date : {"DTINIVIG", "DTFIMVIG"})
        history.FieldByName(QString::fromLatin1(date)).OnGetText = [](TField& field, QString& text,
                                                                      bool) {
            text = ValidityDate::isoToDisplay(field.AsString());
        };
    for (const char* values : {"DSANTIGO", "DSNOVO"})
        history.FieldByName(QString::fromLatin1(values)).OnGetText =
            [](TField& field, QString& text, bool) { text = readableValues(field.AsString()); };
    Dialogs().showHistory(QStringLiteral("Histórico da CSOSN nº %1 (código %2)").arg(number, code),
                          history);
}
