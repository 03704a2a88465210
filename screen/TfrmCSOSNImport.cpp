// "Importar...": a CSV file of assignments (the screen's own export, or the same file edited in
// a spreadsheet) imported into the header's filter. The server checks every line and answers a
// dry run first; only a run without errors may be applied, all of it in one change with its
// history rows, or nothing.
#include "TfrmCSOSN.h"

#include "CommonLibrary.h"
#include "DataPacket.h"
#include "HostSession.h"
#include "RdmCSOSNClient.h"
#include "ScreenComponents.h"
#include "TfrmImportacao.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <memory>

namespace {

// The file's whole text; raises with the reason when it cannot be read or is not UTF-8.
QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Não foi possível ler o arquivo %1: %2")
                            .arg(QFileInfo(path).fileName(), file.errorString()));
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        throw Exception(QStringLiteral("O arquivo %1 não está em UTF-8: salve-o da planilha como "
                                       "\"CSV UTF-8\" e importe-o de novo.")
                            .arg(QFileInfo(path).fileName()));
    return text;
}

}  // namespace

void TfrmCSOSN::mnuImportarClick(QObject*) {
    // The import places its rows in the filter the header shows, which a load has checked.
    if (cdsCSOSN->State() != TDataSetState::dsBrowse || HostSession::instance().readOnly())
        return;
    if (frmImportacao) {
        frmImportacao->raise();
        frmImportacao->activateWindow();
        return;
    }
    frmImportacao = new TfrmImportacao(this);
    TfrmImportacao* window = frmImportacao;
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &QObject::destroyed, this, [this] { frmImportacao = nullptr; });

    // The filter as the header holds it when the window opens, and the text of the file whose
    // dry run is shown: what is applied is what was checked, even if the file changes meanwhile.
    struct Import {
        QString company, registration, direction, operationType;
        QString text;
    };
    auto import = std::make_shared<Import>();
    import->company = edtCdEmpresa->Text();
    import->registration =
        EmptyString(edtInscEsta->Text()) ? RdmCSOSN::kAllRegistrations : edtInscEsta->Text();
    import->direction = direction();
    import->operationType = edtCdTipoOper->Text();
    window->setWindowTitle(
        QStringLiteral("Importar CSOSN — empresa %1, %2, tipo de operação %3%4")
            .arg(import->company,
                 import->direction == u"E" ? QStringLiteral("entrada") : QStringLiteral("saída"),
                 import->operationType,
                 import->registration == RdmCSOSN::kAllRegistrations
                     ? QString()
                     : QStringLiteral(", inscrição %1").arg(import->registration)));

    auto run = [this, import](bool apply) {
        return CheckResultServ(
            RdmCSOSNClient(*netCSOSN).ImportCSOSN(
                import->text, import->company, import->registration, import->direction,
                import->operationType, apply ? RdmCSOSN::kStore : RdmCSOSN::kDryRun),
            true, 0);
    };
    window->OnArquivo = [window, import, run](const QString& path) {
        import->text.clear();
        import->text = readText(path);
        window->ShowReport(run(false), false);
    };
    window->OnAplicar = [this, window, import, run] {
        if (import->text.isEmpty())
            return;
        window->ShowReport(run(true), true);
        import->text.clear();
        refreshCsosnCache(false);
        sbtVerificarClick(sbtVerificar);
    };
    window->show();
}
