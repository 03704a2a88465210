// "Cobertura...": the coverage window of the header's filter, its five lists as the server
// finds them, each counted in its title and exported as the grid is, and its refusals.
#include "ScreenFixture.h"

#include "CoverageFields.h"
#include "CsvReading.h"
#include "RuleFixture.h"
#include "ScreenComponents.h"
#include "TfrmCSOSN.h"
#include "TfrmCobertura.h"

#include <QDate>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace CF = CoverageFields;

class CoverageTest : public RuleScreenFixture {
protected:
    TfrmCobertura* open(const QString& registration = kRuleRegistration) {
        loadFilter("01", registration, false, "01");
        dialogs->clear();
        EXPECT_TRUE(form->mnuCobertura->Enabled());
        form->mnuCobertura->trigger();
        return form->frmCobertura;
    }
    // The texts of a list's column, in the list's order.
    static QStringList column(const TfrmCobertura::List& list, const char* field) {
        QStringList texts;
        const int index = list.records->FieldByName(QString::fromLatin1(field)).Index();
        for (int row = 0; row < list.records->RecordCount(); ++row)
            texts << list.records->DisplayTextAt(row, index);
        return texts;
    }
    static QString tabText(TfrmCobertura* window, const QString& code) {
        return window->pgcCobertura->tabText(
            window->pgcCobertura->indexOf(window->ListOf(code).page));
    }
};

// Two products have rules of their own (P1 its product's, P2 its group's); the other three
// come only through "Todos", and with "Todos" gone they have no rule at all.
TEST_F(CoverageTest, TheListsCountWhatTheServerFinds) {
    TfrmCobertura* window = open();
    ASSERT_TRUE(window);
    // Opened for today at once, under the activity indicator.
    EXPECT_EQ(window->edtCobData->Text(),
              QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    EXPECT_EQ(dialogs->activity(), (QStringList{"show:6", "hide"}));
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'\n').toStdString();

    // Flag N: the three products without a rule of their own reach only "Todos"; flag S has
    // no rule at all, so each of the five products is without one.
    const TfrmCobertura::List& uncovered = window->ListOf(CF::kUncovered);
    const TfrmCobertura::List& onlyAll = window->ListOf(CF::kOnlyTodos);
    EXPECT_EQ(uncovered.records->RecordCount(), 5);
    EXPECT_EQ(column(uncovered, "IDCSOSNINTEREST"), QStringList(5, QStringLiteral("Sim")));
    EXPECT_EQ(onlyAll.records->RecordCount(), 3);
    EXPECT_TRUE(column(onlyAll, "CDARVPROD").contains(kP3Shown));
    EXPECT_EQ(tabText(window, CF::kUncovered), "Produtos sem regra (5)");
    EXPECT_EQ(tabText(window, CF::kOnlyTodos), "Produtos alcançados só pela regra Todos (3)");
    EXPECT_EQ(tabText(window, CF::kUnreachable), "Regras que nenhum produto alcança (0)");
    EXPECT_EQ(tabText(window, CF::kEnding), "Regras que terminam em até 30 dias (0)");

    exec(QStringLiteral("DELETE FROM INCIDCSOSN WHERE NRINCIDCSOSN = %1").arg(todosRule));
    window->btnCobVerificar->click();
    EXPECT_EQ(onlyAll.records->RecordCount(), 0);
    EXPECT_EQ(uncovered.records->RecordCount(), 8);
    QStringList flagN;
    for (int row = 0; row < uncovered.records->RecordCount(); ++row)
        if (uncovered.records->ValueAt(row,
                                       uncovered.records->FieldByName("IDCSOSNINTEREST").Index()) ==
            QStringLiteral("N"))
            flagN << uncovered.records->DisplayTextAt(
                row, uncovered.records->FieldByName("CDARVPROD").Index());
    EXPECT_TRUE(flagN.contains(kP3Shown)) << flagN.join(u',').toStdString();
    EXPECT_FALSE(flagN.contains(kP1Shown));
    EXPECT_EQ(tabText(window, CF::kUncovered), "Produtos sem regra (8)");
    window->close();
}

// A rule ending soon, one no product reaches, and the IBS/CBS classification the invoices
// of 2027 need: each in its own list, on the date asked.
TEST_F(CoverageTest, EachListHoldsItsFindings) {
    // The group rule ends in ten days; a rule of a group without products reaches nothing.
    exec(QStringLiteral("UPDATE INCIDCSOSN SET DTFIMVIG = '2027-02-10' WHERE NRINCIDCSOSN = %1")
             .arg(groupRule));
    exec(
        "INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, "
        "CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, CDFISCOPERSN) VALUES "
        "('01', 'IE03', 'E', 'E', '01', NULL, '010', 'N', '900')");
    const QString unreachable = scalar("SELECT MAX(NRINCIDCSOSN) FROM INCIDCSOSN");
    TfrmCobertura* window = open();
    ASSERT_TRUE(window);
    typeIn(window->edtCobData, "31012027");
    window->btnCobVerificar->click();
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'\n').toStdString();

    const TfrmCobertura::List& ending = window->ListOf(CF::kEnding);
    ASSERT_EQ(ending.records->RecordCount(), 1);
    EXPECT_EQ(column(ending, "NRINCIDCSOSN"), QStringList{QString::number(groupRule)});
    EXPECT_EQ(column(ending, "DTFIMVIG"), QStringList{"10/02/2027"});
    const TfrmCobertura::List& unreached = window->ListOf(CF::kUnreachable);
    ASSERT_EQ(unreached.records->RecordCount(), 1);
    EXPECT_EQ(column(unreached, "NRINCIDCSOSN"), QStringList{unreachable});
    EXPECT_FALSE(column(unreached, "MOTIVO").first().isEmpty());
    // From 04/01/2027 a rule without the classification leaves its products without it.
    const TfrmCobertura::List& unclassified = window->ListOf(CF::kUnclassified);
    EXPECT_GT(unclassified.records->RecordCount(), 0);
    EXPECT_EQ(tabText(window, CF::kUnclassified),
              QStringLiteral("Produtos cuja regra não tem a classificação do IBS/CBS (%1)")
                  .arg(unclassified.records->RecordCount()));
    window->close();
}

