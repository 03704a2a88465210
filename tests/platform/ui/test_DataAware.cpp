// Data-aware controls: what they show (get-text handlers, masks), when they take typing, and
// when their text reaches the field (set-text handlers; on exit before the exit handler, on
// post before before-post).
#include "Exception.h"
#include "TClientDataSet.h"
#include "TDBCheckBox.h"
#include "TDBComboBox.h"
#include "TDBEdit.h"
#include "TDBNavigator.h"
#include "TDBSortGrid.h"
#include "TDBText.h"
#include "TDataSource.h"
#include "TEdit.h"
#include "TFocusManager.h"
#include "TForm.h"
#include "UiFixture.h"

#include <QTest>
#include <memory>

namespace {

// Two records: CODIGO stores at most 3 characters through its set-text handler; NOME shows
// "Todos" when empty; FLAG is "S" or "N"; MASCARA is typed in a mask.
class DataAwareTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        ds.AddField("CODIGO", 10);
        ds.AddField("NOME", 40);
        ds.AddField("FLAG", 1);
        ds.AddField("MASCARA", 5).SetEditMask("9.99;0;_");
        ds.FieldByName("CODIGO").OnSetText = [this](TField& f, const QString& text) {
            setTexts << text;
            f.SetAsString(text.left(3));
        };
        ds.FieldByName("NOME").OnGetText = [](TField& f, QString& text, bool) {
            text = f.AsString().trimmed().isEmpty() ? QStringLiteral("Todos") : f.AsString();
        };
        ds.CreateDataSet();
        addRecord("101", "Primeiro", "S", "123");
        addRecord("202", "", "N", "");
        ds.First();
        source.SetDataSet(&ds);

        form = std::make_unique<TForm>();
        codigo = new TDBEdit(form.get(), "dbeCodigo");
        codigo->SetDataSource(&source);
        codigo->SetDataField("CODIGO");
        nome = new TDBEdit(form.get(), "dbeNome");
        nome->SetDataSource(&source);
        nome->SetDataField("NOME");
        mascara = new TDBEdit(form.get(), "dbeMascara");
        mascara->SetDataSource(&source);
        mascara->SetDataField("MASCARA");
        other = new TEdit(form.get(), "edtOutro");
    }
    void TearDown() override {
        form.reset();
        UiFixture::TearDown();
    }
    void addRecord(const char* cd, const char* nm, const char* flag, const char* mask) {
        ds.Append();
        ds.FieldByName("CODIGO").SetAsString(cd);
        ds.FieldByName("NOME").SetAsString(nm);
        ds.FieldByName("FLAG").SetAsString(flag);
        ds.FieldByName("MASCARA").SetAsString(mask);
        ds.Post();
    }
    QString value(const char* field) { return ds.FieldByName(field).AsString(); }

    TClientDataSet ds{"cdsTeste"};
    TDataSource source;
    std::unique_ptr<TForm> form;
    TDBEdit *codigo, *nome, *mascara;
    TEdit* other;
    QStringList setTexts;
};

TEST_F(DataAwareTest, ShowsTheFieldTextAndFollowsTheRecord) {
    QStringList changes;
    nome->OnChange = [&](QObject*) { changes << nome->Text(); };
    EXPECT_EQ(codigo->Text(), "101");
    EXPECT_EQ(nome->Text(), "Primeiro");
    EXPECT_EQ(mascara->EditText(), "1.23");  // the field's mask is the box's mask
    EXPECT_EQ(mascara->Text(), "123");
    ds.Next();
    EXPECT_EQ(codigo->Text(), "202");
    EXPECT_EQ(nome->Text(), "Todos");  // through the get-text handler
    EXPECT_EQ(mascara->EditText(), "_.__");
    EXPECT_EQ(changes, QStringList{"Todos"});  // a refresh that changes the text is a change
    ds.Close();
    EXPECT_EQ(codigo->Text(), "");
}

