// "Copiar para" through the real server, on SQLite and on PostgreSQL: the records the grid shows
// copied to another filter in one change of inserts, those the target already holds (same key,
// an overlapping validity window) listed and left out; the target checked as the header is.
#include "ScreenFixture.h"

#include "CaseName.h"
#include "EachStoreTest.h"
#include "ScreenComponents.h"
#include "TPopupMenu.h"
#include "TestStore.h"
#include "TfrmCSOSN.h"
#include "TfrmCopiar.h"

#include <QPushButton>

namespace {

const QString kInsert = QStringLiteral(
    "INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, CDTIPOOPER, "
    "CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, CDFISCOPERSN, DTINIVIG, DTFIMVIG) VALUES ");

}  // namespace

class CopyScreenTest : public ScreenFixture {
protected:
    TfrmCopiar* open() {
        EXPECT_TRUE(form->pmnGrade->actions().contains(form->mnuCopiar));
        EXPECT_TRUE(form->mnuCopiar->isEnabled());
        form->mnuCopiar->trigger();
        return form->frmCopiar;
    }
    // The clerk types the target's boxes (nullptr: left as the window opened).
    void target(TfrmCopiar* window, const char* company, const char* registration, int direction,
                const char* operationType) {
        TApplication::dispatch([&] {
            if (company)
                window->edtCopEmpresa->SetText(QString::fromUtf8(company));
            if (registration)
                window->edtCopInscEsta->SetText(QString::fromUtf8(registration));
            if (direction >= 0)
                window->cbbCopEntSai->SetItemIndex(direction);
            if (operationType)
                window->edtCopTipoOper->SetText(QString::fromUtf8(operationType));
        });
    }
    static void copy(TfrmCopiar* window) {
        window->findChild<QPushButton*>(QStringLiteral("btnCopiar"))->click();
    }
    int count(const QString& where) const {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM INCIDCSOSN WHERE ") + where).toInt();
    }
    int insertsInHistory() const {
        return scalar("SELECT COUNT(*) FROM HISTCSOSN WHERE IDOPERACAO = 'I'").toInt();
    }
};

class CopyOnEachStoreTest : public CopyScreenTest,
                            public ::testing::WithParamInterface<TestStore::Kind> {
protected:
    bool onPostgres() const override { return GetParam() == TestStore::Kind::Postgres; }
};

