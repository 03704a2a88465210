// The history of the current assignment: when, who and how it changed, and each change's fields
// before and after under the form's labels, as the server recorded it, in the history dialog.
// The dialog lists the first changes while the rest of a long history arrives.
#include "TfrmCSOSN.h"

#include "CommonLibrary.h"
#include "CommonRoutines.h"
#include "CsosnDefinition.h"
#include "DialogService.h"
#include "EditMask.h"
#include "HistoryChanges.h"
#include "RdmCSOSNClient.h"
#include "ScreenComponents.h"
#include "TADOIBQuery.h"
#include "TNetConnection.h"
#include "ValidityDate.h"

#include <QDateTime>
#include <QHash>
#include <memory>

namespace {

namespace Field = CsosnDefinition::Field;

// Tree codes of products by their internal codes, read from the product table once each (a
// commission product too: a change may have named one), shown with the product mask.
class ProductCodes {
public:
    ProductCodes() : query_(QStringLiteral("qryHistProduto")), mask_(DBPict(0)) {
        query_.SetSQL({QStringLiteral("SELECT CDARVPROD FROM PRODUTO"),
                       QStringLiteral("WHERE CDPRODUTO = :P_CDPRODUTO")});
    }

    QString operator()(const QString& product) {
        const auto known = codes_.constFind(product);
        if (known != codes_.constEnd())
            return *known;
        QString code;
        try {
            query_.Close();
            query_.ParamByName(QStringLiteral("P_CDPRODUTO")).SetAsString(product);
            query_.Open();
            if (!query_.IsEmpty())
                code = FormatMaskDisplay(mask_, query_.FieldByName(Field::CDARVPROD).AsString());
            query_.Close();
        } catch (const std::exception&) {
            code.clear();  // shown by its internal code, marked as such
        }
        codes_.insert(product, code);
        return code;
    }

private:
    TADOIBQuery query_;
    QString mask_;
    QHash<QString, QString> codes_;
};

// The list's columns: when, who, what, which assignment (as its key was after the change,
// before it for a deletion) and the fields it changed.
THistoryLayout historyLayout() {
    auto products = std::make_shared<ProductCodes>();
    auto productCode = [products](const QString& product) { return (*products)(product); };
    THistoryLayout layout;
    layout.titles = {QStringLiteral("Data e hora"),  QStringLiteral("Usuário"),
                     QStringLiteral("Operação"),     QStringLiteral("Inscrição Estadual"),
                     QStringLiteral("Produto"),      QStringLiteral("Início Vigência"),
                     QStringLiteral("Fim Vigência"), QStringLiteral("Campos alterados")};
    auto fieldsOf = [productCode](const THistoryRow& row) {
        return HistoryChanges::fields(row.text(QLatin1String("DSANTIGO")),
                                      row.text(QLatin1String("DSNOVO")), productCode);
    };
    layout.fields = fieldsOf;
    layout.texts = [productCode, fieldsOf](const THistoryRow& row) {
        // The server keeps UTC; the clerk reads local time.
        const QString stored = row.text(QLatin1String("DTALTERACAO"));
        const QDateTime when = QDateTime::fromString(stored, Qt::ISODateWithMs);
        return QStringList{
            when.isValid() ? when.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                           : stored,
            row.text(QLatin1String("NMUSUARIO")),
            HistoryChanges::operationText(row.text(QLatin1String("IDOPERACAO"))),
            row.text(Field::CDINSCESTA),
            HistoryChanges::productText(row.text(Field::CDPRODUTO), productCode),
            ValidityDate::isoToDisplay(row.text(Field::DTINIVIG)),
            ValidityDate::isoToDisplay(row.text(Field::DTFIMVIG)),
            HistoryChanges::changedLabels(fieldsOf(row)),
        };
    };
    return layout;
}

}  // namespace

void TfrmCSOSN::mnuHistoricoClick(QObject* /*sender*/) {
    if (cdsCSOSN->State() != TDataSetState::dsBrowse || cdsCSOSN->IsEmpty())
        return;
    const QString number = cdsCSOSN->FieldByName(Field::NRINCIDCSOSN).AsString();
    const QString code = cdsCSOSN->FieldByName(Field::CDFISCOPERSN).AsString();
    Dialogs().showHistory(
        QStringLiteral("Histórico da CSOSN nº %1 (código %2)").arg(number, code), historyLayout(),
        [this, &number](const std::shared_ptr<ArrivingRows>& rows) {
            struct ShowWhileArriving {
                TNetConnection& net;
                ~ShowWhileArriving() { net.AnswerRows.reset(); }
            } shown{*netCSOSN};
            netCSOSN->AnswerRows = rows;
            return CheckResultServ(RdmCSOSNClient(*netCSOSN).GetHistCSOSN(number), true, 0);
        });
}
