// The IBS/CBS classification on the form page, through the real screen and a real server:
// the lookups offer the codes valid today (the classifications of the chosen CST only), leaving
// a box checks its code, a classification of another CST is refused on leaving and again
// before the post (rejection 1024) with nothing stored, and a valid pair is stored, reloads
// with its descriptions and reaches the grid, the CSV and the history. A code that a revision
// ended after a row took it still shows on that row.
#include "ScreenFixture.h"

#include "ScreenComponents.h"
#include "TApplication.h"
#include "TfrmCSOSN.h"

#include <QFile>
#include <QTemporaryDir>

class IbsCbsScreenTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        loadFilter("01", "IE01", false, "01");
        ASSERT_EQ(form->cdsCSOSN->RecordCount(), 3);
        dialogs->clear();
    }

    // A new record with a key of its own: registration IE01, a product no assignment names.
    void startInsert() {
        click(form->sbtIncluir);
        typeInto(form->dbeCdInscEsta, "IE01");
        typeInto(form->dbeCdProduto, "101001");
        typeInto(form->dbeCdGrupFisc, "002");
        focus(form->dcbCSOSN);
        TApplication::dispatch([&] { form->dcbCSOSN->SetItemIndex(1); });  // 102
    }
    // The codes a lookup query lists, as it stands after the lookup.
    static QStringList listed(TADOIBQuery& query, const char* codeField) {
        QStringList codes;
        for (query.First(); !query.Eof(); query.Next())
            codes << query.FieldByName(QString::fromLatin1(codeField)).AsString();
        return codes;
    }
};

TEST_F(IbsCbsScreenTest, TheLookupsOfferTheCodesValidTodayOfTheChosenCst) {
    for (const char* name : {"lblCstIbsCbs", "dbeCdCstIbsCbs", "btpCstIbsCbs", "dbeDsCstIbsCbs",
                             "lblClassTrib", "dbeCdClassTrib", "btpClassTrib", "dbeDsClassTrib"})
        EXPECT_TRUE(form->findChild<QWidget*>(QString::fromLatin1(name))) << name;
    EXPECT_EQ(form->lblCstIbsCbs->Caption(), QStringLiteral("CST IBS/CBS"));
    EXPECT_EQ(form->lblClassTrib->Caption(), QStringLiteral("Classificação Tributária"));
    EXPECT_FALSE(form->dbeDsCstIbsCbs->isEnabled());
    EXPECT_FALSE(form->dbeDsClassTrib->isEnabled());

    startInsert();
    dialogs->chooseNextRow(0);
    click(form->btpCstIbsCbs);
    EXPECT_EQ(listed(*form->qryCstIbsCbs, "CDCSTIBSCBS"),
              (QStringList{"000", "200"}));  // 410 ended
    EXPECT_EQ(form->dbeCdCstIbsCbs->Text(), QStringLiteral("000"));
    EXPECT_EQ(form->dbeDsCstIbsCbs->Text(), QStringLiteral("Tributação integral"));

    dialogs->chooseNextRow(1);
    click(form->btpClassTrib);
    EXPECT_EQ(listed(*form->qryClassTrib, "CDCLASSTRIB"), (QStringList{"000001", "000003"}));
    EXPECT_EQ(form->dbeCdClassTrib->Text(), QStringLiteral("000003"));
    EXPECT_EQ(form->dbeDsClassTrib->Text(), QStringLiteral("Outra tributada integralmente"));

    // F2 in the classification box opens its lookup, now for CST 200.
    typeInto(form->dbeCdCstIbsCbs, "200");
    focus(form->dbeCdClassTrib);
    dialogs->chooseNextRow(std::nullopt);
    TApplication::dispatch([&] { form->mnuPesquisarCampo->Click(); });
    EXPECT_EQ(listed(*form->qryClassTrib, "CDCLASSTRIB"), QStringList{"200003"});
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
}

