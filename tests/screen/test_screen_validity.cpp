// Validity windows on the screen, through the real server: entering dated rules of one key,
// the grid's "Vigentes em"/"Todas" choice beside the filter, the date boxes checked on leaving,
// and "Programar mudança" over many rows in one change.
#include "ScreenFixture.h"

#include "ScreenComponents.h"
#include "TPopupMenu.h"
#include "TfrmCSOSN.h"
#include "TfrmProgramarMudanca.h"

#include <QApplication>
#include <QPushButton>

namespace {

// The registration of the seed without assignments: every key there is free.
const QString kFree = QStringLiteral("IE03");

}  // namespace

class ValidityScreenTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        loadFilter("01", kFree, true, "01");
        ASSERT_EQ(form->cdsCSOSN->RecordCount(), 0);
        dialogs->clear();
    }

    // Inserts, on the form page, the general rule of the registration with a code item of
    // dcbCSOSN and the window as typed (digits only: the mask places the slashes).
    void insertRule(int codeItem, const QString& start, const QString& end) {
        click(form->sbtIncluir);
        typeInto(form->dbeCdInscEsta, kFree);
        focus(form->dcbCSOSN);
        TApplication::dispatch([&] { form->dcbCSOSN->SetItemIndex(codeItem); });
        if (!start.isEmpty())
            typeInto(form->dbeDtIniVig, start);
        if (!end.isEmpty())
            typeInto(form->dbeDtFimVig, end);
        focus(form->dcbCSOSN);
        click(form->sbtConfirmar);
    }

    void showValidOn(const char* digits) { showValidOn(QString::fromLatin1(digits)); }
    void showValidOn(const QString& digits) {
        TApplication::dispatch([&] { form->cbbVigencia->SetItemIndex(0); });
        typeInto(form->edtDtVigencia, digits);
    }

    QStringList shownCodes() {
        QStringList codes;
        const int field = form->cdsCSOSN->FieldByName(QStringLiteral("CDFISCOPERSN")).Index();
        for (int row = 0; row < form->cdsCSOSN->RecordCount(); ++row)
            codes << form->cdsCSOSN->DisplayTextAt(row, field).left(3);
        return codes;
    }
};

TEST_F(ValidityScreenTest, DatedRulesOfOneKeyAreShownByTheDateTheyHoldOn) {
    insertRule(1, QString(), QStringLiteral("31122026"));  // A: 102 until 31/12/2026
    insertRule(0, QStringLiteral("01012027"), QString());  // B: 101 from 01/01/2027
    ASSERT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM INCIDCSOSN WHERE CDINSCESTA = 'IE03'"), "2");
    const QString b = scalar(
        "SELECT NRINCIDCSOSN FROM INCIDCSOSN WHERE CDINSCESTA = 'IE03' AND DTINIVIG = "
        "'2027-01-01'");
    EXPECT_EQ(scalar("SELECT DTFIMVIG FROM INCIDCSOSN WHERE CDINSCESTA = 'IE03' AND "
                     "CDFISCOPERSN = '102'"),
              "2026-12-31");

    const struct {
        const char* date;
        QStringList codes;
    } cases[] = {{"31122026", {"102"}}, {"01012027", {"101"}}, {"15071990", {"102"}}};
    for (const auto& c : cases) {
        showValidOn(QString::fromLatin1(c.date));
        EXPECT_EQ(shownCodes(), c.codes) << c.date;
        EXPECT_EQ(form->lblRegistros->Caption(), "1 registro") << c.date;
    }
    TApplication::dispatch([&] { form->cbbVigencia->SetItemIndex(1); });  // Todas
    EXPECT_EQ(shownCodes().size(), 2);
    EXPECT_FALSE(form->edtDtVigencia->isEnabled());
    // The dates show as dd/mm/aaaa in their grid columns, and combine with the text filter.
    const int end = form->cdsCSOSN->FieldByName(QStringLiteral("DTFIMVIG")).Index();
    EXPECT_EQ(form->cdsCSOSN->DisplayTextAt(0, end), "31/12/2026");
    typeInto(form->edtFiltro, QStringLiteral("2027"));
    EXPECT_EQ(shownCodes(), QStringList{"101"});
    EXPECT_EQ(form->lblRegistros->Caption(), "1 registro");
    typeInto(form->edtFiltro, QString());

    // A third rule from 01/06/2027 while B is open is refused, naming B; nothing is stored.
    dialogs->clear();
    insertRule(2, QStringLiteral("01062027"), QString());
    ASSERT_EQ(dialogs->errors().size(), 1);
    EXPECT_TRUE(dialogs->errors()[0].contains(
        QStringLiteral("se sobrepõe à da CSOSN nº %1 (a partir de 01/01/2027)").arg(b)))
        << dialogs->errors()[0].toStdString();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM INCIDCSOSN WHERE CDINSCESTA = 'IE03'"), "2");
}

