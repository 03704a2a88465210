// The CSOSN grid as a clerk uses it: the filter box over the records shown (case and accents
// ignored), the record count, and editing and deleting a filtered record.
#include "ScreenFixture.h"

#include "ScreenComponents.h"
#include "TfrmCSOSN.h"

namespace {

QStringList products(TfrmCSOSN* form) {
    QStringList names;
    const int field = form->cdsCSOSN->FieldByName(QStringLiteral("NMPRODUTO")).Index();
    for (int row = 0; row < form->cdsCSOSN->RecordCount(); ++row)
        names << form->cdsCSOSN->DisplayTextAt(row, field);
    return names;
}

}  // namespace

class GridScreenTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        loadFilter("01", "IE01", false, "01");
        ASSERT_EQ(form->cdsCSOSN->RecordCount(), 3);
        dialogs->clear();
    }
    void filter(const QString& text) { typeInto(form->edtFiltro, text); }
};

TEST_F(GridScreenTest, TheFilterNarrowsByTheShownTextsIgnoringCaseAndAccents) {
    EXPECT_EQ(form->lblRegistros->Caption(), "3 registros");
    struct Case {
        const char* typed;
        QStringList shown;
    };
    const Case cases[] = {
        {"FEIJAO", {"Feijão carioca"}},            // the product name
        {"tributada", {"Todos", "Arroz tipo 1"}},  // the CSOSN descriptions 101 and 102
        {"todos", {"Todos"}},                      // the text shown for no product
        {"001 - alim", {"Feijão carioca"}},        // the group as code - description
        {"NAO", {"Todos", "Arroz tipo 1"}},        // the interstate flag's word
        {"nada disso", {}},
        {"", {"Todos", "Arroz tipo 1", "Feijão carioca"}},  // cleared: all again
    };
    for (const Case& c : cases) {
        filter(QString::fromUtf8(c.typed));
        EXPECT_EQ(products(form), c.shown) << c.typed;
    }
    filter("tributada");
    EXPECT_EQ(form->lblRegistros->Caption(), "2 registros");
    EXPECT_EQ(form->dbgSitTrib->model()->rowCount(), 2);
    // Navigation works on the records shown.
    form->cdsCSOSN->Last();
    EXPECT_EQ(form->cdsCSOSN->RecNo(), 2);
    EXPECT_EQ(form->dbtNome->text(), "Arroz tipo 1");
    // A reload keeps the filter.
    click(form->sbtVerificar);
    EXPECT_EQ(products(form), (QStringList{"Todos", "Arroz tipo 1"}));
}

TEST_F(GridScreenTest, EditAndDeleteActOnTheFilteredRecords) {
    filter("tributada");
    form->cdsCSOSN->SetRecNo(2);  // Arroz tipo 1, CSOSN 102
    click(form->sbtAlterar);
    EXPECT_FALSE(form->edtFiltro->isEnabled());  // no filtering while a record is edited
    focus(form->dcbCSOSN);
    TApplication::dispatch([&] { form->dcbCSOSN->SetItemIndex(9); });  // 900 - Outros
    click(form->sbtConfirmar);
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'\n').toStdString();
    EXPECT_EQ(scalar("SELECT CDFISCOPERSN FROM INCIDCSOSN WHERE NRINCIDCSOSN = 2"), "900");
    // The reload applies the filter: the changed record no longer contains the text.
    EXPECT_TRUE(form->edtFiltro->isEnabled());
    EXPECT_EQ(products(form), QStringList{"Todos"});
    EXPECT_EQ(form->lblRegistros->Caption(), "1 registro");

    // Deleting deletes the record shown, not the first of all.
    dialogs->answerNext(mrYes);
    click(form->sbtExcluir);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM INCIDCSOSN WHERE NRINCIDCSOSN = 1"), "0");
    EXPECT_EQ(assignmentCount(), 4);
    EXPECT_EQ(form->lblRegistros->Caption(), "0 registros");
    filter("");
    EXPECT_EQ(products(form), (QStringList{"Arroz tipo 1", "Feijão carioca"}));
}
