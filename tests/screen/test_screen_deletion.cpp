// Deletion, quick deletion, the display texts of the fields and the grid's ordering.
#include "ScreenFixture.h"

#include "CsosnRegistration.h"
#include "DataPacket.h"
#include "Exception.h"
#include "ScreenComponents.h"
#include "TDBGridModel.h"
#include "TLocalCache.h"
#include "TfrmCSOSN.h"

#include <QHeaderView>
#include <QScopeGuard>
#include <QTest>
#include <numeric>

using DeletionTest = LoadedScreenFixture;

TEST_F(DeletionTest, DeleteAsksAndGoesToTheServer) {
    form->cdsCSOSN->SetRecNo(1);
    dialogs->answerNext(mrNo);
    click(form->sbtExcluir);
    EXPECT_EQ(dialogs->texts(), QStringList{"Confirma exclusão?"});
    EXPECT_EQ(form->cdsCSOSN->RecordCount(), 3);

    dialogs->answerNext(mrYes);
    click(form->sbtExcluir);
    EXPECT_EQ(form->cdsCSOSN->RecordCount(), 2);
    EXPECT_EQ(form->cdsCSOSN->GetChangeCount(), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM INCIDCSOSN WHERE NRINCIDCSOSN = 1"),
              QStringLiteral("0"));
}

TEST_F(DeletionTest, RefusedDeleteComesBack) {
    exec("UPDATE INCIDCSOSN SET CDFISCOPERSN = '900' WHERE NRINCIDCSOSN = 1");  // by someone else
    form->cdsCSOSN->SetRecNo(2);  // assignment 2, used by a fiscal document item
    ASSERT_EQ(field("NRINCIDCSOSN"), QStringLiteral("2"));
    dialogs->answerNext(mrYes);
    click(form->sbtExcluir);
    ASSERT_EQ(dialogs->errors().size(), 1);
    EXPECT_EQ(form->cdsCSOSN->RecordCount(), 3);
    EXPECT_EQ(form->cdsCSOSN->GetChangeCount(), 0);
    EXPECT_EQ(assignmentCount(), 5);
    // The list was reloaded from the server: the other client's change shows.
    EXPECT_EQ(column("CDFISCOPERSN").first(), QStringLiteral("900 - Outros"));
}

TEST_F(DeletionTest, DeleteOnTheMessagePageDeletesNothing) {
    TApplication::dispatch([&] { form->mnuMensagemClick(nullptr); });
    dialogs->answerNext(mrYes);
    form->sbtExcluir->Click();
    EXPECT_EQ(form->cdsCSOSN->RecordCount(), 3);
    EXPECT_EQ(assignmentCount(), 5);
}

// Of three chosen, the server refuses the second: the first and third go, one message.
TEST_F(DeletionTest, QuickDeletionReportsRefusalsOnce) {
    dialogs->chooseNextRows({0, 1, 2});
    dialogs->answerNext(mrYes);  // "Confirma a exclusão de N registros?"
    click(form->sbtExcRap);
    EXPECT_EQ(dialogs->errors(),
              QStringList{"Um ou mais registros não poderam ser excluidos por serem utilizados em "
                          "outros locais do sistema."});
    EXPECT_EQ(form->cdsCSOSN->RecordCount(), 1);
    EXPECT_EQ(field("NRINCIDCSOSN"), QStringLiteral("2"));
    EXPECT_EQ(assignmentCount(), 3);
    EXPECT_TRUE(form->sbtExcRap->Enabled());
    // The grid and the count show the end of the batch (they follow once, after the last).
    EXPECT_EQ(form->dbgSitTrib->model()->rowCount(), 1);
    EXPECT_EQ(form->lblRegistros->Caption(), QStringLiteral("1 registro"));
    EXPECT_FALSE(form->cdsCSOSN->ControlsDisabled());
}