TEST_P(CopyOnEachStoreTest, TwoHundredRulesToARegistrationThatHoldsOneOfThem) {
    // A hundred products, each with a rule of its own for both interstate flags: 200 rules of
    // the registration IE03; the one of product 1 across states starts on 01/01/2027.
    QStringList products, rules;
    for (int p = 1; p <= 100; ++p) {
        const QString code = QStringLiteral("000000%1").arg(1000 + p);
        products << QStringLiteral("('%1', '9%2', 'Produto %2', '3', NULL)")
                        .arg(code)
                        .arg(p, 3, 10, QLatin1Char('0'));
        for (const char* interstate : {"N", "S"})
            rules << QStringLiteral(
                         "('01', 'IE03', 'E', 'E', '01', '%1', NULL, '%2', '%3', %4, "
                         "NULL)")
                         .arg(code, QLatin1String(interstate),
                              p % 2 ? QStringLiteral("101") : QStringLiteral("102"),
                              p == 1 && *interstate == 'S' ? QStringLiteral("'2027-01-01'")
                                                           : QStringLiteral("NULL"));
    }
    exec(QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO, "
                        "IDPRODCOMISS) VALUES ") +
         products.join(QStringLiteral(", ")));
    exec(kInsert + rules.join(QStringLiteral(", ")));
    // The target IE02 holds the rule of product 2 within the state (no dates: it overlaps the
    // copy), and product 1's across states only until 31/12/2026 (the copy starts after it).
    exec(kInsert +
         QStringLiteral("('01', 'IE02', 'E', 'E', '01', '0000001002', NULL, 'N', '900', NULL, "
                        "NULL), ('01', 'IE02', 'E', 'E', '01', '0000001001', NULL, 'S', '300', "
                        "NULL, '2026-12-31')"));
    const QString held = scalar(
        "SELECT NRINCIDCSOSN FROM INCIDCSOSN WHERE CDINSCESTA = 'IE02' AND CDPRODUTO = "
        "'0000001002'");
    const int before = count("CDINSCESTA = 'IE02'");
    const int historyBefore = insertsInHistory();

    loadFilter("01", "IE03", false, "01");
    ASSERT_EQ(form->cdsCSOSN->RecordCount(), 200);
    dialogs->clear();
    TfrmCopiar* window = open();
    ASSERT_TRUE(window);
    // It opens on the header's filter.
    EXPECT_EQ(window->edtCopEmpresa->Text(), "01");
    EXPECT_EQ(window->edtCopInscEsta->Text(), "IE03");
    EXPECT_EQ(window->cbbCopEntSai->Text(), QStringLiteral("Entrada"));
    EXPECT_EQ(window->edtCopTipoOper->Text(), "01");
    target(window, nullptr, "IE02", -1, nullptr);
    copy(window);
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();

    EXPECT_EQ(window->lblCopResumo->Caption(),
              QStringLiteral("199 registros copiados. 1 já existe no destino e não foi copiado:"));
    EXPECT_EQ(window->SkippedRows(),
              QStringList{QStringLiteral("IE02 | 9002 |  | Não | 102 | sem datas de vigência | "
                                         "CSOSN nº %1 (sem datas de vigência)")
                              .arg(held)});
    EXPECT_EQ(count("CDINSCESTA = 'IE02'"), before + 199);
    EXPECT_EQ(insertsInHistory(), historyBefore + 199);
    // Each copy is its source's rule at the target: the code, the window, the product.
    EXPECT_EQ(count("CDINSCESTA = 'IE02' AND CDPRODUTO LIKE '00000010%' AND CDFISCOPERSN = "
                    "'101'"),
              100);
    EXPECT_EQ(count("CDINSCESTA = 'IE02' AND CDPRODUTO = '0000001001' AND IDCSOSNINTEREST = "
                    "'S' AND DTINIVIG = '2027-01-01' AND DTFIMVIG IS NULL AND CDFISCOPERSN = "
                    "'101'"),
              1);
    EXPECT_EQ(count("CDINSCESTA = 'IE03'"), 200);  // the source as it was
    // A second copy of the same records cannot start from this window.
    EXPECT_FALSE(window->findChild<QPushButton*>(QStringLiteral("btnCopiar"))->isEnabled());
    window->close();
}

INSTANTIATE_TEST_SUITE_P(Stores, CopyOnEachStoreTest,
                         ::testing::Values(TestStore::Kind::Sqlite, TestStore::Kind::Postgres),
                         storeTestName);

TEST_F(CopyScreenTest, TheRecordsShownGoToAnotherDirectionAndOperation) {
    loadFilter("01", "IE01", false, "01");
    ASSERT_EQ(form->cdsCSOSN->RecordCount(), 3);
    // The grid's filter leaves one record: the rice's rule (number 2, CSOSN 102).
    typeInto(form->edtFiltro, "arroz");
    ASSERT_EQ(form->cdsCSOSN->RecordCount(), 1);
    dialogs->clear();
    TfrmCopiar* window = open();
    ASSERT_TRUE(window);
    target(window, nullptr, "", 1, "5");  // every record's own registration; exit, operation 05
    copy(window);
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
    EXPECT_EQ(window->lblCopResumo->Caption(), QStringLiteral("1 registro copiado."));
    EXPECT_TRUE(window->SkippedRows().isEmpty());
    EXPECT_EQ(window->edtCopTipoOper->Text(), "05");
    EXPECT_EQ(window->edtCopNmTipoOper->Text(), QStringLiteral("Remessa para conserto"));
    EXPECT_EQ(count("CDINSCESTA = 'IE01' AND IDENTSAICSOSN = 'S' AND IDENTRSAIDOP = 'S' AND "
                    "CDTIPOOPER = '05' AND CDPRODUTO = '0000000003' AND CDFISCOPERSN = '102'"),
              1);
    EXPECT_EQ(count("CDTIPOOPER = '05'"), 1);
    window->close();
}

