// The menu items of the work on many records at once, and when they are available.
#include "TfrmCSOSN.h"

#include "HostSession.h"
#include "ScreenComponents.h"
#include "TPopupMenu.h"

#include <QMenu>

void TfrmCSOSN::buildBulkWork() {
    mnuAlterarSelecionados =
        mnuManutencao->Add(new TMenuItem(mnuManutencao, QStringLiteral("mnuAlterarSelecionados"),
                                         QStringLiteral("Alterar selecionados...")));
    mnuAlterarSelecionados->SetEnabled(false);
    pmnGrade->Add(mnuAlterarSelecionados);
    mnuAlterarSelecionados->OnClick = [this](QObject* s) { mnuAlterarSelecionadosClick(s); };
    mnuCopiar = mnuManutencao->Add(new TMenuItem(mnuManutencao, QStringLiteral("mnuCopiar"),
                                                 QStringLiteral("Copiar para...")));
    mnuCopiar->SetEnabled(false);
    pmnGrade->Add(mnuCopiar);
    mnuCopiar->OnClick = [this](QObject* s) { mnuCopiarClick(s); };
    // Beside Exportar: the file that comes back is the one the export writes.
    mnuImportar =
        new TMenuItem(mnuTela, QStringLiteral("mnuImportar"), QStringLiteral("&Importar..."));
    const QList<QAction*> tela = mnuTela->SubMenu()->actions();
    const qsizetype exportAt = tela.indexOf(mnuExportar);
    mnuTela->SubMenu()->insertAction(tela.value(exportAt + 1), mnuImportar);
    mnuImportar->SetEnabled(false);
    mnuImportar->OnClick = [this](QObject* s) { mnuImportarClick(s); };
}

// Each works on the records the grid shows, and writes: none for a clerk who only reads.
void TfrmCSOSN::updateBulkAvailability(bool records) {
    const bool writes = !HostSession::instance().readOnly();
    mnuAlterarSelecionados->SetEnabled(records && writes);
    mnuCopiar->SetEnabled(records && writes);
    // An import may bring the first records of a filter: it needs the loaded header only.
    mnuImportar->SetEnabled(cdsCSOSN->State() == TDataSetState::dsBrowse && writes);
}
