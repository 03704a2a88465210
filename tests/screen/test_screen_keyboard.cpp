// The CSOSN screen from the keyboard: F2 on each box with a lookup, Enter through the header
// into the loaded grid, and the quick deletion in the menu.
#include "ScreenFixture.h"

#include "ScreenComponents.h"
#include "TfrmCSOSN.h"

#include <QMenu>
#include <QTest>

class KeyboardScreenTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        form->activateWindow();
        active = QTest::qWaitForWindowActive(form);
    }
    // F2 pressed in a box; returns the title of the lookup list that opened.
    QString f2(QWidget* box) {
        focus(box);
        dialogs->chooseNextRow(0);
        if (active)
            QTest::keyClick(box, Qt::Key_F2);
        else
            TApplication::dispatch([&] { form->PesquisarCampo(); });
        const auto shown = dialogs->takeShown();
        return shown.isEmpty() ? QString() : shown.first().title;
    }
    bool active = false;
};

TEST_F(KeyboardScreenTest, F2OpensTheLookupOfEachBox) {
    EXPECT_EQ(f2(form->edtCdEmpresa), "Empresa");
    EXPECT_EQ(form->edtCdEmpresa->Text(), "01");
    EXPECT_EQ(form->edtNmEmpresa->Text(), "Comercial Alfa Ltda");
    EXPECT_EQ(f2(form->edtInscEsta), "Inscrição Estadual");
    EXPECT_EQ(form->edtInscEsta->Text(), "IE01");
    EXPECT_EQ(f2(form->edtCdTipoOper), "Tipo de Operação");
    EXPECT_EQ(form->edtCdTipoOper->Text(), "01");
    focus(form->dbgSitTrib);
    ASSERT_EQ(form->cdsCSOSN->RecordCount(), 3);

    click(form->sbtIncluir);
    EXPECT_EQ(f2(form->dbeCdInscEsta), "Inscrição Estadual");
    EXPECT_EQ(form->dbeCdInscEsta->Text(), "IE01");
    EXPECT_EQ(f2(form->dbeCdProduto), "Produto");
    EXPECT_EQ(form->dbeNmProduto->Text(), "Alimentos");
    EXPECT_EQ(f2(form->dbeCdGrupFisc), "Grupo Fiscal");
    EXPECT_EQ(form->dbeCdGrupFisc->Text(), "001");
    // The lookup buttons still take no focus.
    EXPECT_EQ(form->ActiveControl(), form->dbeCdGrupFisc);
}

TEST_F(KeyboardScreenTest, EnterWalksTheHeaderAndLeavingItLoads) {
    if (!active)
        GTEST_SKIP() << "the platform does not activate windows";
    typeInto(form->edtCdEmpresa, "1");
    for (QWidget* box : QList<QWidget*>{form->edtCdEmpresa, form->edtInscEsta, form->cbbEntSai}) {
        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_NE(form->ActiveControl(), box);
    }
    typeInto(form->edtCdTipoOper, "01");
    QTest::keyClick(form->edtCdTipoOper, Qt::Key_Return);
    EXPECT_FALSE(form->panCabecalho->isAncestorOf(form->ActiveControl()));
    // The keys go on to the loaded records: ↓ moves through them at once.
    EXPECT_EQ(form->ActiveControl(), form->dbgSitTrib)
        << form->ActiveControl()->objectName().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), form->dbgSitTrib);
    EXPECT_EQ(form->edtCdEmpresa->Text(), "01");
    EXPECT_EQ(form->cdsCSOSN->RecordCount(), 4);  // company 01, every registration, entry, 01
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'\n').toStdString();
}

TEST_F(KeyboardScreenTest, TheQuickDeletionIsInTheMaintenanceMenu) {
    EXPECT_FALSE(form->mnuExcRap->Enabled());
    loadFilter("01", "IE01", false, "01");
    ASSERT_TRUE(form->sbtExcRap->Enabled());
    EXPECT_TRUE(form->mnuExcRap->Enabled());
    EXPECT_EQ(form->mnuManutencao->SubMenu()->actions().last(), form->mnuExcRap);
    click(form->sbtIncluir);
    EXPECT_FALSE(form->mnuExcRap->Enabled());
}

