/*
 * Drives a lookup button from the before-event, through the choice dialog, to the after-event. The
 * before-event sets the query's parameters and may open it; the button then lists the rows, and an
 * accepted choice moves the query to the chosen row before the after-event runs. The fixture
 * records the events in a list, so the tests can check both their order and their absence. The
 * dialog's answer is scripted in advance, and has to be queued before the lookup starts.
 */
#include "CommonFixture.h"
#include "Exception.h"
#include "TADOIBQuery.h"
#include "TBtnPesquisa.h"
#include "TDataSource.h"
#include "TField.h"

#include <QTest>
#include <QWidget>

namespace {

// A company lookup as a screen sets one up: the button, its data source and query.
class LookupButton : public CommonFixture {
protected:
    // The base class comes first, since the database is opened on the state it prepares.
    void SetUp() override {
        CommonFixture::SetUp();
        openReferenceDatabase();
        query.SetSQL({"SELECT CDEMPRESA, NMEMPRESA FROM EMPRESA",
                      "WHERE ((CDEMPRESA = :P_CDEMPRESA) OR (:P_TCDEMPRESA = 'T'))",
                      "ORDER BY CDEMPRESA"});
        query.AddField(QStringLiteral("CDEMPRESA"), 2, QStringLiteral("Código"));
        query.AddField(QStringLiteral("NMEMPRESA"), 40, QStringLiteral("Nome"));
        source.SetDataSet(&query);
        button = new TBtnPesquisa(&window, QStringLiteral("btpEmpresa"));
        button->SetTitle(QStringLiteral("Empresa"));
        button->SetDataSource(&source);
        button->SetEmptyListText(QStringLiteral("Não há empresa cadastrada."));
        button->OnBeforePesq = [this](QObject* sender, bool&) {
            events << QStringLiteral("before");
            EXPECT_EQ(sender, button);
            // Closed before the parameters change, so that a repeated lookup reads the rows anew
            // with the current code and flag.
            query.Close();
            query.ParamByName(QStringLiteral("P_CDEMPRESA")).SetAsString(code);
            query.ParamByName(QStringLiteral("P_TCDEMPRESA")).SetAsString(flag);
            if (openInBefore)
                query.Open();
        };
        button->OnAfterPesq = [this](QObject* sender) {
            EXPECT_EQ(sender, button);
            // The code is read from the query's current row at the moment of the event, so the
            // recorded text also proves that the query was already on the chosen row.
            events << QStringLiteral("after:") +
                          query.FieldByName(QStringLiteral("CDEMPRESA")).AsString();
        };
    }
    void TearDown() override {
        // The query lets go of its rows before the base class cleans up the database beneath it.
        query.Close();
        CommonFixture::TearDown();
    }

    QWidget window;
    TADOIBQuery query{QStringLiteral("qryEmpresa")};
    TDataSource source;
    TBtnPesquisa* button = nullptr;
    QStringList events;
    QString code;
    QString flag = QStringLiteral("T");
    bool openInBefore = true;
};

}  // namespace

TEST_F(LookupButton, AChoiceLeavesTheQueryOnTheRowAndRunsTheAfterEvent) {
    for (bool open : {true, false}) {  // opened by the before-event, or left closed for the button
        SCOPED_TRACE(open ? "opened by the screen" : "opened by the button");
        openInBefore = open;
        events.clear();
        dialogs->clear();
        // The scripted index counts from 0 and RecNo from 1: index 2 is the third company, code
        // "10", at RecNo 3.
        dialogs->chooseNextRow(2);
        EXPECT_TRUE(button->Execute());
        EXPECT_EQ(events, (QStringList{"before", "after:10"}));
        EXPECT_EQ(query.RecNo(), 3);
        ASSERT_EQ(dialogs->shown().size(), 1);
        EXPECT_EQ(dialogs->shown()[0].kind, ScriptedDialogService::Kind::Lookup);
        EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Empresa"));
        EXPECT_EQ(dialogs->shown()[0].rows, 3);
    }
}

TEST_F(LookupButton, CancelOrAnEmptyListEndTheLookupWithoutTheAfterEvent) {
    // No value stands for a cancelled dialog. The query then stays on its first row.
    dialogs->chooseNextRow(std::nullopt);
    EXPECT_FALSE(button->Execute());
    EXPECT_EQ(events, QStringList{"before"});
    EXPECT_EQ(query.RecNo(), 1);

    events.clear();
    dialogs->clear();
    // Code "99" matches no company and the empty flag does not ask for all of them, so the query
    // yields no rows. The button then shows its empty-list text in place of the chooser.
    code = QStringLiteral("99");
    flag = QStringLiteral("");
    EXPECT_FALSE(button->Execute());
    EXPECT_EQ(events, QStringList{"before"});
    ASSERT_EQ(dialogs->shown().size(), 1);
    EXPECT_NE(dialogs->shown()[0].kind, ScriptedDialogService::Kind::Lookup);
    EXPECT_EQ(dialogs->shown()[0].text, QStringLiteral("Não há empresa cadastrada."));
}

// The chooser must take its texts from the fields' display side: the handler's upper-case name
// appears, and the code column, made invisible, is left out altogether.
TEST_F(LookupButton, TheListShowsDisplayTextsOfVisibleFields) {
    query.FieldByName(QStringLiteral("CDEMPRESA")).SetVisible(false);
    query.FieldByName(QStringLiteral("NMEMPRESA")).OnGetText =
        [](TField& field, QString& text, bool) { text = field.AsString().toUpper(); };
    dialogs->chooseNextRow(0);
    EXPECT_TRUE(button->Execute());
    ASSERT_EQ(dialogs->shown().size(), 1);
    EXPECT_TRUE(dialogs->shown()[0].text.contains(QStringLiteral("MATRIZ")))
        << dialogs->shown()[0].text.toStdString();
    EXPECT_FALSE(dialogs->shown()[0].text.contains(QStringLiteral("01")));
}

TEST_F(LookupButton, ABeforeEventCanAbandonTheLookup) {
    // Replaces the fixture's handler. Clearing the flag ends the lookup there: no dialog, no
    // after-event, and a result of false.
    button->OnBeforePesq = [this](QObject*, bool& proceed) {
        events << QStringLiteral("before");
        proceed = false;
    };
    EXPECT_FALSE(button->Execute());
    EXPECT_EQ(events, QStringList{"before"});
    EXPECT_TRUE(dialogs->shown().isEmpty());
}

TEST_F(LookupButton, AUsersClickPresentsWhatTheLookupRaises) {
    // Here the button is clicked instead of being run by Execute. Nobody above a click could catch
    // the exception, as it would have to cross Qt's event handling, so it must end in an error
    // dialog.
    button->OnBeforePesq = [](QObject*, bool&) {
        throw Exception(QStringLiteral("Empresa deve ser informada."));
    };
    window.show();
    // Without a focus policy the click leaves the keyboard focus where it was.
    ASSERT_EQ(button->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(dialogs->errors(), QStringList{QStringLiteral("Empresa deve ser informada.")});
    EXPECT_TRUE(events.isEmpty());
}