TEST_F(DataAwareTest, BrowsingBoxesTakeNoTypingButCodeMayWriteThem) {
    QTest::keyClicks(codigo, "9");
    EXPECT_EQ(codigo->Text(), "101");
    nome->SetText("exibido");
    EXPECT_EQ(nome->Text(), "exibido");
    form->FocusManager().codeMoveTo(nome);
    form->FocusManager().userMoveTo(other);
    EXPECT_EQ(value("NOME"), "Primeiro");  // nothing is written outside edit and insert
    EXPECT_TRUE(ds.State() == TDataSetState::dsBrowse);
}

TEST_F(DataAwareTest, TypedTextReachesTheFieldBeforeTheExitHandler) {
    form->FocusManager().codeMoveTo(codigo);
    ds.Edit();
    codigo->selectAll();
    QTest::keyClicks(codigo, "30399");
    EXPECT_EQ(value("CODIGO"), "101");  // pending while the box has the focus
    QString seenByExit;
    codigo->OnExit = [&](QObject*) { seenByExit = value("CODIGO"); };
    form->FocusManager().userMoveTo(other);
    EXPECT_EQ(setTexts, QStringList{"30399"});  // through the set-text handler
    EXPECT_EQ(seenByExit, "303");
    EXPECT_EQ(codigo->Text(), "303");  // the box shows what the field took
}

TEST_F(DataAwareTest, TextWrittenByCodeReachesTheFieldOnPostBeforeBeforePost) {
    ds.Edit();
    int changes = 0;
    codigo->OnChange = [&](QObject*) { ++changes; };
    codigo->SetText("4445");
    mascara->SetText("987");
    EXPECT_EQ(changes, 1);
    QString seenByBeforePost;
    ds.BeforePost = [&](TClientDataSet&) {
        seenByBeforePost = value("CODIGO") + "/" + value("MASCARA");
    };
    ds.Post();
    EXPECT_EQ(seenByBeforePost, "444/987");
    EXPECT_EQ(value("CODIGO"), "444");
}

TEST_F(DataAwareTest, AFailingSetTextKeepsTheFocusInTheBox) {
    ds.FieldByName("CODIGO").OnSetText = [](TField&, const QString&) {
        throw Exception("Código inválido.");
    };
    form->FocusManager().codeMoveTo(codigo);
    ds.Edit();
    codigo->SetText("999");
    bool exited = false;
    codigo->OnExit = [&](QObject*) { exited = true; };
    form->FocusManager().userMoveTo(other);
    EXPECT_EQ(dialogs.errors(), QStringList{"Código inválido."});
    dialogs.clear();
    EXPECT_FALSE(exited);
    EXPECT_EQ(form->FocusManager().Current(), codigo);
}

TEST_F(DataAwareTest, ReadOnlyDisplaysNeverWriteTheirField) {
    nome->SetReadOnly(true);
    ds.Edit();
    nome->SetText("só para exibir");
    nome->UpdateRecord();
    ds.Post();
    EXPECT_EQ(value("NOME"), "Primeiro");
}

TEST_F(DataAwareTest, ComboWritesTheChosenItemThroughTheSetTextHandler) {
    auto* combo = new TDBComboBox(form.get(), "dcbCodigo");
    combo->SetItems({"101 - Um", "202 - Dois", "303 - Três"});
    // The field shows the item text of its code, and stores the first three characters.
    ds.FieldByName("CODIGO").OnGetText = [combo](TField& f, QString& text, bool) {
        for (const QString& item : combo->Items())
            if (item.startsWith(f.AsString()))
                text = item;
    };
    combo->SetDataSource(&source);
    combo->SetDataField("CODIGO");
    EXPECT_EQ(combo->Text(), "101 - Um");
    QTest::keyClick(combo, Qt::Key_Down);  // refused while browsing
    EXPECT_EQ(combo->Text(), "101 - Um");
    ds.Edit();
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(setTexts, QStringList{"202 - Dois"});
    EXPECT_EQ(value("CODIGO"), "202");
    EXPECT_EQ(combo->Text(), "202 - Dois");
    ds.Cancel();
    EXPECT_EQ(combo->Text(), "101 - Um");
}