// Another clerk deletes a record while the choice is open. The refused deletion of the first
// chosen record reloads the list, which no longer holds the second: it is skipped silently and
// no other record is deleted in its place.
TEST_F(DeletionTest, QuickDeletionSkipsAChosenRecordThatIsGone) {
    class ChoiceWithAnotherClerk : public ScriptedDialogService {
    public:
        std::vector<int> chooseRows(const QString& title, const TClientDataSet& data) override {
            meanwhile();
            return ScriptedDialogService::chooseRows(title, data);
        }
        std::function<void()> meanwhile;
    };
    dialogs.reset();  // the new service installs itself in place of the old one
    auto* hooked = new ChoiceWithAnotherClerk;
    dialogs.reset(hooked);
    dialogs->OnUnexpected = [](const QString& failure) { ADD_FAILURE() << failure.toStdString(); };
    hooked->meanwhile = [this] { exec("DELETE FROM INCIDCSOSN WHERE NRINCIDCSOSN = 3"); };

    dialogs->chooseNextRows({1, 2});  // assignments 2 (used by an invoice) and 3
    dialogs->answerNext(mrYes);       // "Confirma a exclusão de N registros?"
    click(form->sbtExcRap);
    EXPECT_EQ(dialogs->errors(),
              QStringList{"Um ou mais registros não poderam ser excluidos por serem utilizados em "
                          "outros locais do sistema."});
    EXPECT_EQ(column("NRINCIDCSOSN"), (QStringList{"1", "2"}));
    EXPECT_EQ(assignmentCount(), 4);
}

TEST_F(DeletionTest, QuickDeletionOfNothingOnlyReloads) {
    exec("DELETE FROM INCIDCSOSN WHERE NRINCIDCSOSN = 1");  // by someone else
    dialogs->chooseNextRows({});
    click(form->sbtExcRap);
    EXPECT_TRUE(dialogs->errors().isEmpty());
    EXPECT_EQ(form->cdsCSOSN->RecordCount(), 2);
}

TEST_F(DeletionTest, QuickDeletionThatEmptiesTheList) {
    exec("DELETE FROM ITEMNOTAFISC");
    dialogs->chooseNextRows({0, 1, 2});
    dialogs->answerNext(mrYes);  // "Confirma a exclusão de N registros?"
    click(form->sbtExcRap);
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
    EXPECT_EQ(form->cdsCSOSN->RecordCount(), 0);
    EXPECT_FALSE(form->sbtExcRap->Enabled());
    EXPECT_EQ(form->dbgSitTrib->model()->rowCount(), 0);
    EXPECT_EQ(form->lblRegistros->Caption(), QStringLiteral("0 registros"));
}

// A quick deletion refreshes the local cache once, after its last deletion: with a refresh that
// fails, every deletion the server accepted stays deleted and the clerk gets one warning, not
// one per record; the refused record is still reported once with the server's reason.
TEST_F(DeletionTest, QuickDeletionWithAFailingCacheRefreshWarnsOnce) {
    constexpr int extra = 12;
    for (int i = 0; i < extra; ++i) {
        exec(QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO) "
                            "VALUES ('%1', '9%2', 'Produto %2', '3')")
                 .arg(100 + i, 10, 10, QLatin1Char('0'))
                 .arg(i));
        exec(QStringLiteral("INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, "
                            "IDENTRSAIDOP, CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, "
                            "CDFISCOPERSN) VALUES ('01', 'IE01', 'E', 'E', '01', '%1', NULL, "
                            "'N', '900')")
                 .arg(100 + i, 10, 10, QLatin1Char('0')));
    }
    int refreshes = 0;
    TLocalCache::instance().Register(
        QStringLiteral("CODFISCOPERSN"), [&refreshes]() -> QStringList {
            ++refreshes;
            throw Exception(QStringLiteral("banco de dados geral indisponível."));
        });
    const auto restore = qScopeGuard([] {
        TLocalCache::instance().Register(QStringLiteral("CODFISCOPERSN"),
                                         &CsosnRegistration::loadCsosnCodes);
    });
    std::vector<int> all(3 + extra);
    std::iota(all.begin(), all.end(), 0);
    dialogs->chooseNextRows(all);  // assignment 2 among them, used by a fiscal document item
    dialogs->answerNext(mrYes);    // "Confirma a exclusão de N registros?"
    click(form->sbtExcRap);

    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(dialogs->texts(),
              (QStringList{
                  QStringLiteral("Confirma a exclusão de %1 registros?").arg(3 + extra),
                  "A exclusão foi gravada no servidor, mas o cache local dos códigos CSOSN não "
                  "pôde ser atualizado: banco de dados geral indisponível.",
                  "Um ou mais registros não poderam ser excluidos por serem utilizados em outros "
                  "locais do sistema."}));
    EXPECT_EQ(dialogs->shown().last().kind, ScriptedDialogService::Kind::Error);
    EXPECT_TRUE(dialogs->shown().last().detail.startsWith(
        QStringLiteral("Excluídos: %1 de %2.").arg(2 + extra).arg(3 + extra)))
        << dialogs->shown().last().detail.toStdString();
    EXPECT_EQ(column("NRINCIDCSOSN"), QStringList{"2"});
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM INCIDCSOSN WHERE CDINSCESTA = 'IE01' AND "
                     "IDENTSAICSOSN = 'E'"),
              QStringLiteral("1"));
}

