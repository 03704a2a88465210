// Record entry and posting: starting an insert or an edit, the checks of the form page, what
// is sent to the server, and the server's answers.
#include "ScreenFixture.h"

#include "CaseName.h"
#include "CsosnRegistration.h"
#include "Exception.h"
#include "ModuleValues.h"
#include "ScreenComponents.h"
#include "TLocalCache.h"
#include "TfrmCSOSN.h"

#include <QHeaderView>
#include <QScopeGuard>
#include <QTest>

class EntryTest : public LoadedScreenFixture {
protected:
    // Fills the form page of a record being inserted or edited, as the user does.
    void fill(const QString& registration, const QString& product, const QString& group,
              int csosnItem) {
        typeInto(form->dbeCdInscEsta, registration);
        typeInto(form->dbeCdProduto, product);
        typeInto(form->dbeCdGrupFisc, group);
        focus(form->dcbCSOSN);
        TApplication::dispatch([&] { form->dcbCSOSN->SetItemIndex(csosnItem); });
    }

    QString stored(const QString& column, int id) const {
        return scalar(
            QStringLiteral("SELECT COALESCE(%1, '<null>') FROM INCIDCSOSN WHERE NRINCIDCSOSN = %2")
                .arg(column)
                .arg(id));
    }
};

TEST_F(EntryTest, InsertStartsOnTheFormPageWithTheHeaderCodes) {
    form->cdsCSOSN->SetRecNo(3);  // a record with a product and a group
    ASSERT_EQ(stGrupoFisOld, QStringLiteral("001"));
    ASSERT_EQ(stProdOld, QStringLiteral("0000000004"));
    click(form->sbtIncluir);
    EXPECT_EQ(form->cdsCSOSN->State(), TDataSetState::dsInsert);
    EXPECT_EQ(form->pgcPadrao->ActivePage(), form->tshFormulario);
    EXPECT_TRUE(form->mnuFormulario->Checked());
    EXPECT_FALSE(form->mnuFolhaDados->Checked());
    EXPECT_EQ(form->ActiveControl(), form->dbeCdInscEsta);
    EXPECT_FALSE(form->edtCdEmpresa->isEnabled());
    EXPECT_FALSE(form->btpEmpresa->isEnabled());  // the header's lookups are locked as well
    EXPECT_FALSE(form->sbtExcRap->Enabled());
    EXPECT_EQ(field("CDEMPRESA"), QStringLiteral("01"));
    EXPECT_EQ(field("CDTIPOOPER"), QStringLiteral("01"));
    EXPECT_TRUE(stGrupoFisOld.isEmpty());
    EXPECT_TRUE(stProdOld.isEmpty());
    EXPECT_EQ(form->dbeNmProduto->Text(), QStringLiteral("Todos"));
}