// With every registration shown, two records of one key (of two registrations) copied to one
// registration: the first is stored, the second listed, and the change is not refused.
TEST_F(CopyScreenTest, TwoRecordsOfOneKeyCopiedToOneRegistrationStoreTheFirst) {
    exec(kInsert + QStringLiteral("('01', 'IE02', 'E', 'E', '01', NULL, NULL, 'N', '900', NULL, "
                                  "NULL)"));
    loadFilter("01", "", false, "01");
    ASSERT_EQ(form->cdsCSOSN->RecordCount(), 5);
    dialogs->clear();
    TfrmCopiar* window = open();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->edtCopInscEsta->Text().isEmpty());
    target(window, nullptr, "IE03", -1, nullptr);
    copy(window);
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
    EXPECT_EQ(window->lblCopResumo->Caption(),
              QStringLiteral("4 registros copiados. 1 já existe no destino e não foi copiado:"));
    ASSERT_EQ(window->SkippedRows().size(), 1);
    EXPECT_TRUE(window->SkippedRows()[0].endsWith(u"| outro registro copiado"))
        << window->SkippedRows()[0].toStdString();
    EXPECT_EQ(count("CDINSCESTA = 'IE03'"), 4);
    // The header shows every registration: the copies are in the grid now.
    EXPECT_EQ(form->cdsCSOSN->RecordCount(), 9);
    window->close();
}

// The target's lookups list what the header's do: the registrations of the company in the box,
// the operation types of the direction chosen; a choice fills the code and its name.
TEST_F(CopyScreenTest, TheTargetsLookupsListWhatTheHeadersDo) {
    loadFilter("01", "IE01", false, "01");
    dialogs->clear();
    TfrmCopiar* window = open();
    ASSERT_TRUE(window);
    target(window, nullptr, nullptr, 1, nullptr);  // Saída
    dialogs->chooseNextRow(1);
    click(window->btpCopTipoOper);
    dialogs->chooseNextRow(2);
    click(window->btpCopInscEsta);
    const QList<ScriptedDialogService::Shown> shown = dialogs->shown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].rows, 2);  // 01 and 05 of Saída
    EXPECT_EQ(shown[1].rows, 3);  // IE01, IE02, IE03 of company 01
    EXPECT_EQ(window->edtCopTipoOper->Text(), "05");
    EXPECT_EQ(window->edtCopNmTipoOper->Text(), QStringLiteral("Remessa para conserto"));
    EXPECT_EQ(window->edtCopInscEsta->Text(), "IE03");
    dialogs->chooseNextRow(1);
    click(window->btpCopEmpresa);
    EXPECT_EQ(window->edtCopEmpresa->Text(), "02");
    EXPECT_EQ(window->edtCopNmEmpresa->Text(), QStringLiteral("Beta Indústria S.A."));
    window->close();
}

struct CopyRefusal {
    const char* name;
    const char* company;
    const char* registration;
    int direction;
    const char* operationType;
    const char* message;
    const char* focused;
};

class CopyRefusalTest : public CopyScreenTest, public ::testing::WithParamInterface<CopyRefusal> {};