// With a working cache, the one refresh at the end of a quick deletion holds the store's codes
// after every deletion of the batch.
TEST_F(DeletionTest, QuickDeletionRefreshesTheCacheOnceAfterTheBatch) {
    TLocalCache& cache = TLocalCache::instance();
    const int before = cache.RefreshCount(QStringLiteral("CODFISCOPERSN"));
    dialogs->chooseNextRows({0, 2});  // codes 101 and 500, used by no other assignment
    dialogs->answerNext(mrYes);
    click(form->sbtExcRap);
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
    EXPECT_EQ(cache.RefreshCount(QStringLiteral("CODFISCOPERSN")), before + 1);
    EXPECT_EQ(cache.Values(QStringLiteral("CODFISCOPERSN")), (QStringList{"102", "300", "900"}));
}

TEST_F(DeletionTest, DisplayTextsOfTheLoadedAssignments) {
    EXPECT_EQ(column("NMPRODUTO"), (QStringList{"Todos", "Arroz tipo 1", "Feijão carioca"}));
    EXPECT_EQ(column("CDFISCOPERSN"),
              (QStringList{"101 - Tributada pelo Simples Nacional com permissão de crédito",
                           "102 - Tributada pelo Simples Nacional sem permissão de crédito",
                           "500 - ICMS cobrado anteriormente por substituição tributária "
                           "(substituído) ou por antecipação"}));
    EXPECT_EQ(column("GRUPOFISC"), (QStringList{" - ", " - ", "001 - Alimentos"}));
    EXPECT_EQ(column("IDINTEREST"), (QStringList{"Não", "Não", "Sim"}));
    const auto* model = form->dbgSitTrib->Model();
    EXPECT_EQ(model->data(model->index(2, 4)).toString(), QStringLiteral("001 - Alimentos"));
    EXPECT_EQ(form->dbtNome->text(), QStringLiteral("Todos"));
}

// Values the server never sends, through a packet loaded straight into the record set.
TEST_F(DeletionTest, DisplayTextsOfUnusualValues) {
    DataPacket packet = form->cdsCSOSN->GetData();
    const int code = packet.fieldIndex("CDFISCOPERSN");
    const int flag = packet.fieldIndex("IDCSOSNINTEREST");
    const int group = packet.fieldIndex("CDGRUPOFISC");
    packet.setValue(0, code, QStringLiteral("999"));
    packet.setValue(0, flag, QStringLiteral("s"));
    packet.setValue(0, group, QStringLiteral("003"));
    packet.setValue(1, code, QStringLiteral(" "));
    packet.setNull(1, flag);
    packet.setNull(2, code);
    packet.setValue(2, flag, QStringLiteral("X"));
    form->cdsCSOSN->SetData(packet);
    EXPECT_EQ(column("CDFISCOPERSN"), (QStringList{"999", "", ""}));
    EXPECT_EQ(column("IDINTEREST"), (QStringList{"", "", ""}));
    EXPECT_EQ(column("GRUPOFISC").first(), QStringLiteral("003 - "));
}