// What the form page's lookup lists show: whole group descriptions, tree codes through the
// product mask (a level shows its own sections only).
TEST_F(KeyboardScreenTest, LookupListsShowWholeDescriptionsAndMaskedTreeCodes) {
    loadFilter("01", "IE01", false, "01");
    click(form->sbtIncluir);
    auto firstRow = [&](QWidget* box) {
        focus(box);
        dialogs->chooseNextRow(std::nullopt);
        TApplication::dispatch([&] { form->PesquisarCampo(); });
        const auto shown = dialogs->takeShown();
        return shown.isEmpty() ? QString() : shown.first().text;
    };
    EXPECT_EQ(firstRow(form->dbeCdGrupFisc), "001 | Alimentos");
    EXPECT_EQ(firstRow(form->dbeCdProduto), "1 | Alimentos");
    form->qryProduto->SetRecNo(3);
    EXPECT_EQ(form->qryProduto->FieldByName("CDARVPROD").DisplayText(), "1.01.001");
}

// F1 (and Tela › Ajuda) opens the screen's own help page, with the shortcuts in it.
TEST_F(KeyboardScreenTest, F1OpensTheScreensHelpPage) {
    focus(form->edtCdEmpresa);
    if (active)
        QTest::keyClick(form->edtCdEmpresa, Qt::Key_F1);
    else
        click(form->sbtAjuda);
    const auto shown = dialogs->takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().kind, ScriptedDialogService::Kind::Help);
    EXPECT_TRUE(shown.first().title.contains(form->Caption()));
    for (const char* part : {"Exclusão Rápida", "Ctrl+Enter", "Ctrl+F4", "Filtrar"})
        EXPECT_TRUE(shown.first().text.contains(QString::fromUtf8(part))) << part;
}

// Enter walks the form page field by field and, from the last one, back to the first; in a
// window too small for the page (1024×768 at scale 1.5 is about this) each field it reaches is
// scrolled into view, so the keys never go to a control the clerk cannot see. Tab leaves the
// grid for the next control instead of walking its cells.
TEST_F(KeyboardScreenTest, EnterOnTheFormPageAlwaysLandsOnAVisibleField) {
    if (!active)
        GTEST_SKIP() << "the platform does not activate windows";
    loadFilter("01", "IE01", false, "01");
    QTest::keyClick(form->dbgSitTrib, Qt::Key_Tab);
    EXPECT_NE(form->ActiveControl(), form->dbgSitTrib);
    EXPECT_EQ(form->dbgSitTrib->currentIndex().column(), 0);

    form->resize(660, 420);
    QCoreApplication::processEvents();
    for (const bool insert : {true, false}) {
        SCOPED_TRACE(insert ? "insert" : "edit");
        click(insert ? form->sbtIncluir : form->sbtAlterar);
        const QList<QWidget*> stops = form->FocusManager().TabStops();
        QList<QWidget*> onPage;
        for (QWidget* stop : stops)
            if (form->tshFormulario->isAncestorOf(stop))
                onPage << stop;
        ASSERT_GE(onPage.size(), 5);
        ASSERT_EQ(onPage.last(), form->dbeCdClassTrib);
        QWidget* viewport = form->scbFormulario->viewport();
        ASSERT_LT(viewport->height(), form->grbSitTrib->height()) << "the page must scroll";
        focus(onPage.first());
        for (int i = 1; i <= onPage.size(); ++i) {
            QWidget* from = form->ActiveControl();
            QTest::keyClick(from, Qt::Key_Return);
            QWidget* now = form->ActiveControl();
            ASSERT_EQ(now, onPage[i % onPage.size()]) << from->objectName().toStdString();
            EXPECT_EQ(QApplication::focusWidget(), now);
            const QRect shown(now->mapTo(viewport, QPoint(0, 0)), now->size());
            EXPECT_TRUE(viewport->rect().intersects(shown) &&
                        viewport->rect().contains(shown.center()))
                << now->objectName().toStdString() << " lies outside the page's view";
        }
        dialogs->answerNext(mrYes);  // "Deseja cancelar as alterações?"
        click(form->sbtCancelar);
    }
}