TEST_F(DataAwareTest, CheckBoxWritesItsCheckedAndUncheckedValues) {
    auto* check = new TDBCheckBox(form.get(), "chbFlag", "Sinal");
    check->ValueChecked = "S";
    check->ValueUnchecked = "N";
    check->SetDataSource(&source);
    check->SetDataField("FLAG");
    form->show();
    EXPECT_TRUE(check->Checked());
    QTest::mouseClick(check, Qt::LeftButton);  // refused while browsing
    EXPECT_TRUE(check->Checked());
    ds.Edit();
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(value("FLAG"), "N");
    check->SetChecked(true);  // from code: pending until posted
    EXPECT_EQ(value("FLAG"), "N");
    ds.Post();
    EXPECT_EQ(value("FLAG"), "S");
    ds.Next();
    EXPECT_FALSE(check->Checked());
}

TEST_F(DataAwareTest, DBTextShowsTheDisplayText) {
    TDBText text(nullptr, "dbtNome");
    text.SetDataSource(&source);
    text.SetDataField("NOME");
    EXPECT_EQ(text.Caption(), "Primeiro");
    ds.Last();
    EXPECT_EQ(text.Caption(), "Todos");
}

}  // namespace

// A form that owns its record set and data source as members, as screens do: the members go
// before the controls (which the QWidget base deletes), with no unlinking duty on the form.
class OwningForm : public TForm {
public:
    OwningForm() {
        records.AddField("CODIGO", 10);
        records.CreateDataSet();
        records.Append();
        records.FieldByName("CODIGO").SetAsString("7");
        records.Post();
        source->SetDataSet(&records);
        controls = {new TDBEdit(this, "dbeCodigo"),      new TDBText(this, "dbtCodigo"),
                    new TDBCheckBox(this, "dbcCodigo"),  new TDBComboBox(this, "dcbCodigo"),
                    new TDBNavigator(this, "dbnCodigo"), new TDBSortGrid(this, "dbgCodigo")};
        for (QWidget* control : controls) setSource(control, source.get());
    }
    static void setSource(QWidget* control, TDataSource* to) {
        if (auto* c = qobject_cast<TDBEdit*>(control))
            c->SetDataSource(to), c->SetDataField("CODIGO");
        else if (auto* t = qobject_cast<TDBText*>(control))
            t->SetDataSource(to), t->SetDataField("CODIGO");
        else if (auto* b = qobject_cast<TDBCheckBox*>(control))
            b->SetDataSource(to), b->SetDataField("CODIGO");
        else if (auto* x = qobject_cast<TDBComboBox*>(control))
            x->SetDataSource(to), x->SetDataField("CODIGO");
        else if (auto* n = qobject_cast<TDBNavigator*>(control))
            n->SetDataSource(to);
        else if (auto* g = qobject_cast<TDBSortGrid*>(control))
            g->SetDataSource(to);
    }
    static TDataSource* sourceOf(QWidget* control) {
        if (auto* c = qobject_cast<TDBEdit*>(control))
            return c->DataSource();
        if (auto* t = qobject_cast<TDBText*>(control))
            return t->DataSource();
        if (auto* b = qobject_cast<TDBCheckBox*>(control))
            return b->DataSource();
        if (auto* x = qobject_cast<TDBComboBox*>(control))
            return x->DataSource();
        if (auto* n = qobject_cast<TDBNavigator*>(control))
            return n->DataSource();
        if (auto* g = qobject_cast<TDBSortGrid*>(control))
            return g->DataSource();
        return nullptr;
    }

    TClientDataSet records;
    std::unique_ptr<TDataSource> source = std::make_unique<TDataSource>();
    std::vector<QWidget*> controls;
};

TEST(DataLinks, ADataSourceThatGoesFirstLeavesItsControlsWithoutASource) {
    auto form = std::make_unique<OwningForm>();
    form->source.reset();  // the controls stay, their source goes
    for (QWidget* control : form->controls)
        EXPECT_EQ(OwningForm::sourceOf(control), nullptr) << control->objectName().toStdString();
    form.reset();

    // The whole form goes with its source still set: its members go before its controls
    // (the sanitizer build checks that nothing touches them afterwards).
    auto whole = std::make_unique<OwningForm>();
    QWidget* edit = whole->controls.front();
    EXPECT_EQ(OwningForm::sourceOf(edit), whole->source.get());
    whole.reset();
}