TEST_F(CoverageTest, AListIsExportedAsTheGridIs) {
    TfrmCobertura* window = open();
    ASSERT_TRUE(window);
    const TfrmCobertura::List& onlyAll = window->ListOf(CF::kOnlyTodos);
    window->pgcCobertura->setCurrentWidget(onlyAll.page);
    ASSERT_TRUE(window->btnCobExportar->isEnabled());
    QTemporaryDir dir;
    const QString path = dir.filePath("todos.csv");
    dialogs->saveNextTo(path);
    window->btnCobExportar->click();
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'\n').toStdString();
    EXPECT_TRUE(dialogs->texts().contains(
        QStringLiteral("3 registros exportados para %1.").arg(QDir::toNativeSeparators(path))))
        << dialogs->texts().join(u'\n').toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QStringList> records = readCsv(QString::fromUtf8(file.readAll()));
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records[0], (QStringList{"Inscrição", "Interestadual", "Produto", "Nome do produto",
                                       "Nº da regra", "CSOSN"}));
    QStringList products;
    for (int r = 1; r < records.size(); ++r) products << records[r][2];
    EXPECT_TRUE(products.contains(kP3Shown));
    // An empty list has nothing to write.
    window->pgcCobertura->setCurrentWidget(window->ListOf(CF::kUnreachable).page);
    EXPECT_FALSE(window->btnCobExportar->isEnabled());
    window->close();
}

// A date that is no date is refused before anything is asked; a server that cannot answer
// leaves the lists empty, never those of another date.
TEST_F(CoverageTest, ARefusalLeavesNoListOfAnotherDate) {
    TfrmCobertura* window = open();
    ASSERT_TRUE(window);
    ASSERT_EQ(window->ListOf(CF::kOnlyTodos).records->RecordCount(), 3);
    typeIn(window->edtCobData, "31022027");
    window->btnCobVerificar->click();
    EXPECT_EQ(dialogs->errors(),
              QStringList{"Data inválida: informe a data da cobertura no formato dd/mm/aaaa."});
    EXPECT_EQ(QApplication::focusWidget(), window->edtCobData);
    dialogs->clear();

    typeIn(window->edtCobData, "31012027");
    stopServer();
    window->btnCobVerificar->click();
    EXPECT_EQ(dialogs->errors().size(), 1);
    for (const TfrmCobertura::List& list : window->Lists()) {
        EXPECT_FALSE(list.records->Active());
        EXPECT_FALSE(
            window->pgcCobertura->tabText(window->pgcCobertura->indexOf(list.page)).contains(u'('));
    }
    EXPECT_FALSE(window->btnCobExportar->isEnabled());
    EXPECT_FALSE(dialogs->activityShowing());
    window->close();
}

TEST_F(CoverageTest, EnterChecksAndEscCloses) {
    TfrmCobertura* window = open();
    ASSERT_TRUE(window);
    exec(QStringLiteral("DELETE FROM INCIDCSOSN WHERE NRINCIDCSOSN = %1").arg(todosRule));
    typeIn(window->edtCobData, "02012027");
    QTest::keyClick(window->edtCobData, Qt::Key_Return);
    EXPECT_EQ(window->ListOf(CF::kOnlyTodos).records->RecordCount(), 0);
    QTest::keyClick(window->edtCobData, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(form->frmCobertura);
}

// A header without a registration covers every registration of the company, each on its own.
TEST_F(CoverageTest, WithoutARegistrationEveryOneIsCovered) {
    TfrmCobertura* window = open(QString());
    ASSERT_TRUE(window);
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'\n').toStdString();
    QStringList registrations = column(window->ListOf(CF::kUncovered), "CDINSCESTA");
    registrations.removeDuplicates();
    registrations.sort();
    EXPECT_EQ(registrations, (QStringList{"IE01", "IE02", "IE03"}));
    // IE03's products reached only through its "Todos" rule, as with the header on IE03.
    int onlyAllOfIE03 = 0;
    for (const QString& r : column(window->ListOf(CF::kOnlyTodos), "CDINSCESTA"))
        onlyAllOfIE03 += r == kRuleRegistration;
    EXPECT_EQ(onlyAllOfIE03, 3);
    window->close();
}