TEST_F(DeletionTest, RegistrationNumberThroughItsPersonTypeMask) {
    dialogs->chooseNextRow(std::nullopt);  // the list is looked at and closed
    click(form->btpPesqInscEsta);
    TADOIBQuery& query = *form->qryInscEsta;
    const int number = query.FieldByName("NRINSJURIEST").Index();
    QStringList texts;
    for (int row = 0; row < query.RecordCount(); ++row) texts << query.DisplayTextAt(row, number);
    EXPECT_EQ(texts, (QStringList{"12.345.678/0001-95", "123.456.789-09", ""}));
}

TEST_F(DeletionTest, TitleClickOrdersByTheColumn) {
    auto order = [&] { return column("NRINCIDCSOSN"); };
    // A click on a column title of the grid, as the user makes it.
    auto clickTitle = [&](int section) {
        QHeaderView* header = form->dbgSitTrib->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(section) + 4, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    exec("UPDATE INCIDCSOSN SET CDFISCOPERSN = '900' WHERE NRINCIDCSOSN = 1");
    click(form->sbtVerificar);
    clickTitle(3);  // CSOSN
    EXPECT_EQ(order(), (QStringList{"2", "3", "1"}));
    clickTitle(4);  // Grupo Fiscal: never orders
    clickTitle(5);  // Oper. Interestadual: never orders
    EXPECT_EQ(order(), (QStringList{"2", "3", "1"}));
    // The empty product name (shown as "Todos") sorts where the empty value sorts: first.
    clickTitle(2);
    EXPECT_EQ(order(), (QStringList{"1", "2", "3"}));
}

// The quick deletion as the clerk sees it: the grid's texts in the list, the question, and a
// report of what was deleted and what stayed, with the server's reason.
TEST_F(DeletionTest, QuickDeletionListsTheGridsTextsAsksAndReports) {
    dialogs->chooseNextRows({0, 1, 2});
    dialogs->answerNext(mrYes);
    click(form->sbtExcRap);
    const auto shown = dialogs->shown();
    ASSERT_GE(shown.size(), 3);
    EXPECT_EQ(shown[0].kind, ScriptedDialogService::Kind::Choice);
    EXPECT_EQ(shown[0].text,
              "IE01 |  | Todos | 101 - Tributada pelo Simples Nacional com permissão de crédito | "
              " -  | Não |  |  |  | ");  // no validity dates, no IBS/CBS classification
    EXPECT_EQ(shown[1].text, "Confirma a exclusão de 3 registros?");
    const auto& report = shown.last();
    EXPECT_EQ(report.kind, ScriptedDialogService::Kind::Error);
    EXPECT_EQ(report.text,
              "Um ou mais registros não poderam ser excluidos por serem utilizados em outros "
              "locais do sistema.");
    EXPECT_TRUE(report.detail.startsWith("Excluídos: 2 de 3.")) << report.detail.toStdString();
    EXPECT_TRUE(report.detail.contains("Produto: 1.01.001 Arroz tipo 1"))
        << report.detail.toStdString();
    EXPECT_TRUE(report.detail.contains("Motivo: ")) << report.detail.toStdString();
    EXPECT_EQ(assignmentCount(), 3);
}

TEST_F(DeletionTest, TheDeleteQuestionNamesTheRecord) {
    form->cdsCSOSN->SetRecNo(3);
    dialogs->answerNext(mrNo);
    click(form->sbtExcluir);
    ASSERT_EQ(dialogs->shown().size(), 1);
    EXPECT_EQ(dialogs->shown()[0].text, "Confirma exclusão?");
    EXPECT_EQ(dialogs->shown()[0].detail,
              "Inscrição Estadual: IE01\nProduto: 1.01.002 Feijão carioca\n"
              "CSOSN: 500 - ICMS cobrado anteriormente por substituição tributária (substituído) "
              "ou por antecipação");
}