TEST_F(IbsCbsScreenTest, LeavingABoxChecksItsCode) {
    startInsert();
    const struct {
        TDBEdit* TfrmCSOSN::*box;
        const char* typed;
        const char* message;  // empty: accepted
        const char* shown;
    } cases[] = {
        {&TfrmCSOSN::dbeCdCstIbsCbs, "999", "CST IBS/CBS não cadastrado.", "999"},
        {&TfrmCSOSN::dbeCdCstIbsCbs, "410",
         "CST IBS/CBS fora de vigência: escolha um código vigente.", "410"},
        {&TfrmCSOSN::dbeCdCstIbsCbs, "0", "", "000"},
        {&TfrmCSOSN::dbeCdClassTrib, "000009", "Classificação tributária não cadastrada.",
         "000009"},
        {&TfrmCSOSN::dbeCdClassTrib, "000002",
         "Classificação tributária fora de vigência: escolha um código vigente.", "000002"},
        {&TfrmCSOSN::dbeCdClassTrib, "200003",
         "Classificação tributária de outro CST IBS/CBS: os três primeiros dígitos da "
         "classificação devem ser o CST (a NF-e seria rejeitada: rejeição 1024).",
         "200003"},
        {&TfrmCSOSN::dbeCdClassTrib, "1", "", "000001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        dialogs->clear();
        TDBEdit* box = form->*c.box;
        typeInto(box, QString::fromLatin1(c.typed));
        focus(form->dcbCSOSN);
        const QString message = QString::fromUtf8(c.message);
        EXPECT_EQ(dialogs->errors(), message.isEmpty() ? QStringList() : QStringList{message});
        const QWidget* expected = message.isEmpty() ? static_cast<QWidget*>(form->dcbCSOSN) : box;
        EXPECT_EQ(form->ActiveControl(), expected);
        EXPECT_EQ(box->Text(), QString::fromLatin1(c.shown));
    }
    EXPECT_EQ(form->dbeDsClassTrib->Text(), QStringLiteral("Situações tributadas integralmente"));
}

// The CST changed after the classification was chosen: the post names rejection 1024, the
// record stays on the form page and nothing reaches the store.
TEST_F(IbsCbsScreenTest, APairOfAnotherCstIsRefusedBeforeThePost) {
    startInsert();
    typeInto(form->dbeCdCstIbsCbs, "000");
    typeInto(form->dbeCdClassTrib, "000001");
    typeInto(form->dbeCdCstIbsCbs, "200");
    focus(form->dcbCSOSN);
    ASSERT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
    click(form->sbtConfirmar);
    ASSERT_EQ(dialogs->errors().size(), 1);
    EXPECT_TRUE(dialogs->errors()[0].contains(QStringLiteral("rejeição 1024")));
    EXPECT_EQ(form->cdsCSOSN->State(), TDataSetState::dsInsert);
    EXPECT_EQ(form->ActiveControl(), form->dbeCdClassTrib);
    EXPECT_EQ(assignmentCount(), 5);
}

TEST_F(IbsCbsScreenTest, AValidPairIsStoredAndShownEverywhereTheRecordIs) {
    startInsert();
    typeInto(form->dbeCdCstIbsCbs, "200");
    typeInto(form->dbeCdClassTrib, "200003");
    focus(form->dcbCSOSN);
    click(form->sbtConfirmar);
    ASSERT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
    EXPECT_EQ(assignmentCount(), 6);
    EXPECT_EQ(scalar("SELECT CDCSTIBSCBS || '/' || CDCLASSTRIB FROM INCIDCSOSN WHERE CDPRODUTO = "
                     "'0000000003' AND CDGRUPOFISC = '002'"),
              QStringLiteral("200/200003"));
    EXPECT_TRUE(scalar("SELECT DSNOVO FROM HISTCSOSN ORDER BY NRHISTCSOSN DESC LIMIT 1")
                    .contains(QStringLiteral("CDCSTIBSCBS=200; CDCLASSTRIB=200003")));

    // Reloaded from the server with the tables' descriptions.
    ASSERT_TRUE(form->cdsCSOSN->Locate("CDCLASSTRIB", "200003", {}));
    form->pgcPadrao->userSelectPage(form->tshFormulario);
    EXPECT_EQ(form->dbeDsCstIbsCbs->Text(), QStringLiteral("Alíquota reduzida"));
    EXPECT_EQ(form->dbeDsClassTrib->Text(), QStringLiteral("Cesta Básica Nacional de Alimentos"));

    QTemporaryDir out;
    const QString csv = out.filePath("csosn.csv");
    dialogs->saveNextTo(csv);
    form->mnuExportar->trigger();
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral(";CST IBS/CBS;Classif. Tributária\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral(";200;200003\r\n"))) << text.toStdString();
}

TEST_F(IbsCbsScreenTest, ARowHoldingAnEndedCodeStillShowsAndKeepsIt) {
    exec("UPDATE INCIDCSOSN SET CDCSTIBSCBS = '410' WHERE NRINCIDCSOSN = 1");
    click(form->sbtVerificar);
    ASSERT_TRUE(form->cdsCSOSN->Locate("NRINCIDCSOSN", "1", {}));
    click(form->sbtAlterar);
    EXPECT_EQ(form->dbeCdCstIbsCbs->Text(), QStringLiteral("410"));
    EXPECT_EQ(form->dbeDsCstIbsCbs->Text(), QStringLiteral("Imunidade e não incidência"));
    typeInto(form->dbeCdCstIbsCbs, "410");  // left as it was: no message
    focus(form->dcbCSOSN);
    TApplication::dispatch([&] { form->dcbCSOSN->SetItemIndex(9); });  // 900
    click(form->sbtConfirmar);
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
    EXPECT_EQ(scalar("SELECT CDFISCOPERSN || '/' || CDCSTIBSCBS FROM INCIDCSOSN WHERE "
                     "NRINCIDCSOSN = 1"),
              QStringLiteral("900/410"));
}