TEST_F(EntryTest, ConfirmedInsertReachesTheServerAndShowsTheDataSheet) {
    const int before = assignmentCount();
    click(form->sbtIncluir);
    fill("ie02", "101001", "1", 1);
    EXPECT_EQ(form->dbeCdInscEsta->Text(), QStringLiteral("IE02"));
    EXPECT_EQ(form->dbeCdGrupFisc->Text(), QStringLiteral("001"));
    EXPECT_EQ(form->dbeNMGrupFisc->Text(), QStringLiteral("Alimentos"));
    form->chbOperaInter->click();
    click(form->sbtConfirmar);

    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
    ASSERT_EQ(assignmentCount(), before + 1);
    const int id = scalar(QStringLiteral("SELECT MAX(NRINCIDCSOSN) FROM INCIDCSOSN")).toInt();
    EXPECT_EQ(stored("CDINSCESTA", id), QStringLiteral("IE02"));
    EXPECT_EQ(stored("CDPRODUTO", id), QStringLiteral("0000000003"));
    EXPECT_EQ(stored("CDGRUPOFISC", id), QStringLiteral("001"));
    EXPECT_EQ(stored("IDCSOSNINTEREST", id), QStringLiteral("S"));
    EXPECT_EQ(stored("CDFISCOPERSN", id), QStringLiteral("102"));
    EXPECT_EQ(stored("IDENTSAICSOSN", id), QStringLiteral("E"));
    EXPECT_EQ(stGrupoFis, QStringLiteral("001"));
    EXPECT_EQ(stProduto, QStringLiteral("0000000003"));

    EXPECT_EQ(form->cdsCSOSN->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(form->pgcPadrao->ActivePage(), form->tshFolhaDados);
    EXPECT_EQ(form->cdsCSOSN->RecordCount(), 3);  // the filter holds IE01 only: reloaded list
}

struct EntryCheck {
    const char* name;
    const char* registration;
    const char* product;
    const char* group;
    int csosnItem;
    const char* message;
    const char* focused;
    friend void PrintTo(const EntryCheck& c, std::ostream* out) { *out << c.name; }
};

const EntryCheck kEntryChecks[] = {
    {"NoCsosn", "IE02", "", "", 10, "CSOSN deve ser informado.", "dcbCSOSN"},
    {"NoRegistration", "", "", "", 0, "Inscrição estadual deve ser informada.", "dbeCdInscEsta"},
    {"CommissionItem", "IE02", "101003", "", 0, "Produto não cadastrado.", "dbeCdProduto"},
    {"UnknownProduct", "IE02", "999", "", 0, "Produto não cadastrado.", "dbeCdProduto"},
    {"UnknownGroup", "IE02", "", "7", 0, "Grupo fiscal não cadastrado.", "dbeCdGrupFisc"},
};

class EntryCheckTest : public EntryTest, public ::testing::WithParamInterface<EntryCheck> {};

TEST_P(EntryCheckTest, KeepsTheRecordAndReachesNoServer) {
    const EntryCheck& c = GetParam();
    const int before = assignmentCount();
    click(form->sbtIncluir);
    // The codes go in without leaving their boxes; the confirm action checks them.
    form->dbeCdInscEsta->SetText(QString::fromUtf8(c.registration));
    form->dbeCdProduto->SetText(QString::fromUtf8(c.product));
    form->dbeCdGrupFisc->SetText(QString::fromUtf8(c.group));
    form->dcbCSOSN->SetItemIndex(c.csosnItem);
    focus(form->dcbCSOSN);
    dialogs->clear();
    click(form->sbtConfirmar);
    EXPECT_EQ(dialogs->errors(), QStringList{QString::fromUtf8(c.message)});
    EXPECT_EQ(form->ActiveControl()->objectName(), QString::fromLatin1(c.focused));
    EXPECT_EQ(form->cdsCSOSN->State(), TDataSetState::dsInsert);
    EXPECT_EQ(form->pgcPadrao->ActivePage(), form->tshFormulario);
    EXPECT_EQ(assignmentCount(), before);
    dialogs->answerNext(mrYes);
    click(form->sbtCancelar);
    ASSERT_EQ(form->cdsCSOSN->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(form->cdsCSOSN->RecordCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(EntryTest, EntryCheckTest, ::testing::ValuesIn(kEntryChecks), CaseName());

TEST_F(EntryTest, RegistrationOfAnotherCompanyIsRefusedOnLeavingBoxAndPage) {
    click(form->sbtIncluir);
    typeInto(form->dbeCdInscEsta, "IE99");
    focus(form->dbeCdProduto);
    EXPECT_EQ(dialogs->errors(), QStringList{"Inscrição estadual não cadastrada."});
    EXPECT_EQ(form->ActiveControl(), form->dbeCdInscEsta);
    dialogs->clear();

    // Accepted on leaving the box, then gone behind the screen: leaving the page checks it
    // again, refuses the change and shows the message in its own error box.
    typeInto(form->dbeCdInscEsta, "IE03");
    focus(form->dcbCSOSN);
    ASSERT_TRUE(dialogs->texts().isEmpty());
    exec("DELETE FROM INSCRESTAD WHERE CDINSCESTA = 'IE03'");
    form->pgcPadrao->userSelectPage(form->tshFolhaDados);
    EXPECT_EQ(form->pgcPadrao->ActivePage(), form->tshFormulario);
    ASSERT_EQ(dialogs->shown().size(), 1);
    EXPECT_EQ(dialogs->shown().first().kind, ScriptedDialogService::Kind::Message);
    EXPECT_EQ(dialogs->shown().first().type, int(mtError));
    EXPECT_EQ(dialogs->shown().first().text, QStringLiteral("Inscrição estadual não cadastrada."));
    EXPECT_EQ(form->ActiveControl(), form->dbeCdInscEsta);
    dialogs->clear();

    // With the focus still in the box, a click on the data sheet's tab is refused by the page's
    // guard alone: one box of its own, the focus back in the box.
    typeInto(form->dbeCdInscEsta, "IE99");
    form->pgcPadrao->userSelectPage(form->tshFolhaDados);
    EXPECT_EQ(form->pgcPadrao->ActivePage(), form->tshFormulario);
    ASSERT_EQ(dialogs->shown().size(), 1);
    EXPECT_EQ(dialogs->shown().first().kind, ScriptedDialogService::Kind::Message);
    EXPECT_EQ(dialogs->shown().first().text, QStringLiteral("Inscrição estadual não cadastrada."));
    EXPECT_EQ(form->ActiveControl(), form->dbeCdInscEsta);
    dialogs->clear();

    // A registration that passes lets the page change, the check done as the box is left.
    typeInto(form->dbeCdInscEsta, "IE01");
    form->pgcPadrao->userSelectPage(form->tshFolhaDados);
    EXPECT_TRUE(dialogs->shown().isEmpty());
    EXPECT_EQ(form->pgcPadrao->ActivePage(), form->tshFolhaDados);
    EXPECT_EQ(field("CDINSCESTA"), QStringLiteral("IE01"));
}

TEST_F(EntryTest, ProductAndGroupBoxes) {
    click(form->sbtIncluir);
    typeInto(form->dbeCdProduto, "101002");
    focus(form->dbeCdGrupFisc);
    EXPECT_EQ(field("CDPRODUTO"), QStringLiteral("0000000004"));
    EXPECT_EQ(form->dbeNmProduto->Text(), QStringLiteral("Feijão carioca"));
    EXPECT_EQ(stProdNew, QStringLiteral("0000000004"));

    typeInto(form->dbeCdProduto, "");
    focus(form->dbeCdGrupFisc);
    EXPECT_EQ(field("CDPRODUTO"), QString());
    EXPECT_EQ(form->dbeNmProduto->Text(), QStringLiteral("Todos"));
    EXPECT_TRUE(stProdNew.isEmpty());

    typeInto(form->dbeCdGrupFisc, "2");
    focus(form->dcbCSOSN);
    EXPECT_EQ(form->dbeCdGrupFisc->Text(), QStringLiteral("002"));
    EXPECT_EQ(field("DSGRUPOFISC"), QStringLiteral("Bebidas"));
    EXPECT_EQ(stGrupoFisNew, QStringLiteral("002"));

    typeInto(form->dbeCdGrupFisc, "77");
    focus(form->dcbCSOSN);
    EXPECT_EQ(dialogs->errors(), QStringList{"Grupo fiscal não cadastrado."});
    EXPECT_TRUE(form->cdsCSOSN->FieldByName("CDGRUPOFISC").IsNull());
    EXPECT_EQ(stGrupoFisNew, QStringLiteral("002"));  // unchanged by the failed check
    EXPECT_EQ(form->ActiveControl(), form->dbeCdGrupFisc);
    dialogs->clear();

    // A product chosen in the tree: code and name at once, the internal code noted.
    dialogs->chooseNextRow(2);  // Alimentos, Cereais, Arroz tipo 1
    click(form->btpProduto);
    EXPECT_EQ(form->dbeCdProduto->Text(), QStringLiteral("101001"));
    EXPECT_EQ(form->dbeNmProduto->Text(), QStringLiteral("Arroz tipo 1"));
    EXPECT_EQ(stProdNew, QStringLiteral("0000000003"));
}

TEST_F(EntryTest, GroupLookupWhileBrowsingStartsAnEdit) {
    form->pgcPadrao->userSelectPage(form->tshFormulario);
    dialogs->chooseNextRow(2);
    click(form->btnCdGrupfisc);
    EXPECT_EQ(form->cdsCSOSN->State(), TDataSetState::dsEdit);
    EXPECT_EQ(form->dbeCdGrupFisc->Text(), QStringLiteral("010"));
    EXPECT_TRUE(form->dbeNMGrupFisc->Text().isEmpty());
    EXPECT_EQ(stGrupoFisNew, QStringLiteral("010"));
}

// What goes with the delta for the group: the code given, one blank for a removed code, the
// empty string when there was none and still is none.
TEST_F(EntryTest, EditSendsTheGroupAndReturnsToTheSameRecord) {
    struct Case {
        int recNo;
        const char* group;
        const char* sent;
        const char* storedGroup;
    };
    const Case cases[] = {
        {2, "", "", "<null>"},    // record 2 has no group and keeps none
        {2, "10", "010", "010"},  // a group given
        {2, "", " ", "<null>"},   // the group removed again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        form->cdsCSOSN->SetRecNo(c.recNo);
        const QString id = field("NRINCIDCSOSN");
        click(form->sbtAlterar);
        ASSERT_EQ(form->cdsCSOSN->State(), TDataSetState::dsEdit);
        EXPECT_EQ(form->ActiveControl(), form->dbeCdInscEsta);
        typeInto(form->dbeCdGrupFisc, QString::fromLatin1(c.group));
        focus(form->dcbCSOSN);
        click(form->sbtConfirmar);
        EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
        EXPECT_EQ(stGrupoFis, QString::fromLatin1(c.sent));
        EXPECT_EQ(stored("CDGRUPOFISC", id.toInt()), QString::fromLatin1(c.storedGroup));
        EXPECT_EQ(form->cdsCSOSN->State(), TDataSetState::dsBrowse);
        EXPECT_EQ(form->cdsCSOSN->RecNo(), c.recNo);
        EXPECT_EQ(field("NRINCIDCSOSN"), id);
    }
}

TEST_F(EntryTest, DuplicatesAnsweredByTheServerAreWithdrawn) {
    // An insert with the key of assignment 1 (no product, no group, not interstate).
    click(form->sbtIncluir);
    fill("IE01", "", "", 4);
    click(form->sbtConfirmar);
    EXPECT_EQ(dialogs->errors(),
              QStringList{"Inclusão Bloqueada!CSOSN já cadastrada para os parâmetros informados."});
    EXPECT_EQ(form->cdsCSOSN->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(form->cdsCSOSN->RecordCount(), 3);
    EXPECT_EQ(form->cdsCSOSN->GetChangeCount(), 0);
    EXPECT_EQ(assignmentCount(), 5);
    dialogs->clear();

    // Assignment 2 without its product would be assignment 1 again.
    form->cdsCSOSN->SetRecNo(2);
    ASSERT_EQ(field("NRINCIDCSOSN"), QStringLiteral("2"));
    click(form->sbtAlterar);
    typeInto(form->dbeCdProduto, "");
    focus(form->dcbCSOSN);
    click(form->sbtConfirmar);
    EXPECT_EQ(dialogs->errors(), QStringList{"Alteração Bloqueada! CSOSN duplicado."});
    EXPECT_EQ(form->cdsCSOSN->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(field("CDPRODUTO"), QStringLiteral("0000000003"));
    EXPECT_EQ(stored("CDPRODUTO", 2), QStringLiteral("0000000003"));
}

// The change is stored and merged before the local cache is refreshed: a cache that cannot be
// refreshed is a warning with its reason, and the confirm action goes on as after any accepted
// change.
TEST_F(EntryTest, StoredChangeWithAFailingCacheRefreshIsAWarning) {
    TLocalCache::instance().Register(QStringLiteral("CODFISCOPERSN"), []() -> QStringList {
        throw Exception(QStringLiteral("banco de dados geral indisponível."));
    });
    const auto restore = qScopeGuard([] {
        TLocalCache::instance().Register(QStringLiteral("CODFISCOPERSN"),
                                         &CsosnRegistration::loadCsosnCodes);
    });
    form->cdsCSOSN->SetRecNo(2);
    click(form->sbtAlterar);
    fill("IE01", "101001", "", 9);  // "900 - Outros"
    click(form->sbtConfirmar);

    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
    ASSERT_EQ(dialogs->shown().size(), 1);
    EXPECT_EQ(dialogs->shown().first().kind, ScriptedDialogService::Kind::Message);
    EXPECT_EQ(dialogs->shown().first().type, int(mtWarning));
    EXPECT_EQ(dialogs->shown().first().text,
              QStringLiteral("A alteração foi gravada no servidor, mas o cache local dos códigos "
                             "CSOSN não pôde ser atualizado: banco de dados geral indisponível."));
    EXPECT_EQ(stored("CDFISCOPERSN", 2), QStringLiteral("900"));
    EXPECT_EQ(form->cdsCSOSN->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(form->cdsCSOSN->GetChangeCount(), 0);
    EXPECT_EQ(form->cdsCSOSN->RecNo(), 2);  // reloaded, back on the edited record
    EXPECT_EQ(field("CDFISCOPERSN"), QStringLiteral("900"));
}

TEST_F(EntryTest, CancelAsksFirst) {
    click(form->sbtIncluir);
    dialogs->answerNext(mrNo);
    click(form->sbtCancelar);
    EXPECT_EQ(form->cdsCSOSN->State(), TDataSetState::dsInsert);
    dialogs->answerNext(mrYes);
    click(form->sbtCancelar);
    EXPECT_EQ(form->cdsCSOSN->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(form->cdsCSOSN->RecordCount(), 3);
    EXPECT_TRUE(form->edtCdEmpresa->isEnabled());
}

// The old product value is the internal code after a move, the tree code after a page change.
TEST_F(EntryTest, OldValuesNotedOnMoveAndPageChange) {
    form->cdsCSOSN->SetRecNo(2);
    EXPECT_EQ(stProdOld, QStringLiteral("0000000003"));
    form->pgcPadrao->userSelectPage(form->tshFormulario);
    EXPECT_EQ(stProdOld, QStringLiteral("101001"));
    form->cdsCSOSN->SetRecNo(3);
    EXPECT_EQ(stGrupoFisOld, QStringLiteral("001"));
}

// The registration is looked up again when confirming on the form page; confirmed from the data
// sheet, with the focus out of its box, the check made on leaving the box stands.
TEST_F(EntryTest, RegistrationLookedUpAgainOnlyOnTheFormPage) {
    click(form->sbtIncluir);
    typeInto(form->dbeCdInscEsta, "IE03");
    focus(form->dcbCSOSN);
    TApplication::dispatch([&] { form->dcbCSOSN->SetItemIndex(0); });
    form->pgcPadrao->userSelectPage(form->tshFolhaDados);
    ASSERT_TRUE(dialogs->errors().isEmpty());
    ASSERT_EQ(form->pgcPadrao->ActivePage(), form->tshFolhaDados);
    exec("DELETE FROM INSCRESTAD WHERE CDINSCESTA = 'IE03'");  // gone behind the screen

    // The screen does not look again; the server refuses the unknown code.
    click(form->sbtConfirmar);
    ASSERT_EQ(dialogs->errors().size(), 1) << dialogs->errors().join(u'|').toStdString();
    EXPECT_NE(dialogs->errors().first(), QStringLiteral("Inscrição estadual não cadastrada."));
    EXPECT_EQ(form->cdsCSOSN->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(form->cdsCSOSN->RecordCount(), 3);
    EXPECT_EQ(assignmentCount(), 5);
    dialogs->clear();

    // On the form page the screen looks it up and refuses it itself.
    click(form->sbtIncluir);
    typeInto(form->dbeCdInscEsta, "IE03");
    click(form->sbtConfirmar);
    EXPECT_EQ(dialogs->errors(), QStringList{"Inscrição estadual não cadastrada."});
    EXPECT_EQ(form->cdsCSOSN->State(), TDataSetState::dsInsert);
    EXPECT_EQ(form->ActiveControl(), form->dbeCdInscEsta);
}

// The grid's ordering survives the reload after an edit, so the remembered record number still
// names the edited record.
TEST_F(EntryTest, EditReloadKeepsTheOrderingAndTheRecord) {
    exec("UPDATE INCIDCSOSN SET CDFISCOPERSN = '900' WHERE NRINCIDCSOSN = 1");
    click(form->sbtVerificar);
    QHeaderView* header = form->dbgSitTrib->horizontalHeader();  // the CSOSN column's title
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(3) + 4, header->height() / 2));
    form->cdsCSOSN->SetRecNo(1);
    ASSERT_EQ(field("NRINCIDCSOSN"), QStringLiteral("2"));
    click(form->sbtAlterar);
    typeInto(form->dbeCdGrupFisc, "2");
    focus(form->dcbCSOSN);
    click(form->sbtConfirmar);
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
    EXPECT_EQ(form->cdsCSOSN->IndexFieldNames(), QStringLiteral("CDFISCOPERSN"));
    EXPECT_EQ(form->cdsCSOSN->RecNo(), 1);
    EXPECT_EQ(field("NRINCIDCSOSN"), QStringLiteral("2"));
    EXPECT_EQ(field("CDGRUPOFISC"), QStringLiteral("002"));
}