TEST_F(ValidityScreenTest, TheDateBoxesAreCheckedOnLeaving) {
    const struct {
        const char* start;
        const char* end;
        const char* message;
        bool focusOnEnd;
    } cases[] = {
        {"31022027", "", "Data inválida: 31/02/2027.", false},
        {"01022027", "01012027",
         "A data final da vigência (01/01/2027) é anterior à data inicial (01/02/2027).", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        dialogs->clear();
        click(form->sbtIncluir);
        typeInto(form->dbeDtIniVig, QString::fromLatin1(c.start));
        if (*c.end)
            typeInto(form->dbeDtFimVig, QString::fromLatin1(c.end));
        focus(form->dcbCSOSN);
        ASSERT_EQ(dialogs->errors().size(), 1);
        EXPECT_TRUE(dialogs->errors()[0].startsWith(QString::fromUtf8(c.message)))
            << dialogs->errors()[0].toStdString();
        EXPECT_EQ(QApplication::focusWidget(),
                  c.focusOnEnd ? static_cast<QWidget*>(form->dbeDtFimVig) : form->dbeDtIniVig);
        form->cdsCSOSN->Cancel();
    }
    EXPECT_EQ(assignmentCount(), 5);
}

TEST_F(ValidityScreenTest, AScheduledChangeEndsEveryChosenRowAndStartsItsSuccessor) {
    // Twenty rules of the free registration, each of its own key.
    const char* const products[] = {"NULL", "'0000000001'", "'0000000002'", "'0000000003'",
                                    "'0000000004'"};
    const char* const groups[] = {"NULL", "'001'", "'002'", "'010'"};
    for (const char* product : products)
        for (const char* group : groups)
            exec(QStringLiteral("INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, "
                                "IDENTRSAIDOP, CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, "
                                "IDCSOSNINTEREST, CDFISCOPERSN) VALUES ('01', 'IE03', 'S', "
                                "'S', '01', %1, %2, 'N', '102')")
                     .arg(QLatin1String(product), QLatin1String(group)));
    click(form->sbtVerificar);
    ASSERT_EQ(form->cdsCSOSN->RecordCount(), 20);
    ASSERT_TRUE(form->pmnGrade->actions().contains(form->mnuProgramarMudanca));

    auto schedule = [&](const QString& digits) {
        form->mnuProgramarMudanca->trigger();
        TfrmProgramarMudanca* window = form->frmProgramarMudanca;
        if (!window)
            return;
        window->findChild<QPushButton*>("btnMarcarTodos")->click();
        EXPECT_EQ(window->checkedRows().size(), size_t(form->cdsCSOSN->RecordCount()));
        window->edtDtNovaVigencia->SetFocus();
        TApplication::dispatch([&] {
            window->edtDtNovaVigencia->Clear();
            window->edtDtNovaVigencia->selectAll();  // as Tab leaves it: typing replaces
            window->edtDtNovaVigencia->TypeText(digits);
            window->dcbNovoCSOSN->SetItemIndex(0);  // 101
        });
        window->findChild<QPushButton*>("btnAplicar")->click();
    };

    // One key's rule ends on 31/08/2027 and another starts the next day.
    exec(
        "UPDATE INCIDCSOSN SET DTFIMVIG = '2027-08-31' WHERE CDINSCESTA = 'IE03' AND "
        "CDPRODUTO IS NULL AND CDGRUPOFISC IS NULL");
    exec(
        "INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, "
        "CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, CDFISCOPERSN, DTINIVIG) VALUES "
        "('01', 'IE03', 'S', 'S', '01', NULL, NULL, 'N', '900', '2027-09-01')");
    const QString later = scalar("SELECT MAX(NRINCIDCSOSN) FROM INCIDCSOSN");

    // Shown with "Todas" and chosen too, the later rule does not hold on 30/06/2027: the
    // change names it and nothing of it is stored.
    TApplication::dispatch([&] { form->cbbVigencia->SetItemIndex(1); });
    click(form->sbtVerificar);
    ASSERT_EQ(form->cdsCSOSN->RecordCount(), 21);
    const QStringList before = {
        scalar("SELECT GROUP_CONCAT(COALESCE(DTINIVIG, '-') || "
               "COALESCE(DTFIMVIG, '-') || CDFISCOPERSN) FROM "
               "INCIDCSOSN WHERE CDINSCESTA = 'IE03'")};
    schedule("01072027");
    ASSERT_EQ(dialogs->errors().size(), 1);
    EXPECT_EQ(dialogs->errors()[0],
              QStringLiteral("A CSOSN nº %1 (a partir de 01/09/2027) não está vigente em "
                             "30/06/2027, o dia anterior à nova vigência: nada foi alterado.")
                  .arg(later));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM INCIDCSOSN WHERE CDINSCESTA = 'IE03'"), "21");
    EXPECT_EQ(QStringList{scalar("SELECT GROUP_CONCAT(COALESCE(DTINIVIG, '-') || "
                                 "COALESCE(DTFIMVIG, '-') || CDFISCOPERSN) FROM INCIDCSOSN "
                                 "WHERE CDINSCESTA = 'IE03'")},
              before);
    ASSERT_TRUE(form->frmProgramarMudanca);  // stays open to correct
    form->frmProgramarMudanca->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The twenty that hold on 01/06/2027: each ends on 30/06, its successor runs from 01/07
    // to where it ended (open, or 31/08 for the one followed by the later rule).
    showValidOn("01062027");
    click(form->sbtVerificar);
    ASSERT_EQ(form->cdsCSOSN->RecordCount(), 20);
    dialogs->clear();
    schedule("01072027");
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
    EXPECT_FALSE(form->frmProgramarMudanca);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM INCIDCSOSN WHERE CDINSCESTA = 'IE03' AND "
                     "DTINIVIG IS NULL AND DTFIMVIG = '2027-06-30' AND CDFISCOPERSN = '102'"),
              "20");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM INCIDCSOSN WHERE CDINSCESTA = 'IE03' AND "
                     "DTINIVIG = '2027-07-01' AND DTFIMVIG IS NULL AND CDFISCOPERSN = '101'"),
              "19");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM INCIDCSOSN WHERE CDINSCESTA = 'IE03' AND "
                     "DTINIVIG = '2027-07-01' AND DTFIMVIG = '2027-08-31' AND CDPRODUTO IS "
                     "NULL AND CDGRUPOFISC IS NULL AND CDFISCOPERSN = '101'"),
              "1");
    // The history has both rows of each pair.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM HISTCSOSN WHERE CDINSCESTA = 'IE03' AND "
                     "((IDOPERACAO = 'A' AND DTFIMVIG = '2027-06-30') OR (IDOPERACAO = 'I' AND "
                     "DTINIVIG = '2027-07-01'))"),
              "40");
    // The reloaded grid, on 01/06/2027, shows the ended rows; on 01/07/2027 their successors.
    EXPECT_EQ(shownCodes(), QStringList(20, QStringLiteral("102")));
    showValidOn("01072027");
    EXPECT_EQ(shownCodes(), QStringList(20, QStringLiteral("101")));
}