TEST_P(CopyRefusalTest, NamesTheBoxAndStoresNothing) {
    const CopyRefusal& c = GetParam();
    loadFilter("01", "IE01", false, "01");
    dialogs->clear();
    const int before = assignmentCount();
    TfrmCopiar* window = open();
    ASSERT_TRUE(window);
    target(window, c.company, c.registration, c.direction, c.operationType);
    copy(window);
    ASSERT_EQ(dialogs->errors().size(), 1);
    EXPECT_EQ(dialogs->errors()[0], QString::fromUtf8(c.message));
    EXPECT_EQ(window->focusWidget() ? window->focusWidget()->objectName() : QString(),
              QString::fromUtf8(c.focused));
    EXPECT_EQ(assignmentCount(), before);
    EXPECT_TRUE(window->lblCopResumo->Caption().isEmpty());
    window->close();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyRefusalTest,
    ::testing::Values(CopyRefusal{"NoCompany", "", "IE02", -1, nullptr,
                                  "Empresa deve ser informada.", "edtCopEmpresa"},
                      CopyRefusal{"UnknownCompany", "9", "IE02", -1, nullptr,
                                  "Empresa não cadastrada.", "edtCopEmpresa"},
                      CopyRefusal{
                          "OtherCompanyWithoutRegistration", "02", "", -1, nullptr,
                          "Informe a inscrição estadual de destino: cada empresa tem as suas "
                          "inscrições.",
                          "edtCopInscEsta"},
                      CopyRefusal{"RegistrationOfAnotherCompany", "01", "IE99", -1, nullptr,
                                  "Inscrição estadual não cadastrada.", "edtCopInscEsta"},
                      CopyRefusal{"NoOperationType", nullptr, "IE02", -1, "",
                                  "Tipo de operação deve ser informado.", "edtCopTipoOper"},
                      CopyRefusal{"OperationTypeOfTheOtherDirection", nullptr, "IE02", 0, "05",
                                  "Tipo de operação não cadastrado.", "edtCopTipoOper"}),
    CaseName());

// A change larger than the server takes is refused whole, with the server's reason; the screen
// splits nothing by itself.
class CopyBeyondTheBodyLimitTest : public CopyScreenTest {
protected:
    void beforeStart() { serverOptions = {QStringLiteral("--max-body"), QStringLiteral("4096")}; }
    void SetUp() override {
        beforeStart();
        CopyScreenTest::SetUp();
    }
};

TEST_F(CopyBeyondTheBodyLimitTest, IsRefusedWholeWithTheServersMessage) {
    QStringList rules;
    for (const char* product :
         {"NULL", "'0000000001'", "'0000000002'", "'0000000003'", "'0000000004'"})
        for (const char* group : {"NULL", "'001'", "'002'", "'010'"})
            for (const char* interstate : {"'N'", "'S'"})
                rules << QStringLiteral(
                             "('01', 'IE03', 'E', 'E', '01', %1, %2, %3, '101', NULL, "
                             "NULL)")
                             .arg(QLatin1String(product), QLatin1String(group),
                                  QLatin1String(interstate));
    exec(kInsert + rules.join(QStringLiteral(", ")));
    loadFilter("01", "IE03", false, "01");
    ASSERT_EQ(form->cdsCSOSN->RecordCount(), 40);
    dialogs->clear();
    const int before = assignmentCount();
    TfrmCopiar* window = open();
    ASSERT_TRUE(window);
    target(window, nullptr, "IE02", -1, nullptr);
    copy(window);
    ASSERT_EQ(dialogs->errors().size(), 1);
    EXPECT_TRUE(dialogs->errors()[0].startsWith(u"O servidor de aplicação 127.0.0.1:"))
        << dialogs->errors()[0].toStdString();
    // Refused by the host before sending, with the limit the server's /health gave.
    EXPECT_TRUE(dialogs->errors()[0].contains(u"aceita até 4096 bytes por chamada"))
        << dialogs->errors()[0].toStdString();
    EXPECT_TRUE(dialogs->errors()[0].contains(u"Nada foi enviado."))
        << dialogs->errors()[0].toStdString();
    EXPECT_EQ(assignmentCount(), before);
    EXPECT_TRUE(window->lblCopResumo->Caption().isEmpty());
    window->close();
}
